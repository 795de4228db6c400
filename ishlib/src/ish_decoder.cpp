#include "ish_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace ish {

namespace {

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
unsigned Le16(const std::uint8_t* p) { return p[0] | static_cast<unsigned>(p[1]) << 8; }
std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// The text layer: bytes below 0x20 and 0x7F are dropped.
constexpr std::array<bool, 256> MakeKeep() {
  std::array<bool, 256> k{};
  for (int c = 0; c < 256; ++c) k[static_cast<std::size_t>(c)] = c >= 0x20 && c != 0x7F;
  return k;
}
constexpr auto kKeep = MakeKeep();

constexpr std::size_t kMinLine = 61;    // shorter lines are never encoded
constexpr std::size_t kMaxHeader = 81;  // longest header candidate
constexpr std::size_t kMinHeader = 76;
constexpr std::size_t kPiece = 256 * 1024;  // data handed on at a time

// One encoded file being decoded: the block under construction and the
// position in the stream (the data followed by their CRC-16).
class FileDecoder {
 public:
  FileDecoder(const Header& h, const Events& ev) : h_(h), ev_(ev) {
    L_ = h.rowLen;
    N_ = L_ - 3;
    W_ = L_ - 2;
    stream_ = static_cast<std::uint64_t>(h.slice) + 2;
    std::uint64_t rows = (stream_ + static_cast<std::uint64_t>(N_) - 1) / static_cast<std::uint64_t>(N_);
    blocks_ = (rows + static_cast<std::uint64_t>(N_) - 1) / static_cast<std::uint64_t>(N_);
    totalRows_ = rows;
    grid_.assign(static_cast<std::size_t>((L_ + 1) * L_), 0);
    present_.assign(static_cast<std::size_t>(L_ + 1), 0);
    out_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, h.slice)) + static_cast<std::size_t>(N_ * N_));
  }

  bool Done() const { return done_; }

  // A row that decoded with a good CRC and a sequence number 1..L. A row
  // identical to the one before it is a repeat and ignored. A number not
  // above the last one starts the next block; L ends a block. Where the
  // blocks' sizes leave a check row open to two blocks, it goes to the one
  // it fits.
  void AddRow(const std::uint8_t* row) {
    if (done_) return;
    if (havePrev_ && std::memcmp(row, prev_, static_cast<std::size_t>(L_)) == 0) return;
    std::memcpy(prev_, row, static_cast<std::size_t>(L_));
    havePrev_ = true;
    int seq = row[0];
    if (count_ > 0 && (seq <= last_ || !FitsThisBlock(row))) {
      FinishBlock();
      if (done_) return;
    }
    if (seq > BlockRows() && seq != W_ && seq != L_) return;  // no such row in this block
    if (!present_[static_cast<std::size_t>(seq)]) {
      std::memcpy(Row(seq), row, static_cast<std::size_t>(L_));
      present_[static_cast<std::size_t>(seq)] = 1;
      ++count_;
    }
    last_ = seq;
    if (seq == L_) FinishBlock();
  }

  // Whether the row is the first row of the first block (as received or
  // rebuilt): the file posted again from its start.
  bool StartsAgain(const std::uint8_t* row) const {
    if (block_ == 0) return present_[1] && std::memcmp(row, &grid_[static_cast<std::size_t>(L_)], static_cast<std::size_t>(L_)) == 0;
    return haveFirst_ && std::memcmp(row, first_, static_cast<std::size_t>(L_)) == 0;
  }

  // The input ended or another file begins: whatever is missing now is lost.
  void Close() {
    if (done_) return;
    if (count_ > 0) FinishBlock();
    if (!done_) End(Result::kBadBlock);
  }

  bool StopScan() const { return stopScan_; }

 private:
  std::uint8_t* Row(int seq) { return &grid_[static_cast<std::size_t>(seq * L_)]; }

  void End(Result r) {
    done_ = true;
    if (!ev_.end(h_, r)) stopScan_ = true;
  }

  // Data rows of the block being received (the last one may be short).
  int BlockRows() const {
    std::uint64_t first = block_ * static_cast<std::uint64_t>(N_);
    return static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(N_), totalRows_ - first));
  }

  // A check row after the rows of the block before the last, when the last
  // block is so short that it may have lost all its data rows: whether it
  // agrees with this block's rows (true where they cannot tell).
  bool FitsThisBlock(const std::uint8_t* row) {
    const int seq = row[0];
    if ((seq != W_ && seq != L_) || block_ + 2 != blocks_) return true;
    if (totalRows_ - (blocks_ - 1) * static_cast<std::uint64_t>(N_) > 2) return true;
    int missing = 0, lost = 0;
    for (int r = 1; r <= N_; ++r)
      if (!present_[static_cast<std::size_t>(r)]) ++missing, lost = r;
    const bool haveVert = present_[static_cast<std::size_t>(W_)] != 0;
    if (missing > 1 || (missing == 1 && (seq == W_ || !haveVert))) return true;
    // The block's rows 1..W with the missing one rebuilt from the columns.
    std::vector<std::uint8_t> g(grid_.begin(), grid_.begin() + static_cast<std::ptrdiff_t>((W_ + 1) * L_));
    auto cell = [&](int r, int k) -> std::uint8_t& { return g[static_cast<std::size_t>(r * L_ + k)]; };
    const int rebuild = missing == 1 ? lost : haveVert ? 0 : W_;
    if (rebuild) {
      cell(rebuild, 0) = static_cast<std::uint8_t>(rebuild);
      for (int k = 1; k < W_; ++k) {
        unsigned s = 0;
        for (int r = 1; r <= W_; ++r)
          if (r != rebuild) s += cell(r, k);
        cell(rebuild, k) = static_cast<std::uint8_t>(0u - s);
      }
    }
    if (seq == W_) return std::memcmp(row + 1, &cell(W_, 1), static_cast<std::size_t>(W_ - 1)) == 0;
    std::uint8_t diag[kMaxRow] = {};
    for (int r = 1; r <= W_; ++r)
      for (int k = 0; k < W_; ++k) {
        const int d = (W_ - r + 1 + k) % W_ + 1;
        diag[d] = static_cast<std::uint8_t>(diag[d] - cell(r, k));
      }
    return std::memcmp(row + 1, diag + 1, static_cast<std::size_t>(W_ - 1)) == 0;
  }

  // The grid row r (1..W): data rows 1..N, then the vertical check row.
  // Rows of a short block beyond its end are [r, 0, 0, ...].
  void FillAbsent(int m) {
    for (int r = m + 1; r <= N_; ++r) {
      std::memset(Row(r), 0, static_cast<std::size_t>(L_));
      Row(r)[0] = static_cast<std::uint8_t>(r);
      present_[static_cast<std::size_t>(r)] = 1;
    }
  }

  // Rebuilds the missing rows of the grid from the column sums (all zero)
  // and, when the diagonal row is there, the diagonal sums. False when the
  // rows cannot be rebuilt.
  bool Repair() {
    int unknown[2];
    int nu = 0;
    for (int r = 1; r <= W_; ++r) {
      if (present_[static_cast<std::size_t>(r)]) continue;
      if (nu == 2) return false;
      unknown[nu++] = r;
    }
    if (nu == 0) return true;
    bool missingData = unknown[0] < W_;
    if (!missingData) return true;  // only the vertical row is missing
    bool haveDiag = present_[static_cast<std::size_t>(L_)] != 0;
    if (nu == 2 && !haveDiag) return false;
    for (int i = 0; i < nu; ++i) {
      std::memset(Row(unknown[i]), 0, static_cast<std::size_t>(L_));
      Row(unknown[i])[0] = static_cast<std::uint8_t>(unknown[i]);
    }
    // Solved cells of the unknown rows, per row and column (column 0, the
    // sequence number, is known).
    std::uint8_t solved[2][kMaxRow] = {};
    for (int i = 0; i < nu; ++i) solved[i][0] = 1;
    // The column sums over the known rows.
    unsigned col[kMaxRow] = {};
    for (int r = 1; r <= W_; ++r) {
      if (r == unknown[0] || (nu == 2 && r == unknown[1])) continue;
      const std::uint8_t* row = Row(r);
      for (int k = 1; k < W_; ++k) col[k] += row[k];
    }
    if (nu == 1) {
      for (int k = 1; k < W_; ++k) Row(unknown[0])[k] = static_cast<std::uint8_t>(0u - col[k]);
      return true;
    }
    // Diagonal sums: cell (r, k) lies on diagonal ((W - r + 1 + k) mod W) + 1;
    // the diagonal row holds minus each sum for d = 1..W-1, and the sum for
    // d = W follows from the sum of all cells (minus the sum of the
    // sequence numbers). Each diagonal's sum over the known rows is taken
    // once; then every equation with one unknown cell left gives it.
    auto colOf = [&](int d, int r) { return ((d + r - 2) % W_ + W_) % W_; };
    const std::uint8_t* drow = Row(L_);
    unsigned seqSum = static_cast<unsigned>(N_ * (N_ + 1) / 2 + W_);
    unsigned hidden = 0u - seqSum;
    unsigned diag[kMaxRow + 1] = {};
    for (int d = 1; d < W_; ++d) {
      diag[d] = drow[d];
      hidden -= drow[d];
    }
    diag[W_] = hidden & 0xFF;
    for (int r = 1; r <= W_; ++r) {
      if (r == unknown[0] || r == unknown[1]) continue;
      const std::uint8_t* row = Row(r);
      for (int k = 0; k < W_; ++k) diag[(W_ - r + 1 + k) % W_ + 1] += row[k];
    }
    std::uint8_t* u[2] = {Row(unknown[0]), Row(unknown[1])};
    int left = 2 * (W_ - 1);
    while (left > 0) {
      bool progress = false;
      for (int k = 1; k < W_; ++k) {
        if (solved[0][k] == solved[1][k]) continue;
        const int i = solved[0][k] ? 1 : 0;
        u[i][k] = static_cast<std::uint8_t>(0u - col[k] - u[1 - i][k]);
        solved[i][k] = 1;
        --left;
        progress = true;
      }
      for (int d = 1; d <= W_; ++d) {
        const int k0 = colOf(d, unknown[0]), k1 = colOf(d, unknown[1]);
        if (solved[0][k0] == solved[1][k1]) continue;
        const int i = solved[0][k0] ? 1 : 0;
        const int kk = i ? k1 : k0, other = i ? k0 : k1;
        u[i][kk] = static_cast<std::uint8_t>(0u - diag[d] - u[1 - i][other]);
        solved[i][kk] = 1;
        --left;
        progress = true;
      }
      if (!progress) return false;
    }
    return true;
  }

  void FinishBlock() {
    const int m = BlockRows();
    FillAbsent(m);
    bool ok = Repair();
    if (ok && block_ == 0) {
      std::memcpy(first_, Row(1), static_cast<std::size_t>(L_));
      haveFirst_ = true;
    }
    std::memset(present_.data(), 0, present_.size());
    count_ = 0;
    last_ = 0;
    if (!ok) {
      End(Result::kBadBlock);
      return;
    }
    // Data rows 1..m, bytes 1..L-3 each, into the stream: the data, then
    // their CRC-16, then padding.
    for (int r = 1; r <= m && pos_ < stream_; ++r) {
      const std::uint8_t* p = Row(r) + 1;
      std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(N_), stream_ - pos_));
      std::size_t data = pos_ < h_.slice ? static_cast<std::size_t>(std::min<std::uint64_t>(take, h_.slice - pos_)) : 0;
      out_.insert(out_.end(), p, p + data);
      for (std::size_t k = data; k < take; ++k) tail_[pos_ + k - h_.slice] = p[k];
      pos_ += take;
    }
    ++block_;
    // The data go on in pieces of many blocks (fewer calls, longer runs
    // for the checksums).
    if (out_.size() >= kPiece || block_ == blocks_) {
      crc16_ = Crc16(out_.data(), out_.size(), crc16_);
      if (h_.volume == 0 && (h_.flags & hdr::kFlagCrc32)) crc32_ = Crc32(crc32_, out_.data(), out_.size());
      if (!out_.empty() && !ev_.data(out_.data(), out_.size())) {
        End(Result::kAborted);
        return;
      }
      out_.clear();
    }
    if (block_ < blocks_) return;
    std::uint16_t crc = Crc16Final(crc16_);
    bool good = crc == Be16(tail_);
    if (h_.volume == 0) {
      if (h_.flags & hdr::kFlagCrc16) good = good && crc == h_.crc16;
      if (h_.flags & hdr::kFlagCrc32) good = good && crc32_ == h_.crc32;
    } else if (h_.flags & hdr::kFlagVolCrc16) {
      good = good && crc == h_.volCrc16;
    }
    End(good ? Result::kOk : Result::kBadCrc);
  }

  Header h_;
  const Events& ev_;
  int L_, N_, W_;
  std::uint64_t stream_, totalRows_, blocks_;
  std::uint64_t block_ = 0, pos_ = 0;
  std::vector<std::uint8_t> grid_;     // rows by sequence number 0..L
  std::vector<std::uint8_t> present_;  // which of them arrived
  std::vector<std::uint8_t> out_;
  std::uint8_t tail_[2] = {};
  std::uint8_t prev_[kMaxRow] = {};   // the row received last
  std::uint8_t first_[kMaxRow] = {};  // row 1 of block 1, once that block is done
  int count_ = 0, last_ = 0;
  bool done_ = false, stopScan_ = false, havePrev_ = false, haveFirst_ = false;
  std::uint16_t crc16_ = kCrc16Init;
  std::uint32_t crc32_ = 0;
};

}  // namespace

