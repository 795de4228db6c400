// Small logs for the window tests, written line by line as the host prints
// them (CP932, CR LF), and helpers to drive and read the main window.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTreeWidget>
#include <QTextBlock>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "mainwin/pltform.h"
#include "platform/platform.h"
#include "test_support.h"

class LogBuilder {
 public:
  // Any line, given as UTF-8 program text.
  LogBuilder& Line(std::string_view utf8) {
    lines_.push_back(testsupport::J(utf8));
    return *this;
  }
  // A board message: header, section line, title line, body.
  LogBuilder& Mess(int no, int board, std::string_view boardName, std::string_view id,
                   std::string_view handle, std::string_view title,
                   std::vector<std::string_view> body = {}) {
    char num[8];
    std::snprintf(num, sizeof num, "%4d", no);
    char sec[8];
    std::snprintf(sec, sizeof sec, "%02d", board);
    Line("Message  #" + std::string(num) + " from: " + std::string(id) + " " + std::string(handle));
    Line("Section " + std::string(sec) + ": " + std::string(boardName));
    Line("題名:" + std::string(title));
    for (auto b : body) Line(b);
    return *this;
  }
  LogBuilder& Mail(std::string_view id, std::string_view handle, std::string_view title,
                   std::vector<std::string_view> body = {}) {
    Line("Private Message from: " + std::string(id) + " " + std::string(handle) + " to: ME");
    Line("Date: 2026/12/20");
    Line("題名:" + std::string(title));
    for (auto b : body) Line(b);
    return *this;
  }
  LogBuilder& Main() { return Line("MAIN>"); }

  const std::vector<std::string>& Lines() const { return lines_; }
  // Lines first..last (1-based, inclusive) as CP932.
  std::vector<std::string> Range(int first, int last) const {
    return std::vector<std::string>(lines_.begin() + (first - 1), lines_.begin() + last);
  }
  std::string Bytes() const {
    std::string out;
    for (const auto& l : lines_) out += l + "\r\n";
    return out;
  }
  int Count() const { return static_cast<int>(lines_.size()); }

 private:
  std::vector<std::string> lines_;
};

inline QString U(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// Presses a key on a widget the way the window system delivers it.
inline void PressKey(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, mods);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, mods);
  QApplication::sendEvent(w, &release);
}

// The memo's title line (third line of a message) as shown.
inline QString MemoLine(const TPLTForm& f, int i) {
  QTextBlock b = f.Memo1->document()->findBlockByNumber(i);
  return b.isValid() ? b.text() : QString();
}

// Mail board (one mail), board 1 with 10, 11 and 12 (12 replies to 10, so the
// tree shows 10, 12, 11), board 2 with 5 and 6.
inline LogBuilder ThreeBoards() {
  LogBuilder b;
  b.Main();                                                                  // 1
  b.Mail("PXA00001", "太郎", "ようこそ", {"本文A", "本文B"});                // 2-6
  b.Main();                                                                  // 7
  b.Mess(10, 1, "雑談", "PXA00002", "花子", "はじめまして", {"こんにちは", "よろしく"});  // 8-12
  b.Mess(11, 1, "雑談", "PXA00003", "次郎", "天気", {"晴れ", "."});          // 13-17
  b.Mess(12, 1, "雑談", "PXA00001", "太郎", "Re:(10)歓迎", {"ようこそ", "."});  // 18-22
  b.Mess(5, 2, "技術", "PXA00002", "花子", "質問", {"本文", "."});           // 23-27
  b.Mess(6, 2, "技術", "PXA00003", "次郎", "Re:(5)回答", {"本文", "."});     // 28-32
  b.Main();                                                                  // 33
  return b;
}


// Every header text of the list stands whole in its section, and so does
// every cell of the columns given.
inline void ExpectColumnsFit(const QTreeWidget* list, std::initializer_list<int> cells) {
  const QHeaderView* h = list->header();
  const int headerMargin = h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
  const int cellMargin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
  for (int c = 0; c < list->columnCount(); ++c) {
    const QString title = list->headerItem()->text(c);
    EXPECT_LE(h->fontMetrics().horizontalAdvance(title) + 2 * headerMargin, h->sectionSize(c))
        << "header " << title.toStdString();
  }
  for (int c : cells) {
    for (int r = 0; r < list->topLevelItemCount(); ++r) {
      const QString text = list->topLevelItem(r)->text(c);
      EXPECT_LE(list->fontMetrics().horizontalAdvance(text) + 2 * cellMargin, list->columnWidth(c))
          << "row " << r << " column " << c << ": " << text.toStdString();
    }
  }
}
