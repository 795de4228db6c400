/*
 * Loads the program-wide settings, keeps a text snapshot of them and writes back only what
 * changed. Load fills the fields and picks CurNet; Reload then reads the network list and
 * initialises NetParam from CurNet, so Load has to come first, as in the constructor. Passing one
 * IniFile to both gives them the same view of the file.
 */
#include "settings/pl_param.h"

#include "settings/ini_file.h"
#include "settings/nick_check.h"
#include "text/bytes.h"

namespace settings {

namespace {

const char kPLT[] = "PLT";

// The 16-bit settings: a hand-edited value outside -32768..32767 reads as
// the default.
std::int16_t ReadInt16(const IniFile& ini, const char* key, std::int16_t def) {
  // Read at 32 bits first, so that 40000 is seen as out of range and gives def; narrowed at once
  // it would wrap to -25536.
  std::int32_t v = ini.ReadInteger(kPLT, key, def);
  return (v < -32768 || v > 32767) ? def : static_cast<std::int16_t>(v);
}

}  // namespace

TPlParam::TPlParam() : TPlParam(IniFile(IniFileName())) {}

TPlParam::TPlParam(const IniFile& ini) {
  CurLogFile.clear();
  BBSList.clear();
  Load(ini);
  Reload(ini);
}

void TPlParam::Load() { Load(IniFile(IniFileName())); }

void TPlParam::Load(const IniFile& ini) {
  Editer = ini.ReadString(kPLT, "Editer", "");
  DefNet = ini.ReadString(kPLT, "DefNet", "");
  OpenNet = ini.ReadBool(kPLT, "OpenNet", true);
  CurNet.clear();
  // The default network is taken up only when OpenNet is false; otherwise CurNet stays empty and
  // Reload passes that empty name to NetParam.Init.
  if (!OpenNet && !DefNet.empty()) CurNet = DefNet;
  PLFormParam = ini.ReadBool(kPLT, "PLFormParam", false);
  TreePos = ReadInt16(ini, "TreePos", 1);
  TreeOpen = ini.ReadBool(kPLT, "TreeOpen", false);
  ButtunSize = ReadInt16(ini, "ButtunSize", 1);
  NewFileOpen = ini.ReadBool(kPLT, "NewFileOpen", false);
  TreeNo = ini.ReadBool(kPLT, "TreeNo", false);
  TreeMem = ini.ReadBool(kPLT, "TreeMem", false);
  EditerCharset = text::AsciiIEquals(ini.ReadString(kPLT, "EditerCharset", "UTF-8"), "CP932") ? "CP932" : "UTF-8";
  // The snapshot holds corrected values: a TreePos of 40000 is remembered as "1", so Save leaves
  // the file's text alone until the field changes.
  stored_ = Stored();
}

TPlParam::StoredForms TPlParam::Stored() const {
  auto flag = [](bool b) { return std::string(b ? "1" : "0"); };
  return {{"OpenNet", flag(OpenNet)},
          {"PLFormParam", flag(PLFormParam)},
          {"TreeOpen", flag(TreeOpen)},
          {"TreeNo", flag(TreeNo)},
          {"TreeMem", flag(TreeMem)},
          {"NewFileOpen", flag(NewFileOpen)},
          {"Editer", Editer},
          {"DefNet", DefNet},
          {"TreePos", text::IntToStr(TreePos)},
          {"ButtunSize", text::IntToStr(ButtunSize)},
          {"EditerCharset", EditerCharset}};
}

void TPlParam::Save() {
  // The file as it is now, with only what this run changed written over it:
  // another running copy's changes to the other keys stay.
  IniFile ini(IniFileName());
  const StoredForms now = Stored();
  for (std::size_t i = 0; i < now.size(); ++i) {
    const auto& [key, value] = now[i];
    // Comparing by position works because Stored builds the same keys in the same order on each
    // call.
    if (value != stored_[i].second || !ini.KeyExists(kPLT, key)) ini.WriteString(kPLT, key, value);
  }
  ini.Commit();
  // Replaced only after Commit returns, so that if it throws, the changes still count as unsaved.
  stored_ = now;
}

void TPlParam::Reload() { Reload(IniFile(IniFileName())); }

void TPlParam::Reload(const IniFile& ini) {
  SkippedNets.clear();
  ReadNetList(ini, BBSList, &SkippedNets);
  NetParam.Init(CurNet, ini);
}

void TPlParam::ReadNetList(std::vector<std::string>& list, std::vector<std::string>* skipped) {
  ReadNetList(IniFile(IniFileName()), list, skipped);
}

void TPlParam::ReadNetList(const IniFile& ini, std::vector<std::string>& list, std::vector<std::string>* skipped) {
  list.clear();
  ini.ReadSection("BBSList", list);
  std::erase_if(list, [&](const std::string& nick) {
    if (NickFitsSections(nick)) return false;
    if (skipped) skipped->push_back(NickTooLongMessage(nick));
    return true;
  });
}

}  // namespace settings
