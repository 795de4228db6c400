/*
 * Turns data into ISH text, one string per volume, in the layout that the decoder reads back.
 * Encode fills one header row and reuses it, changing the volume fields for each slice.
 * EncodeStream cuts a slice and its CRC-16 into blocks of numbered rows and adds two check rows to
 * each block. Header and data rows alike go through Line, which sets the row's CRC before encoding
 * it.
 */
#include "ish_encoder.h"

#include <algorithm>
#include <cstring>

#include "ish_decoder.h"

namespace ish {

namespace {

void PutLe(std::uint8_t* p, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutBe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}

// The final CRC goes high byte first into the last two bytes; in that order the CRC over the whole
// row ends at kRowResidue.
void SetRowCrc(std::uint8_t* row, int len) {
  PutBe16(row + len - 2, Crc16Final(Crc16(row, static_cast<std::size_t>(len - 2))));
}

std::string Line(int type, std::uint8_t* row) {
  SetRowCrc(row, RowLength(type));
  std::uint8_t chars[kMaxChars];
  int n = EncodeLine(type, row, chars);
  return std::string(reinterpret_cast<const char*>(chars), static_cast<std::size_t>(n)) + "\r\n";
}

// The rows of one stream (data + CRC-16), block by block with the check rows.
std::string EncodeStream(int type, std::string_view data) {
  // A row is a sequence number, N data bytes and a two-byte CRC. W is both the length without the
  // CRC and the number of the vertical check row: L = 73 gives N = 70 and W = 71.
  const int L = RowLength(type), N = L - 3, W = L - 2;
  std::string stream(data);
  std::uint16_t crc = Crc16Final(Crc16(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
  stream += static_cast<char>(crc >> 8);
  stream += static_cast<char>(crc & 0xFF);
  std::size_t rows = (stream.size() + static_cast<std::size_t>(N) - 1) / static_cast<std::size_t>(N);
  std::string out;
  std::vector<std::uint8_t> grid(static_cast<std::size_t>((W + 1) * L));
  auto cell = [&](int r, int k) -> std::uint8_t& { return grid[static_cast<std::size_t>(r * L + k)]; };
  for (std::size_t first = 0; first < rows; first += static_cast<std::size_t>(N)) {
    int m = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(N), rows - first));
    // Rows past m in a short block stay zero but for their number. They are not sent, yet they
    // count in the diagonal sums, and the decoder fills them in the same way.
    std::fill(grid.begin(), grid.end(), 0);
    for (int r = 1; r <= W; ++r) cell(r, 0) = static_cast<std::uint8_t>(r);
    for (int r = 1; r <= m; ++r) {
      std::size_t at = (first + static_cast<std::size_t>(r - 1)) * static_cast<std::size_t>(N);
      for (int k = 0; k < N && at + static_cast<std::size_t>(k) < stream.size(); ++k)
        cell(r, k + 1) = static_cast<std::uint8_t>(stream[at + static_cast<std::size_t>(k)]);
    }
    // Each column of rows 1..W sums to 0 modulo 256: cells 200 and 100 give the check byte 212, as
    // 512 is a multiple of 256.
    for (int k = 1; k < W; ++k) {
      unsigned s = 0;
      for (int r = 1; r < W; ++r) s += cell(r, k);
      cell(W, k) = static_cast<std::uint8_t>(0u - s);
    }
    std::uint8_t diag[kMaxRow] = {};
    diag[0] = static_cast<std::uint8_t>(L);
    for (int r = 1; r <= W; ++r)
      for (int k = 0; k < W; ++k) {
        // Diagonals wrap round the W by W square and take in column 0 and the vertical row, so
        // that row must be filled first. With W = 71, cell (1, 0) is on diagonal 1 and cell (2, 0)
        // on 71. Diagonal W is not stored, since its byte would fall on the CRC; the decoder
        // derives it from the sum of all cells.
        int d = (W - r + 1 + k) % W + 1;
        if (d < W) diag[d] = static_cast<std::uint8_t>(diag[d] - cell(r, k));
      }
    std::uint8_t row[kMaxRow];
    for (int r = 1; r <= m; ++r) {
      std::memcpy(row, &cell(r, 0), static_cast<std::size_t>(W));
      out += Line(type, row);
    }
    std::memcpy(row, &cell(W, 0), static_cast<std::size_t>(W));
    out += Line(type, row);
    out += Line(type, diag);
  }
  return out;
}

}  // namespace

std::string EncodeHeaderLine(int type, std::uint8_t* raw) { return Line(type == kJis8 ? kJis8 : kJis7, raw); }

std::vector<std::string> Encode(std::string_view data, const EncodeOptions& o) {
  const int L = RowLength(o.type);
  std::uint8_t h[kMaxRow] = {};
  PutLe(h + hdr::kSize, data.size(), 4);
  PutLe(h + hdr::kRowLen, static_cast<unsigned>(L), 2);
  PutLe(h + 8, static_cast<unsigned>(L - 1), 2);
  h[10] = o.type == kJis8 ? 8 : 16;
  h[hdr::kType] = static_cast<std::uint8_t>(o.type);
  std::memset(h + hdr::kName, ' ', 11);
  std::memcpy(h + hdr::kName, o.name.data(), std::min<std::size_t>(8, o.name.size()));
  std::memcpy(h + hdr::kExt, o.ext.data(), std::min<std::size_t>(3, o.ext.size()));
  h[24] = 0x30;
  h[25] = 1;
  h[hdr::kFlags] = static_cast<std::uint8_t>(hdr::kFlagCrc16 | hdr::kFlagCrc32 | (o.dosTime ? hdr::kFlagTime : 0) |
                                             (o.perVolume ? hdr::kFlagVolCrc16 : 0));
  PutLe(h + hdr::kDosTime, o.dosTime, 4);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  PutBe16(h + hdr::kCrc16, Crc16Final(Crc16(bytes, data.size())));
  PutLe(h + hdr::kCrc32, Crc32(0, bytes, data.size()) ^ (o.badFileCrc ? 1u : 0u), 4);
  PutLe(h + hdr::kPerVolume, o.perVolume, 4);
  std::size_t per = o.perVolume ? o.perVolume : std::max<std::size_t>(data.size(), 1);
  // 100 bytes at 50 per volume make 2 volumes, or 3 with emptyLastVolume, the last without data;
  // 120 bytes make 3 either way. Empty data still make one.
  std::size_t parts = !o.perVolume         ? 1
                     : o.emptyLastVolume ? data.size() / per + 1
                                         : std::max<std::size_t>(1, (data.size() + per - 1) / per);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < parts; ++i) {
    std::string_view slice = data.substr(std::min(data.size(), i * per), o.perVolume ? per : data.size());
    h[hdr::kVolume] = static_cast<std::uint8_t>(o.perVolume ? i + 1 : 0);
    if (o.perVolume)
      PutBe16(h + hdr::kVolCrc16, Crc16Final(Crc16(reinterpret_cast<const std::uint8_t*>(slice.data()), slice.size())));
    std::string text = "<<< " + o.name + "." + o.ext + " for UNIX ( use " + (o.type == kJis8 ? "jis8" : o.type == kSjis ? "shift_jis" : o.type == kNonKana ? "non-kana" : "jis7") +
                       " ish ) >>>\r\n";
    std::string header = EncodeHeaderLine(o.type, h);
    // The decoder ignores repeats of a header before its first row, so one intact copy of the
    // three is enough.
    text += header + header + header;
    text += EncodeStream(o.type, slice);
    out.push_back(std::move(text));
  }
  return out;
}

}  // namespace ish
