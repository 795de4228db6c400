// The thread tree of a board of a million tiny messages: the time from
// SetTree to the tree shown in the window against SetTree alone (target
// <= 2), and the memory of the index and of the tree per message (target:
// both together <= 200 bytes).
//
//   pelto_tree_bench [MESSAGES]     (default 1000000)
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_options.h"
#include "bench_util.h"
#include "logreader/log_index.h"
#include "logreader/outline.h"
#include "mainwin/pltform.h"
#include "platform/platform.h"
#include "settings/ini_file.h"

namespace {

using bench::Seconds;

// Heap bytes in use (small blocks and mapped ones).
long long HeapInUse() {
  struct mallinfo2 m = mallinfo2();
  return static_cast<long long>(m.uordblks + m.hblkhd);
}

// One board of `count` minimal messages: header, section line and title,
// no body. Numbers run 1..9999 and start over, as a host's four columns do;
// about half the messages reply to one of the twenty numbers before them.
void WriteLog(const std::string& path, int count) {
  std::mt19937 rng(7);
  std::string out;
  out.reserve(static_cast<std::size_t>(count) * 64);
  char line[96];
  for (int i = 0; i < count; ++i) {
    const int no = i % 9999 + 1;
    std::snprintf(line, sizeof line, "Message  #%4d from: PXA%05d h%d\r\nSection 01: B\r\n", no,
                  static_cast<int>(rng() % 5000), static_cast<int>(rng() % 100));
    out += line;
    if (i > 0 && rng() % 2 == 0) {
      const int back = static_cast<int>(rng() % 20) + 1;
      const int to = ((no - 1 - back) % 9999 + 9999) % 9999 + 1;
      std::snprintf(line, sizeof line, "\x91\xe8\x96\xbc:Re:(%d)t\r\n", to);  // "題名:Re:(N)t"
    } else {
      std::snprintf(line, sizeof line, "\x91\xe8\x96\xbc:t%d\r\n", i % 1000);
    }
    out += line;
  }
  out += "MAIN>\r\n";
  std::ofstream(path, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
}

}  // namespace

int main(int argc, char** argv) {
  static constexpr text::ToolTexts kTexts{"pelto_tree_bench",
                                          "usage: pelto_tree_bench [MESSAGES]\n"
                                          "       pelto_tree_bench --help | --version\n",
                                          "The thread tree of a board of MESSAGES (default 1000000) messages in the\n"
                                          "window (see bench/README.md).\n"};
  int count = 1000000;
  if (const int status = bench::ReadNumberArgument(argc, argv, kTexts, count); status >= 0) return status;
  if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  QApplication::setApplicationName("Pelto");

  char tmpl[] = "/tmp/pelto-tree-bench-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string log = dir + "/million.log";
  WriteLog(log, count);
  {
    std::ofstream ini(dir + "/pelto.INI", std::ios::binary);
    ini << "[PLT]\r\nOpenNet=0\r\nDefNet=demo\r\nTreeOpen=1\r\nNewFileOpen=0\r\n"
        << "[BBSList]\r\ndemo=Demo\r\n[demo]\r\nLogDir=" << dir << "\r\nLogFile=*.log\r\n";
  }
  settings::SetExecutablePath(dir + "/pelto");
  auto& h = platform::hooks();
  h.ask = [](const platform::AskRequest& r) { return (r.buttons & platform::No) ? platform::No : platform::Ok; };
  h.runModal = [](QDialog&) { return int(QDialog::Accepted); };

  // SetTree alone, on an index of its own.
  long long indexBytes = 0, outlineBytes = 0;
  malloc_trim(0);
  const long long beforeIndex = HeapInUse();
  logreader::TLogMess index;
  index.LoadLog(log);
  indexBytes = HeapInUse() - beforeIndex;
  const int messages = index.Board ? index.Board->Count() : 0;
  const double textBytes = index.Board ? static_cast<double>(index.Board->Texts.size()) : 0;
  logreader::TOutline outline;
  const long long beforeTree = HeapInUse();
  index.SetTree(outline, false, false);
  outline.ReleaseWork();  // as the window keeps it
  outlineBytes = HeapInUse() - beforeTree;

  // The window: the same board shown in the tree pane, painted. Its heap
  // growth over the open is the index and the tree together.
  TPLTForm w;
  w.resize(800, 600);
  w.show();
  QApplication::processEvents();
  malloc_trim(0);
  const long long beforeWindow = HeapInUse();
  w.GetOpenMessage(log);
  QApplication::processEvents();
  const long long windowBytes = HeapInUse() - beforeWindow;
  const int items = w.ItemCount();

  // The two timings take turns, in a random order each round, so that both
  // see the same machine; the best of each counts.
  double setTree = 1e30, shown = 1e30;
  std::mt19937 order(11);
  for (int round = 0; round < 7; ++round) {
    const bool treeFirst = order() % 2 == 0;
    for (int k = 0; k < 2; ++k) {
      if ((k == 0) == treeFirst) {
        setTree = std::min(setTree, Seconds([&] { index.SetTree(outline, false, false); }));
      } else {
        shown = std::min(shown, Seconds([&] {
                           w.MessListShow();
                           w.Outline1->viewport()->repaint();
                           QApplication::processEvents();
                         }));
      }
    }
  }
  std::filesystem::remove_all(dir);

  const double n = messages > 0 ? messages : 1;
  std::printf("board of %d messages, %d tree items\n", messages, items);
  std::printf("TreeShown/SetTree: %.2f (target <= 2); SetTree %.1f ms, SetTree to the tree painted %.1f ms\n",
              shown / setTree, setTree * 1e3, shown * 1e3);
  const double total = windowBytes / n, perIndex = indexBytes / n, perOutline = outlineBytes / n;
  std::printf("IndexAndTreeBytesPerMessage: %.0f (target <= 200): index %.0f, the core's outline %.0f "
              "(items and texts), model and view %.0f\n",
              total, perIndex, perOutline, total - perIndex - perOutline);
  std::printf("index per message: record %zu, texts %.1f, tree key %zu, the rest %.1f\n", sizeof(logreader::TMessTag),
              textBytes / n, sizeof(logreader::TTreeKey),
              perIndex - static_cast<double>(sizeof(logreader::TMessTag)) - textBytes / n -
                  static_cast<double>(sizeof(logreader::TTreeKey)));
  return 0;
}