std::string Header::Name() const {
  auto field = [&](int at, int len) {
    std::string s(reinterpret_cast<const char*>(raw + at), static_cast<std::size_t>(len));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  std::string name = field(hdr::kName, 8), ext = field(hdr::kExt, 3);
  return ext.empty() ? name : name + "." + ext;
}

bool Header::SameSet(const Header& o) const {
  return type == o.type && std::memcmp(raw + 2, o.raw + 2, hdr::kSetEnd - 2) == 0;
}

bool Header::SameHeader(const Header& o) const {
  return rawLen == o.rawLen && std::memcmp(raw, o.raw, static_cast<std::size_t>(rawLen)) == 0;
}

bool ParseHeader(const std::uint8_t* chars, std::size_t n, Header& h) {
  if (n < kMinHeader || n > kMaxHeader) return false;
  int enc = chars[0] == '!' ? kJis7 : chars[0] == '#' ? kJis8 : 0;
  if (!enc) return false;
  std::size_t need = static_cast<std::size_t>(LineChars(enc));
  std::uint8_t line[kMaxHeader];
  std::memcpy(line, chars, n);
  for (std::size_t i = n; i < need; ++i) line[i] = chars[0];  // the zero character
  int len = RowLength(enc);
  if (!DecodeLine(enc, line, std::max(n, need), h.raw) || !RowCrcOk(h.raw, len) || h.raw[0] != 0) return false;
  const std::uint8_t* r = h.raw;
  h.rawLen = len;
  h.type = r[hdr::kType];
  h.rowLen = static_cast<int>(Le16(r + hdr::kRowLen));
  if (RowLength(h.type) == 0 || h.rowLen != RowLength(h.type)) return false;
  if ((enc == kJis8) != (h.type == kJis8)) return false;
  h.volume = r[hdr::kVolume];
  h.size = Le32(r + hdr::kSize);
  h.flags = r[hdr::kFlags];
  h.dosTime = Le32(r + hdr::kDosTime);
  h.crc16 = Be16(r + hdr::kCrc16);
  h.crc32 = Le32(r + hdr::kCrc32);
  h.perVolume = Le32(r + hdr::kPerVolume);
  h.volCrc16 = Be16(r + hdr::kVolCrc16);
  h.volumes = 0;
  h.offset = 0;
  h.slice = h.size;
  if (h.volume > 0) {
    if (h.perVolume == 0 && h.size > 0) return false;
    // A file of 0 bytes is a set of one empty volume.
    std::uint64_t parts =
        h.size == 0 ? 1 : (static_cast<std::uint64_t>(h.size) + h.perVolume - 1) / h.perVolume;
    if (parts > hdr::kMaxVolumes) return false;
    h.volumes = static_cast<int>(parts);
    // Some encoders write an empty last volume when the size is a multiple
    // of the volume size: it carries no data.
    bool emptyLast = h.size > 0 && h.size % h.perVolume == 0 && h.volume == h.volumes + 1;
    if (h.volume > h.volumes && !emptyLast) return false;
    h.offset = static_cast<std::uint64_t>(h.perVolume) * static_cast<std::uint64_t>(h.volume - 1);
    h.slice = emptyLast ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(h.perVolume, h.size - h.offset));
  }
  return true;
}

