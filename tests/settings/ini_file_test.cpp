#include "settings/ini_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

#include <algorithm>
#include <filesystem>
#include <random>

#include <string>
#include <vector>

#include "settings_test_util.h"
#include "test_support.h"
#include "text/errors.h"

using settings::IniFile;
using testsupport::CrLf;
using testsupport::J;

namespace {

class IniFileTest : public settingstest::ProgramDir {};

struct ReadCase {
  const char* name;
  std::string file;
  std::string section, key;
  std::string expected;
};

TEST_F(IniFileTest, ReadsValuesByTheFileRules) {
  const std::string long300(300, 'v');
  const std::string longKey = std::string(127, 'k');
  const std::vector<ReadCase> cases = {
      {"blanks dropped", CrLf({"[S]", "k=  spaced \t"}), "S", "k", "spaced"},
      {"double quotes removed", CrLf({"[S]", "k= \"  kept  \" "}), "S", "k", "  kept  "},
      {"single quotes removed", CrLf({"[S]", "k='x'"}), "S", "k", "x"},
      {"only one pair removed", CrLf({"[S]", "k=\"\"x\"\""}), "S", "k", "\"x\""},
      {"unmatched quotes stay", CrLf({"[S]", "k=\"x'"}), "S", "k", "\"x'"},
      {"value after the first =", CrLf({"[S]", "k=a=b"}), "S", "k", "a=b"},
      {"blanks around the key", CrLf({"[S]", "  k  =v"}), "S", "k", "v"},
      {"case of section and key", CrLf({"[Plt]", "OpenNet=7"}), "pLT", "OPENNET", "7"},
      {"section header with blanks", CrLf({"  [ S ]  ", "k=v"}), "S", "k", "v"},
      {"first of two equal keys", CrLf({"[S]", "k=1", "K=2"}), "S", "k", "1"},
      {"value cut at 255", CrLf({"[S]", "k=" + long300}), "S", "k", std::string(255, 'v')},
      {"LF-only line ends", "[S]\nk=v\n[T]\nk=w\n", "T", "k", "w"},
      {"a lone CR ends a line", "[S]\rk=v\rj=w\r\n", "S", "k", "v"},
      {"no line end at the end", "[S]\r\nk=v", "S", "k", "v"},
      {"key names cut at 127", CrLf({"[S]", longKey + "=v"}), "S", longKey + "tail", "v"},
      {"section name with ]", CrLf({"[a]b]", "k=v"}), "a]b", "k", "v"},
      {"comment is not a key", CrLf({"[S]", ";k=v"}), "S", ";k", "def"},
      {"key of another section", CrLf({"[S]", "k=v", "[T]"}), "T", "k", "def"},
      {"missing section", CrLf({"[S]", "k=v"}), "X", "k", "def"},
      // 0x83 0x41 and 0x83 0x61 are two different double-byte characters
      // whose trail bytes are "A" and "a": they must not match.
      {"double-byte names keep their case", CrLf({"[\x83\x41]", "k=v"}), "\x83\x61", "k", "def"},
      {"Japanese names", CrLf({"[" + J("掲示板") + "]", J("名前") + "=" + J("値")}), J("掲示板"),
       J("名前"), J("値")},
  };
  for (const ReadCase& c : cases) {
    PutIni(c.file);
    IniFile ini(Ini());
    EXPECT_EQ(ini.ReadString(c.section, c.key, "def"), c.expected) << c.name;
  }
}

TEST_F(IniFileTest, ReadsIntegersAndBooleans) {
  struct Case {
    const char* value;
    std::int32_t asInt;  // with default -9
    bool asBoolDefTrue, asBoolDefFalse;
  };
  const Case cases[] = {
      {"0x1F", 31, true, true},        {"0X1f", 31, true, true},
      {"-12", -12, true, true},        {" 42 ", 42, true, true},
      {"0", 0, false, false},          {"2", 2, true, true},
      {"abc", -9, true, false},        {"", -9, true, false},
      {"12a", -9, true, false},        {"0x", -9, true, false},
      {"4294967296", -9, true, false}, {"0xFFFFFFFF", -1, true, true},
      {"2147483647", 2147483647, true, true},
  };
  for (const Case& c : cases) {
    PutIni(CrLf({"[S]", std::string("k=") + c.value}));
    IniFile ini(Ini());
    EXPECT_EQ(ini.ReadInteger("S", "k", -9), c.asInt) << c.value;
    EXPECT_EQ(ini.ReadBool("S", "k", true), c.asBoolDefTrue) << c.value;
    EXPECT_EQ(ini.ReadBool("S", "k", false), c.asBoolDefFalse) << c.value;
  }
  IniFile ini(Ini());
  EXPECT_EQ(ini.ReadInteger("S", "missing", 77), 77);
}

TEST_F(IniFileTest, WritesInPlaceAtSectionEndAndAtFileEnd) {
  // Lines the program never writes stay as they stand.
  PutIni(std::string("; comment\r\n") + "[A]\r\n" + "one = 1\r\n" + "no equals sign\r\n" +
         "two=2\r\n" + "\r\n" + "[B]\r\n" + "x=y\n");
  IniFile ini(Ini());
  ini.WriteString("a", "TWO", "20");     // in place, spelling of the file kept
  ini.WriteString("A", "three", "3");    // after the last key of A, before the blank line
  ini.WriteInteger("C", "n", -5);        // new section at the end
  ini.WriteBool("C", "b", true);
  ini.WriteString("a", "one", "one");
  ini.Commit();
  EXPECT_EQ(IniBytes(), CrLf({"; comment", "[A]", "one =one", "no equals sign", "two=20", "three=3", "",
                              "[B]", "x=y", "[C]", "n=-5", "b=1"}));
}

TEST_F(IniFileTest, WritesEndLinesWhereReadingEndedThem) {
  // Mixed line ends, a run of lines that are not keys; every line written
  // back with CR LF, the lone CR taken as the end of a line like the others.
  PutIni("[S]\rk=a\rb=c\r\njunk1\rjunk2\n\r\n[T]\nt=1");
  IniFile ini(Ini());
  EXPECT_EQ(ini.ReadString("S", "k", "d"), "a");
  EXPECT_EQ(ini.ReadString("S", "b", "d"), "c");
  ini.WriteString("S", "k", "a2");
  ini.WriteString("S", "new", "n");
  ini.Commit();
  EXPECT_EQ(IniBytes(), CrLf({"[S]", "k=a2", "b=c", "new=n", "junk1", "junk2", "", "[T]", "t=1"}));
}

TEST_F(IniFileTest, QuotedFormKeepsBlanksThatThePlainFormDrops) {
  IniFile w(Ini());
  w.WriteString("S", "plain", "  x  ");
  w.WriteQuoted("S", "quoted", "  x  ");
  w.WriteQuoted("S", "empty", "");
  w.Commit();
  EXPECT_EQ(IniBytes(), CrLf({"[S]", "plain=  x  ", "quoted=\"  x  \"", "empty=\"\""}));
  IniFile r(Ini());
  EXPECT_EQ(r.ReadString("S", "plain", "d"), "x");
  EXPECT_EQ(r.ReadString("S", "quoted", "d"), "  x  ");
  EXPECT_EQ(r.ReadString("S", "empty", "d"), "");
}

TEST_F(IniFileTest, ValueWithLineBreakCannotAddLines) {
  IniFile w(Ini());
  w.WriteString("S", "k", "a\r\n[Evil]\r\nx=1");
  w.Commit();
  EXPECT_EQ(IniBytes(), CrLf({"[S]", "k=a"}));
}

TEST_F(IniFileTest, EraseAndListSections) {
  PutIni(CrLf({"[A]", "k=1", "[B]", "b1=", "junk", "B2=x", "[a]", "k=2", "[C]", "c=3"}));
  IniFile ini(Ini());
  std::vector<std::string> names = {"kept"};
  ini.ReadSection("b", names);
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "b1", "B2"}));
  ini.EraseSection("A");  // both sections of that name
  ini.EraseSection("missing");
  ini.Commit();
  EXPECT_EQ(IniBytes(), CrLf({"[B]", "b1=", "junk", "B2=x", "[C]", "c=3"}));
  std::vector<std::string> none;
  IniFile(Ini()).ReadSection("A", none);
  EXPECT_TRUE(none.empty());
}

