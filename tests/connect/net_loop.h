// Drives a connection with poll(), the way a command-line tool would, with
// an optional peer socket (a server side written by the test) pumped in
// the same loop.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <vector>
#include <chrono>
#include <functional>
#include <string>

#include "host_process.h"
#include "connect/connection.h"
#include "connect/terminal_session.h"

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

// The test host (pelto-testhost) in a child process, on the port it chose.
class TestHost : public testsupport::HostProcess {
 public:
  explicit TestHost(std::vector<std::string> args) : HostProcess(PELTO_TESTHOST, std::move(args)) {}
};

// Records how a session ended.
struct EndWatch {
  bool ended = false;
  netconn::ConnectError why = netconn::ConnectError::None;
  netconn::TerminalSessionEvents Events() {
    return {nullptr,
            [this](netconn::ConnectError e, const std::string&) {
              ended = true;
              why = e;
            },
            nullptr, nullptr, nullptr};
  }
};

// Whether a row of the screen holds the text (CP932).
bool ScreenHas(const netconn::TerminalScreen& s, const std::string& cp932);

// Runs the session until the screen shows the text (CP932); false when the
// session ended first or took too long.
bool RunUntilScreenHas(netconn::TerminalSession& s, const std::string& cp932, const bool& ended);

// Logs in to the test host at the terminal as PXA01234 and runs to the main
// menu; false when a prompt did not come.
bool LogIn(netconn::TerminalSession& s, const bool& ended);

// pelto-logdump --text --freepost --filenews of a log: what the index makes of it.
std::string LogDump(const std::string& log);

}  // namespace nettest
