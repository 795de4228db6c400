/*
 * Reads a whole INI file into one buffer, cuts it into line records that refer to the text by
 * offset, and answers lookups through hash tables of record numbers. A change appends its text to
 * a second buffer and repoints or adds a record, so the other lines keep their text and order.
 * Commit writes the records to a temporary file and renames it over the settings file. Names are
 * compared without regard to ASCII case, with CP932 double-byte characters left alone. The free
 * functions at the end find or create the settings file and clear away leftover temporary files.
 */
#include "settings/ini_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "settings/settings_location.h"
#include "text/bytes.h"
#include "text/cp932.h"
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


// A value never spans lines: it ends at the first CR or LF.
std::string_view OneLine(std::string_view s) {
  auto p = s.find_first_of("\r\n");
  return p == std::string_view::npos ? s : s.substr(0, p);
}

// The first "=" of a line (most keys are short: looked for byte by byte
// before a search call), or npos.
inline std::size_t FindEquals(std::string_view t) {
  const std::size_t head = t.size() < 16 ? t.size() : 16;
  for (std::size_t i = 0; i < head; ++i)
    if (t[i] == '=') return i;
  if (head == t.size()) return std::string_view::npos;
  const void* hit = std::memchr(t.data() + head, '=', t.size() - head);
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - t.data()) : std::string_view::npos;
}

// The LF bytes of a text, 16 at a time (per-byte counters summed every 255
// steps).
std::size_t CountLf(const char* p, std::size_t n) {
  std::size_t count = 0, i = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  while (i + 16 <= n) {
    __m128i acc = _mm_setzero_si128();
    // A matching byte compares as 0xFF, which is -1, so subtracting it adds one to that byte's
    // counter. After 255 rounds a counter can stand at 255, and one more match would wrap it to 0.
    for (int k = 0; k < 255 && i + 16 <= n; ++k, i += 16)
      acc = _mm_sub_epi8(acc, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), lf));
    // Adds up the eight counters of each half; a half gives at most 8 * 255 = 2040, so its low 32
    // bits hold the whole sum.
    const __m128i sums = _mm_sad_epu8(acc, _mm_setzero_si128());
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; i < n; ++i) count += p[i] == '\n';
  return count;
}

// The line ends (CR and LF bytes) of a text, found 64 bytes at a time and
// handed out in order: one look at each byte, however the lines end.
class LineEnds {
 public:
  LineEnds(const char* p, std::size_t n) : p_(p), n_(n) {}
  // The first CR or LF at or after pos, or the text's size.
  std::size_t Next(std::size_t pos) {
    for (;;) {
      // Blocks start at multiples of 64, and mask_ describes the loaded one. pos must not lie past
      // the text's size, or the length worked out in Load would wrap.
      if (pos >= base_ + 64 || pos < base_ || !loaded_) Load(pos & ~std::size_t{63});
      // Drops the line ends before pos: with pos 70 and base_ 64 the lowest 6 bits are cleared.
      // The shift stays below 64 because pos lies in the loaded block.
      const std::uint64_t m = mask_ & (~std::uint64_t{0} << (pos - base_));
      if (m) return base_ + static_cast<std::size_t>(__builtin_ctzll(m));
      if (base_ + 64 >= n_) return n_;
      pos = base_ + 64;
    }
  }

 private:
  void Load(std::size_t base) {
    base_ = base;
    loaded_ = true;
    mask_ = 0;
    const std::size_t len = n_ - base < 64 ? n_ - base : 64;
#if defined(__SSE2__)
    // Only a full block is loaded 16 bytes at a time; in a shorter last block such a load would
    // read past the end of the text.
    if (len == 64) {
      const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
      for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + base + 16 * k));
        const auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
        mask_ |= std::uint64_t{bits} << (16 * k);
      }
      return;
    }
#endif
    for (std::size_t k = 0; k < len; ++k)
      if (p_[base + k] == '\r' || p_[base + k] == '\n') mask_ |= std::uint64_t{1} << k;
  }

  const char* p_;
  std::size_t n_;
  std::size_t base_ = 0;
  bool loaded_ = false;
  std::uint64_t mask_ = 0;
};

