#include "settings/net_param.h"

#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "settings/ini_file.h"
#include "settings/settings_location.h"
#include "settings/key_names.h"
#include "settings/nick_check.h"
#include "text/bytes.h"
#include "text/errors.h"
#include "text/file_path.h"

namespace settings {

namespace {

const char kBBSList[] = "BBSList";

std::string BoardSection(const std::string& nick) { return nick + "Board"; }
std::string IDSection(const std::string& nick) { return nick + "_IDList"; }

// The keys of a board list being written into its (erased) section: one key
// per distinct name as stored, the distinguishing form for a name that
// differs only in letter case from one written before.
class BoardKeys {
 public:
  // The key for the name, or nothing when the same name came before.
  std::optional<std::string> KeyFor(std::string_view name) {
    std::string_view n = CutStoredName(name);
    if (!names_.emplace(n).second) return std::nullopt;
    std::string key = KeyNeedsEscape(n) ? EscapeKey(n) : std::string(n);
    if (folds_.insert(FoldName(key)).second) return key;
    key = EscapeKey(n, true);
    // Distinct names never meet in the distinguishing form.
    if (folds_.insert(FoldName(key)).second) return key;
    return std::nullopt;
  }

 private:
  std::unordered_set<std::string> names_, folds_;
};

// The keys under which a member ID's handle is written: every key of the
// section that stands for the ID without regard to letter case (a file may
// hold an older escaped key beside the plain one), else a new key.
class IDKeys {
 public:
  IDKeys(const IniFile& ini, std::string section) : ini_(ini), section_(std::move(section)) {
    // Escaped keys stand for a name other than their own spelling; a key
    // that the program would have escaped (a hand-written empty key, say)
    // stands for itself and is kept track of the same way, so that a member
    // never ends up under two keys.
    ini.VisitSection(section_, [&](std::string_view k, std::string_view) {
      if ((!k.empty() && k.front() == '~') || KeyNeedsEscape(k)) escaped_[FoldName(UnescapeKey(k))].emplace_back(k);
    });
  }

  std::vector<std::string> KeysFor(std::string_view id) {
    std::string_view n = CutStoredName(id);
    std::vector<std::string> out;
    auto it = escaped_.find(FoldName(n));
    if (it != escaped_.end()) out = it->second;
    if (!KeyNeedsEscape(n)) {
      if (out.empty() || ini_.KeyExists(section_, n)) out.emplace_back(n);
    } else if (out.empty()) {
      out.push_back(EscapeKey(n));
      escaped_[FoldName(n)].push_back(out.back());
    }
    return out;
  }

