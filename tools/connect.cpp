// pelto-connect [--settings FILE] [--password-file FILE] NETWORK
// pelto-connect --help | --version
//
// Runs a network's auto-pilot script without a window, for a timer or cron:
// connects to the network's "Host" by its "Protocol" (telnet or ssh, at
// "Port", as "User"), captures the session into a new log of its "LogDir"
// when "Capture" is on, runs the script of its "Script" key against the
// host, and afterwards settles the UP file: the delivered records move into
// the sent/ archive beside it, the rest stay queued.
//
// Progress goes to standard error, a summary to standard output; the
// summary's last line is "captured: PATH" (the new log's absolute path)
// when the session was captured. Exit status 0 when the script ended
// normally, 1 on a failure (the message on standard error), 2 on a wrong
// command line. Texts are written in UTF-8.
//
// The password for the script's "password" command (and for an SSH host
// that asks for one) is the first line of --password-file, a file of mode
// 0600 or stricter; its line end is not part of it. It is never printed
// and never written anywhere.
//
// Only one session of a network runs at a time: the lock file
// "<UP file>.pelto-connect.lock" is held (flock) for the session and names
// the process that holds it. SIGTERM, SIGINT and SIGHUP stop the session:
// what was delivered is settled, a record cut in the middle is marked, and
// the status is 1.
#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "connect/autopilot/autopilot_runner.h"
#include "connect/autopilot/autopilot_script.h"
#include "connect/autopilot/up_delivery.h"
#include "connect/terminal_session.h"
#include "settings/ini_file.h"
#include "settings/settings_location.h"
#include "text/cp932.h"
#include "text/errors.h"
#include "text/file_path.h"
#include "text/tool_texts.h"

namespace {

constexpr text::ToolTexts kTexts{
    "pelto-connect",
    "usage: pelto-connect [--settings FILE] [--password-file FILE] NETWORK\n"
    "       pelto-connect --help | --version\n",
    "Runs the network's auto-pilot script against its host without a window,\n"
    "captures the session into a new log and delivers the UP file.\n"
    "  --settings FILE       the settings file (default: the program's own)\n"
    "  --password-file FILE  the password, the file's first line (mode 0600 or stricter)\n"
    "  -h, --help            this text\n"
    "  --version             the version\n"
    "Exit status: 0 the script ended normally, 1 a failure, 2 a wrong command line.\n"};

constexpr int kRows = 24, kCols = 80;

// A failure that ends the program with status 1 before the session.
struct Refused {
  std::string message;  // UTF-8
};

std::string Utf8(std::string_view cp932) { return text::Cp932ToUtf8(cp932); }

void Say(const std::string& utf8Line) {
  std::fprintf(stderr, "pelto-connect: %s\n", utf8Line.c_str());
  std::fflush(stderr);
}

// The self-pipe the stop signals write to, so that poll() wakes.
int stopPipe[2] = {-1, -1};
volatile std::sig_atomic_t stopSignal = 0;

void OnStopSignal(int sig) {
  stopSignal = sig;
  const int saved = errno;
  const char b = 1;
  [[maybe_unused]] ssize_t n = ::write(stopPipe[1], &b, 1);
  errno = saved;
}

void InstallStopSignals() {
  if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) throw Refused{std::string("pipe: ") + std::strerror(errno)};
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

// The password file's first line, without its line end; the file must be
// open to its owner alone (no group or other bits).
std::string ReadPasswordFile(const std::string& osPath) {
  const int fd = ::open(osPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw Refused{"cannot open the password file " + osPath + ": " + std::strerror(errno)};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw Refused{"the password file " + osPath + " is not a regular file"};
  }
  if ((st.st_mode & 077) != 0) {
    ::close(fd);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    throw Refused{"the password file " + osPath + " has mode " + mode +
                  "; it must be 0600 or stricter (chmod 600 " + osPath + ")"};
  }
  std::string bytes;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      throw Refused{"cannot read the password file " + osPath + ": " + std::strerror(e)};
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
    if (bytes.find('\n') != std::string::npos || bytes.size() > (1 << 16)) break;
  }
  ::close(fd);
  const std::size_t end = bytes.find('\n');
  std::string line = bytes.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The session lock of a network: held for the session (flock, released
// when the process ends, however it ends); the file names the holder's PID.
class SessionLock {
 public:
  explicit SessionLock(const std::string& osPath) : path_(osPath) {
    fd_ = ::open(osPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) throw Refused{"cannot open the lock file " + osPath + ": " + std::strerror(errno)};
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      const int e = errno;
      std::string holder;
      char buf[32] = {};
      const ssize_t n = ::pread(fd_, buf, sizeof buf - 1, 0);
      if (n > 0) holder.assign(buf, static_cast<std::size_t>(n));
      while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' ')) holder.pop_back();
      ::close(fd_);
      fd_ = -1;
      if (e == EWOULDBLOCK)
        throw Refused{"a session of this network is running already: process " +
                      (holder.empty() ? std::string("(unknown)") : holder) + " holds " + osPath};
      throw Refused{"cannot lock " + osPath + ": " + std::strerror(e)};
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
      throw Refused{"cannot write the lock file " + osPath + ": " + std::strerror(errno)};
  }
  ~SessionLock() {
    if (fd_ >= 0) {
      // Emptied, not removed: removing would let a third process lock a
      // new file of the same name while a second still waits on this one.
      [[maybe_unused]] int r = ::ftruncate(fd_, 0);
      ::close(fd_);
    }
  }
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;