// The stored value as the readers see it: blanks at both ends dropped, then
// one pair of enclosing double or single quotes removed.
std::string_view Unquote(std::string_view raw) {
  std::string_view v = Trim(raw);
  // The size test keeps a lone quote from being taken as its own partner. Blanks inside the quotes
  // survive, since trimming came first.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return v;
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
      // Tested after each digit, so v cannot overflow its 64 bits however many digits follow,
      // while leading zeros are still accepted. 0x80000000 passes and becomes -2147483648.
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


std::mutex& ExeMutex() {
  static std::mutex m;
  return m;
}
// Read and set only with ExeMutex held. An empty string means that no path was set and the system
// is asked.
std::string& ExeOverride() {
  static std::string s;
  return s;
}

}  // namespace

// The trail byte of a CP932 character can have the value of an ASCII letter, so folding byte by
// byte would turn one character into another.
std::string FoldName(std::string_view name) {
  std::string r(name);
  for (std::size_t i = 0; i < r.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(r[i]);
    if (text::IsCp932Lead(c)) {
      ++i;  // the trail byte of a double-byte character stays as it is
    } else if (c >= 'A' && c <= 'Z') {
      r[i] = static_cast<char>(c - 'A' + 'a');
    }
  }
  return r;
}

namespace {

// Lookups cut the wanted name and the stored one alike, so two plain names that agree in their
// first kMaxNameLength bytes count as the same name.
std::string_view CutName(std::string_view name) {
  // Escaped names are the program's own and may be longer than a plain key.
  if (!name.empty() && name.front() == '~') return name;
  return name.substr(0, name.size() < kMaxNameLength ? name.size() : kMaxNameLength);
}

char FoldByte(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether two (cut) names are the same name without regard to ASCII case.
bool FoldEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (text::IsCp932Lead(static_cast<unsigned char>(a[i]))) {
      if (a[i] != b[i]) return false;
      // The trail byte must match exactly, without folding. A lead byte that ends the name, as a
      // cut through a character leaves it, has no trail byte to compare.
      if (++i < a.size() && a[i] != b[i]) return false;
    } else if (FoldByte(a[i]) != FoldByte(b[i])) {
      return false;
    }
  }
  return true;
}

// Must fold just as FoldEqual does: two names that are equal there need the same hash here, or
// Find would start at the wrong slot and miss the entry.
std::size_t FoldHash(std::string_view name) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (text::IsCp932Lead(static_cast<unsigned char>(c))) {
      h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
      if (++i >= name.size()) break;
      c = name[i];
    } else {
      c = FoldByte(c);
    }
    h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  // The tables use only the low bits of the hash as the slot number, so the high bits are mixed
  // into them.
  return static_cast<std::size_t>(h ^ (h >> 29));
}

// How the settings file could be read.
struct ReadOutcome {
  // The error field is the errno that the message is made from when the outcome is kError.
  enum What { kOk, kMissing, kNotRegular, kTooLarge, kError } what = kOk;
  int error = 0;
};

