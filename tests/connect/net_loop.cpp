/*
 * Lets a test drive a connection, and optionally the server end it talks to, from one thread: a
 * single poll() loop calls the connection's handlers and timer, accepts the peer and moves its
 * bytes. The loop checks the caller's condition at the start of each turn. The screen helpers make
 * text on the terminal that condition, and the login chains them prompt by prompt. The log dump
 * stands apart and collects the output of an external command.
 */
#include "net_loop.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "text/cp932.h"

namespace nettest {

int Listen(int& port, int backlog) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, backlog) != 0)
    throw std::runtime_error("cannot listen on loopback");
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  // bind() was given port 0, so the system picked one; getsockname() has put it in a, in network
  // byte order.
  port = ntohs(a.sin_port);
  return s;
}

bool RunUntil(netconn::Connection& c, const std::function<bool()>& done, Peer* peer, int listenFd,
              std::chrono::milliseconds limit) {
  using Clock = netconn::Clock;
  const auto end = Clock::now() + limit;
  while (!done()) {
    const auto now = Clock::now();
    if (now >= end) return false;
    // A deadline already due goes to the timer before any polling; the continue then checks done()
    // and the limit afresh.
    if (auto d = c.Deadline(); d && *d <= now) {
      c.OnTimer(now);
      continue;
    }
    std::vector<pollfd> fds;
    const int cfd = c.Fd();
    // The connection, when it has a descriptor, is always entry 0; the peer or the listener comes
    // after it.
    if (cfd >= 0)
      fds.push_back({cfd, static_cast<short>((c.WantsRead() ? POLLIN : 0) | (c.WantsWrite() ? POLLOUT : 0)), 0});
    int peerIndex = -1, listenIndex = -1;
    if (peer && peer->fd >= 0 && !peer->clientClosed) {
      peerIndex = static_cast<int>(fds.size());
      fds.push_back({peer->fd, static_cast<short>(POLLIN | (peer->toSend.empty() ? 0 : POLLOUT)), 0});
    } else if (peer && listenFd >= 0) {
      listenIndex = static_cast<int>(fds.size());
      fds.push_back({listenFd, POLLIN, 0});
    }
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
    // The cast drops the fraction, so 1 ms is added: a deadline 2.5 ms away gives 3, not 2.
    // Otherwise poll() would wake early and spin with a zero wait.
    if (auto d = c.Deadline())
      wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(*d - now) + std::chrono::milliseconds(1));
    if (::poll(fds.data(), fds.size(), static_cast<int>(wait.count())) < 0 && errno != EINTR) return false;
    if (cfd >= 0 && fds[0].revents) {
      // One handler a turn: the descriptor may be another one after it,
      // even under the same number.
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) c.OnReadable();
      else if (fds[0].revents & POLLOUT) c.OnWritable();
    }
    if (listenIndex >= 0 && (fds[listenIndex].revents & POLLIN)) {
      peer->fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    }
    // The handlers above may run a callback that calls CloseNow(), so fd is checked again.
    if (peerIndex >= 0 && peer->fd >= 0) {
      const short re = fds[peerIndex].revents;
      if (re & (POLLIN | POLLHUP | POLLERR)) {
        char buf[65536];
        const ssize_t n = ::recv(peer->fd, buf, sizeof buf, 0);
        if (n > 0) peer->received.append(buf, static_cast<std::size_t>(n));
        else if (n == 0) peer->clientClosed = true;
      }
      if ((re & POLLOUT) && !peer->toSend.empty()) {
        const ssize_t n = ::send(peer->fd, peer->toSend.data(), peer->toSend.size(), MSG_NOSIGNAL);
        // A send may take only a part: with 10 bytes queued and 4 taken, 6 stay for the next
        // POLLOUT.
        if (n > 0) peer->toSend.erase(0, static_cast<std::size_t>(n));
      }
    }
  }
  return true;
}

bool ScreenHas(const netconn::TerminalScreen& s, const std::string& cp932) {
  const std::string u = text::Cp932ToUtf8(cp932);
  for (int r = 0; r < s.Rows(); ++r)
    if (s.RowText(r).find(u) != std::string::npos) return true;
  return false;
}

bool RunUntilScreenHas(netconn::TerminalSession& s, const std::string& cp932, const bool& ended) {
  // The loop also stops on ended, so a last look at the screen decides; text that came just before
  // the end still counts.
  return RunUntil(s.Conn(), [&] { return ScreenHas(s.Screen(), cp932) || ended; }) && ScreenHas(s.Screen(), cp932);
}

bool LogIn(netconn::TerminalSession& s, const bool& ended) {
  const std::pair<const char*, const char*> steps[] = {{"ＩＤを入力してください : ", "PXA01234\r"},
                                                       {"パスワード : ", "pelto\r"},
                                                       {"[RET]を押してください > ", "\r"}};
  for (const auto& [prompt, typed] : steps) {
    if (!RunUntilScreenHas(s, text::L(prompt), ended) || !s.Type(typed)) return false;
  }
  return RunUntilScreenHas(s, text::L("MAIN [1-4,G,?] > "), ended);
}

std::string LogDump(const std::string& log) {
  const std::string cmd = std::string(PELTO_LOGDUMP) + " --text --freepost --filenews '" + log + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

}  // namespace nettest