 private:
  std::string path_;
  int fd_ = -1;
};

struct Profile {
  std::string host, protocol, user, logDir, logFile, upFile, script;  // CP932
  int port = 0;
  bool capture = true;
};

Profile ReadProfile(const std::string& osIni, const std::string& nick) {
  if (!text::OsFileExists(osIni)) throw Refused{"no settings file " + osIni};
  settings::IniFile ini(osIni);
  if (!ini.SectionExists(nick)) throw Refused{"no network \"" + Utf8(nick) + "\" in " + osIni};
  Profile p;
  p.host = ini.ReadString(nick, "Host", "");
  p.protocol = ini.ReadString(nick, "Protocol", "telnet");
  if (p.protocol.empty()) p.protocol = "telnet";
  if (p.protocol != "telnet" && p.protocol != "ssh")
    throw Refused{"network \"" + Utf8(nick) + "\": \"Protocol\" is \"" + Utf8(p.protocol) +
                  "\"; it must be \"telnet\" or \"ssh\""};
  p.user = ini.ReadString(nick, "User", "");
  p.port = ini.ReadInteger(nick, "Port", p.protocol == "ssh" ? 22 : 23);
  if (p.port < 1 || p.port > 65535) throw Refused{"network \"" + Utf8(nick) + "\": \"Port\" is not a port number"};
  p.logDir = ini.ReadLongString(nick, "LogDir", "");
  p.logFile = ini.ReadString(nick, "LogFile", "");
  p.upFile = ini.ReadLongString(nick, "UpFile", "");
  if (p.upFile.empty()) p.upFile = settings::DefaultUpFile(osIni);
  p.script = ini.ReadLongString(nick, "Script", "");
  p.capture = ini.ReadString(nick, "Capture", "1") != "0";
  if (p.host.empty()) throw Refused{"network \"" + Utf8(nick) + "\" has no \"Host\": nothing to connect to"};
  if (p.script.empty()) throw Refused{"network \"" + Utf8(nick) + "\" has no \"Script\": nothing to run"};
  if (p.upFile.empty()) throw Refused{"network \"" + Utf8(nick) + "\" has no UP file"};
  return p;
}

std::string AbsoluteOsPath(const std::string& osPath) {
  std::error_code ec;
  const auto abs = std::filesystem::absolute(osPath, ec);
  return ec ? osPath : abs.lexically_normal().string();
}

struct Outcome {
  bool finished = false;  // the script ended normally
  std::string failure;    // CP932, when it failed
};

