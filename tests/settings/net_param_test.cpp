#include "settings/net_param.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/ini_file.h"
#include "settings/nick_check.h"
#include "settings/pl_param.h"
#include "settings_test_util.h"
#include "test_support.h"
#include "text/errors.h"

using settings::TNetParam;
using testsupport::CrLf;
using testsupport::J;
using Strings = std::vector<std::string>;

namespace {

class NetParamTest : public settingstest::ProgramDir {
 protected:
  TNetParam Loaded(const std::string& nick) {
    TNetParam p;
    p.Init(nick);
    return p;
  }
};

TEST_F(NetParamTest, ProfileRoundTripsEveryField) {
  TNetParam p;
  p.NetNic = "NIFTY";
  p.NetName = J("ニフティ 本館");
  p.LogDir = "/home/u/" + std::string(300, 'd');  // paths are held whole
  p.LogFile = "*.Log";
  p.UpFile = "/home/u/up/UP.TXT";
  p.INYOU = J("＞");
  p.SigLines = {"  two leading blanks", "trailing  ", "\"quoted itself\"", "", "'single'",
                " = x = ", std::string(300, 's')};
  p.SaveParam();

  TNetParam q = Loaded("nifty");  // nicknames find their sections in any case
  EXPECT_EQ(q.NetName, p.NetName);
  EXPECT_EQ(q.LogDir, p.LogDir);
  EXPECT_EQ(q.LogFile, p.LogFile);
  EXPECT_EQ(q.UpFile, p.UpFile);
  EXPECT_EQ(q.INYOU, p.INYOU);
  EXPECT_EQ(q.SigLines, p.SigLines);

  // The stored form, key by key in the order of saving.
  TNetParam small;
  small.NetNic = "N2";
  small.NetName = "Net two";
  small.UpFile = "/u/UP.TXT";
  small.SigLines = {" a "};
  small.SaveParam();
  const std::string bytes = IniBytes();
  EXPECT_NE(bytes.find(CrLf({"[N2]", "LogDir=", "LogFile=", "UpFile=/u/UP.TXT", "INYOU=>", "SigText1=\" a \"",
                             "SigNames=1"})),
            std::string::npos)
      << bytes;
  EXPECT_NE(bytes.find(CrLf({"[BBSList]", "NIFTY=" + p.NetName, "N2=Net two"})), std::string::npos);
}

TEST_F(NetParamTest, ConnectionKeysRoundTripAfterTheOthers) {
  // A stored profile without the keys: no connection, telnet's defaults,
  // and saving it writes none of them.
  const std::string old = CrLf({"[BBSList]", "N=n", "[N]", "LogDir=/l", "LogFile=*.LOG", "UpFile=/u/UP.TXT",
                                "INYOU=>", "SigNames=0"});
  PutIni(old);
  TNetParam p = Loaded("N");
  EXPECT_FALSE(p.HasConnection());
  EXPECT_EQ(p.ConnectPort(), 23);
  EXPECT_TRUE(p.Capture);
  p.SaveParam();
  EXPECT_EQ(IniBytes(), old);

  // Set: written after the existing keys, read back as written.
  p.Host = "bbs.example.jp";
  p.Protocol = "ssh";
  p.User = "GUEST01";
  p.Script = "/home/u/" + J("自動") + std::string(300, 's') + ".scr";
  p.Capture = false;
  p.SaveParam();
  const std::string written = IniBytes();
  EXPECT_EQ(written, old + CrLf({"Host=bbs.example.jp", "Port=22", "Protocol=ssh", "User=GUEST01",
                                 "Script=" + p.Script, "Capture=0"}));
  TNetParam q = Loaded("N");
  EXPECT_EQ(q.Host, p.Host);
  EXPECT_EQ(q.ConnectPort(), 22);
  EXPECT_EQ(q.Protocol, "ssh");
  EXPECT_EQ(q.User, p.User);
  EXPECT_EQ(q.Script, p.Script);
  EXPECT_FALSE(q.Capture);
  q.SaveParam();
  EXPECT_EQ(IniBytes(), written);  // byte for byte

  // A hand-made port and an unknown protocol; the host cleared stays cleared.
  PutIni(old + CrLf({"Host=h", "Port=2323", "Protocol=rlogin", "Capture=1"}));
  TNetParam r = Loaded("N");
  EXPECT_EQ(r.ConnectPort(), 2323);
  EXPECT_EQ(r.Protocol, "telnet");
  r.Host.clear();
  r.SaveParam();
  EXPECT_FALSE(Loaded("N").HasConnection());
}

TEST_F(NetParamTest, SignatureCountDecidesTheLines) {
  PutIni(CrLf({"[BBSList]", "A=a", "B=b", "C=c", "[A]", "SigNames=3", "SigText1=\"one\"", "SigText2=two",
               "[B]", "SigNames=0", "SigText1=\"x\"", "[C]", "SigNames=99999", "SigText1=x"}));
  EXPECT_EQ(Loaded("A").SigLines, (Strings{"one", "two", ""}));
  EXPECT_TRUE(Loaded("B").SigLines.empty());
  EXPECT_TRUE(Loaded("C").SigLines.empty());  // a count beyond 16 bits reads as none

  // Two lines over five: the old keys 3..5 stay, two lines load.
  PutIni(CrLf({"[BBSList]", "A=a", "[A]", "SigNames=5", "SigText1=1", "SigText2=2", "SigText3=3", "SigText4=4",
               "SigText5=5"}));
  TNetParam p = Loaded("A");
  p.SigLines = {"x", "y"};
  p.SaveParam();
  EXPECT_NE(IniBytes().find(CrLf({"SigText3=3", "SigText4=4", "SigText5=5"})), std::string::npos);
  EXPECT_EQ(Loaded("A").SigLines, (Strings{"x", "y"}));

  p.SigLines.clear();
  p.SaveParam();
  EXPECT_NE(IniBytes().find("SigNames=0\r\n"), std::string::npos);
  EXPECT_TRUE(Loaded("A").SigLines.empty());
}

TEST_F(NetParamTest, DefaultsAndMissingNetworkName) {
  PutIni(CrLf({"[OLD]", "LogDir=/logs", "SigNames=1", "SigText1=\"sig\"", "[OLDBoard]", "b1=", "[OLD_IDList]",
               "ID1=h"}));
  TNetParam p;
  p.IDList = {"stale:x"};
  p.BoardList = {"stale"};
  p.Init("OLD");
  EXPECT_EQ(p.NetName, "");
  EXPECT_EQ(p.LogDir, "/logs");
  EXPECT_EQ(p.SigLines, Strings{"sig"});
  EXPECT_TRUE(p.IDList.empty());
  EXPECT_TRUE(p.BoardList.empty());
  EXPECT_EQ(p.INYOU, ">");
  EXPECT_EQ(p.UpFile, dir.path() + "/UP.TXT");  // beside the settings file

  TNetParam none = Loaded("NOWHERE");
  EXPECT_EQ(none.NetName, "");
  EXPECT_EQ(none.LogDir, "");
  EXPECT_EQ(none.UpFile, dir.path() + "/UP.TXT");
}

TEST_F(NetParamTest, BoardListRoundTripsOddNamesAndKeepsOrdinaryFilesByteIdentical) {
  PutIni(CrLf({"[BBSList]", "N=n"}));
  TNetParam p = Loaded("N");
  p.ReplaceBoardList({J("気軽な伝言板"), "General", "Z-chat"});
  EXPECT_EQ(IniBytes(), CrLf({"[BBSList]", "N=n", "[NBoard]", J("気軽な伝言板") + "=", "General=", "Z-chat="}));

  const Strings odd = {"a=b", " lead", "trail ", "", "~tilde", "[br]", ";semi", "Foo", "foo", "FOO",
                       "x\x83\x41", "x\x83\x61", "tab\there", "\"q\"", "Foo"};
  p.ReplaceBoardList(odd);
  EXPECT_EQ(p.BoardList, odd);
  TNetParam q = Loaded("N");
  Strings expected(odd.begin(), odd.end() - 1);  // the same name twice is one key
  EXPECT_EQ(q.BoardList, expected);
  EXPECT_EQ(q.LoadBoardList(), static_cast<int>(expected.size()));
  EXPECT_EQ(q.LoadBoardList(), static_cast<int>(expected.size()));
  EXPECT_EQ(q.BoardList, expected);  // no duplicates however often it runs
}

TEST_F(NetParamTest, BoardNamesUpToTheKeyLimitReadBackWhole) {
  // Board names as the host's status lines give them begin with blanks.
  const std::string news = "  5 NEWS AND ANNOUNCEMENTS FROM THE SYSOP TEAM";
  std::string longUpper = "  7 ";
  while (longUpper.size() < 124) longUpper += "SYSOP ";
  longUpper.resize(124);
  std::string japanese = " ";
  while (japanese.size() < 119) japanese += J("会議");
  const std::string at127(127, 'x'), past127(128, 'y');
  const std::string blanks127 = "  " + std::string(125, 'B');  // its key is longer than 127 bytes
  const std::string cutInChar = std::string(126, 'c') + J("字") + "tail";  // 127th byte starts a character
  struct Case {
    std::string name, readBack;
  };
  const std::vector<Case> cases = {
      {news, news},
      {longUpper, longUpper},
      {japanese, japanese},
      {at127, at127},
      {past127, past127.substr(0, 127)},
      {blanks127, blanks127},
      {cutInChar, std::string(126, 'c')},
      {"  " + std::string(130, 'Z'), "  " + std::string(125, 'Z')},
      {"a=b = c", "a=b = c"},
      {"trailing  ", "trailing  "},
      {"  Mixed Case  ", "  Mixed Case  "},
      {"  mixed case  ", "  mixed case  "},  // differs only in case from the one before
      {J("×") + "=" + J("表"), J("×") + "=" + J("表")},  // "×" ends in the escape byte
  };
  PutIni(CrLf({"[BBSList]", "N=n"}));
  TNetParam p = Loaded("N");
  Strings list;
  for (const Case& c : cases) list.push_back(c.name);
  p.ReplaceBoardList(list);
  TNetParam q = Loaded("N");
  ASSERT_EQ(q.BoardList.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(q.BoardList[i], cases[i].readBack) << i;
  // Letters and inner blanks stand as they are.
  EXPECT_NE(IniBytes().find("\r\n~" + news + "=\r\n"), std::string::npos);

  // The older form, with every capital and blank escaped, reads back too.
  PutIni(CrLf({"[BBSList]", "N=n", "[NBoard]", "~~20~205~20~4E~45~57~53=", "~\x83~41~20~3D="}));
  EXPECT_EQ(Loaded("N").BoardList, (Strings{"  5 NEWS", "\x83\x41 ="}));
}

TEST_F(NetParamTest, IDListWritesAddAndReplaceWithoutLimit) {
  PutIni(CrLf({"[BBSList]", "N=n", "[N_IDList]", "OLD01=old handle"}));
  TNetParam p = Loaded("N");
  ASSERT_EQ(p.IDList, Strings{"OLD01:old handle"});

  Strings entries;
  for (int i = 0; i < 10000; ++i) entries.push_back("ID" + std::to_string(100000 + i) + ":h" + std::to_string(i));
  entries.push_back("OLD01:new:handle");  // the handle may hold ":"
  entries.push_back(":no id");            // an empty ID
  entries.push_back("Case:upper");
  entries.push_back("case:lower");        // the same member: its later handle wins
  p.WriteIDList(entries);
  ASSERT_EQ(p.IDList.size(), 10003u);
  EXPECT_EQ(p.IDList[0], "OLD01:new:handle");
  EXPECT_EQ(p.IDList[1], "ID100000:h0");
  EXPECT_EQ(p.IDList[10000], "ID109999:h9999");
  EXPECT_EQ(Strings(p.IDList.end() - 2, p.IDList.end()), (Strings{":no id", "Case:lower"}));
  EXPECT_EQ(Loaded("N").IDList, p.IDList);

  // Writing the same entries again changes nothing.
  const std::string before = IniBytes();
  p.WriteIDList(entries);
  EXPECT_EQ(IniBytes(), before);
}

TEST_F(NetParamTest, MemberIDsAreOneKeyWithoutRegardToCase) {
  const std::string lower = "memberidentifierwithfortyfiveuppercaseletters";
  const std::string upper = "MEMBERIDENTIFIERWITHFORTYFIVEUPPERCASELETTERS";
  const std::string longID(140, 'L');
  const std::string jp = std::string(126, 'j') + J("字");  // 128 bytes: the cut keeps whole characters
  // A key of the older escaped form stands for its ID beside the plain key
  // of the same member; both take the later handle.
  PutIni(CrLf({"[BBSList]", "N=n", "[N_IDList]", "ab001=old", "~~41~42001=escaped"}));
  TNetParam p = Loaded("N");
  EXPECT_EQ(p.IDList, (Strings{"ab001:old", "AB001:escaped"}));
  p.WriteIDList({lower + ":y", upper + ":x", "AB001:new", "ab001:low", longID + ":1", jp + ":j", " sp:a"});
  p.WriteIDList({longID + "x:2", "Ab001:newer", " SP:b"});
  EXPECT_EQ(IniBytes(), CrLf({"[BBSList]", "N=n", "[N_IDList]", "ab001=newer", "~~41~42001=newer", lower + "=x",
                              longID.substr(0, 127) + "=2", std::string(126, 'j') + "=j", "~ sp=b"}));
  const Strings expected = {"ab001:newer", "AB001:newer", lower + ":x", longID.substr(0, 127) + ":2",
                            std::string(126, 'j') + ":j", " sp:b"};
  EXPECT_EQ(p.IDList, expected);
  EXPECT_EQ(Loaded("N").IDList, expected);
}

TEST_F(NetParamTest, RefusedIDListWriteLeavesTheFileWhole) {
  PutIni(CrLf({"[BBSList]", "N=n", "[N_IDList]", "A=a"}));
  const std::string old = IniBytes();
  TNetParam p = Loaded("N");
  Strings entries;
  for (int i = 0; i < 500; ++i) entries.push_back("M" + std::to_string(i) + ":handle");
  int code = settingstest::RunWithFileSizeLimit(1024, [&] {
    try {
      p.WriteIDList(entries);
    } catch (const text::IniWriteError&) {
      return 1;
    }
    return 0;
  });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(IniBytes(), old);
}

TEST_F(NetParamTest, NetworkNameWithALoneCrEndsWhereReadingEndsIt) {
  // A hand-edited line with a lone CR is two lines: the nickname read is the
  // one whose sections the profile's lists are written to.
  PutIni("[BBSList]\r\nab\rcd=Net\r\n");
  Strings nets;
  settings::TPlParam::ReadNetList(nets);
  ASSERT_EQ(nets, Strings{"cd"});
  TNetParam p = Loaded(nets[0]);
  EXPECT_EQ(p.NetName, "Net");
  p.ReplaceBoardList({"board"});
  p.WriteIDList({"ID1:h"});
  TNetParam q = Loaded(nets[0]);
  EXPECT_EQ(q.BoardList, Strings{"board"});
  EXPECT_EQ(q.IDList, Strings{"ID1:h"});
  EXPECT_EQ(IniBytes(), CrLf({"[BBSList]", "ab", "cd=Net", "[cdBoard]", "board=", "[cd_IDList]", "ID1=h"}));
}

TEST_F(NetParamTest, DeleteNetRemovesOneNetworkAndKeepsTheOrder) {
  const std::string three = CrLf({"[PLT]", "DefNet=B", "[BBSList]", "A=net a", "B=net b", "C=net c", "[A]",
                                  "LogDir=/a", "[B]", "LogDir=/b", "[BBoard]", "x=", "[B_IDList]", "I=h", "[C]",
                                  "LogDir=/c"});
  PutIni(three);
  TNetParam::DeleteNet("B");
  EXPECT_EQ(IniBytes(), CrLf({"[PLT]", "DefNet=B", "[A]", "LogDir=/a", "[C]", "LogDir=/c", "[BBSList]",
                              "A=net a", "C=net c"}));

  PutIni(CrLf({"[BBSList]", "ONLY=o", "[ONLY]", "LogDir=/o"}));
  TNetParam::DeleteNet("ONLY");
  EXPECT_EQ(IniBytes(), "");
  std::vector<std::string> nets;
  settings::IniFile(Ini()).ReadSection("BBSList", nets);
  EXPECT_TRUE(nets.empty());
}

// The whole network moves: its profile (quoted values as they were), its
// board and ID lists, its place in "BBSList" and "DefNet"; a stray section
// of the new name does not mix in.
TEST_F(NetParamTest, RenameNetMovesTheProfileAndItsLists) {
  PutIni(CrLf({"[PLT]", "DefNet=b", "[BBSList]", "A=net a", "B=net b", "C=net c", "[A]", "LogDir=/a", "[B]",
               "LogDir=/b", "UpFile=/b/UP.TXT", "SigText1=\"  two blanks\"", "SigText2=\"\"quoted\"\"",
               "SigNames=2", "[BBoard]", "x=", "y=", "[B_IDList]", "I1=h one", "[ZBoard]", "stray=", "[C]",
               "LogDir=/c"}));
  TNetParam::RenameNet("B", "Z");
  TNetParam::RenameNet("A", "A");  // its own name: nothing moves
  std::vector<std::string> nets;
  settings::IniFile ini(Ini());
  ini.ReadSection("BBSList", nets);
  EXPECT_EQ(nets, (Strings{"A", "Z", "C"}));
  EXPECT_EQ(ini.ReadString("BBSList", "Z", ""), "net b");
  EXPECT_EQ(ini.ReadString("PLT", "DefNet", ""), "Z");
  for (const char* gone : {"B", "BBoard", "B_IDList"}) EXPECT_FALSE(ini.SectionExists(gone)) << gone;
  TNetParam z = Loaded("Z");
  EXPECT_EQ(z.NetName, "net b");
  EXPECT_EQ(z.LogDir, "/b");
  EXPECT_EQ(z.UpFile, "/b/UP.TXT");
  EXPECT_EQ(z.SigLines, (Strings{"  two blanks", "\"quoted\""}));
  EXPECT_EQ(z.BoardList, (Strings{"x", "y"}));
  EXPECT_EQ(z.IDList, Strings{"I1:h one"});
  EXPECT_EQ(Loaded("A").LogDir, "/a");
  EXPECT_EQ(Loaded("C").LogDir, "/c");
}

// A hand-edited nickname whose sections would be cut to the 127-byte names
// (and meet: at 127 bytes all three are one section) is no network: left
// out of the list with a message naming it, never read, never written.
TEST_F(NetParamTest, NicknameWhoseSectionsWouldBeCutIsLeftOut) {
  const std::string all(127, 'A'), idCut(121, 'B'), fits(settings::kMaxNickLength, 'C');
  std::vector<std::string> lines = {"[BBSList]", all + "=net a", idCut + "=net b", fits + "=net c", "GOOD=net g"};
  for (const std::string& n : {all, idCut, fits, std::string("GOOD")}) {
    for (const std::string& l : Strings{"[" + n + "]", "LogDir=/log/" + n.substr(0, 1), "LogFile=*.Log", "[" + n + "Board]",
                                 "board " + n.substr(0, 1) + "=", "[" + n + "_IDList]", "ID" + n.substr(0, 1) + "=h"})
      lines.push_back(l);
  }
  std::string bytes;
  for (const auto& l : lines) bytes += l + "\r\n";
  PutIni(bytes);

  settings::TPlParam pl;
  EXPECT_EQ(pl.BBSList, (Strings{fits, "GOOD"}));
  ASSERT_EQ(pl.SkippedNets.size(), 2u);
  EXPECT_NE(pl.SkippedNets[0].find(all), std::string::npos);
  EXPECT_NE(pl.SkippedNets[1].find(idCut), std::string::npos);

  for (const std::string& n : {all, idCut}) {
    SCOPED_TRACE(n.size());
    TNetParam p = Loaded(n);
    EXPECT_EQ(p.NetName, "");
    EXPECT_EQ(p.LogDir, "");
    EXPECT_TRUE(p.BoardList.empty());
    EXPECT_TRUE(p.IDList.empty());
    EXPECT_THROW(p.ReplaceBoardList({"x"}), text::PeltoError);
    EXPECT_THROW(p.WriteIDList({"X:y"}), text::PeltoError);
    p.NetName = "renamed";
    EXPECT_THROW(p.SaveParam(), text::PeltoError);
    EXPECT_EQ(IniBytes(), bytes);
  }
  // The longest nickname that fits keeps its profile apart from its lists.
  TNetParam c = Loaded(fits);
  EXPECT_EQ(c.NetName, "net c");
  EXPECT_EQ(c.BoardList, Strings{"board C"});
  EXPECT_EQ(c.IDList, Strings{"IDC:h"});
  c.ReplaceBoardList({"new board"});
  c = Loaded(fits);
  EXPECT_EQ(c.LogDir, "/log/C");
  EXPECT_EQ(c.BoardList, Strings{"new board"});
  EXPECT_EQ(c.IDList, Strings{"IDC:h"});

  // The profile editor's check refuses what could not be read back.
  EXPECT_EQ(settings::NicknameProblem(fits, {}), "");
  EXPECT_NE(settings::NicknameProblem(fits + "C", {}), "");
}

// A hand-written key that the program would have escaped (here the empty
// one) is the member it stands for: written to, not joined by a second key.
// A key held twice lists twice with the handle reading it gives (its first
// line's), so that writing the member changes every entry of it.
TEST_F(NetParamTest, HandWrittenEmptyIdKeyIsTheEmptyId) {
  PutIni(CrLf({"[BBSList]", "N=net", "[N_IDList]", "=old handle", "A=a", "a=second", "=again"}));
  TNetParam p = Loaded("N");
  EXPECT_EQ(p.IDList, (Strings{":old handle", "A:a", "a:a", ":old handle"}));
  p.WriteIDList({":new handle", "A:b"});
  EXPECT_EQ(p.IDList, (Strings{":new handle", "A:b", "a:b", ":new handle"}));
  EXPECT_EQ(Loaded("N").IDList, p.IDList);
}

}  // namespace
