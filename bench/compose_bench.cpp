// The mail dialog with an ID list of 10,000 entries against LoadLog of the
// 64 MiB benchmark log: opening it, ">>" (all to the recipients) and "<<"
// (all back, sorted in) each take at most 0.5 of LoadLog. The cases run in
// rounds with the dialog shown and its lists laid out after each step, one
// of each per round, so that a change in the machine's speed
// shows in all of them alike; each figure is the median over the rounds.
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QListWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_options.h"
#include "bench_util.h"
#include "dialogs/mail_dialog.h"
#include "log_generator.h"
#include "logreader/log_index.h"

namespace {

using bench::Seconds;

using bench::Median;

struct Figure {
  const char* name;
  std::vector<double> seconds;
  std::vector<double> ratios;  // against LoadLog of the same round
};

}  // namespace

int main(int argc, char** argv) {
  static constexpr text::ToolTexts kTexts{"pelto_compose_bench",
                                          "usage: pelto_compose_bench [ROUNDS]\n"
                                          "       pelto_compose_bench --help | --version\n",
                                          "The mail dialog with 10,000 IDs against LoadLog of the same 64 MiB log,\n"
                                          "ROUNDS rounds (default 7; see bench/README.md).\n"};
  int rounds = 7;
  if (const int status = bench::ReadNumberArgument(argc, argv, kTexts, rounds); status >= 0) return status;
  if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qtArgc = 1;
  QApplication app(qtArgc, argv);

  char tmpl[] = "/tmp/pelto-compose-bench-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string log = dir + "/big.log";
  bench::LogSpec spec;  // the same log as the window benchmark's
  spec.targetBytes = 64ll << 20;
  spec.messages = 30000;
  spec.boards = 40;
  const bench::LogInfo info = bench::GenerateLog(log, spec);

  std::vector<std::string> ids;
  for (const bench::Member& m : bench::Members(10000, 7)) ids.push_back(m.ID + ":" + m.Handle);

  Figure load{"LoadLog", {}, {}}, open{"OpenWith10000/LoadLog", {}, {}}, incAll{"IncAll10000/LoadLog", {}, {}},
      excAll{"ExcAll10000/LoadLog", {}, {}}, incOne{"IncOneOf10000/LoadLog", {}, {}};
  logreader::TLogMess index;
  for (int r = 0; r < rounds; ++r) {
    const double l = Seconds([&] { index.LoadLog(log); });
    load.seconds.push_back(l);
    TMailDlg dlg;
    auto add = [&](Figure& f, double s) {
      f.seconds.push_back(s);
      f.ratios.push_back(s / l);
    };
    // Shown, with the lists laid out and painted after each step.
    add(open, Seconds([&] {
          dlg.SetIDList(ids);
          dlg.show();
          QApplication::processEvents();
        }));
    add(incAll, Seconds([&] {
          dlg.IncAllBtnClick();
          QApplication::processEvents();
        }));
    if (dlg.DstList->count() != 10000 || dlg.SrcList->count() != 0) return 1;
    add(excAll, Seconds([&] {
          dlg.ExcAllBtnClick();
          QApplication::processEvents();
        }));
    if (dlg.SrcList->count() != 10000 || dlg.Candidates() != [&] {
          TMailDlg fresh;
          fresh.SetIDList(ids);
          return fresh.Candidates();
        }())
      return 1;
    dlg.SrcList->setCurrentRow(5000, QItemSelectionModel::ClearAndSelect);
    add(incOne, Seconds([&] {
          dlg.IncludeBtnClick();
          QApplication::processEvents();
        }));
    if (dlg.DstList->count() != 1) return 1;
  }

  std::printf("log: %.1f MiB, %d messages; ID list: %zu entries; %d rounds\n", double(info.bytes) / (1 << 20),
              info.messages, ids.size(), rounds);
  std::printf("LoadLog: median %.1f ms (%.1f to %.1f)\n", Median(load.seconds) * 1e3,
              *std::min_element(load.seconds.begin(), load.seconds.end()) * 1e3,
              *std::max_element(load.seconds.begin(), load.seconds.end()) * 1e3);
  for (const Figure* f : {&open, &incAll, &excAll, &incOne}) {
    const double m = Median(f->ratios);
    const bool target = f != &incOne;
    std::printf("%s: %.3f (%.3f to %.3f)%s; %.1f ms\n", f->name, m,
                *std::min_element(f->ratios.begin(), f->ratios.end()),
                *std::max_element(f->ratios.begin(), f->ratios.end()),
                target ? (m <= 0.5 ? " (target <= 0.5) met" : " (target <= 0.5) MISSED") : " (no target)",
                Median(f->seconds) * 1e3);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