// Opens without waiting (a named pipe would block a plain open) and looks
// at what the path names.
ReadOutcome OpenIni(const std::string& osPath, int& fd, struct stat& st) {
  fd = ::open(osPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // Only ENOENT counts as missing, which lets Commit create the file later. A refusal such as
  // EACCES is an error, and the constructor then marks the file unreadable.
  if (fd < 0) return {errno == ENOENT ? ReadOutcome::kMissing : ReadOutcome::kError, errno};
  ReadOutcome r;
  if (::fstat(fd, &st) != 0) r = {ReadOutcome::kError, errno};
  else if (!S_ISREG(st.st_mode)) r = {ReadOutcome::kNotRegular, 0};
  else if (static_cast<std::uint64_t>(st.st_size) > kMaxIniFileSize) r = {ReadOutcome::kTooLarge, 0};
  // The caller owns an open descriptor only when the outcome is kOk; otherwise fd is -1.
  if (r.what != ReadOutcome::kOk) {
    ::close(fd);
    fd = -1;
  }
  return r;
}

// The message IniFileProblemText gives for what opening the file found.
std::string ProblemTextFor(const std::string& osPath, const ReadOutcome& r) {
  std::string reason;
  switch (r.what) {
    case ReadOutcome::kOk:
    case ReadOutcome::kMissing:
      return {};
    case ReadOutcome::kNotRegular:
      reason = "通常のファイルではありません";
      break;
    case ReadOutcome::kTooLarge:
      reason = "64 MiB を超えています";
      break;
    case ReadOutcome::kError:
      reason = std::strerror(r.error);
      break;
  }
  return "設定ファイル " + osPath + " を読めません: " + reason;
}

std::atomic<std::uint64_t> g_fileReads{0};

// Reads the whole regular file, at most kMaxIniFileSize bytes. `opened` is
// what opening the file found (before any read).
ReadOutcome ReadIni(const std::string& osPath, std::string& bytes, ReadOutcome& opened) {
  bytes.clear();
  g_fileReads.fetch_add(1, std::memory_order_relaxed);
  int fd;
  struct stat st {};
  ReadOutcome r = OpenIni(osPath, fd, st);
  opened = r;
  if (r.what != ReadOutcome::kOk) return r;
  // One byte more than the bound tells a file that grew past it.
  bytes.resize(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), kMaxIniFileSize) + 1);
  std::size_t got = 0;
  for (;;) {
    // A file of 100 bytes gets a buffer of 101, so the read that meets its end still has room to
    // ask for a byte; a read of zero bytes would return 0 and look like the end. A full buffer
    // means the file grew after fstat: it is doubled up to the bound plus one, and full at that
    // size is too large.
    if (got == bytes.size()) {
      if (bytes.size() > kMaxIniFileSize) {
        r = {ReadOutcome::kTooLarge, 0};
        break;
      }
      bytes.resize(std::min(bytes.size() * 2, kMaxIniFileSize + 1));
    }
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      r = {ReadOutcome::kError, errno};
      break;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // After a failure the part already read is dropped, so Parse sees an empty text and not half a
  // file.
  bytes.resize(r.what == ReadOutcome::kOk ? got : 0);
  return r;
}

// The temporary file of a write: "." + the settings file's name +
// ".pelto-tmp-" + six letters or digits, a name distinct enough that the
// start-up's clean-up never takes a file of the user's for one.
constexpr std::string_view kTempMark = ".pelto-tmp-";

// The temporary file stands in the directory of the settings file because rename cannot cross file
// systems. For "conf/a.ini" the template is "conf/.a.ini.pelto-tmp-XXXXXX", and mkostemp replaces
// the six X.
std::string TempTemplate(const std::string& os) {
  std::size_t slash = os.rfind('/');
  std::string base = slash == std::string::npos ? os : os.substr(slash + 1);
  return (slash == std::string::npos ? std::string() : os.substr(0, slash + 1)) + "." + base +
         std::string(kTempMark) + "XXXXXX";
}

bool IsTempNameOf(std::string_view entry, std::string_view base) {
  // For the base "a.ini" this is 1 + 5 + 11 = 17, so a matching entry has 23 bytes. The length is
  // tested first, which keeps the index and substr calls after it in range.
  const std::size_t head = 1 + base.size() + kTempMark.size();
  if (entry.size() != head + 6 || entry[0] != '.' || entry.substr(1, base.size()) != base ||
      entry.substr(1 + base.size(), kTempMark.size()) != kTempMark)
    return false;
  for (char c : entry.substr(head))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

}  // namespace

// ---- name table ----------------------------------------------------------------

