// Drives a connection with poll(), the way a command-line tool would, with
// an optional peer socket (a server side written by the test) pumped in
// the same loop.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>

#include "connect/connection.h"

namespace nettest {

// A loopback listening socket on a port the system chooses.
int Listen(int& port, int backlog = 8);

// The server end of one accepted connection, non-blocking.
struct Peer {
  int fd = -1;
  std::string received;  // everything the client sent
  std::string toSend;    // waiting to go to the client
  bool clientClosed = false;
  ~Peer() {
    if (fd >= 0) ::close(fd);
  }
  void CloseNow() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Runs the loop until done() holds (true) or `limit` has passed (false).
// While peer->fd < 0 and listenFd >= 0, a connection is accepted into peer.
bool RunUntil(netconn::Connection& c, const std::function<bool()>& done, Peer* peer = nullptr,
              int listenFd = -1, std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace nettest