// The scan's state between pieces of the input: the file being decoded and
// what is known of the lines before.
class Scanner::State {
 public:
  State(std::uint64_t size, const Events& ev) : size_(size), ev_(ev) {}

  std::uint64_t size_;
  const Events& ev_;
  std::unique_ptr<FileDecoder> file;
  Header cur;            // header of the file being decoded (or last decoded)
  bool haveCur = false;  // a header has been met
  bool curRows = false;  // rows of cur's encoding have been met since it
  bool repeated = false; // cur's header came again among its rows
  bool stop = false;     // the scan is over
  std::uint8_t line[256];  // a line after the text layer (longer ones are not ours)
  std::uint8_t row[kMaxRow];

  // False: stop the scan.
  bool StartFile(const Header& h) {
    cur = h;
    haveCur = true;
    curRows = false;
    file.reset();
    // Every 60 bytes of data take at least one line of 78 characters, so a
    // slice larger than the input cannot be there.
    if (h.slice > size_) return ev_.end(h, Result::kTooBig);
    if (!ev_.begin(h)) return ev_.end(h, Result::kAborted);
    file = std::make_unique<FileDecoder>(h, ev_);  // rows are taken for cur
    return true;
  }
  bool CloseFile() {
    if (!file) return true;
    file->Close();
    bool stopNow = file->StopScan();
    file.reset();
    return !stopNow;
  }
  // A line of cur's encoding that decodes to a row: taken for the file.
  bool TakeRow(const std::uint8_t* chars, std::size_t n) {
    if (!DecodeLine(cur.type, chars, n, row) || !RowCrcOk(row, cur.rowLen) || row[0] < 1 || row[0] > cur.rowLen)
      return false;
    curRows = true;
    if (std::exchange(repeated, false) && file && file->StartsAgain(row)) {
      // The file posted again from its start: the first posting was cut.
      const Header again = cur;
      if (!CloseFile() || !StartFile(again)) {
        stop = true;
        return true;
      }
      curRows = true;
    }
    if (!file) return true;
    file->AddRow(row);
    if (file->Done()) {
      stop = file->StopScan();
      file.reset();
    }
    return true;
  }

