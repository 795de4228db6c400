// A main window on a settings file of its own, with every modal step
// answered by a script and recorded.
//
//   class MyTest : public WindowFixture {};
//   TEST_F(MyTest, X) { Start(); ... }            // demo network, no dialog
//
// Before Start() a test may change `plt` (the keys of section "PLT", written
// in that order), `net` (the keys of section "demo"), `boards` (section
// "demoBoard"), `extraNets` (more lines of "BBSList"), `extraIni` (more
// CP932 text appended) or set `writeIni`
// false (no settings file at all). The fixture copies tests/data/*.log into
// logDir, which the demo network's LogDir names; its UP file is upFile.
//
// Answers: asks are taken from `answers` in order; when it is empty,
// `answerAsk` decides (default: No when offered, else Ok). Modal dialogs
// are recorded by class name and window title; `onModal` returns the
// result (default: TLogDlg accepted, everything else rejected). Font,
// colour, file and directory choices come from the optional answers below
// (unset: cancelled); runAndWait is recorded and answered false; a window
// waited for (the built-in editor) is recorded, handed to onWindow and hidden.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dialogs/network_dialog.h"
#include "mainwin/pltform.h"
#include "platform/platform.h"
#include "settings/ini_file.h"
#include "test_support.h"

struct AskRecord {
  platform::MsgKind kind;
  QString title;
  QString text;
  int buttons;
  int defaultButton = 0;
};

struct ModalRecord {
  QString className;
  QString title;
};

class WindowFixture : public ::testing::Test {
 protected:
  testsupport::TempDir dir;
  std::string exePath;   // dir/pelto
  std::string iniPath;   // dir/pelto.INI
  std::string logDir;    // dir/logs, holds the copies of tests/data/*.log
  std::string upFile;    // dir/UP.TXT

  std::vector<std::pair<std::string, std::string>> plt;
  std::vector<std::pair<std::string, std::string>> net;
  std::vector<std::string> boards;
  std::string netName = testsupport::J("デモネット");
  std::string extraNets;  // more "nick=name" lines (CP932, CR LF) for "BBSList"
  std::string extraIni;
  bool writeIni = true;

  std::deque<int> answers;
  std::function<int(const platform::AskRequest&)> answerAsk;
  std::function<int(QDialog&)> onModal;
  std::optional<QFont> fontAnswer;
  std::optional<QColor> colorAnswer;
  std::optional<QString> fileAnswer;
  std::optional<QString> dirAnswer;

  std::vector<AskRecord> asks;
  std::vector<ModalRecord> modals;
  std::vector<platform::OpenFileRequest> fileRequests;
  std::vector<std::pair<QString, QStringList>> runs;
  // Windows of the program's own waited for (the built-in editor), by class
  // name; onWindow, when set, acts on the window before the wait ends.
  std::vector<QString> windowsWaited;
  std::function<void(QWidget&)> onWindow;
  std::vector<QFont> fontOffered;    // the font each font dialog opened with
  std::vector<QColor> colorOffered;  // the colour each colour dialog opened with

  // The secret store (key: nickname); storeRuns false: no store runs. The
  // password questions asked, answered by passwordAnswer (unset: cancelled).
  std::map<QString, QString> secrets;
  bool storeRuns = true;
  std::vector<platform::PasswordRequest> passwordAsks;
  std::optional<platform::PasswordAnswer> passwordAnswer;

  std::unique_ptr<TPLTForm> form;

