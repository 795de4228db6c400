// One network profile with its ID list, board list and signature lines.
#pragma once

#include <string>
#include <vector>

namespace settings {

class IniFile;

class TNetParam {
 public:
  std::string NetNic;
  std::string NetName;
  std::string UpFile;
  std::string LogDir;
  std::string LogFile;
  std::string INYOU = ">";
  std::vector<std::string> IDList;     // "ID:handle"
  std::vector<std::string> BoardList;
  std::vector<std::string> SigLines;
  // The connection to the host; a profile without a Host has none. Port 0
  // stands for the protocol's own port (23 for telnet, 22 for ssh).
  std::string Host;
  int Port = 0;
  std::string Protocol = "telnet";  // "telnet" or "ssh"
  std::string User;
  std::string Script;  // the auto-pilot script's path
  bool Capture = true;
  bool HasConnection() const { return !Host.empty(); }
  int ConnectPort() const { return Port > 0 ? Port : (Protocol == "ssh" ? 22 : 23); }

  // The loaders without an IniFile read the settings file for themselves
  // (Init once for all three).
  void Init(const std::string& nick);
  void Init(const std::string& nick, const IniFile& ini);
  bool LoadParam();
  bool LoadParam(const IniFile& ini);
  void SaveParam();
  int LoadIDList();
  int LoadIDList(const IniFile& ini);
  void WriteIDList(const std::vector<std::string>& entries);
  int LoadBoardList();
  int LoadBoardList(const IniFile& ini);
  void SaveBoardList();
  void ReplaceBoardList(const std::vector<std::string>& list);
  static void DeleteNet(const std::string& nick);
  // Moves the network `from` to the nickname `to` in one write: its
  // profile, board list and ID list sections, its "BBSList" entry (in its
  // place, with its name) and "DefNet" when that names it. `to` must be a
  // nickname NicknameProblem accepts beside the others.
  static void RenameNet(const std::string& from, const std::string& to);
};

}  // namespace settings
