#include "settings/id_list_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "settings/ini_file.h"

#include "logreader/log_index.h"
#include "settings/net_param.h"
#include "settings_test_util.h"
#include "test_support.h"

using testsupport::CrLf;
using Strings = std::vector<std::string>;

namespace {

std::string Head(int no, const std::string& id, const std::string& handle) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%4d", no);
  return "Message  #" + std::string(buf) + "  from: " + id + " " + handle;
}
std::string Section(int no) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%2d", no);
  return " Section " + std::string(buf) + " board";
}
std::string Mail(const std::string& id, const std::string& handle) {
  return "Private Message  from: " + id + " " + handle + "  to: ME00001";
}

class IDListChkTest : public settingstest::ProgramDir {
 protected:
  void Open(const std::string& bytes) {
    testsupport::WriteFile(dir.file("net.log"), bytes);
    ASSERT_EQ(log.LoadLog(dir.file("net.log")), logreader::TLogMess::LoadResult::Indexed);
  }
  logreader::TLogMess log;
};

TEST_F(IDListChkTest, AddsSortedSendersAndTheLastSortedHandleWins) {
  PutIni(CrLf({"[BBSList]", "N=net", "[N_IDList]", "ZZ900=kept"}));
  settings::TNetParam net;
  net.Init("N");

  std::string text = CrLf({Head(1, "CD002", "hana"), Section(3), "Title one", "body",
                           Head(2, "AB001", "taro2"), Section(3), "Title two", "body",
                           Head(3, "AB001", "taro"), Section(3), "Title three", "body",
                           Mail("EF003", "jiro"), "Title mail", "body"});
  for (int i = 0; i < 40; ++i) text += CrLf({Head(10 + i, "XY999", "one"), Section(5), "Title t", "b"});
  Open(text);
  settings::IDListChk(log, net);

  // "AB001:taro2" sorts after "AB001:taro", so it stays although the log
  // printed "taro" later.
  EXPECT_EQ(net.IDList, (Strings{"ZZ900:kept", "AB001:taro2", "CD002:hana", "EF003:jiro", "XY999:one"}));
  const std::string ini = IniBytes();
  EXPECT_EQ(ini, CrLf({"[BBSList]", "N=net", "[N_IDList]", "ZZ900=kept", "AB001=taro2", "CD002=hana",
                       "EF003=jiro  ", "XY999=one"}));  // the mail header leaves blanks after the handle

  // A later log with a changed handle replaces it; nothing is removed.
  Open(CrLf({Head(1, "XY999", "renamed"), Section(3), "Title t", "b"}));
  settings::IDListChk(log, net);
  EXPECT_EQ(net.IDList, (Strings{"ZZ900:kept", "AB001:taro2", "CD002:hana", "EF003:jiro", "XY999:renamed"}));
}

// The ID list written from the whole sorted list of senders, as the check
// is defined: every "ID:handle" in log order, sorted without regard to case
// (ties in log order), written entry by entry.
void WriteWholeSortedList(const logreader::TLogMess& log, settings::TNetParam& net) {
  Strings entries;
  for (const auto& board : log.Boards)
    for (const auto& m : board->Messes) entries.push_back(std::string(m.ID()) + ":" + std::string(m.Handle()));
  std::stable_sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
    return settings::FoldName(a) < settings::FoldName(b);
  });
  net.WriteIDList(entries);
}

TEST_F(IDListChkTest, WritesTheSameFileAsTheWholeSortedList) {
  // Senders drawn from small pools so that logs repeat pairs, change
  // handles, and hold IDs and handles that differ only in letter case,
  // IDs with ":" or nothing at all, and names that need the escaped key.
  const Strings ids = {"AB001", "ab001", "Ab001", "CD002", "cd002x", "x:y", "", " sp", "~t", "EF003",
                       "\x83\x41id", "\x83\x61id"};
  const Strings handles = {"taro", "Taro", "TARO", "taro2", "hana  ", "a:b", "", "\x83\x41", "\x83\x61", "_x"};
  const std::string start = CrLf({"[BBSList]", "N=net", "[N_IDList]", "ab001=old", "~~41~42001=escaped", "ZZ9=z"});
  const std::string fileA = dir.file("a.INI"), fileB = dir.file("b.INI");
  testsupport::WriteFile(fileA, start);
  testsupport::WriteFile(fileB, start);
  std::mt19937 rng(20261220);
  for (int round = 0; round < 30; ++round) {
    logreader::TLogMess made;
    const int boards = 1 + static_cast<int>(rng() % 3);
    for (int b = 0; b < boards; ++b) {
      auto board = std::make_unique<logreader::TBoardTag>();
      const int count = static_cast<int>(rng() % 25);
      for (int i = 0; i < count; ++i) {
        const std::string& id = ids[rng() % ids.size()];
        board->AddMess("", id, handles[rng() % handles.size()]);
      }
      made.Boards.push_back(std::move(board));
    }
    settings::SetExecutablePath(dir.file("a"));
    settings::TNetParam quick;
    quick.Init("N");
    settings::IDListChk(made, quick);
    settings::SetExecutablePath(dir.file("b"));
    settings::TNetParam whole;
    whole.Init("N");
    WriteWholeSortedList(made, whole);
    ASSERT_EQ(testsupport::ReadFile(fileA), testsupport::ReadFile(fileB)) << "round " << round;
    ASSERT_EQ(quick.IDList, whole.IDList) << "round " << round;
  }
}

}  // namespace
