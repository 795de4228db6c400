#include "settings/net_param.h"

#include <unordered_map>
#include <utility>

#include "settings/ini_file.h"
#include "settings/key_names.h"
#include "text/bytes.h"
#include "text/file_path.h"

namespace settings {

namespace {

const char kBBSList[] = "BBSList";

std::string BoardSection(const std::string& nick) { return nick + "Board"; }
std::string IDSection(const std::string& nick) { return nick + "_IDList"; }

// Chooses the key under which a name is written into a section of board
// names or member IDs: the key that already stands for exactly that name,
// else the name itself when it can be a key and no key of the section
// equals it in another case, else its escaped form. Keys written through
// the same IniFile count as keys of the section at once.
class NameKeys {
 public:
  NameKeys(const IniFile& ini, std::string section) : ini_(ini), section_(std::move(section)) {
    // Escaped keys are the only ones that stand for another name.
    std::vector<std::string> keys;
    ini.ReadSection(section_, keys);
    for (std::string& k : keys)
      if (!k.empty() && k.front() == '~') escaped_.emplace(UnescapeKey(k), std::move(k));
  }

  std::string KeyFor(const std::string& name) {
    if (!escaped_.empty()) {
      auto it = escaped_.find(name);
      if (it != escaped_.end()) return it->second;
    }
    if (!KeyNeedsEscape(name)) {
      const std::string* spelled = ini_.SpelledKey(section_, name);
      // A new key, or the name's own (as cut to the longest key name).
      if (!spelled || *spelled == std::string_view(name).substr(0, kMaxNameLength)) return name;
    }
    std::string key = EscapeKey(name);
    escaped_.emplace(name, key);
    return key;
  }

 private:
  const IniFile& ini_;
  std::string section_;
  std::unordered_map<std::string, std::string> escaped_;  // name -> escaped key
};

}  // namespace

void TNetParam::Init(const std::string& nick) {
  NetNic = nick;
  IDList.clear();
  BoardList.clear();
  SigLines.clear();
  if (LoadParam()) {
    LoadIDList();
    LoadBoardList();
  }
}

bool TNetParam::LoadParam() {
  IniFile ini(IniFileName());
  NetName = ini.ReadString(kBBSList, NetNic, "");
  LogDir = ini.ReadLongString(NetNic, "LogDir", "");
  LogFile = ini.ReadString(NetNic, "LogFile", "");
  UpFile = ini.ReadLongString(NetNic, "UpFile", "");
  INYOU = ini.ReadString(NetNic, "INYOU", ">");
  if (UpFile.empty()) UpFile = text::DirPart(ini.Path()) + "UP.TXT";
  std::int32_t n = ini.ReadInteger(NetNic, "SigNames", 0);
  // The count is a 16-bit field; a hand-edited count outside 0..32767
  // reads as no signature.
  if (n < 0 || n > 32767) n = 0;
  SigLines.clear();
  SigLines.reserve(static_cast<std::size_t>(n));
  for (std::int32_t i = 1; i <= n; ++i)
    SigLines.push_back(ini.ReadLongString(NetNic, "SigText" + text::IntToStr(i), ""));
  return !NetName.empty();
}

void TNetParam::SaveParam() {
  IniFile ini(IniFileName());
  ini.WriteString(kBBSList, NetNic, NetName);
  ini.WriteString(NetNic, "LogDir", LogDir);
  ini.WriteString(NetNic, "LogFile", LogFile);
  ini.WriteString(NetNic, "UpFile", UpFile);
  ini.WriteString(NetNic, "INYOU", INYOU);
  // Signature lines are written whole in the quoted form, however long, and
  // read back without the 255-byte cut, so every line comes back as saved.
  for (std::size_t i = 0; i < SigLines.size(); ++i)
    ini.WriteQuoted(NetNic, "SigText" + text::IntToStr(static_cast<long long>(i + 1)), SigLines[i]);
  ini.WriteInteger(NetNic, "SigNames", static_cast<std::int32_t>(SigLines.size()));
  ini.Commit();
}

namespace {

// The ID list as the section holds it: "ID:handle" per key, in file order.
void FillIDList(const IniFile& ini, const std::string& nick, std::vector<std::string>& list) {
  list.clear();
  std::vector<std::pair<std::string, std::string>> pairs;
  ini.ReadSectionValues(IDSection(nick), pairs);
  list.reserve(pairs.size());
  for (auto& [key, value] : pairs) list.push_back(UnescapeKey(key) + ":" + text::Cut(value, kMaxValueLength));
}

}  // namespace

int TNetParam::LoadIDList() {
  IDList.clear();
  IniFile ini(IniFileName());
  FillIDList(ini, NetNic, IDList);
  return static_cast<int>(IDList.size());
}

void TNetParam::WriteIDList(const std::vector<std::string>& entries) {
  IniFile ini(IniFileName());
  const std::string section = IDSection(NetNic);
  // Each ID is written once with the handle of its last entry, at the place
  // of its first: the same file as writing every entry in turn, with a
  // third of the writes for a log in which members write several times.
  std::vector<std::pair<std::string_view, std::string_view>> slots;
  std::unordered_map<std::string_view, std::size_t> slotOf;
  slots.reserve(entries.size());
  slotOf.reserve(entries.size());
  for (const std::string& entry : entries) {
    // The ID is the text before the first ":", the handle the rest.
    std::string_view e(entry);
    std::size_t colon = e.find(':');
    std::string_view id = colon == std::string_view::npos ? std::string_view() : e.substr(0, colon);
    std::string_view handle = colon == std::string_view::npos ? e : e.substr(colon + 1);
    auto [it, added] = slotOf.emplace(id, slots.size());
    if (added) slots.emplace_back(id, handle);
    else slots[it->second].second = handle;
  }
  NameKeys keys(ini, section);
  for (const auto& [id, handle] : slots) ini.WriteString(section, keys.KeyFor(std::string(id)), handle);
  ini.Commit();
  // What was just written is what the file now holds.
  FillIDList(ini, NetNic, IDList);
}

int TNetParam::LoadBoardList() {
  BoardList.clear();
  IniFile ini(IniFileName());
  std::vector<std::string> keys;
  ini.ReadSection(BoardSection(NetNic), keys);
  BoardList.reserve(keys.size());
  for (const std::string& k : keys) BoardList.push_back(UnescapeKey(k));
  return static_cast<int>(BoardList.size());
}

void TNetParam::SaveBoardList() {
  IniFile ini(IniFileName());
  const std::string section = BoardSection(NetNic);
  ini.EraseSection(section);
  NameKeys keys(ini, section);
  for (const std::string& name : BoardList) ini.WriteString(section, keys.KeyFor(name), "");
  ini.Commit();
}

void TNetParam::ReplaceBoardList(const std::vector<std::string>& list) {
  BoardList = list;
  SaveBoardList();
}

void TNetParam::DeleteNet(const std::string& nick) {
  IniFile ini(IniFileName());
  std::vector<std::string> nicks;
  ini.ReadSection(kBBSList, nicks);
  ini.EraseSection(nick);
  ini.EraseSection(BoardSection(nick));
  ini.EraseSection(IDSection(nick));
  std::vector<std::string> names;
  names.reserve(nicks.size());
  for (const std::string& n : nicks) names.push_back(ini.ReadString(kBBSList, n, ""));
  ini.EraseSection(kBBSList);
  for (std::size_t i = 0; i < nicks.size(); ++i)
    if (nicks[i] != nick) ini.WriteString(kBBSList, nicks[i], names[i]);
  ini.Commit();
}

}  // namespace settings