TEST_F(IniFileTest, ListsEverySectionKeyBeyondTheOldBufferSize) {
  std::string file = "[Big]\r\n";
  for (int i = 0; i < 3000; ++i) file += "member" + std::to_string(i) + "=h\r\n";  // ~36 KB of names
  PutIni(file);
  std::vector<std::string> names;
  IniFile(Ini()).ReadSection("BIG", names);
  ASSERT_EQ(names.size(), 3000u);
  EXPECT_EQ(names.back(), "member2999");
}

// Lines of every length around the 64 bytes the reader looks at in one
// step, ended by CR LF, a lone CR or a lone LF (an LF before a CR ends a
// line of its own), keys with and without "=" near the start: every key
// of the section is read, in order, with its value.
TEST_F(IniFileTest, LinesOfEveryLengthAndEnding) {
  std::mt19937 rng(5);
  const char* ends[] = {"\r\n", "\r", "\n", "\n\r"};
  for (int round = 0; round < 60; ++round) {
    std::string file = "[S]" + std::string(ends[rng() % 4]);
    std::vector<std::pair<std::string, std::string>> want;
    const int lines = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < lines; ++i) {
      const std::string key = "k" + std::to_string(i) + std::string(rng() % 20, 'x');
      const std::string value(rng() % 130, static_cast<char>('a' + rng() % 26));
      const int kind = static_cast<int>(rng() % 6);
      if (kind == 0) {
        file += "; comment " + value;  // no key
      } else if (kind == 1) {
        file += value;  // no "=": no key
      } else {
        file += key + "=" + value;
        want.emplace_back(key, value);
      }
      const char* end = ends[rng() % 4];
      file += end;
    }
    if (rng() % 2) {
      file += "tail=end";  // the last line without a line end
      want.emplace_back("tail", "end");
    }
    PutIni(file);
    IniFile ini(Ini());
    std::vector<std::pair<std::string, std::string>> got;
    ini.VisitSection("S", [&](std::string_view k, std::string_view v) { got.emplace_back(k, v); });
    ASSERT_EQ(got, want) << "round " << round;
    std::vector<std::string> names;
    ini.ReadSection("s", names);
    ASSERT_EQ(names.size(), want.size());
    for (const auto& [k, v] : want) EXPECT_EQ(ini.ReadLongString("S", k, "none"), v);
  }
}

