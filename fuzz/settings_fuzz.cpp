// libFuzzer target: the input is a settings file, optionally followed by a
// zero byte and lines of names (else the file's own lines serve as names).
// The file is read by the settings accessor and by the profile code, which
// then write into it; a crash, a sanitizer report or a broken rule below is
// a finding.
//
// Rules checked:
// - other lines are kept: a key written into a section of its own makes the
//   file the old lines (each ended by CR LF, a line ending at CR LF, a lone
//   CR or a lone LF) followed by that section;
// - values round-trip: a string without blanks at its ends, enclosing quotes
//   or a line break reads back as written, any text without a line break
//   does in the quoted form, and integers and booleans do;
// - listings are consistent: a section lists the keys that visiting it
//   gives, in the same order; each listed key exists and reads as the value
//   of the first listed key of its name;
// - the network list holds only nicknames whose sections keep their names,
//   and each one left out has its message;
// - every stored board name and member ID comes back: after storing a board
//   list, loading it gives each name (cut as stored) once, in order; after
//   writing an ID list, every ID is in it, and a plain handle with it in
//   one of its entries (unless a hand-written key holds ":": it reads as
//   the ID before it with the rest in the handle); a saved profile loads
//   back field by field.
//
// The file lives in a memory file system (/dev/shm when there is one);
// inputs over kMaxInput bytes are skipped. The network list and listing
// checks run on a fraction of the inputs (kDeepEvery).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "settings/ini_file.h"
#include "settings/key_names.h"
#include "settings/net_param.h"
#include "settings/nick_check.h"
#include "settings/pl_param.h"
#include "settings/settings_location.h"
#include "text/errors.h"

namespace {

constexpr std::size_t kMaxInput = 8 << 10;
constexpr std::size_t kMaxNames = 64;
// One input in this many (by a hash of the input) also gets the costlier
// checks: the network list read as the program reads it with every profile
// loaded, and the listings of the sections written.
constexpr std::uint64_t kDeepEvery = 8;

std::uint64_t Hash(const std::uint8_t* data, std::size_t size) {
  std::uint64_t h = 1469598103934665603ULL;
  for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ULL;
  return h;
}

std::string g_dir;
std::string g_ini;

void RemoveDir() {
  std::error_code ec;
  if (!g_dir.empty()) std::filesystem::remove_all(g_dir, ec);
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "settings_fuzz: rule broken: %s\n", what);
    std::abort();
  }
}

