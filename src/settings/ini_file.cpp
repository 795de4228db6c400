#include "settings/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "settings/settings_location.h"
#include "text/bytes.h"
#include "text/errors.h"
#include "text/file_path.h"

namespace settings {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

std::string_view CutName(std::string_view name) {
  return name.substr(0, name.size() < kMaxNameLength ? name.size() : kMaxNameLength);
}

std::string FoldKey(std::string_view name) { return FoldName(CutName(name)); }

// A value never spans lines: it ends at the first CR or LF.
std::string_view OneLine(std::string_view s) {
  auto p = s.find_first_of("\r\n");
  return p == std::string_view::npos ? s : s.substr(0, p);
}

// The stored value as the readers see it: blanks at both ends dropped, then
// one pair of enclosing double or single quotes removed.
std::string Unquote(std::string_view raw) {
  std::string_view v = Trim(raw);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return std::string(v);
}

// "0x"/"0X" is hexadecimal (at most 32 bits, taken as the bit pattern, so
// 0xFFFFFFFF is -1); everything else follows the integer-text rule.
bool ParseIniInteger(std::string_view s, std::int32_t& out) {
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    std::string_view digits = s.substr(2);
    if (digits.empty()) return false;
    std::uint64_t v = 0;
    for (char c : digits) {
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return false;
      v = v * 16 + static_cast<unsigned>(d);
      if (v > 0xFFFFFFFFull) return false;
    }
    out = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return true;
  }
  auto v = text::ParseIntText(s);
  if (!v) return false;
  out = *v;
  return true;
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::mutex& ExeMutex() {
  static std::mutex m;
  return m;
}
std::string& ExeOverride() {
  static std::string s;
  return s;
}

}  // namespace

std::string FoldName(std::string_view name) {
  std::string r(name);
  for (std::size_t i = 0; i < r.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(r[i]);
    if (IsLeadByte(c)) {
      ++i;  // the trail byte of a double-byte character stays as it is
    } else if (c >= 'A' && c <= 'Z') {
      r[i] = static_cast<char>(c - 'A' + 'a');
    }
  }
  return r;
}

IniFile::IniFile(std::string cp932Path) : path_(std::move(cp932Path)) {
  std::string bytes;
  int e = text::ReadWholeFile(path_, bytes);
  // A missing file reads as empty; one that exists but cannot be read is
  // never replaced (Commit refuses).
  if (e != 0 && e != ENOENT) readable_ = false;
  if (e == 0) Parse(bytes);
}

void IniFile::Parse(const std::string& bytes) {
  sections_.push_back(Section{});
  sections_.back().preamble = true;
  std::vector<Line> pending;
  auto finishSection = [&] {
    Section& s = sections_.back();
    s.trailer = std::move(pending);
    pending.clear();
  };
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t nl = bytes.find('\n', pos);
    std::size_t end = nl == std::string::npos ? bytes.size() : nl;
    std::size_t lineEnd = end;
    if (lineEnd > pos && bytes[lineEnd - 1] == '\r') --lineEnd;
    Line line;
    line.raw.assign(bytes, pos, lineEnd - pos);
    pos = nl == std::string::npos ? bytes.size() : nl + 1;

    std::string_view t = Trim(line.raw);
    if (!t.empty() && t.front() == '[') {
      std::size_t close = t.rfind(']');
      if (close != std::string_view::npos && close > 0) {
        finishSection();
        Section s;
        s.header = line.raw;
        s.name = std::string(Trim(t.substr(1, close - 1)));
        sections_.push_back(std::move(s));
        sectionIndex_.emplace(FoldKey(sections_.back().name), sections_.size() - 1);
        continue;
      }
    }
    Section& cur = sections_.back();
    std::size_t eq = line.raw.find('=');
    if (!cur.preamble && !t.empty() && t.front() != ';' && eq != std::string::npos) {
      line.isKey = true;
      line.key = std::string(Trim(std::string_view(line.raw).substr(0, eq)));
      line.valuePos = eq + 1;
      for (Line& p : pending) cur.lines.push_back(std::move(p));
      pending.clear();
      cur.keys.emplace(FoldKey(line.key), cur.lines.size());
      cur.lines.push_back(std::move(line));
    } else {
      pending.push_back(std::move(line));
    }
  }
  finishSection();
}