  // One line, its end (at its '\n' or the input's end) excluded.
  void Line(const std::uint8_t* begin, const std::uint8_t* le) {
    std::size_t raw = static_cast<std::size_t>(le - begin);
    if (raw < kMinLine) return;
    // Most lines of a file are rows as they were posted (with CR or not):
    // decoded where they stand. A control byte is in no character set, so a
    // line that holds one fails here and is cleaned below.
    std::size_t chars = haveCur ? static_cast<std::size_t>(LineChars(cur.type)) : 0;
    if (raw > chars && begin[raw - 1] == '\r') --raw;
    bool tried = raw == chars;
    if (tried && TakeRow(begin, chars)) return;
    std::size_t n = 0;
    for (const std::uint8_t* q = begin; q < le; ++q) {
      line[n] = *q;
      n += kKeep[*q];
      if (n == sizeof line) break;
    }
    // Blanks are in no character set: padding a terminal added is dropped.
    if (n == sizeof line) return;
    std::size_t full = n;
    while (n > kMinLine && line[n - 1] == ' ') --n;
    if (n < kMinLine || n > kMaxHeader) return;
    if (n == chars && !(tried && full == raw) && TakeRow(line, n)) return;
    if (line[0] != '!' && line[0] != '#') return;
    Header h;
    if (!ParseHeader(line, n, h)) return;
    // The repeats of a header belong to its file: before its first row, and
    // among its rows (a host or poster repeats it, e.g. at a page break),
    // unless the rows after it start the file again. The same header after
    // the file's end is the file posted again.
    if (haveCur && h.SameHeader(cur) && (!curRows || file)) {
      repeated = curRows;
      return;
    }
    repeated = false;
    if (!CloseFile() || !StartFile(h)) stop = true;
  }
};

