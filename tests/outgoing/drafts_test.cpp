#include "outgoing/drafts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "test_support.h"

using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

class DraftsTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir;
  std::string temp = dir.file("PELTO$$$.TXT");
  std::string drafts = outgoing::DraftsDir(dir.file("pelto.INI"));
};

TEST_F(DraftsTest, ADiscardedBodyIsKeptNamedByDateAndKind) {
  EXPECT_EQ(drafts, dir.file("drafts/"));
  WriteFile(temp, "first line\r\nsecond\r\n");
  const std::string kept = outgoing::DiscardTempFile(temp, drafts, "res-12-345");
  EXPECT_FALSE(Exists(temp));
  EXPECT_EQ(ReadFile(kept), "first line\r\nsecond\r\n");
  const std::string name = std::filesystem::path(kept).filename().string();
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{8}-\d{6}-00-res-12-345\.TXT)"))) << name;

  // The copy of an ended session: the temporary file stays.
  WriteFile(temp, "typed\n");
  const std::string copy = outgoing::CopyToDrafts(temp, drafts, "mail");
  EXPECT_EQ(ReadFile(copy), "typed\n");
  EXPECT_EQ(ReadFile(temp), "typed\n");

  // Nothing to keep: a missing or an empty body (the empty one is removed).
  std::remove(temp.c_str());
  EXPECT_EQ(outgoing::DiscardTempFile(temp, drafts, "mess"), "");
  WriteFile(temp, "");
  EXPECT_EQ(outgoing::DiscardTempFile(temp, drafts, "mess"), "");
  EXPECT_FALSE(Exists(temp));

  // Listed newest first, with their kind and first line; other files in
  // the folder are no drafts.
  WriteFile(drafts + "notes.TXT", "mine");
  WriteFile(drafts + "20260101-000000-00-bogus.TXT", "x");
  const std::vector<outgoing::TDraft> list = outgoing::ListDrafts(drafts);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].path, copy);
  EXPECT_EQ(list[0].kind, "mail");
  EXPECT_EQ(list[0].firstLine, "typed");
  EXPECT_EQ(list[1].kind, "res-12-345");
  EXPECT_EQ(list[1].firstLine, "first line");
  EXPECT_TRUE(std::regex_match(list[1].date, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)"))) << list[1].date;

  // Taken back, the draft becomes the temporary file and leaves the folder.
  outgoing::TakeDraft(list[1], temp);
  EXPECT_EQ(ReadFile(temp), "first line\r\nsecond\r\n");
  EXPECT_FALSE(Exists(list[1].path));
  EXPECT_EQ(outgoing::ListDrafts(drafts).size(), 1u);
}

TEST_F(DraftsTest, TheLastFiftyAreKeptTheOldestGoFirst) {
  std::filesystem::create_directories(drafts);
  // Older drafts of earlier days.
  for (int i = 0; i < 49; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "2020%02d%02d-120000-00-mess.TXT", 1 + i / 28, 1 + i % 28);
    WriteFile(drafts + name, "old " + std::to_string(i));
  }
  WriteFile(drafts + "notes.TXT", "not a draft");
  for (int i = 0; i < 3; ++i) {
    WriteFile(temp, "new " + std::to_string(i));
    outgoing::DiscardTempFile(temp, drafts, "mail");
  }
  const std::vector<outgoing::TDraft> list = outgoing::ListDrafts(drafts);
  ASSERT_EQ(list.size(), outgoing::kMaxDrafts);
  EXPECT_EQ(list[0].firstLine, "new 2");
  EXPECT_EQ(list[2].firstLine, "new 0");
  EXPECT_EQ(list.back().firstLine, "old 2");  // old 0 and old 1 are gone
  EXPECT_TRUE(Exists(drafts + "notes.TXT"));
}

}  // namespace
