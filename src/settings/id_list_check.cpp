#include "settings/id_list_check.h"

#include <algorithm>
#include <numeric>

#include "logreader/log_index.h"
#include "settings/ini_file.h"
#include "settings/net_param.h"

namespace settings {

void IDListChk(const logreader::TLogMess& log, TNetParam& net) {
  std::vector<std::string> entries;
  for (const auto& board : log.Boards)
    for (const logreader::TMessTag& m : board->Messes) entries.push_back(m.ID + ":" + m.Handle);

  // Sorted without regard to letter case; entries that compare equal keep
  // their order in the log, so of the same pair written twice the later one
  // is written last and stays.
  std::vector<std::string> folded;
  folded.reserve(entries.size());
  for (const std::string& e : entries) folded.push_back(FoldName(e));
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return folded[a] < folded[b]; });
  std::vector<std::string> sorted;
  sorted.reserve(entries.size());
  for (std::size_t i : order) sorted.push_back(std::move(entries[i]));

  net.WriteIDList(sorted);
}

}  // namespace settings
