// What others can plant in the destination under a set's file names (a
// named pipe, a hard link to a file elsewhere, a file of another user),
// and sets that claim more than the library restores: the library neither
// waits, nor writes through them, nor writes anything for a refused set.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "ish_encoder.h"
#include "ish_test_util.h"

using ishtest::Names;
using ishtest::Restore;
using ishtest::Sample;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using Strings = std::vector<std::string>;

namespace {

// Runs f in a child that an alarm ends after 10 s, so that a call that
// waits fails the test instead of hanging the run: f's exit code, or -1
// when the child did not exit by itself.
int InChild(const std::function<int()>& f) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(10);
    ::_exit(f());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The names of big.bin's part file and record (the set's files).
struct SetFiles {
  std::string part, state;
};
SetFiles BigSetFiles() {
  TempDir probe;
  EXPECT_EQ(Restore(Sample("mv/big.i01"), probe.path()), ISH_ERR_INCOMPLETE);
  SetFiles f;
  for (const std::string& n : Names(probe.path())) {
    if (n.size() > 5 && n.compare(n.size() - 5, 5, ".part") == 0) f.part = n;
    if (n.size() > 6 && n.compare(n.size() - 6, 6, ".state") == 0) f.state = n;
  }
  EXPECT_FALSE(f.part.empty() || f.state.empty());
  return f;
}

// One volume of data that claims to be volume `volume` of a set of
// `size` bytes in volumes of `perVolume` bytes (data.size() must be what
// that leaves for it).
std::string ClaimingVolume(const std::string& data, std::uint32_t size, std::uint32_t perVolume, int volume) {
  ish::EncodeOptions o;
  o.perVolume = static_cast<std::uint32_t>(data.size());
  std::string text = ish::Encode(data, o)[0];
  auto lines = ishtest::SplitLines(text);
  std::string chars = lines[1].substr(0, lines[1].find('\r'));
  ish::Header h;
  EXPECT_TRUE(ish::ParseHeader(reinterpret_cast<const std::uint8_t*>(chars.data()), chars.size(), h));
  h.raw[ish::hdr::kVolume] = static_cast<std::uint8_t>(volume);
  for (int i = 0; i < 4; ++i) {
    h.raw[ish::hdr::kSize + i] = static_cast<std::uint8_t>(size >> (8 * i));
    h.raw[ish::hdr::kPerVolume + i] = static_cast<std::uint8_t>(perVolume >> (8 * i));
  }
  std::string header = ish::EncodeHeaderLine(ish::kJis7, h.raw);
  std::string out = lines[0] + header + header + header;
  for (std::size_t i = 4; i < lines.size(); ++i) out += lines[i];
  return out;
}

}  // namespace

