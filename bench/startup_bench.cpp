// Start-up to the main window and the first message, each start a process of
// its own, against a bare Qt program built the same way: the same executable
// starting QApplication, showing a QMainWindow and running a QDialog through
// the same modal hook. The program's start reads a settings file of one
// network, opens its newest log (three messages), shows the first message
// and runs the log dialog. The target is a ratio of medians of at most 1.1.
#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_options.h"
#include "bench_util.h"
#include "log_generator.h"
#include "mainwin/pltform.h"
#include "platform/app_setup.h"
#include "platform/platform.h"
#include "settings/settings_location.h"

// The program's resources (outside any namespace, as Q_INIT_RESOURCE needs).
static void InitResources() { Q_INIT_RESOURCE(pelto); }

namespace {

// The modal steps answer at once: the dialogs are built, never waited on.
void AnswerModalsAtOnce() {
  auto& h = platform::hooks();
  h.ask = [](const platform::AskRequest& r) { return (r.buttons & platform::No) ? platform::No : platform::Ok; };
  h.runModal = [](QDialog&) { return int(QDialog::Accepted); };
}

// A child: one start, ended as soon as the window has been shown and its
// events handled (the shut-down is not measured). Status 0 when the first
// message was shown.
[[noreturn]] void Child(const std::string& kind, const std::string& dir, char* argv0) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int status = 3;
  const bool pelto = kind == "pelto";
  if (pelto) settings::SetSettingsFileOverride(dir + "/pelto.INI");
  InitResources();
  int qtArgc = 1;
  QApplication app(qtArgc, &argv0);
  // The application's set-up as the program's main does it ("bare" leaves
  // it out: a Qt program as it comes).
  if (kind != "bare") {
    platform::SetApplicationIdentity();
    platform::LoadTranslations();
    platform::UseInterfaceFont();
  }
  AnswerModalsAtOnce();
  if (pelto) {
    TPLTForm form(nullptr, QString());
    if (form.Started()) {
      form.show();
      QApplication::processEvents();
      if (!form.Memo1->toPlainText().isEmpty()) status = 0;
    }
  } else {
    QMainWindow window;
    auto* text = new QPlainTextEdit(&window);
    window.setCentralWidget(text);
    window.show();
    // "qt": the first message's kind of text (Japanese included) in the
    // program's default font for it, as the program shows it.
    if (kind == "qt") {
      QFont font(QStringLiteral("System"));
      font.setPointSize(9);
      text->setFont(font);
      text->setPlainText(QStringLiteral("Message #   1 from: ID001 alice\nSection 01: MAIN\n題名:最初の伝言\n本文です"));
    } else {
      text->setPlainText(QStringLiteral("Message # 1"));
    }
    QDialog dialog(&window);
    platform::RunModal(dialog);
    QApplication::processEvents();
    if (!text->toPlainText().isEmpty()) status = 0;
  }
  std::fflush(nullptr);
  ::_exit(status);
}

// Runs this executable as a child of the kind (Qt's notes on the offscreen
// platform thrown away); false when it fails.
bool RunChild(const std::string& self, const std::string& kind, const std::string& dir) {
  return bench::RunQuietly(self, {self, "--child=" + kind, "--dir=" + dir}, 2);
}

}  // namespace

int main(int argc, char** argv) {
  static constexpr text::ToolTexts kTexts{
      "pelto_startup_bench",
      "usage: pelto_startup_bench [--rounds=N] [--pin]\n"
      "       pelto_startup_bench --help | --version\n",
      "Start-up to the main window and the first message of a three-message\n"
      "log against a bare Qt window and dialog, each start a fresh process, in\n"
      "rounds taking turns in a random order (11 unless --rounds says; --pin\n"
      "keeps this process and its children on the CPU it runs on). See\n"
      "bench/README.md.\n"};
  int rounds = 11;
  bool pin = false;
  std::string child, childDir;
  if (const int status = bench::ReadOptions(argc, argv, kTexts,
                                            {{"rounds", true, [&](const char* v) { return bench::TakeInt(v, rounds, 1); }},
                                             {"pin", false, [&](const char*) { return pin = true; }},
                                             {"child", true,
                                              [&](const char* v) {
                                                child = v;
                                                return child == "pelto" || child == "qt" || child == "bare";
                                              }},
                                             {"dir", true, [&](const char* v) { return *(childDir = v).c_str() != 0; }}});
      status >= 0)
    return status;
  if (!child.empty()) Child(child, childDir, argv[0]);

  if (pin && !bench::PinToCurrentCpu()) {
    std::fprintf(stderr, "pinning failed\n");
    return 1;
  }
  char tmpl[] = "/tmp/pelto-startup-bench-XXXXXX";
  if (!mkdtemp(tmpl)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = tmpl;
  std::filesystem::create_directories(dir + "/logs");
  bench::LogSpec spec;
  spec.targetBytes = 1;
  spec.messages = 3;
  spec.boards = 2;
  spec.mails = 0;
  spec.members = 3;
  const bench::LogInfo info = bench::GenerateLog(dir + "/logs/new.log", spec);
  {
    std::ofstream ini(dir + "/pelto.INI", std::ios::binary);
    ini << "[PLT]\r\nOpenNet=0\r\nDefNet=demo\r\nTreeOpen=1\r\nNewFileOpen=1\r\nPLFormParam=1\r\n"
        << "[BBSList]\r\ndemo=Demo\r\n[demo]\r\nLogDir=" << dir << "/logs\r\nLogFile=*.log\r\nUpFile=" << dir
        << "/UP.TXT\r\n";
  }
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();

  // One untimed start of each first (the settings file then holds the log's
  // ID list, as at every later start; the files are in the page cache).
  for (const char* kind : {"pelto", "qt", "bare"}) {
    if (!RunChild(self, kind, dir)) {
      std::fprintf(stderr, "the %s start failed\n", kind);
      return 1;
    }
  }
  const char* const kinds[3] = {"pelto", "qt", "bare"};
  std::vector<double> times[3];
  std::mt19937 order(7);
  bool ok = true;
  for (int round = 0; round < rounds && ok; ++round) {
    int cases[3] = {0, 1, 2};
    std::shuffle(cases, cases + 3, order);
    for (int k : cases) times[k].push_back(bench::Seconds([&] { ok = ok && RunChild(self, kinds[k], dir); }));
  }
  std::filesystem::remove_all(dir);
  if (!ok) {
    std::fprintf(stderr, "a start failed\n");
    return 1;
  }
  double avg[3] = {0, 0, 0};
  if (::getloadavg(avg, 3) < 1) avg[0] = -1;
  auto ms = [&](int k) {
    auto [lo, hi] = std::minmax_element(times[k].begin(), times[k].end());
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f ms (%.1f to %.1f)", bench::Median(times[k]) * 1e3, *lo * 1e3, *hi * 1e3);
    return std::string(buf);
  };
  const double ratio = bench::Median(times[0]) / bench::Median(times[1]);
  std::printf("log: %d messages, %lld bytes; %d rounds%s\n", info.messages, static_cast<long long>(info.bytes), rounds,
              pin ? ", pinned" : "");
  std::printf("Startup/QtWindow: %.2f (target <= 1.1) %s; start to the first message %s, a Qt window and dialog "
              "built the same way %s; load average %.1f\n",
              ratio, ratio <= 1.1 ? "MET" : "MISSED", ms(0).c_str(), ms(1).c_str(), avg[0]);
  std::printf("Startup/BareQt: %.2f (no target; without the application's set-up and its text, %s)\n",
              bench::Median(times[0]) / bench::Median(times[2]), ms(2).c_str());
  return 0;
}
