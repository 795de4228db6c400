#include "settings/id_list_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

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

}  // namespace