Scanner::Scanner(std::uint64_t size, const Events& events) : s_(std::make_unique<State>(size, events)) {}
Scanner::~Scanner() = default;

void Scanner::SetSize(std::uint64_t size) { s_->size_ = size; }

bool Scanner::Stopped() const { return s_->stop; }

std::size_t Scanner::Feed(const std::uint8_t* input, std::size_t size, bool last) {
  State& s = *s_;
  const std::uint8_t* p = input;
  const std::uint8_t* end = input + size;
  while (p < end && !s.stop) {
    const std::uint8_t* nl = static_cast<const std::uint8_t*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (!nl && !last) break;
    const std::uint8_t* le = nl ? nl : end;
    s.Line(p, le);
    p = nl ? nl + 1 : end;
  }
  return s.stop ? size : static_cast<std::size_t>(p - input);
}

void Scanner::Finish() {
  if (!s_->stop) s_->CloseFile();
  s_->stop = true;
}

void Scan(const std::uint8_t* input, std::size_t size, const Events& ev) {
  Scanner s(size, ev);
  s.Feed(input, size, true);
  s.Finish();
}

bool ScanRead(const std::function<long(std::uint8_t*, std::size_t)>& read, std::uint64_t size, const Events& ev,
              std::size_t piece) {
  std::vector<std::uint8_t> buf(std::max<std::size_t>(piece, 1));
  Scanner scanner(size, ev);
  std::size_t have = 0;    // bytes in buf not taken yet
  std::uint64_t got = 0;   // bytes read so far
  bool ok = true;
  while (!scanner.Stopped()) {
    if (have == buf.size()) buf.resize(buf.size() * 2);  // a line longer than the buffer
    const long n = read(buf.data() + have, buf.size() - have);
    if (n < 0) {
      ok = false;
      break;
    }
    got += static_cast<std::uint64_t>(n);
    if (got > size) scanner.SetSize(size = got);
    have += static_cast<std::size_t>(n);
    const bool last = n == 0;
    const std::size_t taken = scanner.Feed(buf.data(), have, last);
    if (last) break;
    std::memmove(buf.data(), buf.data() + taken, have - taken);
    have -= taken;
  }
  scanner.Finish();
  return ok;
}

}  // namespace ish
