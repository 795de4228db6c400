// An ISH encoder (all four line encodings; headers in jis7, or jis8 for
// jis8), to build inputs for the tests, the benchmark and the fuzz seeds.
// Not used by the library's entry points.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ish_codec.h"

namespace ish {

struct EncodeOptions {
  int type = kJis7;             // kJis7, kJis8, kSjis or kNonKana
  std::string name = "DATA";    // up to 8 bytes (CP932), blank-padded
  std::string ext = "BIN";      // up to 3 bytes
  std::uint32_t perVolume = 0;  // 0: one file; else bytes per volume
  std::uint32_t dosTime = 0;    // 0: no time stamp
  bool badFileCrc = false;      // write a wrong CRC-32 into the header
  bool emptyLastVolume = false; // size/perVolume + 1 volumes, as some encoders
                                // count: an empty last one when the size is a
                                // multiple of perVolume
};

// The encoded text of each volume (one for a single file): a title line,
// the header line three times, the rows; CR LF after each line.
std::vector<std::string> Encode(std::string_view data, const EncodeOptions& o);

// The encoded text of one raw header row of 63 (jis7) or 69 (jis8) bytes;
// its CRC is set here.
std::string EncodeHeaderLine(int type, std::uint8_t* raw);

}  // namespace ish
