// sshd on a loopback port for tests: a temporary host key, the client's
// key as the only authorized one, and a ForceCommand.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "connect/ssh_connection.h"
#include "test_support.h"

namespace testsupport {

inline constexpr const char* kSshd = "/usr/sbin/sshd";

inline std::string Shell(const std::string& cmd) {
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  for (std::size_t n; p && (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  if (p) ::pclose(p);
  return out;
}

// A new key pair at path (and path.pub); passphrase "" for none.
inline void KeyGen(const std::string& path, const std::string& passphrase = "") {
  Shell("ssh-keygen -q -t ed25519 -C pelto -N '" + passphrase + "' -f '" + path + "' </dev/null 2>&1");
}

// "SHA256:…" of a public key file, as ssh-keygen prints it.
inline std::string FingerprintOf(const std::string& pub) {
  const std::string out = Shell("ssh-keygen -l -E sha256 -f '" + pub + "'");
  const auto a = out.find("SHA256:");
  return a == std::string::npos ? "" : out.substr(a, out.find(' ', a) - a);
}

inline std::string LocalUser() {
  const passwd* pw = ::getpwuid(::getuid());
  return pw ? pw->pw_name : "";
}

// A loopback port nothing listens on just now.
inline int FreeLoopbackPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int port = 0;
  socklen_t len = sizeof a;
  if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  if (s >= 0) ::close(s);
  return port;
}

// sshd on a loopback port with a temporary host key, the client's key as
// the only authorized one, and a ForceCommand; ended with the object.
class Sshd {
 public:
  Sshd(const std::string& command, bool passwords = false) {
    KeyGen(dir_.file("host_key"));
    ::mkdir(dir_.file("client").c_str(), 0700);
    KeyGen(dir_.file("client/id_ed25519"));
    testsupport::WriteFile(dir_.file("authorized_keys"), testsupport::ReadFile(dir_.file("client/id_ed25519.pub")));
    port_ = FreeLoopbackPort();
    testsupport::WriteFile(dir_.file("sshd_config"),
                           "Port " + std::to_string(port_) + "\nListenAddress 127.0.0.1\nHostKey " +
                               dir_.file("host_key") + "\nPidFile none\nAuthorizedKeysFile " +
                               dir_.file("authorized_keys") +
                               "\nUsePAM no\nStrictModes no\nPubkeyAuthentication yes\nPasswordAuthentication " +
                               (passwords ? "yes" : "no") +
                               "\nKbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\n"
                               "LogLevel INFO\nForceCommand " + command + "\n");
    if (::access(kSshd, X_OK) != 0) {
      why_ = std::string(kSshd) + " is not installed";
      return;
    }
    if (::getuid() == 0) ::mkdir("/run/sshd", 0755);  // its privilege separation directory
    int err[2];
    if (::pipe(err) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives a test killed midway
      ::dup2(err[1], 2);
      ::close(err[0]);
      ::close(err[1]);
      const std::string config = dir_.file("sshd_config");
      ::execl(kSshd, kSshd, "-D", "-e", "-f", config.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(err[1]);
    // Ready when it says it listens; its end before that tells why not.
    log_ = ::fdopen(err[0], "r");
    char line[1024];
    std::string said;
    while (std::fgets(line, sizeof line, log_)) {
      said += line;
      if (std::string(line).find("Server listening on 127.0.0.1") != std::string::npos) return;
    }
    why_ = "sshd did not start: " + said;
  }
  ~Sshd() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status;
      ::waitpid(pid_, &status, 0);
    }
    if (log_) std::fclose(log_);
  }
  // Empty when sshd runs, else why it does not.
  const std::string& why() const { return why_; }
  int port() const { return port_; }
  std::string file(const std::string& name) const { return dir_.file(name); }
  // The known_hosts line for this server's key.
  std::string KnownHostsLine() const {
    return "[127.0.0.1]:" + std::to_string(port_) + " " + testsupport::ReadFile(dir_.file("host_key.pub"));
  }
  netconn::SshOptions Options() const {
    netconn::SshOptions o;
    o.host = "127.0.0.1";
    o.port = port_;
    o.user = LocalUser();
    o.knownHosts = dir_.file("known_hosts");
    o.keyDir = dir_.file("client");
    o.useAgent = false;
    return o;
  }

 private:
  testsupport::TempDir dir_;
  int port_ = 0;
  pid_t pid_ = -1;
  FILE* log_ = nullptr;
  std::string why_;
};

}  // namespace testsupport
