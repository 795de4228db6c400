// The application settings of section "PLT", the network list and the
// profile in use.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "settings/net_param.h"

namespace settings {

class IniFile;

class TPlParam {
 public:
  TPlParam();  // Create: Load, then Reload, from one reading of the settings file
  // The same from the settings file as already read.
  explicit TPlParam(const IniFile& ini);

  // The log file's file system name (the system's bytes; never stored).
  std::string CurLogFile;
  // Empty: the built-in editor.
  std::string Editer;
  std::string CurNet;
  std::string DefNet;
  bool OpenNet = true;
  bool PLFormParam = false;
  std::int16_t TreePos = 1;
  bool TreeOpen = false;
  bool TreeMem = false;
  bool TreeNo = false;
  std::vector<std::string> BBSList;
  // Why networks of section "BBSList" were left out of BBSList by the last
  // Reload (CP932, one message each): nicknames whose sections would not
  // keep their names.
  std::vector<std::string> SkippedNets;
  TNetParam NetParam;
  std::int16_t ButtunSize = 1;
  bool NewFileOpen = false;
  // In which form an outside editor gets the composed text: "UTF-8" or
  // "CP932" (key "EditerCharset", stored after the original keys; any other
  // stored value reads as "UTF-8").
  std::string EditerCharset = "UTF-8";

  // Each without an IniFile reads the settings file once for itself.
  void Load();
  void Load(const IniFile& ini);
  // Writes the keys of "PLT" whose values changed since Load or the last
  // Save, and those the file lacks, in the stored order, over the file's
  // current content.
  void Save();
  void Reload();
  void Reload(const IniFile& ini);
  // The nicknames of section "BBSList" in file order, without those whose
  // sections would not keep their names (nick_check.h); for each of those a
  // message is added to skipped when given.
  static void ReadNetList(std::vector<std::string>& list, std::vector<std::string>* skipped = nullptr);
  static void ReadNetList(const IniFile& ini, std::vector<std::string>& list,
                          std::vector<std::string>* skipped = nullptr);

 private:
  // Key and written form of each stored field, in the order Save writes them.
  using StoredForms = std::vector<std::pair<const char*, std::string>>;
  StoredForms Stored() const;
  StoredForms stored_;  // as loaded or last saved
};

}  // namespace settings