 private:
  const IniFile& ini_;
  std::string section_;
  std::unordered_map<std::string, std::vector<std::string>> escaped_;  // folded name -> escaped keys
};

}  // namespace

namespace {

// A nickname whose sections would not keep their names is no profile: it
// is never read (its sections would be another's) and never written.
void RefuseLongNick(const std::string& nick) {
  if (!NickFitsSections(nick)) throw text::PeltoError(NickTooLongMessage(nick));
}

}  // namespace

void TNetParam::Init(const std::string& nick) { Init(nick, IniFile(IniFileName())); }

void TNetParam::Init(const std::string& nick, const IniFile& ini) {
  NetNic = nick;
  IDList.clear();
  BoardList.clear();
  SigLines.clear();
  if (LoadParam(ini)) {
    LoadIDList(ini);
    LoadBoardList(ini);
  }
}

bool TNetParam::LoadParam() { return LoadParam(IniFile(IniFileName())); }

bool TNetParam::LoadParam(const IniFile& ini) {
  if (!NickFitsSections(NetNic)) {
    NetName.clear();
    LogDir.clear();
    LogFile.clear();
    INYOU = ">";
    UpFile = DefaultUpFile(ini.Path());
    SigLines.clear();
    return false;
  }
  NetName = ini.ReadString(kBBSList, NetNic, "");
  LogDir = ini.ReadLongString(NetNic, "LogDir", "");
  LogFile = ini.ReadString(NetNic, "LogFile", "");
  UpFile = ini.ReadLongString(NetNic, "UpFile", "");
  INYOU = ini.ReadString(NetNic, "INYOU", ">");
  if (UpFile.empty()) UpFile = DefaultUpFile(ini.Path());
  std::int32_t n = ini.ReadInteger(NetNic, "SigNames", 0);
  // The count is a 16-bit field; a hand-edited count outside 0..32767
  // reads as no signature.
  if (n < 0 || n > 32767) n = 0;
  SigLines.clear();
  SigLines.reserve(static_cast<std::size_t>(n));
  for (std::int32_t i = 1; i <= n; ++i)
    SigLines.push_back(ini.ReadLongString(NetNic, "SigText" + text::IntToStr(i), ""));
  Host = ini.ReadString(NetNic, "Host", "");
  Port = ini.ReadInteger(NetNic, "Port", 0);
  if (Port < 0 || Port > 65535) Port = 0;
  Protocol = ini.ReadString(NetNic, "Protocol", "telnet");
  if (Protocol != "ssh") Protocol = "telnet";
  User = ini.ReadString(NetNic, "User", "");
  Script = ini.ReadLongString(NetNic, "Script", "");
  Capture = ini.ReadBool(NetNic, "Capture", true);
  return !NetName.empty();
}

void TNetParam::SaveParam() {
  RefuseLongNick(NetNic);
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
  // The connection's keys follow; a profile that never had one keeps its
  // file as it was.
  if (!Host.empty() || ini.KeyExists(NetNic, "Host")) {
    ini.WriteString(NetNic, "Host", Host);
    ini.WriteInteger(NetNic, "Port", ConnectPort());
    ini.WriteString(NetNic, "Protocol", Protocol);
    ini.WriteString(NetNic, "User", User);
    ini.WriteString(NetNic, "Script", Script);
    ini.WriteString(NetNic, "Capture", Capture ? "1" : "0");
  }
  ini.Commit();
}

namespace {

// The ID list as the section holds it: "ID:handle" per key, in file order,
// the handle as reading the key gives it: a key that a hand-edited file
// holds twice lists twice, both times with the value of its first line
// (the one that writing the key replaces).
// Whether a key may have come before, by a hash of its first
// kMaxNameLength bytes with every ASCII letter folded (keys that read as one
// always agree there). A false "maybe" only costs the lookup of the key.
class SeenKeys {
 public:
  // False when no key of the same hash came before; records the key.
  bool Maybe(std::string_view key) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : key.substr(0, kMaxNameLength)) {
      if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
      h = (h ^ c) * 1099511628211ull;
    }
    h ^= h >> 29;
    if (h == 0) h = 1;  // 0 marks a free slot
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    for (std::size_t i = h & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i] == h) return true;
      if (slots_[i] == 0) {
        slots_[i] = h;
        ++count_;
        return false;
      }
    }
  }

 private:
  void Grow() {
    std::vector<std::uint64_t> old(slots_.empty() ? 1024 : slots_.size() * 2, 0);
    old.swap(slots_);
    for (std::uint64_t h : old) {
      if (h == 0) continue;
      std::size_t i = h & (slots_.size() - 1);
      while (slots_[i] != 0) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = h;
    }
  }
  std::vector<std::uint64_t> slots_;
  std::size_t count_ = 0;
};

void FillIDList(const IniFile& ini, const std::string& nick, std::vector<std::string>& list) {
  list.clear();
  const std::string section = IDSection(nick);
  SeenKeys seen;
  ini.VisitSection(section, [&](std::string_view key, std::string_view value) {
    std::string entry = UnescapeKey(key);
    entry.push_back(':');
    if (!seen.Maybe(key)) {
      entry.append(value.substr(0, kMaxValueLength));
    } else {
      entry.append(std::string_view(ini.ReadLongString(section, key, value)).substr(0, kMaxValueLength));
    }
    list.push_back(std::move(entry));
  });
}

}  // namespace

int TNetParam::LoadIDList() { return LoadIDList(IniFile(IniFileName())); }

int TNetParam::LoadIDList(const IniFile& ini) {
  IDList.clear();
  if (!NickFitsSections(NetNic)) return 0;
  FillIDList(ini, NetNic, IDList);
  return static_cast<int>(IDList.size());
}