const IniFile::Section* IniFile::FindSection(std::string_view section) const {
  auto it = sectionIndex_.find(FoldKey(section));
  return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

IniFile::Section* IniFile::FindSection(std::string_view section) {
  auto it = sectionIndex_.find(FoldKey(section));
  return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

const IniFile::Line* IniFile::FindKey(std::string_view section, std::string_view key) const {
  const Section* s = FindSection(section);
  if (!s) return nullptr;
  auto it = s->keys.find(FoldKey(key));
  return it == s->keys.end() ? nullptr : &s->lines[it->second];
}

std::string IniFile::ReadLongString(std::string_view section, std::string_view key,
                                    std::string_view def) const {
  const Line* l = FindKey(section, key);
  if (!l) return std::string(def);
  return Unquote(std::string_view(l->raw).substr(l->valuePos));
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view def) const {
  return text::Cut(ReadLongString(section, key, def), kMaxValueLength);
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                                  std::int32_t def) const {
  std::string s = ReadString(section, key, "");
  std::int32_t v;
  return ParseIniInteger(s, v) ? v : def;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::ReadSection(std::string_view section, std::vector<std::string>& names) const {
  const Section* s = FindSection(section);
  if (!s) return;
  for (const Line& l : s->lines)
    if (l.isKey) names.push_back(l.key);
}

void IniFile::ReadSectionValues(std::string_view section,
                                std::vector<std::pair<std::string, std::string>>& pairs) const {
  const Section* s = FindSection(section);
  if (!s) return;
  for (const Line& l : s->lines)
    if (l.isKey) pairs.emplace_back(l.key, Unquote(std::string_view(l.raw).substr(l.valuePos)));
}

const std::string* IniFile::SpelledKey(std::string_view section, std::string_view key) const {
  const Line* l = FindKey(section, key);
  return l ? &l->key : nullptr;
}

bool IniFile::SectionExists(std::string_view section) const { return FindSection(section) != nullptr; }

bool IniFile::KeyExists(std::string_view section, std::string_view key) const {
  return FindKey(section, key) != nullptr;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  section = OneLine(CutName(section));
  key = OneLine(CutName(key));
  value = OneLine(value);
  Section* s = FindSection(section);
  if (!s) {
    Section n;
    n.name = std::string(section);
    n.header = "[" + n.name + "]";
    sections_.push_back(std::move(n));
    sectionIndex_.emplace(FoldKey(section), sections_.size() - 1);
    s = &sections_.back();
    dirty_ = true;
  }
  auto it = s->keys.find(FoldKey(key));
  if (it != s->keys.end()) {
    Line& l = s->lines[it->second];
    if (std::string_view(l.raw).substr(l.valuePos) != value) {
      l.raw.resize(l.valuePos);
      l.raw.append(value);
      dirty_ = true;
    }
    return;
  }
  Line l;
  l.isKey = true;
  l.key = std::string(key);
  l.raw = l.key + "=";
  l.valuePos = l.raw.size();
  l.raw.append(value);
  s->keys.emplace(FoldKey(key), s->lines.size());
  s->lines.push_back(std::move(l));
  dirty_ = true;
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
  WriteString(section, key, text::IntToStr(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void IniFile::WriteQuoted(std::string_view section, std::string_view key, std::string_view value) {
  std::string q = "\"";
  q.append(OneLine(value));
  q.push_back('"');
  WriteString(section, key, q);
}

void IniFile::EraseSection(std::string_view section) {
  std::string fold = FoldKey(section);
  if (sectionIndex_.erase(fold) == 0) return;
  for (Section& s : sections_) {
    if (!s.preamble && !s.erased && FoldKey(s.name) == fold) {
      s.erased = true;
      s.lines.clear();
      s.trailer.clear();
      s.keys.clear();
    }
  }
  dirty_ = true;
}

std::string IniFile::Serialize() const {
  std::string out;
  auto put = [&out](const std::string& raw) {
    out.append(raw);
    out.append("\r\n");
  };
  for (const Section& s : sections_) {
    if (s.erased) continue;
    if (!s.preamble) put(s.header);
    for (const Line& l : s.lines) put(l.raw);
    for (const Line& l : s.trailer) put(l.raw);
  }
  return out;
}

void IniFile::Commit() {
  if (!dirty_) return;
  if (!readable_) throw text::IniWriteError(path_);
  std::string os;
  try {
    os = text::OsPath(path_);
  } catch (const text::PeltoError&) {
    throw text::IniWriteError(path_);
  }
  // Replace the file a link points to, not the link.
  struct stat st {};
  bool existed = false;
  if (::lstat(os.c_str(), &st) == 0) {
    existed = true;
    if (S_ISLNK(st.st_mode)) {
      char* real = ::realpath(os.c_str(), nullptr);
      if (real) {
        os = real;
        std::free(real);
      }
      existed = ::stat(os.c_str(), &st) == 0;
    }
  }
  std::size_t slash = os.rfind('/');
  std::string base = slash == std::string::npos ? os : os.substr(slash + 1);
  std::string tmpl = (slash == std::string::npos ? std::string() : os.substr(0, slash + 1)) + "." +
                     base + ".XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) throw text::IniWriteError(path_);
  mode_t mode;
  if (existed) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  bool ok = WriteAll(fd, Serialize()) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (!ok || ::rename(name.data(), os.c_str()) != 0) {
    ::unlink(name.data());
    throw text::IniWriteError(path_);
  }
  dirty_ = false;
}

std::string ExecutablePath() {
  {
    std::lock_guard<std::mutex> lock(ExeMutex());
    if (!ExeOverride().empty()) return ExeOverride();
  }
  std::string buf(PATH_MAX, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) throw text::InOutError(errno, "/proc/self/exe");
  buf.resize(static_cast<std::size_t>(n));
  return text::FromOsPath(buf);
}

void SetExecutablePath(std::string cp932Path) {
  std::lock_guard<std::mutex> lock(ExeMutex());
  ExeOverride() = std::move(cp932Path);
}

std::string IniFileName() { return SettingsFilePath(); }

std::string CheckIniFile() {
  try {
    std::string path = IniFileName();
    if (text::FileExists(path)) return path;
    if (!PrepareSettingsDirectory(path)) return {};
    int fd = ::open(text::OsPath(path).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return {};
    if (::close(fd) != 0) return {};
    return path;
  } catch (const text::PeltoError&) {
    return {};
  }
}

}  // namespace settings