template <class NameOf, class Accept>
std::uint32_t IniFile::NameTable::Find(std::string_view name, const NameOf& nameOf, const Accept& accept) const {
  if (slots_.empty()) return kNone;
  name = CutName(name);
  // The number of slots is a power of two (16, then doubled), so the mask does the work of a
  // remainder.
  const std::size_t mask = slots_.size() - 1;
  // Goes from slot to slot until the name or an empty slot is met. Insert keeps at least half of
  // the slots empty, so the search ends.
  for (std::size_t i = FoldHash(name) & mask;; i = (i + 1) & mask) {
    std::uint32_t id = slots_[i];
    if (id == kNone) return kNone;
    // A name that matches but is not accepted does not end the search: FindSection passes over an
    // erased section this way and can still reach a newer one of the same name.
    if (FoldEqual(CutName(nameOf(id)), name) && accept(id)) return id;
  }
}

// Does not look for duplicates; callers search with Find first. The record behind id must already
// be in place, since nameOf reads the name from it.
template <class NameOf>
void IniFile::NameTable::Insert(std::uint32_t id, const NameOf& nameOf) {
  auto place = [&](std::vector<std::uint32_t>& slots, std::uint32_t v) {
    const std::size_t mask = slots.size() - 1;
    std::size_t i = FoldHash(CutName(nameOf(v))) & mask;
    while (slots[i] != kNone) i = (i + 1) & mask;
    slots[i] = v;
  };
  // Keeps the table at most half full: 16 slots take 8 entries, and the ninth gives 18 > 16 and
  // doubles them to 32. The first entry makes the first 16 slots.
  if ((count_ + 1) * 2 > slots_.size()) {
    std::vector<std::uint32_t> bigger(slots_.empty() ? 16 : slots_.size() * 2, kNone);
    for (std::uint32_t v : slots_)
      if (v != kNone) place(bigger, v);
    slots_.swap(bigger);
  }
  place(slots_, id);
  ++count_;
}

// ---- reading -------------------------------------------------------------------

IniFile::IniFile(std::string osPath) : path_(std::move(osPath)) {
  ReadOutcome opened;
  ReadOutcome r = ReadIni(path_, data_, opened);
  // Holds what opening the file found, the same text that IniFileProblemText gives; an error in a
  // later read shows only in readable_.
  problem_ = ProblemTextFor(path_, opened);
  // A missing file reads as empty; one that exists but cannot be read (or
  // is no regular file, or is too large) is never replaced: Commit refuses.
  if (r.what != ReadOutcome::kOk && r.what != ReadOutcome::kMissing) readable_ = false;
  Parse();
}

// The view points into data_ or extra_. One into extra_ may dangle after the next append, so it
// must not be kept across a write.
std::string_view IniFile::Text(const Line& l) const {
  // Every record lies within its buffer.
  const std::string& buf = l.extra ? extra_ : data_;
  return std::string_view(buf.data() + l.off, l.len);
}

std::string_view IniFile::KeyOf(std::uint32_t line) const {
  std::string_view t = Text(lines_[line]);
  return Trim(t.substr(0, FindEquals(t)));
}

// Gives the raw text after the first "=", with its blanks and quotes: "a=b=c" gives "b=c". Readers
// pass it through Unquote, while WriteString compares it as stored.
std::string_view IniFile::ValueOf(std::uint32_t line) const {
  std::string_view t = Text(lines_[line]);
  return t.substr(FindEquals(t) + 1);
}

std::string_view IniFile::SectionName(std::uint32_t section) const {
  // The header's record stands just before the section's first line. Section 0 has no header, so
  // it must not be passed here.
  std::string_view t = Trim(Text(lines_[sections_[section].begin - 1]));
  // The name reaches to the last "]": "[a]b] x" is named "a]b".
  return Trim(t.substr(1, t.rfind(']') - 1));
}

