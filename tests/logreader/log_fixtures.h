// Fixture lines of a log as the host prints them, and a generator of
// random logs mixing every kind of line (well-formed or not) for the
// comparisons with the reference.
#pragma once

#include <cstdio>
#include <random>
#include <string>
#include <string_view>

#include "test_support.h"

namespace fixture {

using testsupport::J;

// "Message  #" + 4-byte number + " from: ID handle"
inline std::string Head(std::string_view no4, std::string_view id, std::string_view handle) {
  return "Message  #" + std::string(no4) + "  from: " + std::string(id) + " " + std::string(handle);
}
inline std::string Head(int no, std::string_view id = "AB00001", std::string_view handle = "taro") {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%4d", no);
  return Head(buf, id, handle);
}
// " Section" + blank + 2-byte board number + name
inline std::string Section(std::string_view no2, std::string_view name) {
  return " Section " + std::string(no2) + " " + std::string(name);
}
inline std::string Section(int no, std::string_view name = "board") {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%2d", no);
  return Section(buf, name);
}
// A five-byte label and the title.
inline std::string Title(std::string_view t) { return "Title" + std::string(t); }
inline std::string Mail(std::string_view id, std::string_view handle, std::string_view to = "to: ME00001") {
  return "Private Message  from: " + std::string(id) + " " + std::string(handle) + "  " + std::string(to);
}

// A status line: board number and name, leader dots, the status word
// beginning at byte 50.
inline std::string Status(int no, std::string_view utf8Name, std::string_view utf8Word = "未読なし") {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%3d ", no);
  std::string s = buf + J(utf8Name);
  while (s.size() < 48) s += "\xa5";
  s += " ";
  s += J(utf8Word);
  return s;
}

// Random logs: lines of every class, mostly in header-block order, with
// CR LF or CR alone, lone LFs, long lines, and now and then a 0x1A.
class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  std::string Log(std::size_t lines, bool allowBroken) {
    std::string out;
    for (std::size_t i = 0; i < lines; ++i) {
      out += Line(allowBroken);
      int end = Pick(20);
      out += end == 0 ? "\r" : end == 1 ? "\r\r\n" : "\r\n";
    }
    if (Pick(4) == 0) out.resize(out.size() - 2);  // no line end at the end
    if (allowBroken && Pick(10) == 0) out.insert(Pick(static_cast<int>(out.size())), "\x1a");
    return out;
  }

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

 private:
  std::string Text() {
    static const char* words[] = {"こんにちは", "未読なし", "検索中", "テスト", "ですね", "FILE NEWS", "abc", " ",
                                  "･", "検", "未", "Re:(12)", "《 気軽な伝言板 》"};
    std::string s;
    int n = Pick(30);
    for (int i = 0; i < n; ++i) s += J(words[Pick(13)]);
    return s;
  }
  std::string Number(int width) {
    int kind = Pick(8);
    char buf[16];
    if (kind == 0) return std::string(static_cast<std::size_t>(width), ' ');
    int v = Pick(width == 2 ? 14 : 40);
    std::snprintf(buf, sizeof buf, kind == 1 ? "%0*d" : "%*d", width, v);
    std::string s = buf;
    if (width == 2 && kind == 2 && v < 10) s = std::to_string(v) + ":";
    return s;
  }
  std::string Line(bool allowBroken) {
    switch (Pick(22)) {
      case 0:
      case 1:
      case 2: {
        std::string h = Head(Number(4), "ID" + std::to_string(Pick(5)), J("はんどる") + std::to_string(Pick(3)));
        if (!allowBroken || Pick(10) != 0) {
          int sec = Pick(3);
          h += "\r\n" + (sec == 0 ? Section(Number(2), J("雑談")) : sec == 1 ? " Section 7:x" : Section(Number(2), "ab"));
          h += "\r\n" + Title(Pick(2) ? "Re:(" + std::to_string(Pick(40)) + ")" + Text() : Text());
        }
        return h;
      }
      case 3:
      case 4:
        return Mail("MID" + std::to_string(Pick(3)), J("だれか"), Pick(3) ? "to: X" : "") + "\r\nignored\r\n" +
               Title(Text());
      case 5: return "MAIN " + Text();
      case 6: return "[RET]";
      case 7: return J("日付が") + Text();
      case 8: return J("日付が 検索します");
      case 9: return Status(Pick(20), "会議室", Pick(2) ? "未読なし" : "検索中");
      case 10: return J("《 気軽な伝言板 》");
      case 11: return std::string("*CH\0x", 5);
      case 12: return std::string(static_cast<std::size_t>(250 + Pick(20)), 'L') + Text();
      case 13: return "lf\ninside";
      case 14: return "FILENEWS " + Text();
      case 15: return "";
      default: return Text();
    }
  }

  std::mt19937 rng_;
};

}  // namespace fixture
