// Finds ISH-encoded files in a text buffer and decodes them: headers, rows,
// blocks with their check rows, the stream CRC. Knows nothing of files on
// disk: it reports each encoded file through callbacks. Plain C++.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ish_codec.h"

namespace ish {

// Byte offsets and flag bits of the header row.
namespace hdr {
constexpr int kVolume = 1, kSize = 2, kRowLen = 6, kType = 11, kName = 12, kExt = 20, kFlags = 26,
              kDosTime = 27, kCrc16 = 34, kCrc32 = 36, kPerVolume = 40, kVolCrc16 = 44;
constexpr int kSetEnd = 44;  // bytes 2..43 are the same in every volume of a set
constexpr int kFlagTime = 1, kFlagCrc16 = 4, kFlagCrc32 = 8, kFlagVolCrc16 = 16;
constexpr int kMaxVolumes = 255;
}  // namespace hdr

struct Header {
  std::uint8_t raw[kMaxRow] = {};
  int rawLen = 0;
  int type = 0;
  int rowLen = 0;
  int volume = 0;              // 0: a single file; else this volume's number
  int volumes = 0;             // volumes of the set (0 for a single file)
  std::uint32_t size = 0;      // the whole file's size
  std::uint32_t perVolume = 0; // bytes per volume (all but the last)
  std::uint32_t slice = 0;     // bytes carried by this header's data
  std::uint64_t offset = 0;    // where they go in the whole file
  int flags = 0;
  std::uint32_t dosTime = 0;
  std::uint16_t crc16 = 0, volCrc16 = 0;
  std::uint32_t crc32 = 0;

  // The name as the header gives it: "NAME.EXT" in CP932 (8.3, trailing
  // blanks dropped, no dot without an extension; NUL bytes kept, so that
  // different fields give different names). Untrusted.
  std::string Name() const;
  // Whether two headers belong to the same file or set.
  bool SameSet(const Header& o) const;
  bool SameHeader(const Header& o) const;
};

// Decodes a header line (after the text layer): '!' jis7 or '#' jis8, 76 to
// 81 characters, CRC right, fields consistent.
bool ParseHeader(const std::uint8_t* chars, std::size_t n, Header& h);

enum class Result {
  kOk,
  kBadBlock,  // rows missing beyond repair, or the data end early
  kBadCrc,    // the stream or the file CRC does not match
  kTooBig,    // the header claims more data than the input can hold
  kAborted,   // the data callback refused the data
};

struct Events {
  // A header was found that starts an encoded file. False: ignore this
  // file's lines (end is still called, with kAborted).
  std::function<bool(const Header&)> begin;
  // The next piece of the file's (or volume's) data, in order.
  // False: stop taking this file's data.
  std::function<bool(const std::uint8_t*, std::size_t)> data;
  // The file ended. False: stop the whole scan.
  std::function<bool(const Header&, Result)> end;
};

// Scans the whole input. Every encoded file found gets begin (unless too
// big), data, and exactly one end.
void Scan(const std::uint8_t* input, std::size_t size, const Events& events);

// The same scan over an input read in pieces into one buffer used again:
// read(buffer, room) gives the bytes it put there, 0 at the input's end,
// -1 on an error (false then: the scan ends there). size: the input's size
// as far as it is known (what was read, should it be more). A line longer
// than the buffer grows it.
bool ScanRead(const std::function<long(std::uint8_t*, std::size_t)>& read, std::uint64_t size, const Events& events,
              std::size_t piece = 512 * 1024);

// The scan over an input given in pieces (read into a buffer used
// again), with the same events as Scan over the whole input.
class Scanner {
 public:
  // size: the whole input's size (as far as it is known; see SetSize).
  Scanner(std::uint64_t size, const Events& events);
  ~Scanner();
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  // Takes the lines of the next piece that end in it (with last, all of
  // it); returns the bytes taken. The rest is to be given again at the
  // start of the next piece.
  std::size_t Feed(const std::uint8_t* piece, std::size_t size, bool last);
  // The input's size grew past what the scanner was told.
  void SetSize(std::uint64_t size);
  // Whether an end event stopped the scan (nothing more is taken).
  bool Stopped() const;
  // The input ended: the file being decoded ends.
  void Finish();

 private:
  class State;
  std::unique_ptr<State> s_;
};

}  // namespace ish