void TNetParam::WriteIDList(const std::vector<std::string>& entries) {
  RefuseLongNick(NetNic);
  IniFile ini(IniFileName());
  const std::string section = IDSection(NetNic);
  // Keys compare without regard to letter case: IDs that differ only in
  // case are one member. Each member is written once, under the spelling of
  // its first entry and with the handle of its last, at the place of its
  // first: the same file as writing every entry in turn.
  struct Slot {
    std::string_view id, handle;
  };
  std::vector<Slot> slots;
  std::unordered_map<std::string, std::size_t> slotOf;
  slots.reserve(entries.size());
  slotOf.reserve(entries.size());
  for (const std::string& entry : entries) {
    // The ID is the text before the first ":", the handle the rest.
    std::string_view e(entry);
    std::size_t colon = e.find(':');
    std::string_view id = colon == std::string_view::npos ? std::string_view() : e.substr(0, colon);
    std::string_view handle = colon == std::string_view::npos ? e : e.substr(colon + 1);
    auto [it, added] = slotOf.try_emplace(StoredNameIdentity(id), slots.size());
    if (added) slots.push_back({id, handle});
    else slots[it->second].handle = handle;
  }
  IDKeys keys(ini, section);
  for (const Slot& s : slots)
    for (const std::string& key : keys.KeysFor(s.id)) ini.WriteString(section, key, s.handle);
  ini.Commit();
  // What was just written is what the file now holds.
  FillIDList(ini, NetNic, IDList);
}

int TNetParam::LoadBoardList() { return LoadBoardList(IniFile(IniFileName())); }

int TNetParam::LoadBoardList(const IniFile& ini) {
  BoardList.clear();
  if (!NickFitsSections(NetNic)) return 0;
  std::vector<std::string> keys;
  ini.ReadSection(BoardSection(NetNic), keys);
  BoardList.reserve(keys.size());
  for (const std::string& k : keys) BoardList.push_back(UnescapeKey(k));
  return static_cast<int>(BoardList.size());
}

void TNetParam::SaveBoardList() {
  RefuseLongNick(NetNic);
  IniFile ini(IniFileName());
  const std::string section = BoardSection(NetNic);
  ini.EraseSection(section);
  BoardKeys keys;
  for (const std::string& name : BoardList)
    if (auto key = keys.KeyFor(name)) ini.WriteString(section, *key, "");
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
  // A nickname too long for its sections leaves "BBSList" alone: its cut
  // section names may be another's.
  if (NickFitsSections(nick)) {
    ini.EraseSection(nick);
    ini.EraseSection(BoardSection(nick));
    ini.EraseSection(IDSection(nick));
  }
  std::vector<std::string> names;
  names.reserve(nicks.size());
  for (const std::string& n : nicks) names.push_back(ini.ReadString(kBBSList, n, ""));
  ini.EraseSection(kBBSList);
  for (std::size_t i = 0; i < nicks.size(); ++i)
    if (nicks[i] != nick) ini.WriteString(kBBSList, nicks[i], names[i]);
  ini.Commit();
}

void TNetParam::RenameNet(const std::string& from, const std::string& to) {
  IniFile ini(IniFileName());
  const std::pair<std::string, std::string> sections[] = {
      {from, to}, {BoardSection(from), BoardSection(to)}, {IDSection(from), IDSection(to)}};
  std::vector<std::pair<std::string, std::string>> keys[std::size(sections)];
  for (std::size_t i = 0; i < std::size(sections); ++i) {
    ini.VisitSection(sections[i].first, [&](std::string_view key, std::string_view value) {
      keys[i].emplace_back(std::string(key), std::string(value));
    });
  }
  for (const auto& [old, renamed] : sections) {
    ini.EraseSection(old);
    ini.EraseSection(renamed);  // a stray one of the new name would mix in
  }
  for (std::size_t i = 0; i < std::size(sections); ++i) {
    for (const auto& [key, value] : keys[i]) {
      // Values come back as read: blanks at the ends, or a pair of quotes
      // of their own, need the quoted form to survive.
      auto blank = [](char c) { return c == ' ' || c == '\t'; };
      const bool quote = !value.empty() && (blank(value.front()) || blank(value.back()) ||
                                            (value.size() >= 2 && value.front() == '"' && value.back() == '"'));
      if (quote) {
        ini.WriteQuoted(sections[i].second, key, value);
      } else {
        ini.WriteString(sections[i].second, key, value);
      }
    }
  }
  std::vector<std::string> nicks;
  ini.ReadSection(kBBSList, nicks);
  std::vector<std::string> names;
  names.reserve(nicks.size());
  for (const std::string& n : nicks) names.push_back(ini.ReadString(kBBSList, n, ""));
  ini.EraseSection(kBBSList);
  const std::string folded = FoldName(from);
  for (std::size_t i = 0; i < nicks.size(); ++i)
    ini.WriteString(kBBSList, FoldName(nicks[i]) == folded ? to : nicks[i], names[i]);
  if (FoldName(ini.ReadString("PLT", "DefNet", "")) == folded) ini.WriteString("PLT", "DefNet", to);
  ini.Commit();
}

}  // namespace settings
