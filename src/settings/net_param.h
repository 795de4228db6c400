// One network profile with its ID list, board list and signature lines.
#pragma once

#include <string>
#include <vector>

namespace settings {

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

  void Init(const std::string& nick);
  bool LoadParam();
  void SaveParam();
  int LoadIDList();
  void WriteIDList(const std::vector<std::string>& entries);
  int LoadBoardList();
  void SaveBoardList();
  void ReplaceBoardList(const std::vector<std::string>& list);
  static void DeleteNet(const std::string& nick);
};

}  // namespace settings