  void SetUp() override {
    exePath = dir.file("pelto");
    iniPath = dir.file("pelto.INI");
    logDir = dir.file("logs");
    upFile = dir.file("UP.TXT");
    std::filesystem::create_directories(logDir);
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(PELTO_TEST_DATA, ec)) {
      if (e.path().extension() == ".log")
        std::filesystem::copy_file(e.path(), std::filesystem::path(logDir) / e.path().filename(),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    settings::SetExecutablePath(exePath);
    plt = {{"OpenNet", "0"}, {"DefNet", "demo"}, {"TreeOpen", "1"}};
    net = {{"LogDir", logDir}, {"LogFile", "*.log"}, {"UpFile", upFile}, {"INYOU", ">"}};
    answerAsk = [](const platform::AskRequest& r) {
      return (r.buttons & platform::No) ? int(platform::No) : int(platform::Ok);
    };
    onModal = [](QDialog& d) {
      return QString::fromLatin1(d.metaObject()->className()) == QLatin1String("TLogDlg")
                 ? int(QDialog::Accepted)
                 : int(QDialog::Rejected);
    };
    InstallHooks();
  }

  // Every test ends with no top-level window left.
  void TearDown() override {
    Stop();
    platform::ResetHooks();
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
  }

  // Writes a log into the demo network's log directory; gives its path.
  std::string WriteLog(const std::string& name, std::string_view bytes) const {
    std::string path = logDir + "/" + name;
    testsupport::WriteFile(path, bytes);
    return path;
  }

  // Opens a log through "&Log" and the file-open dialog.
  void OpenThroughDialog(const std::string& path) {
    fileAnswer = QString::fromStdString(path);
    form->BSBTN_LogOpen->click();
  }

  void InstallHooks() {
    platform::Hooks& h = platform::hooks();
    h.ask = [this](const platform::AskRequest& r) {
      asks.push_back({r.kind, r.title, r.text, r.buttons, r.defaultButton});
      if (!answers.empty()) {
        int a = answers.front();
        answers.pop_front();
        return a;
      }
      return answerAsk(r);
    };
    h.runModal = [this](QDialog& d) {
      modals.push_back({QString::fromLatin1(d.metaObject()->className()), d.windowTitle()});
      return onModal(d);
    };
    h.openFile = [this](const platform::OpenFileRequest& r) {
      fileRequests.push_back(r);
      return fileAnswer.value_or(QString());
    };
    h.chooseFont = [this](QWidget*, QFont& f) {
      fontOffered.push_back(f);
      if (!fontAnswer) return false;
      f = *fontAnswer;
      return true;
    };
    h.chooseColor = [this](QWidget*, QColor& c) {
      colorOffered.push_back(c);
      if (!colorAnswer) return false;
      c = *colorAnswer;
      return true;
    };
    h.chooseDirectory = [this](QWidget*, const QString&) { return dirAnswer.value_or(QString()); };
    h.runAndWait = [this](const QString& program, const QStringList& args) {
      runs.emplace_back(program, args);
      return false;
    };
    h.readSecret = [this](const QString& key, QString& password) {
      if (!storeRuns) return platform::SecretStatus::NoStore;
      auto it = secrets.find(key);
      if (it == secrets.end()) return platform::SecretStatus::NotFound;
      password = it->second;
      return platform::SecretStatus::Ok;
    };
    h.writeSecret = [this](const QString& key, const QString& password) {
      if (!storeRuns) return platform::SecretStatus::NoStore;
      secrets[key] = password;
      return platform::SecretStatus::Ok;
    };
    h.deleteSecret = [this](const QString& key) {
      if (!storeRuns) return platform::SecretStatus::NoStore;
      return secrets.erase(key) ? platform::SecretStatus::Ok : platform::SecretStatus::NotFound;
    };
    h.askPassword = [this](const platform::PasswordRequest& r) {
      passwordAsks.push_back(r);
      return passwordAnswer.value_or(platform::PasswordAnswer{});
    };
    h.waitForWindow = [this](QWidget& w) {
      windowsWaited.push_back(QString::fromLatin1(w.metaObject()->className()));
      if (onWindow) onWindow(w);
      w.hide();
    };
  }

  // The settings file as the keys above describe it (CP932, CR LF).
  std::string IniText() const {
    std::string s = "[PLT]\r\n";
    for (const auto& [k, v] : plt) s += k + "=" + v + "\r\n";
    s += "[BBSList]\r\ndemo=" + netName + "\r\n" + extraNets + "[demo]\r\n";
    for (const auto& [k, v] : net) s += k + "=" + v + "\r\n";
    if (!boards.empty()) {
      s += "[demoBoard]\r\n";
      for (const auto& b : boards) s += b + "=\r\n";
    }
    return s + extraIni;
  }

  // Writes the settings file (unless writeIni is false) and creates the window.
  void Start() {
    Stop();
    if (writeIni) testsupport::WriteFile(iniPath, IniText());
    form = std::make_unique<TPLTForm>();
  }

  // The next start on the settings file as the last run left it.
  void Restart() {
    Stop();
    form = std::make_unique<TPLTForm>();
  }

  // Closes the window (running the shut-down) and destroys it.
  void Stop() {
    if (!form) return;
    form->close();
    form.reset();
  }

  // An onModal answer that picks row `row` of the network selection dialog
  // (-1: none) and confirms with OK; other dialogs as the default.
  std::function<int(QDialog&)> PickNet(int row) {
    auto fallback = onModal;
    return [row, fallback](QDialog& d) {
      if (auto* dlg = qobject_cast<TNetWorkDlg*>(&d)) {
        if (row >= 0) dlg->NetList->setCurrentRow(row);
        return int(QDialog::Accepted);
      }
      return fallback(d);
    };
  }

  // From now on outside programs run for real (still recorded in runs);
  // afterRun, when set, runs once each has ended.
  std::function<void()> afterRun;
  void RunProgramsForReal() {
    platform::ResetHooks();
    auto real = platform::hooks().runAndWait;
    InstallHooks();
    platform::hooks().runAndWait = [this, real](const QString& p, const QStringList& a) {
      runs.emplace_back(p, a);
      platform::RunResult r = real(p, a);
      if (afterRun) afterRun();
      return r;
    };
  }

  // The text of the last error box, "" when none.
  QString LastErrorText() const {
    for (auto it = asks.rbegin(); it != asks.rend(); ++it)
      if (it->kind == platform::MsgKind::Error) return it->text;
    return {};
  }

  int CountModals(const char* className) const {
    int n = 0;
    for (const auto& m : modals) n += m.className == QLatin1String(className);
    return n;
  }

  // Key value of the current settings file ("" when missing).
  static std::string IniValue(const std::string& section, const std::string& key) {
    return settings::IniFile(settings::IniFileName()).ReadString(section, key, "");
  }
};
