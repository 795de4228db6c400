/*
 * Checks how TPlParam loads the [PLT] settings, the [BBSList] names and the current network's
 * profile from one INI file, and how Save puts changes back. The tests write raw file bytes,
 * construct or reload an object, then compare its fields or the bytes it saved. CurNet and
 * NetParam are derived at load from OpenNet and DefNet, so the file has to be in place before the
 * object is built. Saving is tested as a merge: an object compares its fields with what it last
 * loaded or saved, so two objects can share one file.
 */
#include "settings/pl_param.h"

#include <gtest/gtest.h>

#include <string>

#include "settings/ini_file.h"
#include "settings_test_util.h"
#include "test_support.h"
#include "text/errors.h"

using settings::TPlParam;
using testsupport::CrLf;

namespace {

// googletest builds a new fixture for each test, so a test that skips PutIni starts with no
// settings file.
class PlParamTest : public settingstest::ProgramDir {};

TEST_F(PlParamTest, DefaultsAndSaveOrderWithoutSectionPLT) {
  PutIni(CrLf({"[BBSList]", "NET1=one", "NET2=two"}));
  TPlParam p;
  EXPECT_EQ(p.Editer, "");  // the built-in editor
  EXPECT_EQ(p.EditerCharset, "UTF-8");
  EXPECT_EQ(p.DefNet, "");
  EXPECT_TRUE(p.OpenNet);
  EXPECT_FALSE(p.PLFormParam || p.TreeOpen || p.TreeNo || p.TreeMem || p.NewFileOpen);
  EXPECT_EQ(p.TreePos, 1);
  EXPECT_EQ(p.ButtunSize, 1);
  EXPECT_EQ(p.CurNet, "");
  EXPECT_EQ(p.CurLogFile, "");
  EXPECT_EQ(p.BBSList, (std::vector<std::string>{"NET1", "NET2"}));

  p.Save();
  // The whole file is compared, so the key order is pinned too. With no [PLT] stored, even
  // untouched defaults are written, after the section already there.
  EXPECT_EQ(IniBytes(), CrLf({"[BBSList]", "NET1=one", "NET2=two", "[PLT]", "OpenNet=1", "PLFormParam=0",
                              "TreeOpen=0", "TreeNo=0", "TreeMem=0", "NewFileOpen=0", "Editer=",
                              "DefNet=", "TreePos=1", "ButtunSize=1", "EditerCharset=UTF-8"}));
}

TEST_F(PlParamTest, SavedFieldsLoadBack) {
  TPlParam p;
  p.Editer = "/usr/bin/mousepad --new";
  p.DefNet = "NET1";
  p.OpenNet = false;
  // Every value set here differs from its default, so a field that Save or the load dropped would
  // show up in q.
  p.PLFormParam = p.TreeOpen = p.TreeNo = p.TreeMem = p.NewFileOpen = true;
  p.TreePos = 0;
  p.ButtunSize = 2;
  p.EditerCharset = "CP932";
  p.CurLogFile = "/logs/a.log";
  p.Save();
  TPlParam q;
  EXPECT_EQ(q.Editer, p.Editer);
  EXPECT_EQ(q.DefNet, "NET1");
  EXPECT_FALSE(q.OpenNet);
  EXPECT_TRUE(q.PLFormParam && q.TreeOpen && q.TreeNo && q.TreeMem && q.NewFileOpen);
  EXPECT_EQ(q.TreePos, 0);
  EXPECT_EQ(q.ButtunSize, 2);
  EXPECT_EQ(q.EditerCharset, "CP932");
  EXPECT_EQ(q.CurLogFile, "");  // never stored
  // p never set CurNet; q derives it from the stored OpenNet=0 and DefNet=NET1.
  EXPECT_EQ(q.CurNet, "NET1");
}

TEST_F(PlParamTest, CurrentNetworkFollowsOpenNetAndDefNet) {
  struct Case {
    const char* openNet;
    const char* defNet;
    const char* curNet;
  };
  // OpenNet=1 leaves CurNet empty even with a DefNet. With 0, DefNet is taken as it stands, so
  // GONE becomes current although [BBSList] lacks it.
  const Case cases[] = {{"1", "NET1", ""}, {"0", "", ""}, {"0", "NET1", "NET1"}, {"0", "GONE", "GONE"}};
  for (const Case& c : cases) {
    PutIni(CrLf({"[PLT]", std::string("OpenNet=") + c.openNet, std::string("DefNet=") + c.defNet, "[BBSList]",
                 "NET1=one", "[NET1]", "LogDir=/logs/one"}));
    TPlParam p;
    EXPECT_EQ(p.CurNet, c.curNet) << c.openNet << " " << c.defNet;
    EXPECT_EQ(p.NetParam.NetNic, c.curNet);
    EXPECT_EQ(p.NetParam.LogDir, std::string(c.curNet) == "NET1" ? "/logs/one" : "");
  }
  // A default network that no longer exists loads as an empty profile.
  TPlParam gone;
  // The file still holds the loop's last case, OpenNet=0 with DefNet=GONE.
  EXPECT_EQ(gone.NetParam.NetName, "");
  EXPECT_EQ(gone.NetParam.UpFile, dir.path() + "/UP.TXT");
}

// The settings, the network list and the profile with its ID and board
// lists come from one reading of the file; given the file as read, none.
TEST_F(PlParamTest, LoadsFromOneReading) {
  PutIni(CrLf({"[PLT]", "OpenNet=0", "DefNet=NET1", "TreeOpen=1", "[BBSList]", "NET1=one", "[NET1]",
               "LogDir=/logs/one", "[NET1_IDList]", "ID1=h1", "[NET1Board]", "B1="}));
  // FileReads is a running total, so only the difference around a load counts.
  std::uint64_t reads = settings::IniFile::FileReads();
  TPlParam p;
  EXPECT_EQ(settings::IniFile::FileReads() - reads, 1u);
  EXPECT_TRUE(p.TreeOpen);
  EXPECT_EQ(p.BBSList, std::vector<std::string>{"NET1"});
  EXPECT_EQ(p.NetParam.LogDir, "/logs/one");
  // An ID entry joins key and value with a colon, while a board entry is the key alone, even with
  // an empty value.
  EXPECT_EQ(p.NetParam.IDList, std::vector<std::string>{"ID1:h1"});
  EXPECT_EQ(p.NetParam.BoardList, std::vector<std::string>{"B1"});
  reads = settings::IniFile::FileReads();
  p.Reload();
  EXPECT_EQ(settings::IniFile::FileReads() - reads, 1u);

  const settings::IniFile ini(settings::IniFileName());
  // Sampled after ini is built, so that object's own reading stays out of the count.
  reads = settings::IniFile::FileReads();
  TPlParam q(ini);
  EXPECT_EQ(settings::IniFile::FileReads(), reads);
  EXPECT_EQ(q.NetParam.IDList, p.NetParam.IDList);
  EXPECT_EQ(q.NetParam.BoardList, p.NetParam.BoardList);
}

TEST_F(PlParamTest, SixteenBitFieldsOutOfRange) {
  PutIni(CrLf({"[PLT]", "TreePos=5", "ButtunSize=70000"}));
  TPlParam p;
  EXPECT_EQ(p.TreePos, 5);     // any non-zero value: tree at the left
  // 70000 is not cut down to its low 16 bits, which would give 4464.
  EXPECT_EQ(p.ButtunSize, 1);  // beyond 16 bits: the default
}

TEST_F(PlParamTest, EditerCharsetReadsAsOneOfItsTwoValues) {
  // The match ignores case and yields the canonical spelling; an unknown or empty value falls back
  // to UTF-8.
  const std::pair<const char*, const char*> cases[] = {
      {"CP932", "CP932"}, {"cp932", "CP932"}, {"UTF-8", "UTF-8"}, {"SJIS", "UTF-8"}, {"", "UTF-8"}};
  for (const auto& [stored, read] : cases) {
    PutIni(CrLf({"[PLT]", std::string("EditerCharset=") + stored}));
    EXPECT_EQ(TPlParam().EditerCharset, read) << stored;
  }
}

TEST_F(PlParamTest, ReloadAndReadNetList) {
  PutIni(CrLf({"[PLT]", "OpenNet=0", "DefNet=B", "[BBSList]", "A=a"}));
  TPlParam p;
  EXPECT_EQ(p.NetParam.NetName, "");
  PutIni(CrLf({"[PLT]", "OpenNet=0", "DefNet=B", "[BBSList]", "A=a", "B=bee"}));
  p.Reload();
  EXPECT_EQ(p.BBSList, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(p.NetParam.NetName, "bee");
  // The old entry shows that ReadNetList replaces the list instead of appending to it.
  std::vector<std::string> own = {"junk"};
  TPlParam::ReadNetList(own);
  EXPECT_EQ(own, (std::vector<std::string>{"A", "B"}));
}

// Two running copies: each writes only what it changed, over what the other
// wrote, and a value changed back to what was loaded is not written.
TEST_F(PlParamTest, SaveWritesOnlyWhatThisRunChanged) {
  PutIni(CrLf({"[PLT]", "OpenNet=1", "PLFormParam=0", "TreeOpen=0", "TreeNo=0", "TreeMem=0", "NewFileOpen=0",
               "Editer=ed", "DefNet=", "TreePos=1", "ButtunSize=1", "EditerCharset=UTF-8"}));
  // Both must load before either saves, so that second holds the outdated TreeOpen=0 and Editer=ed
  // when it writes.
  TPlParam first, second;
  first.TreeOpen = true;
  first.Editer = "vi";
  first.Save();
  second.ButtunSize = 2;
  second.TreePos = 0;
  second.TreePos = 1;
  second.Save();
  TPlParam after;
  EXPECT_TRUE(after.TreeOpen);
  EXPECT_EQ(after.Editer, "vi");
  EXPECT_EQ(after.ButtunSize, 2);
  EXPECT_EQ(after.TreePos, 1);
  // What first saved counts as its own from then on: another copy's later
  // change to the same key is not undone by first's next save.
  PutIni(CrLf({"[PLT]", "OpenNet=1", "PLFormParam=0", "TreeOpen=0", "TreeNo=0", "TreeMem=0", "NewFileOpen=0",
               "Editer=emacs", "DefNet=", "TreePos=1", "ButtunSize=2", "EditerCharset=UTF-8"}));
  // first still holds TreeOpen=true and Editer=vi in memory, but only NewFileOpen differs from its
  // last save, so that key alone is written.
  first.NewFileOpen = true;
  first.Save();
  TPlParam last;
  EXPECT_EQ(last.Editer, "emacs");
  EXPECT_FALSE(last.TreeOpen);
  EXPECT_TRUE(last.NewFileOpen);
}

TEST_F(PlParamTest, RefusedSaveThrows) {
  TPlParam p;
  // The path changes after the load, so Save must look up the file name when it runs. Its
  // directory does not exist, and with nothing stored there are defaults to write.
  settings::SetExecutablePath(dir.file("nodir/pelto"));
  EXPECT_THROW(p.Save(), text::IniWriteError);
}

}  // namespace
