// Helpers of the ISH library tests: samples, decoding in memory, dropping
// encoded lines, calling the entry points.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ish_codec.h"
#include "ish_decoder.h"
#include "pelto_ish.h"
#include "test_support.h"

namespace ishtest {

inline std::string Sample(const std::string& rel) { return std::string(PELTO_ISH_SAMPLES) + "/" + rel; }
inline std::string ReadSample(const std::string& rel) { return testsupport::ReadFile(Sample(rel)); }

// The four encodings with their sample folders.
struct Encoding {
  const char* dir;
  int type;
};
inline const Encoding kEncodings[] = {{"7", ish::kJis7}, {"8", ish::kJis8}, {"s", ish::kSjis}, {"n", ish::kNonKana}};

struct Decoded {
  ish::Result result;
  std::string name;
  std::string data;
};

// Every encoded file of the input, decoded in memory.
inline std::vector<Decoded> DecodeAll(const std::string& input) {
  std::vector<Decoded> out;
  ish::Events ev;
  ev.begin = [&](const ish::Header& h) {
    out.push_back({ish::Result::kOk, h.Name(), {}});
    return true;
  };
  ev.data = [&](const std::uint8_t* p, std::size_t n) {
    out.back().data.append(reinterpret_cast<const char*>(p), n);
    return true;
  };
  ev.end = [&](const ish::Header& h, ish::Result r) {
    if (r == ish::Result::kTooBig) out.push_back({r, h.Name(), {}});
    out.back().result = r;
    return true;
  };
  ish::Scan(reinterpret_cast<const std::uint8_t*>(input.data()), input.size(), ev);
  return out;
}

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

// Where a data or check row stands: block (from 1), sequence number.
struct RowPlace {
  int block, seq;
  bool operator==(const RowPlace&) const = default;
};

// Where each line of an encoded text stands: a row's block (from 1) and
// sequence number, or {0, 0} for any other line.
inline std::vector<RowPlace> RowPlaces(const std::string& text, int type) {
  std::vector<RowPlace> out;
  int block = 1, last = 0;
  for (const std::string& line : SplitLines(text)) {
    std::string chars;
    for (char c : line)
      if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) chars += c;
    std::uint8_t row[ish::kMaxRow];
    int L = ish::RowLength(type);
    if (chars.size() == static_cast<std::size_t>(ish::LineChars(type)) &&
        ish::DecodeLine(type, reinterpret_cast<const std::uint8_t*>(chars.data()), chars.size(), row) &&
        ish::RowCrcOk(row, L) && row[0] >= 1 && row[0] <= L) {
      if (row[0] < last) ++block;
      last = row[0];
      out.push_back({block, row[0]});
    } else {
      out.push_back({0, 0});
    }
  }
  return out;
}

// The input without the lines of the given rows (decoded in the type).
inline std::string DropRows(const std::string& text, int type, const std::vector<RowPlace>& drop) {
  std::string out;
  const auto lines = SplitLines(text);
  const auto places = RowPlaces(text, type);
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (places[i] == RowPlace{0, 0} || std::find(drop.begin(), drop.end(), places[i]) == drop.end()) out += lines[i];
  return out;
}

// The names in a directory, sorted (hidden ones too).
inline std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Ish on one input file into a directory, with the given switches.
inline std::uint16_t Restore(const std::string& input, const std::string& dest, const std::string& switches = " /a") {
  std::string line = "/s " + input + " /f=" + dest + switches;
  return Ish(0, line.c_str());
}

}  // namespace ishtest
