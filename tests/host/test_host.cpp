// pelto-testhost STOREDIR [--port N] [--log FILE] [--sessions N] [--stdio]
//                [--record FILE] [--drop-after N]
//
// A small BBS host for the tests and for trying the connection by hand. It
// listens on 127.0.0.1 (on a port the system chooses unless --port is
// given), prints "PORT <n>" on its standard output, and serves one telnet
// session after the other: BINARY both ways, SUPPRESS-GO-AHEAD, ECHO (it
// echoes what is typed), NAWS and TERMINAL-TYPE; other options refused.
//
// A session asks for an ID and a password, shows the menu, and prints the
// messages of its store that the member has not read yet as such a host
// prints them: the unread scan with its status lines, the message and mail
// header blocks, the free-post board, the file news, in CP932 with CR LF,
// with its prompts between them. At the menu prompt it takes the posting
// commands as a UP file's records carry them, typed line by line ("EW" and
// a board number, "ER" and a board number, "EM", "P@"), stores them and
// prints them as unread in the next session. With --log it prints that file
// instead, as it stands, and closes. Colours, cursor controls and telnet
// commands go between the text, and the writes are cut at awkward places
// (inside a double-byte character, a telnet command, an escape sequence),
// as real hosts and networks do.
//
// With --stdio it serves one session on its standard input and output
// instead, without telnet (behind an SSH server's ForceCommand); a terminal
// there is put in raw mode, so the bytes go as they are.
//
// --record FILE appends every line of a posting command as it was typed
// (the command line included) to FILE, each followed by CR LF, so a test
// can compare what the host received with the UP file. --drop-after N
// hangs up right after the N-th such line of the host's life (once).
//
// The store is a directory: users.txt ("ID password handle" a line),
// boards.txt ("number name"), filenews.txt, freepost.txt, messages/NNNNNN
// (one message each), read-ID (the last message the member has seen), all
// CP932. Missing files are made with a small default content.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#undef ECHO  // termios's flag; here the name is telnet's option
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "text/bytes.h"
#include "text/cp932.h"
#include "text/tool_texts.h"