void IniFile::Parse() {
  const char* p = data_.data();
  const std::size_t n = data_.size();
  // A record per line at most: as many as LFs (and room to grow for a file
  // of lone CRs).
  lines_.reserve(CountLf(p, n) + 1);
  sections_.push_back(Section{});  // the lines before the first header
  std::uint32_t lastKey = kNone;
  // Closes the section being filled. With a header at record 0, a key at 1, a blank line at 2 and
  // the next header at 3, begin is 1, keyEnd 2 and end 3. WriteTo puts added keys at keyEnd, so
  // they follow the last key and stay ahead of the closing blank line.
  auto finish = [&] {
    Section& s = sections_.back();
    s.end = static_cast<std::uint32_t>(lines_.size());
    s.keyEnd = lastKey == kNone ? s.begin : lastKey + 1;
    lastKey = kNone;
  };
  LineEnds ends(p, n);
  std::size_t pos = 0;
  while (pos < n) {
    const std::size_t e = ends.Next(pos);
    std::string_view line(p + pos, e - pos);
    std::size_t next = e;
    // CR LF counts as one line end, and a lone CR or LF as one each.
    if (next < n) next += (p[next] == '\r' && next + 1 < n && p[next + 1] == '\n') ? 2 : 1;

    Line l;
    l.off = static_cast<std::uint32_t>(pos);
    l.len = static_cast<std::uint32_t>(e - pos);
    l.extra = 0;
    std::string_view t = Trim(line);
    // A header starts with "[" and has a "]" in it; text after the last one is ignored. "[x=1" has
    // none and goes on to the key test.
    std::size_t close = t.empty() || t.front() != '[' ? std::string_view::npos : t.rfind(']');
    if (close != std::string_view::npos && close > 0) {
      finish();
      l.kind = kHeader;
      lines_.push_back(l);
      Section s;
      s.begin = static_cast<std::uint32_t>(lines_.size());
      sections_.push_back(s);
      const auto id = static_cast<std::uint32_t>(sections_.size() - 1);
      auto nameOf = [this](std::uint32_t i) { return SectionName(i); };
      // Only the first section of a name is indexed. Later ones with that name keep their records
      // and are written back, but lookups do not reach them.
      if (sectionIndex_.Find(SectionName(id), nameOf, [](std::uint32_t) { return true; }) == kNone)
        sectionIndex_.Insert(id, nameOf);
    } else if (sections_.size() > 1 && !t.empty() && t.front() != ';' && FindEquals(line) != std::string_view::npos) {
      // Lines before the first header, lines starting with ";" and lines without "=" do not get
      // here; they are kept as kOther and written back, but not read as keys.
      l.kind = kKey;
      lastKey = static_cast<std::uint32_t>(lines_.size());
      lines_.push_back(l);
    } else if (lines_.size() > sections_.back().begin && lines_.back().kind == kOther) {
      // One record for a run of lines that are neither keys nor headers.
      lines_.back().len = static_cast<std::uint32_t>(e - lines_.back().off);
    } else {
      l.kind = kOther;
      lines_.push_back(l);
    }
    pos = next;
  }
  finish();
}

std::uint32_t IniFile::FindSection(std::string_view section) const {
  return sectionIndex_.Find(
      section, [this](std::uint32_t i) { return SectionName(i); },
      [this](std::uint32_t i) { return !sections_[i].erased; });
}

// The table of a section is built at its first key lookup, so sections that are not searched cost
// nothing. This changes extras_ even in const readers, so lookups in one object must not run at
// the same time.
IniFile::SectionExtra& IniFile::Indexed(std::uint32_t section) const {
  SectionExtra& x = extras_[section];
  if (!x.indexed) {
    auto nameOf = [this](std::uint32_t i) { return KeyOf(i); };
    auto any = [](std::uint32_t) { return true; };
    auto add = [&](std::uint32_t line) {
      // Of keys with the same name the first in the file wins; ForEachKey still visits the others.
      if (x.keys.Find(KeyOf(line), nameOf, any) == kNone) x.keys.Insert(line, nameOf);
    };
    const Section& s = sections_[section];
    for (std::uint32_t i = s.begin; i < s.keyEnd; ++i)
      if (lines_[i].kind == kKey) add(i);
    for (std::uint32_t i : x.added) add(i);
    x.indexed = true;
  }
  return x;
}