TEST(IshDestination, ANamedPipeUnderASetsRecordIsAnErrorNotAWait) {
  const SetFiles set = BigSetFiles();
  struct Case {
    std::string pipe;
    std::uint16_t code;
  } cases[] = {{set.state, ISH_ERR_WRITE}, {set.state + ".new", ISH_ERR_INCOMPLETE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pipe);
    TempDir out;
    ASSERT_EQ(::mkfifo(out.file(c.pipe).c_str(), 0600), 0);
    EXPECT_EQ(InChild([&] { return Restore(Sample("mv/big.i02"), out.path()) == c.code ? 0 : 1; }), 0);
    Strings names = Names(out.path());
    EXPECT_EQ(names.size(), c.code == ISH_ERR_WRITE ? 1u : 3u);
    struct stat st;
    ASSERT_EQ(::lstat(out.file(c.pipe).c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
}

TEST(IshDestination, AHardLinkUnderAPartNameLeavesTheFileElsewhereUnchanged) {
  const SetFiles set = BigSetFiles();
  const std::string big = ishtest::ReadSample("mv/big.bin");
  // A new set (no record) and a set with its record (volume 1 kept), each
  // with a hard link to an outside file under its part name.
  for (bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "set with a record" : "new set");
    TempDir root;
    const std::string out = root.file("out"), outside = root.file("outside");
    ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
    WriteFile(outside, "not yours");
    if (kept) {
      ASSERT_EQ(Restore(Sample("mv/big.i01"), out), ISH_ERR_INCOMPLETE);
      ASSERT_EQ(::unlink((out + "/" + set.part).c_str()), 0);
    }
    ASSERT_EQ(::link(outside.c_str(), (out + "/" + set.part).c_str()), 0);
    EXPECT_EQ(Restore(Sample("mv/big.i02"), out), kept ? ISH_ERR_WRITE : ISH_ERR_INCOMPLETE);
    EXPECT_TRUE(ReadFile(outside) == "not yours");
    if (!kept) {
      // The set goes on in a file of its own, and completes.
      struct stat st;
      ASSERT_EQ(::stat((out + "/" + set.part).c_str(), &st), 0);
      EXPECT_EQ(st.st_nlink, 1u);
      for (const char* v : {"1", "3"}) EXPECT_EQ(Restore(Sample(std::string("mv/big.i0") + v), out), ISH_ERR_INCOMPLETE);
      EXPECT_EQ(Restore(Sample("mv/big.i04"), out), ISH_OK);
      EXPECT_TRUE(ReadFile(out + "/big.bin") == big);
      EXPECT_TRUE(ReadFile(outside) == "not yours");
    }
  }
}

TEST(IshDestination, APartFileOfAnotherUserIsNotWrittenInto) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to give a file to another user";
  TempDir out;
  ASSERT_EQ(Restore(Sample("mv/big.i01"), out.path()), ISH_ERR_INCOMPLETE);
  const SetFiles set = BigSetFiles();
  const std::string part = out.file(set.part), before = ReadFile(part);
  ASSERT_EQ(::chown(part.c_str(), 4321, 4321), 0);
  EXPECT_EQ(Restore(Sample("mv/big.i02"), out.path()), ISH_ERR_WRITE);
  EXPECT_TRUE(ReadFile(part) == before);
}

TEST(IshDestination, ASetAboveTheLimitIsRefusedAndWritesNothing) {
  // The last of 254 volumes of 16,900,000 bytes: 100 bytes at 4.27 GB.
  const std::string data(100, 'z');
  const std::uint32_t per = 16900000;
  TempDir in, out;
  WriteFile(in.file("v254"), ClaimingVolume(data, per * 253u + 100u, per, 254));
  EXPECT_EQ(IshCheckArchive(in.file("v254").c_str(), 1), 1);
  char report[100];
  std::string line = "/s " + in.file("v254") + " /f=" + out.path() + " /a";
  EXPECT_EQ(IshEx(0, line.c_str(), report, sizeof report), ISH_ERR_SIZE);
  EXPECT_STREQ(report, "DATA.BIN\t800C\n");
  EXPECT_EQ(Names(out.path()), Strings{});
}

TEST(IshDestination, ASetLargerThanTheFreeSpaceIsRefusedAndWritesNothing) {
  // A file system of 1 MiB (in a mount namespace of a child) and a set
  // of 1.2 MB: its last volume of 100 bytes is refused.
  TempDir in, fs;
  WriteFile(in.file("v3"), ClaimingVolume(std::string(100, 'q'), 1200100, 600000, 3));
  int r = InChild([&] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", fs.path().c_str(), "tmpfs", 0, "size=1m") != 0)
      return 77;
    bool ok = Restore(in.file("v3"), fs.path()) == ISH_ERR_SIZE && Names(fs.path()).empty();
    // Within the free space, the same kind of volume is kept.
    WriteFile(in.file("small"), ClaimingVolume(std::string(100, 'q'), 600100, 300000, 3));
    ok = ok && Restore(in.file("small"), fs.path()) == ISH_ERR_INCOMPLETE && Names(fs.path()).size() == 2;
    return ok ? 0 : 1;
  });
  if (r == 77) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(r, 0);
}