void WriteIni(std::string_view bytes) {
  const int fd = ::open(g_ini.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Check(fd >= 0, "the input file cannot be written");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    Check(n > 0, "the input file cannot be written");
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

std::string ReadIni() {
  std::string out;
  const int fd = ::open(g_ini.c_str(), O_RDONLY | O_CLOEXEC);
  Check(fd >= 0, "the settings file cannot be read back");
  char buf[8192];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

// The lines as the accessor cuts them: at CR LF, a lone CR or a lone LF.
std::vector<std::string_view> Lines(std::string_view t) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (pos < t.size()) {
    std::size_t e = t.find_first_of("\r\n", pos);
    if (e == std::string_view::npos) e = t.size();
    out.push_back(t.substr(pos, e - pos));
    pos = e;
    if (pos < t.size()) pos += (t[pos] == '\r' && pos + 1 < t.size() && t[pos + 1] == '\n') ? 2 : 1;
  }
  return out;
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

// A value that the plain string form gives back unchanged.
bool Plain(std::string_view v) {
  if (v.find_first_of("\r\n") != std::string_view::npos) return false;
  if (!v.empty() && (Blank(v.front()) || Blank(v.back()))) return false;
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) return false;
  return true;
}

bool NoBreak(std::string_view v) { return v.find_first_of("\r\n") == std::string_view::npos; }

// The name a key stands for, compared as the accessor compares keys.
std::string KeyIdentity(std::string_view key) {
  if (key.empty() || key.front() != '~') key = key.substr(0, settings::kMaxNameLength);
  return settings::FoldName(key);
}

void CheckListing(const settings::IniFile& ini, const std::string& section) {
  std::vector<std::string> listed;
  ini.ReadSection(section, listed);
  std::vector<std::pair<std::string, std::string>> visited;
  ini.VisitSection(section, [&](std::string_view k, std::string_view v) { visited.emplace_back(k, v); });
  Check(listed.size() == visited.size(), "listing and visiting give as many keys");
  if (!listed.empty()) Check(ini.SectionExists(section), "a section with keys exists");
  for (std::size_t i = 0; i < listed.size(); ++i) {
    Check(listed[i] == visited[i].first, "listing and visiting give the same keys in order");
    Check(ini.KeyExists(section, listed[i]), "a listed key exists");
    std::size_t first = i;
    for (std::size_t j = 0; j < i; ++j)
      if (KeyIdentity(listed[j]) == KeyIdentity(listed[i])) {
        first = j;
        break;
      }
    Check(ini.ReadLongString(section, listed[i], "\x01") == visited[first].second,
          "a listed key reads as the first key of its name");
  }
}

// Rewriting keeps the file's lines: a new section added at the end.
void CheckOtherLinesKept(std::string_view file, std::string_view value, std::int32_t number) {
  // A section name the file cannot hold: a zero byte in it.
  std::string section = std::string("fuzz\0probe", 10);
  bool absent = file.find(section) == std::string_view::npos;
  if (!absent) return;
  {
    settings::IniFile ini(g_ini);
    ini.WriteString(section, "plain", value);
    ini.WriteQuoted(section, "quoted", value);
    ini.WriteInteger(section, "number", number);
    ini.WriteBool(section, "flag", number & 1);
    ini.Commit();
  }
  std::string want;
  for (std::string_view l : Lines(file)) (want += l) += "\r\n";
  std::string tail = "[" + section + "]\r\nplain=";
  tail += value.substr(0, value.find_first_of("\r\n"));
  tail += "\r\nquoted=\"";
  tail += value.substr(0, value.find_first_of("\r\n"));
  tail += "\"\r\nnumber=" + std::to_string(number) + "\r\nflag=" + ((number & 1) ? "1" : "0") + "\r\n";
  const std::string got = ReadIni();
  Check(got == want + tail, "rewriting keeps every line and adds the new section at the end");

  settings::IniFile ini(g_ini);
  if (Plain(value)) Check(ini.ReadLongString(section, "plain", "\x01") == value, "a plain value reads back");
  if (NoBreak(value)) Check(ini.ReadLongString(section, "quoted", "\x01") == value, "a quoted value reads back");
  Check(ini.ReadInteger(section, "number", number ^ 1) == number, "an integer reads back");
  Check(ini.ReadBool(section, "flag", !(number & 1)) == static_cast<bool>(number & 1), "a boolean reads back");
  // The file again, for what follows.
  WriteIni(file);
}

void CheckProfile(const std::vector<std::string>& names, bool deep) {
  std::vector<std::string> all;
  settings::IniFile(g_ini).ReadSection("BBSList", all);
  if (deep) {
    // The network list: only nicknames that fit, the others with a message;
    // every profile loads.
    settings::TPlParam pl;
    Check(pl.BBSList.size() + pl.SkippedNets.size() == all.size(), "each network listed or left out with its message");
    for (const std::string& n : pl.BBSList) {
      Check(settings::NickFitsSections(n), "a listed nickname fits");
      settings::TNetParam p;
      p.Init(n);
    }
  }

  std::string nick = names.empty() ? std::string() : names.front();
  if (!settings::NicknameProblem(nick, all).empty()) nick = "NET";
  if (!settings::NicknameProblem(nick, all).empty()) return;

  settings::TNetParam p;
  p.NetNic = nick;
  p.NetName = "net";
  std::vector<std::string> fields(4);
  for (std::size_t i = 0; i < names.size() && i < fields.size(); ++i)
    if (Plain(names[i]) && names[i].size() <= settings::kMaxValueLength) fields[i] = names[i];
  p.LogDir = fields[0];
  p.LogFile = fields[1];
  p.UpFile = fields[2].empty() ? "/up/UP.TXT" : fields[2];
  p.INYOU = fields[3].empty() ? ">" : fields[3];
  p.SigLines.clear();
  for (const std::string& n : names)
    if (NoBreak(n)) p.SigLines.push_back(n);
  p.SaveParam();

  // Board names: each (cut as stored) back once, in order.
  p.ReplaceBoardList(names);
  std::vector<std::string> boards;
  for (const std::string& n : names) {
    const std::string cut(settings::CutStoredName(n));
    bool seen = false;
    for (const std::string& b : boards) seen = seen || b == cut;
    if (!seen) boards.push_back(cut);
  }
  // IDs: "ID:handle" entries from the names.
  std::vector<std::string> entries;
  for (const std::string& n : names) entries.push_back(n.find(':') == std::string::npos ? n + ":h" : n);
  p.WriteIDList(entries);

  settings::TNetParam q;
  q.Init(nick);
  // A hand-written ID key holding ":" reads as the ID before it with the
  // rest in its handle (the design's rule): handles are compared only when
  // no key of the section holds one.
  std::vector<std::string> idKeys;
  settings::IniFile(g_ini).ReadSection(nick + "_IDList", idKeys);
  bool colonKeys = false;
  for (const std::string& k : idKeys) colonKeys = colonKeys || settings::UnescapeKey(k).find(':') != std::string::npos;
  Check(q.NetName == "net", "the network name loads back");
  Check(q.LogDir == p.LogDir && q.LogFile == p.LogFile && q.UpFile == p.UpFile && q.INYOU == p.INYOU,
        "the profile's fields load back");
  Check(q.SigLines == p.SigLines, "the signature lines load back");
  Check(q.BoardList == boards, "every board name comes back once, in order");
  for (const std::string& e : entries) {
    const std::size_t colon = e.find(':');
    const std::string id = settings::StoredNameIdentity(std::string_view(e).substr(0, colon));
    // The handle of the last entry of this member.
    std::string handle;
    for (const std::string& o : entries) {
      const std::size_t c = o.find(':');
      if (settings::StoredNameIdentity(std::string_view(o).substr(0, c)) == id) handle = o.substr(c + 1);
    }
    bool found = false, withHandle = false;
    std::string other;
    for (const std::string& got : q.IDList) {
      const std::size_t c = got.find(':');
      if (settings::StoredNameIdentity(std::string_view(got).substr(0, c)) != id) continue;
      found = true;
      withHandle = withHandle || got.substr(c + 1) == handle;
      other = got.substr(c + 1);
    }
    if (found && !colonKeys && Plain(handle) && handle.size() <= settings::kMaxValueLength && !withHandle) {
      std::fprintf(stderr, "settings_fuzz: ID \"%s\": handle \"%s\" read as \"%s\"\n", id.c_str(), handle.c_str(),
                   other.c_str());
      Check(false, "a member's plain handle comes back with the ID");
    }
    Check(found, "every member ID comes back");
  }

  if (!deep) return;
  settings::IniFile ini(g_ini);
  for (const std::string& s : {std::string("BBSList"), std::string("PLT"), nick, nick + "Board", nick + "_IDList"})
    CheckListing(ini, s);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm")
                                                                             : std::filesystem::temp_directory_path();
  std::string tmpl = (base / "pelto-settings-fuzz-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  g_dir = tmpl;
  g_ini = g_dir + "/pelto.INI";
  settings::SetSettingsFileOverride(g_ini);
  std::atexit(RemoveDir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return -1;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::size_t zero = in.find('\0');
  const std::string_view file = in.substr(0, zero);
  std::vector<std::string> names;
  for (std::string_view l : Lines(zero == std::string_view::npos ? file : in.substr(zero + 1))) {
    if (names.size() == kMaxNames) break;
    names.emplace_back(l);
  }
  std::int32_t number = 0;
  for (std::size_t i = 0; i < 4 && i < size; ++i) number = static_cast<std::int32_t>(
      (static_cast<std::uint32_t>(number) << 8) | data[size - 1 - i]);

  const bool deep = Hash(data, size) % kDeepEvery == 0;
  WriteIni(file);
  try {
    CheckOtherLinesKept(file, names.empty() ? std::string_view() : std::string_view(names.back()), number);
    CheckProfile(names, deep);
  } catch (const text::IniWriteError&) {
    Check(false, "a write to the settings file was refused");
  }
  return 0;
}