std::uint32_t IniFile::FindKey(std::uint32_t section, std::string_view key) const {
  if (section == kNone) return kNone;
  return Indexed(section).keys.Find(
      key, [this](std::uint32_t i) { return KeyOf(i); }, [](std::uint32_t) { return true; });
}

std::uint32_t IniFile::FindKey(std::string_view section, std::string_view key) const {
  return FindKey(FindSection(section), key);
}

// Visits keys in the order WriteTo puts them out: the section's own, then the added ones. It needs
// no name table and does not build one.
template <class Fn>
void IniFile::ForEachKey(std::uint32_t section, const Fn& fn) const {
  if (section == kNone) return;
  const Section& s = sections_[section];
  for (std::uint32_t i = s.begin; i < s.keyEnd; ++i)
    if (lines_[i].kind == kKey) fn(i);
  auto it = extras_.find(section);
  if (it != extras_.end())
    for (std::uint32_t i : it->second.added) fn(i);
}

std::string IniFile::ReadLongString(std::string_view section, std::string_view key,
                                    std::string_view def) const {
  std::uint32_t l = FindKey(section, key);
  // The default is returned as given, with no quotes removed. A key with nothing after its "=" is
  // found, so it gives an empty string and not the default.
  if (l == kNone) return std::string(def);
  return std::string(Unquote(ValueOf(l)));
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view def) const {
  return text::Cut(ReadLongString(section, key, def), kMaxValueLength);
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                                  std::int32_t def) const {
  std::string s = ReadString(section, key, "");
  std::int32_t v;
  // Text that is no integer, such as "0x" or "0x1G", gives def. ReadString has already removed
  // quotes, so a quoted "0x10" reads as 16.
  return ParseIniInteger(s, v) ? v : def;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::ReadSection(std::string_view section, std::vector<std::string>& names) const {
  ForEachKey(FindSection(section), [&](std::uint32_t i) { names.emplace_back(KeyOf(i)); });
}

void IniFile::VisitSection(std::string_view section,
                           const std::function<void(std::string_view, std::string_view)>& fn) const {
  ForEachKey(FindSection(section), [&](std::uint32_t i) {
    // KeyOf and ValueOf with one search for the "=".
    const std::string_view t = Text(lines_[i]);
    const std::size_t eq = FindEquals(t);
    fn(Trim(t.substr(0, eq)), Unquote(t.substr(eq + 1)));
  });
}

bool IniFile::SectionExists(std::string_view section) const { return FindSection(section) != kNone; }

bool IniFile::KeyExists(std::string_view section, std::string_view key) const {
  return FindKey(section, key) != kNone;
}

// ---- writing -------------------------------------------------------------------

std::uint32_t IniFile::AddLine(std::string_view text, Kind kind) {
  Line l;
  // The offset is taken before the text is appended, so it marks where that text will start.
  l.off = static_cast<std::uint32_t>(extra_.size());
  l.len = static_cast<std::uint32_t>(text.size());
  l.kind = kind;
  l.extra = 1;
  extra_.append(text);
  // The new record lies outside the begin to end range of every section. A key added this way is
  // reached only through the added list of its section.
  lines_.push_back(l);
  return static_cast<std::uint32_t>(lines_.size() - 1);
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // A line end inside a name would split the written line in two, so names are cut at it as values
  // are.
  section = OneLine(CutName(section));
  key = OneLine(CutName(key));
  value = OneLine(value);
  std::uint32_t s = FindSection(section);
  if (s == kNone) {
    std::string header = "[" + std::string(section) + "]";
    std::uint32_t h = AddLine(header, kHeader);
    Section n;
    n.begin = n.keyEnd = n.end = h + 1;  // no lines of its own: its keys are all added
    sections_.push_back(n);
    s = static_cast<std::uint32_t>(sections_.size() - 1);
    sectionIndex_.Insert(s, [this](std::uint32_t i) { return SectionName(i); });
    dirty_ = true;
  }
  std::uint32_t k = FindKey(s, key);
  if (k != kNone) {
    // Raw texts are compared, so a stored value in quotes differs from the same value without
    // them. An equal value leaves dirty_ alone, and Commit has nothing to write if nothing else
    // changed.
    if (ValueOf(k) != value) {
      std::string_view t = Text(lines_[k]);
      // Keeps the key's spelling and the blanks before "=": "Key =old" becomes "Key =new". The
      // line is built in a string of its own because t may point into extra_, which the append
      // below can move.
      std::string changed(t.substr(0, t.find('=') + 1));
      changed.append(value);
      // The record keeps its number and only points to new text, so the name table stays right and
      // the line keeps its place in the file.
      Line& l = lines_[k];
      l.off = static_cast<std::uint32_t>(extra_.size());
      l.len = static_cast<std::uint32_t>(changed.size());
      l.extra = 1;
      extra_.append(changed);
      dirty_ = true;
    }
    return;
  }
  std::string text(key);
  text.push_back('=');
  text.append(value);
  std::uint32_t l = AddLine(text, kKey);
  SectionExtra& x = extras_[s];
  x.added.push_back(l);
  // FindKey above has already built this section's table. Without the new key in it, the next
  // write of that key would add a second line.
  if (x.indexed) x.keys.Insert(l, [this](std::uint32_t i) { return KeyOf(i); });
  dirty_ = true;
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
  WriteString(section, key, text::IntToStr(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

// The quotes keep blanks at the ends of the value, which Trim would drop on reading. Unquote
// removes a single pair, so quotes that belong to the value come back too.
void IniFile::WriteQuoted(std::string_view section, std::string_view key, std::string_view value) {
  std::string q = "\"";
  q.append(OneLine(value));
  q.push_back('"');
  WriteString(section, key, q);
}

void IniFile::EraseSection(std::string_view section) {
  if (FindSection(section) == kNone) return;
  const std::string_view name = CutName(section);
  // Goes through all sections after section 0, not just the indexed one: a later section of the
  // same name would otherwise be written back and found when the file is next read.
  for (std::uint32_t i = 1; i < sections_.size(); ++i) {
    if (!sections_[i].erased && FoldEqual(CutName(SectionName(i)), name)) {
      // The records stay where they are; FindSection and WriteTo skip the section. Writing to the
      // name again starts a new section at the end of the file.
      sections_[i].erased = true;
      extras_.erase(i);
    }
  }
  dirty_ = true;
}

bool IniFile::WriteTo(int fd) const {
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  std::string out;
  // Room for the whole file (its text, a line end per line), up to a chunk.
  out.reserve(std::min(data_.size() + extra_.size() + 2 * lines_.size() + 64, kChunk) + 4096);
  bool ok = true;
  auto put = [&](std::string_view line) {
    out.append(line);
    out.append("\r\n");
    if (out.size() >= kChunk) {
      // Once a write has failed, ok stays false and nothing more is sent to the descriptor.
      ok = ok && text::WriteAll(fd, out);
      out.clear();
    }
  };
  auto putLine = [&](std::uint32_t i) {
    std::string_view t = Text(lines_[i]);
    if (lines_[i].kind != kOther) {
      put(t);
      return;
    }
    // A run of lines: each line again, with CR LF.
    std::size_t pos = 0;
    for (;;) {
      std::size_t e = t.find_first_of("\r\n", pos);
      if (e == std::string_view::npos) {
        put(t.substr(pos));
        break;
      }
      put(t.substr(pos, e - pos));
      pos = e + ((t[e] == '\r' && e + 1 < t.size() && t[e + 1] == '\n') ? 2 : 1);
    }
  };
  for (std::uint32_t s = 0; s < sections_.size() && ok; ++s) {
    const Section& sec = sections_[s];
    if (sec.erased) continue;
    if (s > 0) putLine(sec.begin - 1);
    for (std::uint32_t i = sec.begin; i < sec.keyEnd; ++i) putLine(i);
    auto it = extras_.find(s);
    if (it != extras_.end())
      for (std::uint32_t i : it->second.added) putLine(i);
    for (std::uint32_t i = sec.keyEnd; i < sec.end; ++i) putLine(i);
  }
  return ok && text::WriteAll(fd, out);
}

void IniFile::Commit() {
  if (!dirty_) return;
  const text::OsName self{path_};
  if (!readable_) throw text::IniWriteError(self);
  // Renaming over a symbolic link would replace the link itself, so the work is done on the path
  // that LinkTarget gives.
  const std::string os = text::LinkTarget(path_);
  struct stat st {};
  const bool existed = ::stat(os.c_str(), &st) == 0;
  // The rename below would replace a file that may not be written.
  if (existed && ::access(os.c_str(), W_OK) != 0) throw text::IniWriteError(self);
  std::string tmpl = TempTemplate(os);
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) throw text::IniWriteError(self);
  const mode_t mode = text::ReplacementMode(existed, st.st_mode);
  // Contents and mode must be complete and synced before the rename, so that a crash leaves either
  // the old file or the whole new one under the settings file's name.
  bool ok = WriteTo(fd) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  // Some file systems report a failed write only at close, so its result counts as well.
  if (::close(fd) != 0) ok = false;
  // On failure the temporary file goes, the settings file stays as it was, and dirty_ remains set
  // so that Commit can be called again.
  if (!ok || ::rename(name.data(), os.c_str()) != 0) {
    ::unlink(name.data());
    throw text::IniWriteError(text::OsName{path_});
  }
  dirty_ = false;
}

std::string IniFileProblem(const std::string& osPath) { return text::Utf8ToCp932(IniFileProblemText(osPath)); }

std::string IniFileProblemText(const std::string& osPath) {
  int fd;
  struct stat st {};
  ReadOutcome r = OpenIni(osPath, fd, st);
  if (fd >= 0) ::close(fd);
  return ProblemTextFor(osPath, r);
}

std::uint64_t IniFile::FileReads() { return g_fileReads.load(std::memory_order_relaxed); }


int RemoveStaleTempFiles(const std::string& osIniPath, long maxAgeSeconds) {
  // Resolved as in Commit, so the search looks in the directory where Commit makes its temporary
  // files.
  const std::string os = text::LinkTarget(osIniPath);
  std::size_t slash = os.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : os.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? os : os.substr(slash + 1);
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (!d) return 0;
  const time_t now = ::time(nullptr);
  int removed = 0;
  while (struct dirent* e = ::readdir(d.get())) {
    if (!IsTempNameOf(e->d_name, base)) continue;
    const std::string path = (slash == std::string::npos ? std::string() : dir) + e->d_name;
    struct stat st {};
    // Only plain files, and only those no running write can still own.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // With a limit of 60, a file 59 seconds old stays and one 60 seconds old goes. A time stamp in
    // the future gives a negative age, so that file stays too.
    if (now - st.st_mtime < maxAgeSeconds) continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  return removed;
}

std::string ExecutablePath() {
  {
    std::lock_guard<std::mutex> lock(ExeMutex());
    if (!ExeOverride().empty()) return ExeOverride();
  }
  std::string buf(PATH_MAX, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) throw text::InOutError(errno, "/proc/self/exe");
  // readlink writes no terminating zero; only its result tells the length.
  buf.resize(static_cast<std::size_t>(n));
  return buf;
}

void SetExecutablePath(std::string osPath) {
  std::lock_guard<std::mutex> lock(ExeMutex());
  ExeOverride() = std::move(osPath);
}

std::string IniFileName() { return SettingsFilePath(); }

// Returns the path of the settings file, creating an empty one if needed, or an empty string on
// failure. A path that already exists is returned without a test that it can be read.
std::string CheckIniFile() {
  try {
    std::string path = IniFileName();
    struct stat st {};
    if (!path.empty() && ::stat(path.c_str(), &st) == 0) return path;
    if (!PrepareSettingsDirectory(path)) return {};
    // Opened without O_TRUNC, so a file that another process made since the stat call keeps its
    // contents.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return {};
    if (::close(fd) != 0) return {};
    return path;
  } catch (const text::PeltoError&) {
    return {};
  }
}

}  // namespace settings