// The session in a poll() loop, the runner reading along.
Outcome RunSession(const Profile& p, autopilot::Script script, const std::optional<std::string>& password,
                   std::string& capturedPath, autopilot::UpSnapshot& snapshot, autopilot::DeliveryReport& report) {
  using Clock = netconn::Clock;
  autopilot::Runner runner(std::move(script), p.upFile);
  bool ended = false;
  std::string endMessage;
  netconn::TerminalSessionEvents events;
  events.ended = [&](netconn::ConnectError, const std::string& message) {
    ended = true;
    endMessage = message;
  };
  events.status = [](const std::string& m) { Say(Utf8(m)); };
  events.data = [&](std::string_view bytes) { runner.Received(bytes, Clock::now()); };
  netconn::ConnectTarget target;
  target.protocol = p.protocol;
  target.host = p.host;
  target.port = p.port;
  target.user = p.user;
  target.ssh.password = [&](const std::string&, bool again) -> std::optional<std::string> {
    if (!password || again) return std::nullopt;
    return password;
  };
  // No one to ask: an unknown host key is refused (the message says so).
  target.ssh.unknownHostKey = [](const std::string& where, const std::string& fingerprint) {
    Say("the host key of " + where + " is not known (" + fingerprint +
        "); connect once from the window or add it to ~/.ssh/known_hosts");
    return netconn::HostKeyAnswer::Refuse;
  };
  netconn::TerminalSession session(kRows, kCols, events, target);
  if (p.capture) {
    if (session.StartCapture(p.logDir, p.logFile, std::time(nullptr)) &&
        session.Capture().Status() == netconn::CaptureStatus::Capturing)
      capturedPath = session.Capture().Path();
  }
  Say("connecting to " + Utf8(p.host) + ":" + std::to_string(p.port) + " (" + p.protocol + ")");
  const auto now0 = Clock::now();
  session.Start(now0);
  runner.Start(now0);

  Outcome out;
  bool stopped = false;
  for (;;) {
    for (autopilot::Action& a : runner.TakeActions()) {
      switch (a.Kind) {
        case autopilot::ActionKind::Send:
          session.Conn().Send(a.Bytes);
          break;
        case autopilot::ActionKind::SendPassword:
          if (!password) {
            runner.Abort(text::Utf8ToCp932("password: no password (give --password-file)"), Clock::now());
          } else {
            session.Conn().Send(*password + "\r");
            runner.PasswordSent(Clock::now());
          }
          break;
        case autopilot::ActionKind::Progress:
          Say(Utf8(a.Bytes));
          break;
        case autopilot::ActionKind::Disconnect:
          break;
        case autopilot::ActionKind::Finished:
          out.finished = true;
          break;
        case autopilot::ActionKind::Failed:
          out.failure = a.Bytes;
          break;
      }
    }
    if (runner.Done()) break;
    const auto now = Clock::now();
    if (stopSignal && !stopped) {
      stopped = true;
      runner.Abort(text::Utf8ToCp932(std::string("stopped by ") + ::strsignal(stopSignal)), now);
      continue;
    }
    if (ended) {
      runner.Abort(endMessage.empty() ? text::Utf8ToCp932("the connection ended") : endMessage, now);
      continue;
    }
    netconn::Connection& c = session.Conn();
    if (auto d = c.Deadline(); d && *d <= now) {
      c.OnTimer(now);
      continue;
    }
    if (auto d = runner.Deadline(); d && *d <= now) {
      runner.Tick(now);
      continue;
    }
    session.Tick(now);
    auto wait = std::chrono::milliseconds(1000);
    auto until = [&](Clock::time_point t) {
      wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(t - now) + std::chrono::milliseconds(1));
    };
    if (auto d = c.Deadline()) until(*d);
    if (auto d = runner.Deadline()) until(*d);
    std::vector<pollfd> fds{{stopPipe[0], POLLIN, 0}};
    const int cfd = c.Fd();
    if (cfd >= 0)
      fds.push_back({cfd, static_cast<short>((c.WantsRead() ? POLLIN : 0) | (c.WantsWrite() ? POLLOUT : 0)), 0});
    if (::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(0, wait.count()))) < 0 && errno != EINTR)
      throw Refused{std::string("poll: ") + std::strerror(errno)};
    if (fds[0].revents & POLLIN) {
      char drain[16];
      while (::read(stopPipe[0], drain, sizeof drain) > 0) {
      }
    }
    if (cfd >= 0 && fds.size() > 1 && fds[1].revents) {
      // One handler a turn: the descriptor may be another one after it.
      if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) c.OnReadable();
      else if (fds[1].revents & POLLOUT) c.OnWritable();
    }
  }
  // What the runner sent may still wait in the connection: give it a
  // moment to go before closing, unless stopped.
  if (!ended && !stopped) {
    netconn::Connection& c = session.Conn();
    const auto until = Clock::now() + std::chrono::seconds(2);
    while (c.WantsWrite() && c.Fd() >= 0 && Clock::now() < until) {
      pollfd f{c.Fd(), POLLOUT, 0};
      if (::poll(&f, 1, 100) > 0) c.OnWritable();
      if (ended) break;
    }
  }
  session.Close();
  snapshot = runner.Snapshot();
  report = runner.Delivery();
  return out;
}

