#include "outgoing/up_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "test_support.h"
#include "text/errors.h"

using outgoing::TUpItem;
using testsupport::CrLf;
using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::WriteFile;
using Strings = std::vector<std::string>;

namespace {

class UpWriterTest : public ::testing::Test {
 protected:
  TUpItem Item(const std::string& command, const std::string& argument) {
    TUpItem item;
    item.UpFile = up;
    item.TempFile = temp;
    item.Command = command;
    item.Argument = argument;
    item.SigLines = &sig;
    return item;
  }
  testsupport::TempDir dir;
  std::string up = dir.file("UP.TXT");
  std::string temp = dir.file("PELTO$$$.TXT");
  Strings sig = {"-- ", "  Taro"};
};

TEST_F(UpWriterTest, RecordFormats) {
  WriteFile(temp, CrLf({"body 1", "body 2"}));
  outgoing::AppendItem(Item("EW5", "Title"));
  EXPECT_FALSE(Exists(temp));

  WriteFile(temp, CrLf({"reply"}));
  outgoing::AppendItem(Item("ER12", "34"));

  WriteFile(temp, "mail body");  // the last line needs no line end
  outgoing::AppendMail(Item("EM", "Hello"), {"ID001:taro", "ID002:han:dle", "nocolon"});
  EXPECT_FALSE(Exists(temp));

  WriteFile(temp, "");
  sig.clear();
  outgoing::AppendMail(Item("EM", "Empty"), {});

  outgoing::AppendFreePost(up, {"one", "", "three"});

  EXPECT_EQ(ReadFile(up), CrLf({"EW5", "Title", "Y", "body 1", "body 2", "-- ", "  Taro", "//", "S",
                                "ER12", "34", "Y", "reply", "-- ", "  Taro", "//", "S",
                                "EM", "ID001", "ID002", "", "0", "Hello", "Y", "mail body", "-- ", "  Taro", "//",
                                "S",
                                "EM", "0", "Empty", "Y", "//", "S",
                                "P@", "one", "", "three", "//"}));
}

TEST_F(UpWriterTest, SignatureLinesAreCutAt255LikeBodyLines) {
  // The settings keep longer signature lines whole; the UP file holds no
  // line longer than 255 bytes.
  sig = {std::string(300, 's'), ""};
  WriteFile(temp, "");
  outgoing::AppendItem(Item("ER3", "7"));
  EXPECT_EQ(ReadFile(up), CrLf({"ER3", "7", "Y", std::string(255, 's'), "", "//", "S"}));
}

TEST_F(UpWriterTest, LineBreakInsideAFieldCannotAddRecordLines) {
  // A title, number, recipient, signature or free-post line holding a CR
  // or LF stays one line of the record, so the host reads every later line
  // where it belongs.
  sig = {"sig\r\nS"};
  WriteFile(temp, "body\r\n");
  outgoing::AppendItem(Item("EW5", "Title\r\nEW9"));
  WriteFile(temp, "");
  outgoing::AppendMail(Item("EM", "T\nx"), {"ID1\r\nEW1:h"});
  outgoing::AppendFreePost(up, {"free\rS", "two"});
  EXPECT_EQ(ReadFile(up), CrLf({"EW5", "Title", "Y", "body", "sig", "//", "S",
                                "EM", "ID1", "0", "T", "Y", "sig", "//", "S",
                                "P@", "free", "two", "//"}));
}

TEST_F(UpWriterTest, BodyLinesOfTheTemporaryFile) {
  struct Case {
    const char* name;
    std::string temp;
    Strings body;
  };
  const std::string l300 = std::string(254, 'a') + "\x83\x41" + std::string(44, 'b');
  const std::vector<Case> cases = {
      {"empty", "", {}},
      {"cut at 255, even inside a double-byte character", l300 + "\r\nnext\r\n",
       {l300.substr(0, 255), "next"}},
      {"Ctrl-Z ends the text", "a\r\nb\x1a" "c\r\nd\r\n", {"a", "b"}},
      {"Ctrl-Z at a line start", "a\r\n\x1a" "b\r\n", {"a"}},
      {"LF and CR alone end lines too", "a\nb\rc\r\n\r\nd", {"a", "b", "c", "", "d"}},
  };
  for (const Case& c : cases) {
    std::remove(up.c_str());
    WriteFile(temp, c.temp);
    sig.clear();
    outgoing::AppendItem(Item("EW1", "t"));
    std::string expected = CrLf({"EW1", "t", "Y"});
    for (const std::string& l : c.body) expected += l + "\r\n";
    expected += CrLf({"//", "S"});
    EXPECT_EQ(ReadFile(up), expected) << c.name;
  }
}

TEST_F(UpWriterTest, CtrlZInTheLastBytesOfTheUpFile) {
  struct Case {
    const char* name;
    std::string before;
    std::string kept;
  };
  const std::string early = "x\x1a" + std::string(200, 'y');
  const std::vector<Case> cases = {
      {"no Ctrl-Z: kept whole", "old\r\n", "old\r\n"},
      {"no line end at the end", "old", "old"},
      {"Ctrl-Z at the end is dropped", "old\r\n\x1a", "old\r\n"},
      {"cut at the first Ctrl-Z of the last 128 bytes", "old\r\n\x1a" "rest\x1a" "more", "old\r\n"},
      {"earlier Ctrl-Z stays", early, early},
  };
  for (const Case& c : cases) {
    WriteFile(up, c.before);
    outgoing::AppendFreePost(up, {"p"});
    EXPECT_EQ(ReadFile(up), c.kept + CrLf({"P@", "p", "//"})) << c.name;
  }
  // A long tail after the Ctrl-Z is cut even when the record is shorter.
  WriteFile(up, "a\x1a" + std::string(100, 'z'));
  outgoing::AppendFreePost(up, {});
  EXPECT_EQ(ReadFile(up), "a" + CrLf({"P@", "//"}));
}

TEST_F(UpWriterTest, MissingTemporaryFileWritesNothing) {
  for (bool upExists : {true, false}) {
    if (upExists) WriteFile(up, "old\x1a");
    else std::remove(up.c_str());
    try {
      outgoing::AppendItem(Item("EW5", "t"));
      ADD_FAILURE() << "no error";
    } catch (const text::InOutError& e) {
      EXPECT_EQ(e.ErrorCode(), ENOENT);
      EXPECT_NE(e.Message().find(temp), std::string::npos);
    }
    EXPECT_THROW(outgoing::AppendMail(Item("EM", "t"), {"A:b"}), text::InOutError);
    if (upExists) EXPECT_EQ(ReadFile(up), "old\x1a");
    else EXPECT_FALSE(Exists(up));
  }
}

using testsupport::RunWithFileSizeLimit;

TEST_F(UpWriterTest, WriteFailingPartWayLeavesTheUpFileAsItWas) {
  // The old file ends with a Ctrl-Z, so the failed append must also bring
  // back the bytes it cut.
  const std::string old = CrLf({"EW1", "t", "Y", "//", "S"}) + "\x1a" "tail";
  WriteFile(up, old);
  Strings big(100, std::string(200, 'x'));  // ~20 KB, limit 4 KB
  WriteFile(temp, "body\r\n");
  auto fails = [&](const std::function<void()>& append) {
    return RunWithFileSizeLimit(4096, [&] {
      try {
        append();
      } catch (const text::InOutError& e) {
        return e.ErrorCode() == EFBIG ? 1 : 2;
      }
      return 0;
    });
  };
  EXPECT_EQ(fails([&] { outgoing::AppendFreePost(up, big); }), 1);
  EXPECT_EQ(ReadFile(up), old);

  sig = big;
  EXPECT_EQ(fails([&] { outgoing::AppendItem(Item("EW5", "t")); }), 1);
  EXPECT_EQ(ReadFile(up), old);
  EXPECT_TRUE(Exists(temp));  // the body is not lost either

  // A UP file the failed append would have created is not left behind.
  const std::string fresh = dir.file("NEW.TXT");
  EXPECT_EQ(fails([&] { outgoing::AppendFreePost(fresh, big); }), 1);
  EXPECT_FALSE(Exists(fresh));
}

TEST_F(UpWriterTest, QuoteAndDiscardTheTemporaryFile) {
  WriteFile(temp, "old content that is longer than the new one\r\n");
  const std::string l255(255, 'q');
  outgoing::QuoteToTempFile({"line", "", l255}, "> ", temp);
  EXPECT_EQ(ReadFile(temp), CrLf({"> line", "> ", "> " + l255.substr(0, 253)}));
  outgoing::QuoteToTempFile({}, ">", temp);
  EXPECT_EQ(ReadFile(temp), "");

  outgoing::DiscardTempFile(temp);
  EXPECT_FALSE(Exists(temp));
  EXPECT_NO_THROW(outgoing::DiscardTempFile(temp));
  EXPECT_THROW(outgoing::QuoteToTempFile({"x"}, ">", dir.file("nodir/T.TXT")), text::InOutError);
}

}  // namespace
