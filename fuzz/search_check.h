// Part of the log fuzz target: the log search against the shown text.
// For a few texts (fixed ones and one taken from the input), in either
// letter case mode and with a big and a tiny step, the search must find
// exactly the messages of which a text line (a line after the header
// block, as GetMessText shows it) holds the text, each with that line.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "logreader/log_index.h"
#include "logreader/log_search.h"

namespace fuzzsearch {

inline void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "log_fuzz: invariant broken: search: %s\n", what);
    std::abort();
  }
}

inline void CheckSearch(logreader::TLogMess& log, std::string_view input) {
  std::vector<std::string> needles = {"abc", "\x8c\x9f", "\x9f\x8d", "e"};
  if (input.size() > 8) {
    std::string t(input.substr(input.size() / 2, 1 + input.size() % 4));
    for (char& c : t)
      if (c == '\r' || c == '\n' || c == '\x1a') c = 'x';
    needles.push_back(t);
  }
  // The shown lines of every message, once.
  std::vector<std::vector<std::vector<std::string>>> shown(log.Boards.size());
  for (int b = 0; b < log.BoardCount; ++b) {
    log.SetBoard(b);
    for (int m = 0; m < log.Board->Count(); ++m) {
      log.SelectMess(m);
      shown[static_cast<std::size_t>(b)].emplace_back();
      log.GetMessText(shown[static_cast<std::size_t>(b)].back());
    }
  }
  for (const auto& needle : needles) {
    for (bool ic : {false, true}) {
      std::map<std::pair<int, int>, std::string> want;
      for (std::size_t b = 0; b < shown.size(); ++b)
        for (std::size_t m = 0; m < shown[b].size(); ++m)
          for (std::size_t i = 3; i < shown[b][m].size(); ++i)
            if (logreader::FindCp932(shown[b][m][i], needle, ic) != std::string_view::npos) {
              want[{static_cast<int>(b), static_cast<int>(m)}] = shown[b][m][i];
              break;
            }
      for (std::size_t step : {std::size_t{1} << 30, std::size_t{1} + input.size() % 61}) {
        logreader::TSearchQuery q;
        q.Text = needle;
        q.Fields = logreader::sfText;
        q.IgnoreCase = ic;
        std::map<std::pair<int, int>, std::string> got;
        long prevOffset = -1;
        logreader::TLogSearch s(log, q, [&](const logreader::TSearchHit& h) {
          const auto& mess = log.Boards[static_cast<std::size_t>(h.BoardIndex)]->Messes[static_cast<std::size_t>(h.MessIndex)];
          Check(static_cast<long>(mess.FirstOffset) > prevOffset, "hits in log order");
          prevOffset = static_cast<long>(mess.FirstOffset);
          Check(h.Line.substr(h.MatchPos, h.MatchLen).size() == needle.size(), "match inside the line");
          got[{h.BoardIndex, h.MessIndex}] = h.Line;
        });
        while (!s.Step(step)) {
        }
        Check(got == want, "the messages whose shown text holds the text");
        Check(s.HitCount() == static_cast<int>(got.size()), "hit count");
      }
    }
  }
}

}  // namespace fuzzsearch