TEST_F(IniFileTest, CommitWithoutChangesLeavesTheFileAlone) {
  IniFile none(Ini());
  EXPECT_EQ(none.ReadString("S", "k", "d"), "d");
  none.Commit();
  EXPECT_FALSE(testsupport::Exists(Ini()));  // nothing written, nothing created

  PutIni("[S]\nk=v\n");  // LF only: a rewrite would give CR LF
  IniFile same(Ini());
  same.WriteString("S", "k", "v");
  same.Commit();
  EXPECT_EQ(IniBytes(), "[S]\nk=v\n");
}

TEST_F(IniFileTest, EachObjectSeesWhatTheFileHoldsNow) {
  IniFile first(Ini());
  IniFile second(Ini());
  first.WriteString("S", "k", "1");
  first.Commit();
  EXPECT_EQ(second.ReadString("S", "k", "d"), "d");  // opened before the commit
  EXPECT_EQ(IniFile(Ini()).ReadString("S", "k", "d"), "1");
}

TEST_F(IniFileTest, ReplaceKeepsPermissions) {
  PutIni(CrLf({"[S]", "k=1"}));
  ASSERT_EQ(::chmod(Ini().c_str(), 0640), 0);
  IniFile ini(Ini());
  ini.WriteString("S", "k", "2");
  ini.Commit();
  struct stat st {};
  ASSERT_EQ(::stat(Ini().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(IniBytes(), CrLf({"[S]", "k=2"}));
}

TEST_F(IniFileTest, ReadOnlyFileIsNotReplaced) {
  // The directory allows the rename that would replace the file; the file's
  // own mode says no. Root may write anything, so the check runs as nobody.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  PutIni(CrLf({"[S]", "k=old"}));
  ASSERT_EQ(::chmod(Ini().c_str(), 0444), 0);
  auto attempt = [&] {
    IniFile ini(Ini());
    if (ini.ReadString("S", "k", "") != "old") return 2;
    ini.WriteString("S", "k", "new");
    try {
      ini.Commit();
    } catch (const text::IniWriteError&) {
      return 1;
    }
    return 0;
  };
  int code;
  if (::geteuid() != 0) {
    code = attempt();
  } else {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(::setgid(65534) == 0 && ::setuid(65534) == 0 ? attempt() : 3);
    int status = 0;
    ::waitpid(pid, &status, 0);
    code = WIFEXITED(status) ? WEXITSTATUS(status) : 98;
  }
  EXPECT_EQ(code, 1);
  EXPECT_EQ(IniBytes(), CrLf({"[S]", "k=old"}));
}

TEST_F(IniFileTest, RefusedWritesThrowAndLeaveTheFileAsItWas) {
  // A directory that does not exist.
  const std::string missingDir = dir.file("nodir/pelto.INI");
  IniFile a(missingDir);
  a.WriteString("S", "k", "v");
  try {
    a.Commit();
    FAIL() << "no error";
  } catch (const text::IniWriteError& e) {
    EXPECT_EQ(e.Message(), missingDir + J(" に書き込めません"));
  }

  // A path that is a directory cannot be read, and so is never replaced.
  const std::string isDir = dir.file("dir.INI");
  ASSERT_EQ(::mkdir(isDir.c_str(), 0755), 0);
  IniFile b(isDir);
  b.WriteString("S", "k", "v");
  EXPECT_THROW(b.Commit(), text::IniWriteError);
  struct stat st {};
  ASSERT_EQ(::stat(isDir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  // A write that fails part-way (the file may not grow): old file whole,
  // no temporary file left behind.
  const std::string old = CrLf({"[S]", "k=old"});
  PutIni(old);
  int code = settingstest::RunWithFileSizeLimit(200, [&] {
    IniFile c(Ini());
    for (int i = 0; i < 100; ++i) c.WriteString("S", "key" + std::to_string(i), std::string(50, 'x'));
    try {
      c.Commit();
    } catch (const text::IniWriteError&) {
      return 1;
    }
    return 0;
  });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(IniBytes(), old);
  std::vector<std::string> leftovers;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) leftovers.push_back(e.path().filename());
  std::sort(leftovers.begin(), leftovers.end());
  EXPECT_EQ(leftovers, (std::vector<std::string>{"dir.INI", "pelto.INI"}));
}

TEST_F(IniFileTest, IniFileNameReplacesTheExtension) {
  const std::string longDir = "/" + std::string(120, 'd');
  const std::pair<std::string, std::string> cases[] = {
      {"/opt/pelto/PELTO.EXE", "/opt/pelto/PELTO.INI"},
      {"/opt/pelto/pelto", "/opt/pelto/pelto.INI"},
      {"/opt/p.d/pelto", "/opt/p.d/pelto.INI"},
      {"/a/b.tar.gz", "/a/b.tar.INI"},
      {longDir + "/pelto.bin", longDir + "/pelto.INI"},  // held whole
  };
  for (const auto& [exe, ini] : cases) {
    settings::SetExecutablePath(exe);
    EXPECT_EQ(settings::IniFileName(), ini) << exe;
  }
}

TEST_F(IniFileTest, CheckIniFileCreatesTheFileOnce) {
  EXPECT_EQ(settings::CheckIniFile(), Ini());
  EXPECT_EQ(IniBytes(), "");
  PutIni("[S]\r\n");
  EXPECT_EQ(settings::CheckIniFile(), Ini());
  EXPECT_EQ(IniBytes(), "[S]\r\n");
  settings::SetExecutablePath(dir.file("nodir/pelto"));
  EXPECT_EQ(settings::CheckIniFile(), "");
}

TEST_F(IniFileTest, OnlyARegularFileOfBoundedSizeIsRead) {
  const std::string fifo = dir.file("fifo.INI"), zero = dir.file("zero.INI"), big = dir.file("big.INI"),
                    link = dir.file("link.INI"), sub = dir.file("sub.INI");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  testsupport::WriteFile(big, "[S]\r\nk=v\r\n");
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(settings::kMaxIniFileSize) + 1), 0);  // sparse
  PutIni(CrLf({"[S]", "k=v"}));
  ASSERT_EQ(::symlink(Ini().c_str(), link.c_str()), 0);
  ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);

  EXPECT_EQ(settings::IniFileProblem(Ini()), "");
  EXPECT_EQ(settings::IniFileProblem(link), "");  // a link to a regular file is fine
  EXPECT_EQ(settings::IniFileProblem(dir.file("missing.INI")), "");
  const std::string notRegular = J(" を読めません: 通常のファイルではありません");
  EXPECT_EQ(settings::IniFileProblem(fifo), J("設定ファイル ") + fifo + notRegular);
  EXPECT_EQ(settings::IniFileProblem(zero), J("設定ファイル ") + zero + notRegular);
  EXPECT_EQ(settings::IniFileProblem(sub), J("設定ファイル ") + sub + notRegular);
  EXPECT_EQ(settings::IniFileProblem(big), J("設定ファイル ") + big + J(" を読めません: 64 MiB を超えています"));

  // Opened anyway (the file changed after start-up): nothing is read, no
  // wait for a writer, and nothing is replaced.
  for (const std::string& path : {fifo, zero, big}) {
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("S", "k", "def"), "def") << path;
    ini.WriteString("S", "k", "new");
    EXPECT_THROW(ini.Commit(), text::IniWriteError) << path;
  }
  struct stat st {};
  ASSERT_EQ(::lstat(zero.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(IniFile(link).ReadString("S", "k", "def"), "v");
}

TEST_F(IniFileTest, StaleTemporaryFilesAreRemoved) {
  // What a write killed before its rename leaves: "." + name + ".pelto-tmp-"
  // + six letters or digits beside the settings file. A file of the user's
  // of a like name (".pelto.INI.backup") stays.
  PutIni(CrLf({"[S]", "k=v"}));
  const time_t old = ::time(nullptr) - 3600;
  auto make = [&](const std::string& name, bool stale) {
    testsupport::WriteFile(dir.file(name), "x");
    if (stale) {
      struct timespec t[2] = {{old, 0}, {old, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, dir.file(name).c_str(), t, 0), 0);
    }
  };
  make(".pelto.INI.pelto-tmp-aB3xY9", true);
  make(".pelto.INI.pelto-tmp-Qw12er", true);
  make(".pelto.INI.pelto-tmp-fresh1", false);  // a write of another running copy
  make(".pelto.INI.pelto-tmp-toolong7", true);
  make(".pelto.INI.backup", true);
  make(".pelto.INI.abc123", true);
  make(".other.INI.pelto-tmp-abc123", true);
  make("pelto.INI.pelto-tmp-abc123", true);
  ASSERT_EQ(::mkdir(dir.file(".pelto.INI.pelto-tmp-dir123").c_str(), 0755), 0);
  EXPECT_EQ(settings::RemoveStaleTempFiles(Ini(), 600), 2);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".other.INI.pelto-tmp-abc123", ".pelto.INI.abc123", ".pelto.INI.backup",
                                            ".pelto.INI.pelto-tmp-dir123", ".pelto.INI.pelto-tmp-fresh1",
                                            ".pelto.INI.pelto-tmp-toolong7", "pelto.INI",
                                            "pelto.INI.pelto-tmp-abc123"}));
}

TEST(ExecutablePath, DefaultsToTheRunningProgram) {
  settings::SetExecutablePath("");
  std::string exe = settings::ExecutablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe.front(), '/');
  EXPECT_NE(exe.find("test_settings"), std::string::npos);
}

}  // namespace