int Run(const std::string& osIni, const std::string& nick, const std::optional<std::string>& passwordFile) {
  const Profile p = ReadProfile(osIni, nick);
  // The script first: an error is refused before anything else.
  const std::string scriptPath = autopilot::ScriptPath(p.script, text::FromOsPath(osIni));
  autopilot::Script script = autopilot::LoadScript(scriptPath);
  std::optional<std::string> password;
  if (passwordFile) password = ReadPasswordFile(*passwordFile);
  const bool needsPassword =
      std::any_of(script.Commands.begin(), script.Commands.end(),
                  [](const autopilot::Command& c) { return c.Kind == autopilot::CommandKind::Password; });
  if (needsPassword && !password)
    throw Refused{"the script " + Utf8(scriptPath) + " sends the password: give it with --password-file"};

  InstallStopSignals();
  SessionLock lock(text::OsPath(p.upFile) + ".pelto-connect.lock");

  std::string captured;
  autopilot::UpSnapshot snapshot;
  autopilot::DeliveryReport report;
  const Outcome out = RunSession(p, std::move(script), password, captured, snapshot, report);
  if (!out.failure.empty()) Say(Utf8(out.failure));

  std::printf("network: %s\n", Utf8(nick).c_str());
  std::printf("script: %s\n", out.finished ? "ended normally" : "failed");
  int rc = out.finished ? 0 : 1;
  if (report.Ran) {
    try {
      const autopilot::SettleResult s = autopilot::SettleUpFile(p.upFile, snapshot, report, std::time(nullptr));
      std::printf("delivered: %zu of %zu records\n", report.Delivered, report.Records);
      if (!s.Archive.empty()) std::printf("archived: %s\n", AbsoluteOsPath(text::OsPath(s.Archive)).c_str());
      std::printf("kept in the UP file: %zu records\n", s.Kept);
      if (s.Marked) std::printf("marked as possibly received: record %zu\n", report.Delivered + 1);
      if (s.Conflict) std::printf("the UP file was edited during the session and was left as it stands\n");
    } catch (const text::PeltoError& e) {
      Say("cannot settle the UP file: " + e.DisplayText());
      rc = 1;
    }
  } else {
    std::printf("delivered: nothing (no sendup ran)\n");
  }
  if (!captured.empty()) std::printf("captured: %s\n", AbsoluteOsPath(text::OsPath(captured)).c_str());
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Say(std::string("cannot write the output: ") + std::strerror(errno));
    return 1;
  }
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> settingsFile, passwordFile;
  enum { kHelp = 'h', kVersion = 256, kSettings, kPasswordFile };
  static const option kOptions[] = {{"help", no_argument, nullptr, kHelp},
                                    {"version", no_argument, nullptr, kVersion},
                                    {"settings", required_argument, nullptr, kSettings},
                                    {"password-file", required_argument, nullptr, kPasswordFile},
                                    {nullptr, 0, nullptr, 0}};
  for (int o; (o = getopt_long(argc, argv, "h", kOptions, nullptr)) != -1;) {
    switch (o) {
      case kHelp: return text::PrintHelp(kTexts);
      case kVersion: return text::PrintVersion(kTexts);
      case kSettings: settingsFile = optarg; break;
      case kPasswordFile: passwordFile = optarg; break;
      default: return text::WrongCommandLine(kTexts);  // getopt_long has named the wrong option
    }
  }
  if (argc - optind != 1 || argv[optind][0] == '\0') return text::WrongCommandLine(kTexts);
  try {
    if (settingsFile) settings::SetSettingsFileOverride(*settingsFile);
    // The window program's settings file: the rule names the file after the
    // running executable, so beside it (or in the configuration directory)
    // this tool reads the one named after "pelto".
    const std::string ini =
        settingsFile ? settings::SettingsFilePath() : text::DirPart(settings::SettingsFilePath()) + "pelto.INI";
    const std::string nick = text::Utf8ToCp932(argv[optind]);
    return Run(ini, nick, passwordFile);
  } catch (const Refused& r) {
    Say(r.message);
  } catch (const autopilot::ScriptError& e) {
    Say(e.DisplayText());
  } catch (const text::PeltoError& e) {
    Say(e.DisplayText());
  } catch (const std::exception& e) {
    Say(e.what());
  }
  return 1;
}