namespace {

std::string recordFile;  // --record
int dropAfter = -1;      // --drop-after: posting lines left before hanging up

using text::L;
namespace fs = std::filesystem;

constexpr unsigned char IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240, NOP = 241;
constexpr unsigned char BINARY = 0, ECHO = 1, SGA = 3, TTYPE = 24, NAWS = 31;

std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void WriteAll(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> out;
  std::string cur;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n') {
      out.push_back(cur);
      cur.clear();
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

std::string Now(const char* format) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

// ---- the store ----

struct Message {
  int seq = 0;
  bool mail = false;
  int board = 0, number = 0;
  std::string date, from, handle, to, title;
  std::vector<std::string> body;
};

class Store {
 public:
  explicit Store(fs::path dir) : dir_(std::move(dir)) {
    fs::create_directories(dir_ / "messages");
    auto seed = [&](const char* name, const std::string& content) {
      if (!fs::exists(dir_ / name)) WriteAll(dir_ / name, content);
    };
    seed("users.txt", L("PXA01234 pelto 山田たろう\r\nPXB05678 hanako はなこ\r\n"));
    seed("boards.txt", L("1 お知らせ\r\n3 雑談\r\n7 ゲーム\r\n12 プログラミング\r\n"));
    seed("filenews.txt", L("95/12/02  PELTO.LZH    56,320  オフラインリーダー 0.88\r\n"
                           "95/12/01  SHOGI.LZH    98,112  通信将棋 3.0\r\n"));
    seed("freepost.txt", "");
  }

  bool User(const std::string& id, std::string& password, std::string& handle) const {
    for (const auto& line : Lines(ReadAll(dir_ / "users.txt"))) {
      std::istringstream s(line);
      std::string i, p;
      s >> i >> p;
      if (i != id) continue;
      password = p;
      std::getline(s >> std::ws, handle);
      return true;
    }
    return false;
  }

  std::vector<std::pair<int, std::string>> Boards() const {
    std::vector<std::pair<int, std::string>> out;
    for (const auto& line : Lines(ReadAll(dir_ / "boards.txt"))) {
      std::istringstream s(line);
      int n = 0;
      std::string name;
      if (s >> n && std::getline(s >> std::ws, name)) out.emplace_back(n, name);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  std::vector<Message> Messages() const {
    std::vector<Message> out;
    for (const auto& e : fs::directory_iterator(dir_ / "messages")) {
      const auto lines = Lines(ReadAll(e.path()));
      if (lines.size() < 2) continue;
      Message m;
      m.seq = std::atoi(e.path().filename().c_str());
      std::vector<std::string> f;
      std::string field;
      std::istringstream s(lines[0]);
      while (std::getline(s, field, '\t')) f.push_back(field);
      if (f.size() < 7) continue;
      m.mail = f[0] == "M";
      m.board = std::atoi(f[1].c_str());
      m.number = std::atoi(f[2].c_str());
      m.date = f[3];
      m.from = f[4];
      m.handle = f[5];
      m.to = f[6] == "-" ? "" : f[6];
      m.title = lines[1];
      m.body.assign(lines.begin() + 2, lines.end());
      out.push_back(std::move(m));
    }
    std::sort(out.begin(), out.end(), [](const Message& a, const Message& b) { return a.seq < b.seq; });
    return out;
  }

  void Add(Message m) {
    const auto all = Messages();
    m.seq = all.empty() ? 1 : all.back().seq + 1;
    if (!m.mail) {
      m.number = 1;
      for (const auto& o : all)
        if (!o.mail && o.board == m.board) m.number = std::max(m.number, o.number + 1);
    }
    std::string rec = std::string(m.mail ? "M" : "B") + "\t" + std::to_string(m.board) + "\t" +
                      std::to_string(m.number) + "\t" + m.date + "\t" + m.from + "\t" + m.handle + "\t" + (m.to.empty() ? "-" : m.to) +
                      "\r\n" + m.title + "\r\n";
    for (const auto& l : m.body) rec += l + "\r\n";
    char name[16];
    std::snprintf(name, sizeof name, "%06d", m.seq);
    WriteAll(dir_ / "messages" / name, rec);
  }

  const Message* Find(int board, int number, const std::vector<Message>& all) const {
    for (const auto& m : all)
      if (!m.mail && m.board == board && m.number == number) return &m;
    return nullptr;
  }

  int ReadMark(const std::string& id) const { return std::atoi(ReadAll(dir_ / ("read-" + id)).c_str()); }
  void SetReadMark(const std::string& id, int seq) { WriteAll(dir_ / ("read-" + id), std::to_string(seq)); }

  std::vector<std::string> FreePost() const { return Lines(ReadAll(dir_ / "freepost.txt")); }
  void AddFreePost(const std::string& line) {
    std::ofstream f(dir_ / "freepost.txt", std::ios::binary | std::ios::app);
    f << line << "\r\n";
  }
  std::vector<std::string> FileNews() const { return Lines(ReadAll(dir_ / "filenews.txt")); }

 private:
  fs::path dir_;
};

// ---- telnet ----

class Telnet {
 public:
  explicit Telnet(int fd) : fd_(fd), out_(fd) {}
  // Plain bytes on two descriptors, no telnet.
  Telnet(int in, int out) : fd_(in), out_(out), raw_(true) {}

  bool ok() const { return ok_; }
  bool recording = false;  // ReadLine records what it reads (--record, --drop-after)

  // A line of a posting command: appended to the record file; false when
  // --drop-after says to hang up now (then the connection is cut).
  bool Record(const std::string& line) {
    if (!recordFile.empty()) {
      std::ofstream f(recordFile, std::ios::binary | std::ios::app);
      f << line << "\r\n";
    }
    if (dropAfter > 0 && --dropAfter == 0) {
      dropAfter = -1;
      ::shutdown(fd_, SHUT_RDWR);
      ok_ = false;
      return false;
    }
    return true;
  }
  std::string ttype;
  int cols = 0, rows = 0;

  void Negotiate() {
    if (raw_) return;
    Command(WILL, ECHO);
    Command(WILL, SGA);
    Command(DO, SGA);
    Command(WILL, BINARY);
    Command(DO, BINARY);
    Command(DO, NAWS);
    Command(DO, TTYPE);
  }

  // Sends text (IAC doubled), cut at awkward places.
  void Text(const std::string& bytes) {
    std::string data;
    for (char c : bytes) {
      data += c;
      if (static_cast<unsigned char>(c) == IAC && !raw_) data += c;
    }
    Write(data);
  }
  // A telnet command in the middle of the text, cut after its IAC.
  void Nop() {
    if (!raw_) Write(std::string{static_cast<char>(IAC), static_cast<char>(NOP)});
  }

  // One typed line: ends at CR or LF (CR LF and CR NUL count once); echoed
  // as typed (the password as "*"); backspace takes the last character.
  bool ReadLine(std::string& line, bool secret = false) {
    line.clear();
    for (;;) {
      int c = Byte();
      if (c < 0) return false;
      if (c == '\r' || c == '\n') {
        if (c == '\r') skipAfterCr_ = true;
        if (recording && !Record(line)) return false;
        Text("\r\n");
        return true;
      }
      if (c == 0x08 || c == 0x7F) {
        if (!line.empty()) {
          // The last character, one byte or two.
          std::size_t i = 0, last = 0;
          while (i < line.size()) {
            last = i;
            i += text::IsCp932Lead(static_cast<unsigned char>(line[i])) && i + 1 < line.size() ? 2 : 1;
          }
          line.erase(last);
          Text("\b \b");
        }
        continue;
      }
      line += static_cast<char>(c);
      Text(secret ? std::string("*") : std::string(1, static_cast<char>(c)));
    }
  }

 private:
  void Command(unsigned char verb, unsigned char opt) {
    Write(std::string{static_cast<char>(IAC), static_cast<char>(verb), static_cast<char>(opt)});
  }

  // Writes with pauses at the cut points, so the pieces travel apart.
  void Write(const std::string& data) {
    std::vector<std::size_t> cuts;
    bool inEscape = false;
    for (std::size_t i = 0; i + 1 < data.size(); ++i) {
      const unsigned char b = static_cast<unsigned char>(data[i]);
      if (b == 0x1B) {
        inEscape = true;
        if ((cutTurn_++ % 2) == 0) cuts.push_back(i + 1);  // after the ESC
        else if (i + 3 < data.size()) cuts.push_back(i + 3);  // among its parameters
        continue;
      }
      if (b == IAC) {
        cuts.push_back(i + 1);
        ++i;
        continue;
      }
      if (!inEscape && text::IsCp932Lead(b) && (cutTurn_++ % 5) == 0) cuts.push_back(i + 1);
      if (inEscape && b >= 0x40 && b <= 0x7E && b != '[') inEscape = false;
      if (text::IsCp932Lead(b)) ++i;
    }
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
      if (cut <= from || cut >= data.size()) continue;
      Send(data.substr(from, cut - from));
      ::usleep(300);
      from = cut;
    }
    Send(data.substr(from));
  }

  void Send(const std::string& piece) {
    std::size_t done = 0;
    while (ok_ && done < piece.size()) {
      const ssize_t n = ::write(out_, piece.data() + done, piece.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok_ = false;
        return;
      }
      done += static_cast<std::size_t>(n);
    }
  }

  int Raw() {
    if (pos_ == len_) {
      if (!ok_) return -1;
      ssize_t n;
      do n = ::read(fd_, buf_, sizeof buf_);
      while (n < 0 && errno == EINTR);
      if (n <= 0) {
        ok_ = false;
        return -1;
      }
      pos_ = 0;
      len_ = static_cast<std::size_t>(n);
    }
    return static_cast<unsigned char>(buf_[pos_++]);
  }

  // The next data byte, telnet commands answered on the way.
  int Byte() {
    for (;;) {
      int c = Raw();
      if (c < 0) return -1;
      if (skipAfterCr_) {
        skipAfterCr_ = false;
        if (c == '\n' || c == 0) continue;
      }
      if (c != IAC || raw_) return c;
      const int verb = Raw();
      if (verb < 0) return -1;
      if (verb == IAC) return IAC;
      if (verb == DO || verb == DONT || verb == WILL || verb == WONT) {
        const int opt = Raw();
        if (opt < 0) return -1;
        Answer(static_cast<unsigned char>(verb), static_cast<unsigned char>(opt));
      } else if (verb == SB) {
        std::string sb;
        for (;;) {
          int b = Raw();
          if (b < 0) return -1;
          if (b == IAC) {
            b = Raw();
            if (b == SE) break;
            if (b < 0) return -1;
          }
          sb += static_cast<char>(b);
        }
        if (!sb.empty() && static_cast<unsigned char>(sb[0]) == TTYPE && sb.size() > 1 && sb[1] == 0)
          ttype = sb.substr(2);
        if (!sb.empty() && static_cast<unsigned char>(sb[0]) == NAWS && sb.size() >= 5) {
          cols = static_cast<unsigned char>(sb[1]) << 8 | static_cast<unsigned char>(sb[2]);
          rows = static_cast<unsigned char>(sb[3]) << 8 | static_cast<unsigned char>(sb[4]);
        }
      }
    }
  }

  void Answer(unsigned char verb, unsigned char opt) {
    const bool ours = opt == BINARY || opt == SGA || opt == ECHO;
    const bool theirs = opt == BINARY || opt == SGA || opt == NAWS || opt == TTYPE;
    if (verb == DO) {
      if (!ours) Command(WONT, opt);
      else if (!us_[opt]) us_[opt] = true;  // answers our WILL (or agrees anew)
    } else if (verb == DONT) {
      us_[opt] = false;
    } else if (verb == WILL) {
      if (!theirs) Command(DONT, opt);
      else if (!him_[opt]) {
        him_[opt] = true;
        if (opt == TTYPE)
          Write(std::string{static_cast<char>(IAC), static_cast<char>(SB), static_cast<char>(TTYPE), 1,
                            static_cast<char>(IAC), static_cast<char>(SE)});
      }
    } else {
      him_[opt] = false;
    }
  }

  int fd_, out_;
  bool raw_ = false;
  bool ok_ = true;
  char buf_[4096];
  std::size_t pos_ = 0, len_ = 0;
  bool skipAfterCr_ = false;
  bool us_[256] = {}, him_[256] = {};
  unsigned cutTurn_ = 0;
};

// ---- a session ----

const char* const kColour[] = {"\x1b[1;33m", "\x1b[36m", "\x1b[1;32m", "\x1b[35m"};

class Session {
 public:
  Session(Telnet& t, Store& store) : t_(t), store_(store) {}

  void Line(const std::string& s, int colour = -1) {
    // Colours around the text and an erase to the line end after it, as a
    // host that draws its screens sends them.
    if (colour >= 0) t_.Text(std::string(kColour[colour % 4]) + s + "\x1b[0m\x1b[K\r\n");
    else t_.Text(s + "\r\n");
  }
  bool Prompt(const std::string& p, std::string& answer, bool secret = false) {
    t_.Nop();
    t_.Text("\x1b[1;32m" + p + "\x1b[0m");
    return t_.ReadLine(answer, secret);
  }
  bool Prompt(const std::string& p) {
    std::string ignored;
    return Prompt(p, ignored);
  }

  void Run() {
    t_.Negotiate();
    Line("");
    Line(L("＊＊＊＊＊＊＊＊＊＊＊＊＊＊＊＊＊＊＊＊"), 0);
    Line(L("　　ペルトネット　テスト用ホスト"), 1);
    Line(L("＊＊＊＊＊＊＊＊＊＊＊＊＊＊＊＊＊＊＊＊"), 0);
    Line("");
    std::string password, wanted;
    for (int tries = 0;; ++tries) {
      if (!Prompt(L("ＩＤを入力してください : "), id_) || !Prompt(L("パスワード : "), password, true)) return;
      if (store_.User(id_, wanted, handle_) && password == wanted) break;
      Line(L("ＩＤかパスワードが違います。"));
      if (tries == 2) {
        Line(L("接続を切ります。"));
        return;
      }
    }
    start_ = std::time(nullptr);
    all_ = store_.Messages();
    mark_ = store_.ReadMark(id_);
    Line("");
    Line(L("ようこそ ") + handle_ + L(" さん。"));
    int mails = 0;
    for (const auto& m : all_)
      if (m.mail && m.to == id_ && m.seq > mark_) ++mails;
    if (mails) Line(L("あなた宛のメールが ") + std::to_string(mails) + L(" 通あります。"));
    Line("");
    if (!Prompt(L("[RET]を押してください > "))) return;
    Line("");
    if (!Mails()) return;
    for (;;) {
      Line(L("MAIN MENU"), 3);
      Line(L("  [1] 会議室   [3] 気軽な伝言板   [4] ファイル   [G] 終了"));
      std::string cmd;
      if (!Prompt(L("MAIN [1-4,G,?] > "), cmd)) return;
      Line("");
      bool ok = true;
      if (cmd == "1") ok = Boards();
      else if (cmd == "3") ok = FreePost();
      else if (cmd == "4") ok = FileNews();
      else if (cmd == "G" || cmd == "g") return Bye();
      else if (cmd.rfind("EW", 0) == 0 || cmd.rfind("ER", 0) == 0 || cmd == "EM" || cmd == "P@") ok = Posting(cmd);
      else if (!cmd.empty()) Line(L("コマンドが違います。"));
      if (!ok) return;
    }
  }

 private:
  void Header(const Message& m, const std::string& boardName) {
    char head[64];
    std::snprintf(head, sizeof head, "Message  #%4d  ", m.number);
    Line(head + m.date + "  from: " + m.from + " " + m.handle, 0);
    Line(" Section " + std::to_string(m.board) + ": " + boardName, 1);
    Line(L("表題 ") + m.title, 2);
  }

  bool Mails() {
    for (const auto& m : all_) {
      if (!m.mail || m.to != id_ || m.seq <= mark_) continue;
      Line("Private Message  " + m.date + "  from: " + m.from + " " + m.handle + "  to: " + m.to, 0);
      Line(L("────────────────────────────────"));
      Line(L("表題 ") + m.title, 2);
      for (const auto& l : m.body) Line(l);
      Line("");
      if (!Prompt(L("[RET]:次のメール  [D]:削除  [Q]:中断 > "))) return false;
    }
    return true;
  }

  bool Boards() {
    Line(L("会議室の未読を調べます。"));
    std::tm tm{};
    char since[32];
    const std::time_t t = std::time(nullptr);
    ::localtime_r(&t, &tm);
    std::strftime(since, sizeof since, "%y/%m/%d %H:%M", &tm);
    Line(L("日付が ") + since + L(" 以降の未読を調べています"));
    const auto boards = store_.Boards();
    std::vector<int> unread;
    for (const auto& [n, name] : boards) {
      bool any = false;
      for (const auto& m : all_) any = any || (!m.mail && m.board == n && m.seq > mark_);
      char num[8];
      std::snprintf(num, sizeof num, "%3d ", n);
      std::string line = num + name;
      while (line.size() < 48) line += '\xa5';  // the half-width leader dots
      Line(line + " " + (any ? L("検索中") : L("未読なし")));
      if (any) unread.push_back(n);
    }
    Line(L("日付が ") + since + L(" 以降の未読を検索しました"));
    Line("");
    for (const auto& [n, name] : boards) {
      if (std::find(unread.begin(), unread.end(), n) == unread.end()) continue;
      for (const auto& m : all_) {
        if (m.mail || m.board != n || m.seq <= mark_) continue;
        Header(m, name);
        for (const auto& l : m.body) Line(l);
        Line("");
        if (!Prompt(L("[RET]:次へ  [R]:返信  [A]:再読  [Q]:中断 > "))) return false;
      }
      Line(L("会議室 ") + std::to_string(n) + L(" の未読は以上です。"));
      Line("");
    }
    int last = mark_;
    for (const auto& m : all_) last = std::max(last, m.seq);
    store_.SetReadMark(id_, last);
    return true;
  }

  bool FreePost() {
    Line(L("《 気軽な伝言板 》"), 0);
    for (const auto& l : store_.FreePost()) Line(l);
    return Prompt(L("[RET]で続きを表示します > "));
  }

  bool FileNews() {
    Line("===== FILE NEWS =====", 1);
    for (const auto& l : store_.FileNews()) Line(l);
    return Prompt(L("[RET]で戻ります > "));
  }

  void Bye() {
    const long s = static_cast<long>(std::time(nullptr) - start_);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    Line("");
    Line(L("接続時間は ") + buf + L(" でした。"));
    Line(L("ご利用ありがとうございました。"));
  }

  // The body up to "//", then "S" to save (anything else drops it).
  bool Body(std::vector<std::string>& body, bool& save) {
    Line(L("本文を入力してください。// で終わります。"));
    for (std::string l;;) {
      if (!t_.ReadLine(l)) return false;
      if (l == "//") break;
      body.push_back(l);
    }
    std::string s;
    if (!Prompt(L("[S]:保存  [A]:中止 > "), s)) return false;
    save = s == "S" || s == "s";
    return true;
  }

  bool Confirm(bool& yes) {
    std::string y;
    if (!Prompt(L("書き込みますか (Y/N) > "), y)) return false;
    yes = y == "Y" || y == "y";
    return true;
  }

  bool Posting(const std::string& cmd) {
    if (!t_.Record(cmd)) return false;
    t_.recording = true;
    bool ok;
    if (cmd.rfind("EW", 0) == 0) ok = Post(std::atoi(cmd.c_str() + 2), false);
    else if (cmd.rfind("ER", 0) == 0) ok = Post(std::atoi(cmd.c_str() + 2), true);
    else if (cmd == "EM") ok = Mail();
    else ok = PostFree();
    t_.recording = false;
    return ok;
  }

  bool Post(int board, bool reply) {
    const auto boards = store_.Boards();
    const bool known = std::any_of(boards.begin(), boards.end(), [&](const auto& b) { return b.first == board; });
    Message m;
    m.board = board;
    m.date = Now("%y/%m/%d %H:%M");
    m.from = id_;
    m.handle = handle_;
    std::string arg;
    if (!Prompt(reply ? L("返信するメッセージ番号 > ") : L("表題 > "), arg)) return false;
    bool yes = false;
    if (!Confirm(yes)) return false;
    bool save = false;
    if (!Body(m.body, save)) return false;
    if (!yes || !save) return Said(L("中止しました。"));
    if (!known) return Said(L("会議室 ") + std::to_string(board) + L(" はありません。"));
    if (reply) {
      const auto all = store_.Messages();
      const Message* to = store_.Find(board, std::atoi(arg.c_str()), all);
      if (!to) return Said(L("メッセージ ") + arg + L(" はありません。"));
      std::string base = to->title;
      if (base.rfind("Re:(", 0) == 0 && base.find(')') != std::string::npos) base = base.substr(base.find(')') + 1);
      m.title = "Re:(" + std::to_string(to->number) + ")" + base;
    } else {
      m.title = arg;
    }
    store_.Add(m);
    return Said(L("書き込みました。"));
  }

  bool Said(const std::string& what) {
    Line(what);
    Line("");
    return true;
  }

  bool Mail() {
    Message m;
    m.mail = true;
    m.date = Now("%y/%m/%d %H:%M");
    m.from = id_;
    m.handle = handle_;
    std::vector<std::string> to;
    for (std::string id;;) {
      if (!Prompt(L("宛先ＩＤ (0:終わり) > "), id)) return false;
      if (id == "0") break;
      to.push_back(id);
    }
    if (!Prompt(L("表題 > "), m.title)) return false;
    bool yes = false, save = false;
    if (!Confirm(yes) || !Body(m.body, save)) return false;
    if (!yes || !save) return Said(L("中止しました。"));
    for (const auto& id : to) {
      m.to = id;
      store_.Add(m);
    }
    return Said(L("書き込みました。"));
  }

  bool PostFree() {
    Line(L("伝言を入力してください。// で終わります。"));
    for (std::string l;;) {
      if (!t_.ReadLine(l)) return false;
      if (l == "//") break;
      std::string name = handle_;
      while (name.size() < 12) name += L("　");
      store_.AddFreePost(Now("%m/%d %H:%M") + " " + name + ": " + l);
    }
    Line(L("書き込みました。"));
    Line("");
    return true;
  }

  Telnet& t_;
  Store& store_;
  std::string id_, handle_;
  std::vector<Message> all_;
  int mark_ = 0;
  std::time_t start_ = 0;
};

// --log: the file's lines as they stand, then the end of the session.
void PrintLog(Telnet& t, const std::string& log) {
  t.Negotiate();
  std::size_t from = 0;
  int n = 0;
  while (from < log.size()) {
    std::size_t end = log.find("\r\n", from);
    end = end == std::string::npos ? log.size() : end + 2;
    std::string line = log.substr(from, end - from);
    from = end;
    // Every few lines a colour, a cursor control or a telnet command.
    if (++n % 3 == 0) line = std::string(kColour[n % 4]) + line;
    if (n % 7 == 0) t.Nop();
    if (n % 5 == 0) line = "\x1b[K" + line + "\x1b]0;pelto\x07";
    t.Text(line);
  }
}

volatile std::sig_atomic_t stop = 0;

// --stdio: one session on standard input and output.
int ServeStdio(const std::string& storeDir, const std::string& logFile) {
  termios saved{};
  const bool tty = ::tcgetattr(0, &saved) == 0;
  if (tty) {
    termios raw = saved;
    ::cfmakeraw(&raw);
    ::tcsetattr(0, TCSANOW, &raw);
  }
  Telnet t(0, 1);
  if (!logFile.empty()) {
    std::ifstream f(logFile, std::ios::binary);
    if (!f) {
      std::fprintf(stderr, "pelto-testhost: cannot read %s\n", logFile.c_str());
      return 1;
    }
    PrintLog(t, ReadAll(logFile));
  } else {
    Store store(storeDir);
    Session s(t, store);
    s.Run();
  }
  winsize ws{};
  if (tty) ::ioctl(0, TIOCGWINSZ, &ws);
  const char* term = std::getenv("TERM");
  std::fprintf(stderr, "pelto-testhost: session ended (terminal %s, %dx%d)\r\n", term ? term : "", ws.ws_col, ws.ws_row);
  if (tty) ::tcsetattr(0, TCSADRAIN, &saved);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  static constexpr text::ToolTexts kTexts{
      "pelto-testhost",
      "usage: pelto-testhost STOREDIR [--port N] [--log FILE] [--sessions N] [--stdio]\n"
      "                      [--record FILE] [--drop-after N]\n"
      "       pelto-testhost --help | --version\n",
      "A small BBS host for the tests and for trying the program by hand. It keeps\n"
      "its members' posts in STOREDIR and listens on 127.0.0.1 (the port it prints).\n"
      "  --port N      listen on port N (default: one the system chooses)\n"
      "  --log FILE    print FILE as it stands instead of a session\n"
      "  --sessions N  end after N sessions\n"
      "  --stdio       one session on standard input and output, without telnet\n"
      "  --record FILE append each line of a posting command to FILE as typed\n"
      "  --drop-after N  hang up after the N-th line of posting commands\n"};
  static const option kOptions[] = {{"port", required_argument, nullptr, 'p'},
                                    {"log", required_argument, nullptr, 'l'},
                                    {"sessions", required_argument, nullptr, 's'},
                                    {"stdio", no_argument, nullptr, 'i'},
                                    {"record", required_argument, nullptr, 'r'},
                                    {"drop-after", required_argument, nullptr, 'd'},
                                    {"help", no_argument, nullptr, 'h'},
                                    {"version", no_argument, nullptr, 'V'},
                                    {nullptr, 0, nullptr, 0}};
  std::string storeDir, logFile;
  int port = 0, sessions = -1;
  bool stdio = false;
  auto number = [](const char* v, int& out) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(v, &end, 10);
    if (errno != 0 || end == v || *end != '\0' || n < 0 || n > 65535) return false;
    out = static_cast<int>(n);
    return true;
  };
  opterr = 1;
  for (int c; (c = ::getopt_long(argc, argv, "h", kOptions, nullptr)) != -1;) {
    switch (c) {
      case 'p':
        if (!number(optarg, port)) return text::WrongCommandLine(kTexts);
        break;
      case 'l':
        logFile = optarg;
        break;
      case 's':
        if (!number(optarg, sessions)) return text::WrongCommandLine(kTexts);
        break;
      case 'i':
        stdio = true;
        break;
      case 'r':
        recordFile = optarg;
        break;
      case 'd':
        if (!number(optarg, dropAfter) || dropAfter == 0) return text::WrongCommandLine(kTexts);
        break;
      case 'h':
        return text::PrintHelp(kTexts);
      case 'V':
        return text::PrintVersion(kTexts);
      default:
        return text::WrongCommandLine(kTexts);
    }
  }
  if (optind < argc) storeDir = argv[optind++];
  if (optind < argc || (storeDir.empty() && logFile.empty())) return text::WrongCommandLine(kTexts);
  std::signal(SIGPIPE, SIG_IGN);
  struct sigaction sa {};
  sa.sa_handler = [](int) { stop = 1; };
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);

  if (stdio) return ServeStdio(storeDir, logFile);

  const int l = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(l, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(l, 4) != 0) {
    std::perror("pelto-testhost: listen");
    return 1;
  }
  socklen_t len = sizeof a;
  ::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
  std::printf("PORT %d\n", ntohs(a.sin_port));
  std::fflush(stdout);

  std::string log;
  if (!logFile.empty()) {
    std::ifstream f(logFile, std::ios::binary);
    if (!f) {
      std::fprintf(stderr, "pelto-testhost: cannot read %s\n", logFile.c_str());
      return 1;
    }
    log = ReadAll(logFile);
  }
  std::unique_ptr<Store> store;
  if (!storeDir.empty()) store = std::make_unique<Store>(storeDir);

  while (!stop && sessions != 0) {
    const int c = ::accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
      if (errno == EINTR) continue;
      std::perror("pelto-testhost: accept");
      return 1;
    }
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Telnet t(c);
    if (!logFile.empty()) {
      PrintLog(t, log);
    } else {
      Session s(t, *store);
      s.Run();
    }
    std::fprintf(stderr, "pelto-testhost: session ended (terminal %s, %dx%d)\n", t.ttype.c_str(), t.cols, t.rows);
    ::shutdown(c, SHUT_WR);
    ::close(c);
    if (sessions > 0) --sessions;
  }
  ::close(l);
  return 0;
}
