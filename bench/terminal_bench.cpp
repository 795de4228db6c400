// Host output through the terminal window (the connection, the screen, the
// capture, the repaints) against a plain reader of the same loopback socket
// that writes the same file, in the same run. Targets: at least 0.5 of the
// plain reader's throughput, and a 64 MiB burst that never keeps the window
// from repainting for more than 50 ms (the longest wait of a screen change
// for its repaint, measured by the widget).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "bench_options.h"
#include "bench_util.h"
#include "log_generator.h"
#include "mainwin/terminal_view.h"
#include "mainwin/terminal_window.h"
#include "platform/platform.h"

namespace {

// Serves `bytes` to each client in turn as fast as the socket takes them,
// then closes once the client has.
class BurstHost {
 public:
  // Binds to port 0, as the zeroed address leaves it, so the kernel picks a free port; getsockname
  // then reads it back for port(). The socket already listens when the constructor returns, so a
  // client may connect at once and wait in the queue until the thread accepts it.
  explicit BurstHost(const std::string& bytes) : bytes_(bytes) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        const int c = ::accept(fd_, nullptr, nullptr);
        // Clients are served one after another. The destructor's own connection also ends up here,
        // with stop_ already set, and ends the loop.
        if (c < 0 || stop_) break;
        for (std::size_t off = 0; off < bytes_.size();) {
          // send may take only part of the rest, hence the offset. MSG_NOSIGNAL turns a client
          // that has gone away into an error return instead of a SIGPIPE that would end the
          // process.
          const ssize_t n = ::send(c, bytes_.data() + off, bytes_.size() - off, MSG_NOSIGNAL);
          if (n <= 0) break;
          off += static_cast<std::size_t>(n);
        }
        ::shutdown(c, SHUT_WR);
        // The half-close above lets the client read to the end of the stream while it can still
        // send. Whatever it sends is thrown away until it closes, and only then is the next client
        // accepted.
        char sink[4096];
        while (::recv(c, sink, sizeof sink, 0) > 0) {
        }
        ::close(c);
      }
    });
  }
  // stop_ has to be set before the thread is woken, or it would go on serving. The join comes
  // before the close so that the descriptor stays valid while the thread uses it; it also waits
  // for a client still connected.
  ~BurstHost() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    const int c = ::socket(AF_INET, SOCK_STREAM, 0);  // wakes the accept
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port_));
    ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::close(c);
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  // Only a reference: the string must outlive the host and stay unchanged while the thread sends
  // from it.
  const std::string& bytes_;
  int fd_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Reads the socket to its end and writes what came to path.
void PlainReader(int port, const std::string& path) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::perror("connect");
  const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char> buf(1 << 20);
  // A read of 0 is the host's half-close, the normal end. The inner loop finishes a block that
  // write took only in part before the next read overwrites the buffer.
  for (ssize_t n; (n = ::read(s, buf.data(), buf.size())) > 0;) {
    for (ssize_t off = 0; off < n;) {
      const ssize_t w = ::write(out, buf.data() + off, static_cast<std::size_t>(n - off));
      if (w <= 0) break;
      off += w;
    }
  }
  ::fsync(out);
  ::close(out);
  ::close(s);
}

long long FileSize(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  // Opened at its end, so the position is the size; -1 stands for a file that can't be opened.
  return f ? static_cast<long long>(f.tellg()) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  static constexpr text::ToolTexts kTexts{"pelto_terminal_bench",
                                          "usage: pelto_terminal_bench [ROUNDS]\n"
                                          "       pelto_terminal_bench --help | --version\n",
                                          "A 64 MiB burst from a loopback host through the terminal window and its\n"
                                          "capture, against a plain reader of the same socket writing the same file;\n"
                                          "ROUNDS rounds (default 3; see bench/README.md).\n"};
  int rounds = 3;
  if (const int status = bench::ReadNumberArgument(argc, argv, kTexts, rounds); status >= 0) return status;
  // Must come before QApplication, which picks its platform plugin when constructed. A value
  // already set in the environment wins.
  if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qtArgc = 1;
  QApplication app(qtArgc, argv);

  char tmpl[] = "/tmp/pelto-terminal-bench-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  bench::LogSpec spec;
  spec.targetBytes = 64ll << 20;
  spec.messages = 30000;
  const std::string logPath = dir + "/host.log";
  bench::GenerateLog(logPath, spec);
  // The burst is served from memory, so neither side's time includes reading the log from disk.
  std::string bytes;
  {
    std::ifstream f(logPath, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    bytes = ss.str();
  }
  ::unlink(logPath.c_str());
  BurstHost host(bytes);
  const double mib = static_cast<double>(bytes.size()) / (1 << 20);

  std::vector<double> ratios, gaps;
  for (int r = 0; r < rounds; ++r) {
    const std::string plainPath = dir + "/plain.out";
    const double plain = bench::Seconds([&] { PlainReader(host.port(), plainPath); });
    const long long plainSize = FileSize(plainPath);
    ::unlink(plainPath.c_str());

    settings::TNetParam net;
    net.NetNic = "bench";
    net.Host = "127.0.0.1";
    net.Port = host.port();
    net.LogDir = dir;
    net.LogFile = "*.LOG";
    TTerminalWindow w(net);
    // Shown and its events handled before the clock starts, so that building the window counts
    // neither in the time nor, after the reset below, in the paint figures.
    w.show();
    QApplication::processEvents();
    std::string capture;
    QEventLoop loop;
    // Ends the timed loop below. quit() has no effect on a loop that isn't running yet, so the
    // session's end has to arrive from within exec().
    w.OnSessionEnded = [&](const std::string& path) {
      capture = path;
      loop.quit();
    };
    w.View()->ResetPaintStats();
    const double term = bench::Seconds([&] {
      w.StartSession();
      loop.exec();
    });
    const long long termSize = FileSize(capture);
    ::unlink(capture.c_str());
    // For the same bytes the ratio of times is the ratio of throughputs: 0.2 s plain against 0.4 s
    // in the terminal gives 0.5, just on target.
    const double ratio = plain / term;
    ratios.push_back(ratio);
    gaps.push_back(static_cast<double>(w.View()->LongestPaintGapMs()));
    std::printf("round %d: plain %.3f s (%.0f MiB/s), terminal %.3f s (%.1f MiB/s), ratio %.3f, "
                "%ld paints, longest wait for a repaint %lld ms; files %lld / %lld bytes\n",
                r + 1, plain, mib / plain, term, mib / term, ratio, w.View()->PaintCount(),
                static_cast<long long>(w.View()->LongestPaintGapMs()), plainSize, termSize);
    std::fflush(stdout);
  }
  // The median lets one slow round pass, but the worst wait of all rounds counts: ratios 0.4, 0.6
  // and 0.7 give 0.6 (met), while waits of 20, 30 and 60 ms give 60 (missed).
  const double ratio = bench::Median(ratios);
  const double gap = *std::max_element(gaps.begin(), gaps.end());
  std::printf("throughput against the plain reader (median): %.3f, target >= 0.5: %s\n", ratio,
              ratio >= 0.5 ? "MET" : "MISSED");
  std::printf("longest wait for a repaint during a %.0f MiB burst: %.0f ms, target <= 50 ms: %s\n", mib, gap,
              gap <= 50 ? "MET" : "MISSED");
  ::rmdir(dir.c_str());
  // A missed target shows only in the printed text; the exit status stays 0.
  return 0;
}
