// pelto-library from the shell: its commands, output and exit status.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "test_support.h"
#include "text/version.h"

namespace {

using testsupport::J;

// status is the tool's exit status, or -1 if it did not exit normally.
struct ToolRun {
  int status;
  std::string out;
};

// The arguments go through the shell as they are, so callers must quote what needs it. Error
// output is merged into out, which lets the tests look for messages in one place.
ToolRun Tool(const std::string& args) {
  const std::string cmd = std::string(PELTO_LIBRARY_TOOL) + " " + args + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  // Reads to the end before pclose, so the tool cannot get stuck on a full pipe.
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int st = ::pclose(p);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

TEST(LibraryTool, IndexSearchUnreadAndMarks) {
  testsupport::TempDir dir;
  std::filesystem::create_directory(dir.file("logs"));
  const std::string ini = dir.file("PELTO.INI");
  // The section named NIF supplies the log directory and pattern, and its name becomes that of the
  // database file.
  testsupport::WriteFile(ini, "[BBSList]\r\nNIF=Nifty\r\n[NIF]\r\nLogDir=" + dir.file("logs") + "\r\nLogFile=*.LOG\r\n");
  testsupport::WriteFile(dir.file("logs/A.LOG"),
                         "Message  #  12 95/12/03 21:51  from: AB00001 taro\r\n Section  3: board\r\nTitle" +
                             J("題名 \"引用\"") + "\r\n" + J("本文です") + "\r\n\r\nMAIN\r\n");
  const std::string s = "--settings " + ini + " NIF ";

  ToolRun r = Tool(s + "index");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("1 messages"), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::exists(dir.file("NIF.library.db")));  // beside the settings file

  // The title contains quotes to check their escaping; Japanese text is printed as UTF-8.
  r = Tool(s + "search --json " + "本文");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "{\"log\":\"A.LOG\",\"board\":3,\"number\":12,\"title\":\"題名 \\\"引用\\\"\",\"id\":\"AB00001\","
            "\"handle\":\"taro\",\"date\":\"1995-12-03 21:51\",\"key\":\"m12.b3.199512032151\"}\n");
  EXPECT_EQ(Tool(s + "search --board 4 本文").out, "");
  // r still holds the search output. The single message is unread, so both commands must print the
  // same line.
  EXPECT_EQ(Tool(s + "unread --json").out, r.out);

  testsupport::WriteFile(dir.file("marks.txt"), "pelto-marks 1\nm12.b3.199512032151\t1000\n");
  EXPECT_EQ(Tool(s + "marks-import " + dir.file("marks.txt")).status, 0);
  // The imported mark leaves nothing unread, and the export then returns the same time, 1000.
  EXPECT_EQ(Tool(s + "unread").out, "");
  EXPECT_EQ(Tool(s + "marks-export " + dir.file("out.txt")).status, 0);
  EXPECT_EQ(testsupport::ReadFile(dir.file("out.txt")), "pelto-marks 1\nm12.b3.199512032151\t1000\n");

  // A damaged database: kept aside, built again, the marks from the backup.
  for (const char* side : {"", "-wal", "-shm"}) std::filesystem::remove(dir.file("NIF.library.db") + side);
  testsupport::WriteFile(dir.file("NIF.library.db"), std::string(4096, 'x'));
  // Indexing succeeds despite the damage and reports it. The empty unread list afterwards shows
  // that the mark was restored.
  r = Tool(s + "index");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("damaged"), std::string::npos) << r.out;
  EXPECT_EQ(Tool(s + "unread").out, "");

  // Status 2 stands for a wrong command line, 1 for a well-formed command that fails, such as an
  // unknown network or a missing file.
  struct {
    std::string args;
    int status;
  } cases[] = {
      {"", 2},
      {s, 2},
      {s + "search", 2},
      {s + "search --board x a", 2},
      {s + "frobnicate", 2},
      {s + "index extra", 2},
      {s + "marks-export", 2},
      {"--settings " + ini + " NOPE index", 1},
      {s + "marks-import " + dir.file("missing.txt"), 1},
      {"--help", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Tool(c.args).status, c.status) << c.args;
  EXPECT_EQ(Tool("--version").out, "pelto-library " + std::string(text::kVersionText) + "\n");
}

}  // namespace
