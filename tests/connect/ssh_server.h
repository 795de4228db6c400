// OpenSSH's server on a loopback port for the connection's tests, with the
// test host behind its ForceCommand (tests/support/sshd.h). Where sshd
// cannot run, a test that needs it is skipped with a message
// (SKIP_WITHOUT_SSHD).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "sshd.h"

namespace sshtest {

using testsupport::FingerprintOf;
using testsupport::KeyGen;
using testsupport::LocalUser;
using testsupport::Shell;
using testsupport::Sshd;

#define SKIP_WITHOUT_SSHD(d) \
  if (!(d).why().empty()) GTEST_SKIP() << "needs sshd: " << (d).why()

// The test host on standard input and output, as sshd's ForceCommand.
inline std::string HostCommand(const std::string& args) { return std::string(PELTO_TESTHOST) + " " + args + " --stdio"; }

}  // namespace sshtest
