/*
 * Builds a synthetic bulletin-board session log in CP932 whose contents are known in advance,
 * either as a file or in memory. A run first plans the members, the sender of each message, the
 * messages per board and the reading order, then writes the session from login to log-off through
 * a writer that counts bytes and lines. Message bodies are sized on the way from the bytes still
 * left to the target. Alongside the text it fills a record of what an index of the log should
 * find. Random draws form a sequence, so adding, dropping or reordering one changes what is drawn
 * after it.
 */
#include "log_generator.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "text/cp932.h"

namespace bench {

namespace {

using text::L;

// splitmix64: small, fast and the same on every platform (the standard
// distributions are not).
class Rng {
 public:
  // Any seed will do, 0 included, because Next adds a constant to the state before mixing it.
  explicit Rng(std::uint64_t seed) : s_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // 0 .. n-1 (0 when n is 0).
  std::uint32_t Below(std::uint32_t n) { return n ? static_cast<std::uint32_t>(Next() % n) : 0; }
  // lo .. hi inclusive.
  int Between(int lo, int hi) { return lo + static_cast<int>(Below(static_cast<std::uint32_t>(hi - lo + 1))); }
  // The upper 53 bits scaled by 2^-53 give a value from 0 up to but not including 1, so p = 0
  // never succeeds and p = 1 always does.
  bool Chance(double p) { return static_cast<double>(Next() >> 11) * 0x1.0p-53 < p; }
  // The container must not be empty: Below(0) gives 0, and element 0 would then be read out of
  // range.
  template <class V>
  const typename V::value_type& Pick(const V& v) {
    return v[Below(static_cast<std::uint32_t>(v.size()))];
  }
  // Fisher-Yates from the back: the last place of a shrinking range is swapped with a random place
  // in that range, itself included. Containers of 0 or 1 elements use up no random number.
  template <class V>
  void Shuffle(V& v) {
    for (std::size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[Below(static_cast<std::uint32_t>(i))]);
  }

 private:
  std::uint64_t s_;
};

// The literals are UTF-8 in the source; L turns each into the byte form the log is written in, so
// sizes taken later are sizes in the log's bytes.
std::vector<std::string> Conv(std::initializer_list<const char*> utf8) {
  std::vector<std::string> out;
  for (const char* s : utf8) out.push_back(L(s));
  return out;
}

// The texts the generator assembles lines from, converted to CP932 once.
// None of them holds a status word or begins with a line marker, so body
// lines never end a message by accident.
struct Pools {
  std::vector<std::string> family = Conv({
      "山田", "佐藤", "鈴木", "高橋", "田中", "渡辺", "伊藤", "中村", "小林", "加藤", "吉田", "山本",
      "松本", "井上", "木村", "林", "清水", "山崎", "森", "池田", "橋本", "阿部", "石川", "前田",
      "藤田", "小川", "岡田", "後藤", "長谷川", "村上", "近藤", "坂本", "遠藤", "青木", "藤井", "西村"});
  std::vector<std::string> given = Conv({
      "太郎", "花子", "一郎", "次郎", "健一", "誠", "浩", "洋子", "恵子", "直樹", "亮", "美香",
      "智子", "大輔", "拓也", "由美", "剛", "純一", "真理", "修", "聡", "久美子", "哲也", "明美"});
  std::vector<std::string> nick = Conv({
      "ねこまる", "ぽんた", "ｶﾞﾝﾀﾞﾑ", "まったり", "夜更かし", "旅人", "通りすがり", "ﾋﾟｺﾋﾟｺ",
      "ぺんぎん", "ＤＯＳ使い", "初心者マーク", "うさぎ", "熊五郎", "ぴよ"});
  std::vector<std::string> ascii = {"Taro", "nekoneko", "SYSOP", "Hiro", "MAC-user", "kazu", "Zero",
                                    "tomo", "K.Suzuki", "GAME-BOY", "akira", "Mr.X"};
  std::vector<std::string> place = Conv({"東京", "大阪", "札幌", "福岡", "名古屋", "仙台", "広島", "横浜"});
  std::vector<std::string> boardNames = Conv({
      "パソコン通信", "オフラインリーダ", "ゲーム", "音楽", "映画", "鉄道", "料理", "旅行",
      "プログラミング", "ハードウェア", "ソフトウェア", "ＭＳ－ＤＯＳ", "Ｗｉｎｄｏｗｓ", "Ｍａｃ",
      "ＵＮＩＸ", "通信ソフト", "テスト", "雑談", "新入会員", "お知らせ", "質問箱", "売ります買います",
      "アニメ", "漫画", "小説", "写真", "スポーツ", "野球", "サッカー", "将棋", "囲碁", "釣り", "車",
      "バイク", "自転車", "天文", "科学", "歴史", "語学", "英会話", "ペット", "園芸", "健康", "育児",
      "仕事", "学生", "地域情報", "イベント", "シスオペ室", "バグ報告"});
  std::vector<std::string> phrases = Conv({
      "こんばんは。", "はじめまして、よろしくお願いします。", "先日の件ですが、私も同じ症状が出ました。",
      "ＡＵＴＯＥＸＥＣ．ＢＡＴの設定を見直してみてください。", "メモリが足りないのかもしれません。",
      "ドライバを入れ直したら直りました。", "ありがとうございました。", "それでは、また。",
      "ログを取っておいて、あとでゆっくり読んでいます。", "9600bps だと少し待たされますね。",
      "新しい版が出たそうです。", "ver 0.88 で試してみました。", "詳しい方、教えてください。",
      "うちでは問題なく動いています。", "とりあえず報告まで。", "週末にオフ会をやりませんか？",
      "駅前の喫茶店で午後２時からの予定です。", "参加される方はメールをください。",
      "ＣＯＮＦＩＧ．ＳＹＳにＦＩＬＥＳ＝３０と書けば大丈夫です。", "電話代が心配です（笑）",
      "深夜のテレホーダイの時間帯はつながりにくいですね。", "ところで、", "なるほど、そういうことでしたか。",
      "私の環境は PC-9801 と 2400bps のモデムです。", "ｿﾌﾄの使い方がよくわかりません。",
      "マニュアルの３ページ目に書いてありました。", "同感です。", "ちょっと違うと思います。",
      "昨日の試合は残念でした。", "来月の例会の議題をまとめました。", "以下、箇条書きにします。",
      "（１）開始時刻の変更", "（２）会費について", "（３）その他", "ＲＡＭディスクを使うと速くなります。",
      "ＬＨＡで解凍してからお使いください。", "文字化けしてしまいました、すみません。",
      "今日は雨でした。", "桜がきれいに咲いています。", "新しいゲームを買いました。", "面白いです！",
      "どなたか譲っていただけませんか。", "値段は相談に応じます。", "締め切りは今月末です。",
      "シスオペさん、いつもお疲れさまです。", "ボードの趣旨とずれてしまいました。",
      "レスが遅くなってごめんなさい。", "これからもよろしく。", "Thanks!", "See you.",
      "(^_^)", "(^^;", "m(__)m", "……というわけです。", "まずは試してみます。"});
  // BoardPlan::titles keeps indexes into this list in one byte each, so the list must not grow
  // past 256 entries.
  std::vector<std::string> titles = Conv({
      "はじめまして", "質問です", "動きません", "オフ会のお知らせ", "新しい版について",
      "モデムの設定", "おすすめの本", "今日の出来事", "売ります", "買います", "教えてください",
      "報告", "ひさしぶりです", "雑談しましょう", "例会の議事録", "バグを見つけました", "感想",
      "ご相談", "ＦＡＱをまとめました", "テスト書き込み", "週末の予定", "ソフトの使い方",
      "ドライバの入手先", "お礼", "ＭＳ－ＤＯＳ５．０", "ゲームの攻略", "旅行記", "料理のレシピ"});
  std::string titleLabel = L("題名:");  // five bytes
  std::string freePostMarker = L("《 気軽な伝言板 》");
  std::string dot = "\xA5";  // half-width middle dot, the host's leader dots
  std::string searching = L("検索中");
  std::string noUnread = L("未読なし");
};

// Built on the first call and shared from then on, so the conversion runs once however many logs
// are generated.
const Pools& P() {
  static const Pools pools;
  return pools;
}

// "%4d" and friends without locale or printf surprises.
std::string Pad(long v, std::size_t width, char fill = ' ') {
  std::string s = std::to_string(v);
  if (s.size() < width) s.insert(0, width - s.size(), fill);
  return s;
}

// A date and time that only moves forward.
class Clock {
 public:
  explicit Clock(Rng& rng) : rng_(rng) {}
  // Moves on by 0 to maxMinutes minutes, so two neighbouring messages can carry the same stamp.
  // The carries must run from minutes up to years, since each step may overflow the next unit. For
  // example 23:58 plus 5 minutes becomes minute 63, then 24:03, then 00:03 of the next day.
  void Tick(int maxMinutes) {
    minute_ += rng_.Between(0, maxMinutes);
    while (minute_ >= 60) { minute_ -= 60; ++hour_; }
    while (hour_ >= 24) { hour_ -= 24; ++day_; }
    // Every month has 28 days here, so each date produced exists in any real month and no month
    // table is needed.
    while (day_ > 28) { day_ -= 28; ++month_; }
    while (month_ > 12) { month_ -= 12; ++year_; }
  }
  std::string Date() const { return Pad(year_, 2, '0') + "/" + Pad(month_, 2, '0') + "/" + Pad(day_, 2, '0'); }
  std::string Time() const { return Pad(hour_, 2, '0') + ":" + Pad(minute_, 2, '0'); }
  std::string Stamp() const { return Date() + " " + Time(); }

 private:
  // Shared with the owner, not copied: each Tick takes a number from the same sequence as the
  // texts.
  Rng& rng_;
  int year_ = 95, month_ = 3, day_ = 1, hour_ = 9, minute_ = 0;
};

// Appends CR LF lines to memory and, when a file is given, writes them out in
// large pieces.
class Writer {
 public:
  explicit Writer(std::FILE* file) : file_(file) {}
  void Line(std::string_view s) {
    buf_.append(s);
    buf_.append("\r\n");
    // Counted when the line is added, not when it is flushed, so Bytes() is the true log position
    // even while up to about 1 MiB waits in the buffer. BodyLines and FileNews steer by it.
    bytes_ += static_cast<std::int64_t>(s.size()) + 2;
    ++lines_;
    if (file_ && buf_.size() >= (1u << 20)) Flush();
  }
  void Flush() {
    // Without a file the text stays in the buffer, where Take finds it.
    if (!file_ || buf_.empty()) return;
    if (std::fwrite(buf_.data(), 1, buf_.size(), file_) != buf_.size())
      throw std::runtime_error(std::string("log generator: write failed: ") + std::strerror(errno));
    buf_.clear();
  }
  std::int64_t Bytes() const { return bytes_; }
  std::int64_t Lines() const { return lines_; }
  // Moves the buffer out, so it is meant for one call after the last line. When a file is set,
  // flushed text is no longer here.
  std::string Take() { return std::move(buf_); }

 private:
  std::FILE* file_;
  std::string buf_;
  std::int64_t bytes_ = 0;
  std::int64_t lines_ = 0;
};

// IDs are unique because the index fills the last five digits; handles may repeat. The ten cases
// set the mix of handles: 40% family and given name joined, 20% the two with a blank between, 10%
// nickname at a place, 20% nickname alone and 10% ASCII. The handle with a blank matters to a
// reader that splits header lines at blanks.
Member MakeMember(int i, Rng& rng) {
  static const char* const kPrefix[] = {"PXA", "PXB", "GGA", "HFC", "MLT", "NIF", "KDX", "QZR"};
  const Pools& p = P();
  Member m;
  m.ID = std::string(kPrefix[rng.Below(8)]) + Pad(i, 5, '0');
  switch (rng.Below(10)) {
    case 0: case 1: case 2: case 3:
      m.Handle = rng.Pick(p.family) + rng.Pick(p.given);
      break;
    case 4: case 5:
      m.Handle = rng.Pick(p.family) + " " + rng.Pick(p.given);
      break;
    case 6:
      m.Handle = rng.Pick(p.nick) + L("＠") + rng.Pick(p.place);
      break;
    case 7: case 8:
      m.Handle = rng.Pick(p.nick);
      break;
    default:
      m.Handle = rng.Pick(p.ascii);
      break;
  }
  return m;
}

// Numbers and titles run in parallel: entry k of both belongs to the board's k-th message, and a
// reply picks its parent by that k. A plan lives across all visits to its board, so numbering
// continues where the last visit stopped.
struct BoardPlan {
  int no = 0;
  std::string name;
  int messages = 0;
  int nextNo = 1;   // next message number
  int firstNo = 1;  // number of the board's first message
  std::vector<int> numbers;      // message numbers written so far
  std::vector<std::uint8_t> titles;  // base title index of each
};

struct Visit {
  int board;  // board number; 0 for a block of mails
  int count;
};

// The number takes the same width with one digit or two, so the name starts at byte 5 either way.
// Cutting at 44 leaves room for at least four leader dots before the blank at byte 49.
std::string StatusLine(const BoardPlan& b, const std::string& word) {
  const Pools& p = P();
  std::string s = (b.no < 10 ? "  " : " ") + std::to_string(b.no) + " " + b.name;
  if (s.size() > 44) s.resize(44);
  while (s.size() < 48) s += p.dot;  // leaders up to byte 48
  s += " ";
  return s + word;  // the word begins at byte 50
}

// What the index makes of a status line of the date scan.
std::string TrimmedBoardEntry(std::string s) {
  if (s.size() > 48) s.resize(48);
  s.erase(std::remove(s.begin(), s.end(), '\xA5'), s.end());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class Generator {
 public:
  // The clock holds a reference to rng_, so rng_ must be declared before clock_, and a copied
  // Generator would have a clock still drawing from the first one's rng_.
  Generator(const LogSpec& shape, std::FILE* file) : shape_(shape), rng_(shape.seed * 0x2545F4914F6CDD1DULL + 7),
                                                    clock_(rng_), out_(file) {}

  // Meant to be called once per object, as the counters and plans are never reset. Plan must come
  // first, since even the banner prints a planned member ID.
  LogInfo Run() {
    Plan();
    Banner();
    DateScan();
    const std::size_t middle = visits_.size() / 2;
    MailBlock(mailBlocks_[0]);
    for (std::size_t i = 0; i < visits_.size(); ++i) {
      // With four visits middle is 2, so the second block of mails lands between the second and
      // the third visit.
      if (i == middle) MailBlock(mailBlocks_[1]);
      BoardVisit(visits_[i]);
    }
    MailBlock(mailBlocks_[2]);
    FreePost();
    FileNews();
    LogOff();
    out_.Flush();

    // Taken from the counters after the last line, so these describe what was written rather than
    // what was asked for.
    info_.bytes = out_.Bytes();
    info_.lines = out_.Lines();
    info_.messages = written_;
    info_.mails = mailsWritten_;
    int senders = 0;
    for (bool used : senderUsed_) senders += used;
    info_.senders = senders;
    return info_;
  }

  std::string Take() { return out_.Take(); }

 private:
  // Settles everything that can be counted before the first line is written, and throws on a spec
  // it can't satisfy.
  void Plan() {
    // The limit of 99 keeps section numbers to two digits and board numbers inside the 100-entry
    // tables of info_.
    if (shape_.boards < 1 || shape_.boards > 99) throw std::runtime_error("log generator: boards must be 1 to 99");
    if (shape_.messages < 0 || shape_.members < 1 || shape_.members > 99999)
      throw std::runtime_error("log generator: messages >= 0 and members 1 to 99999");
    // A negative count asks for the default share of one mail in a hundred messages; 0 means none.
    int mails = shape_.mails < 0 ? shape_.messages / 100 : shape_.mails;
    if (mails > shape_.messages || mails > 22767) throw std::runtime_error("log generator: too many mails");
    int boardMessages = shape_.messages - mails;
    if (shape_.bigBoardMessages > boardMessages)
      throw std::runtime_error("log generator: the big board holds more than all board messages");

    // Uses the same function callers use, so a caller with the same count and seed gets the same
    // IDs and handles as in the log.
    members_ = Members(shape_.members, shape_.seed);
    senderUsed_.assign(members_.size(), false);
    // Every member writes at least once (when there are enough messages);
    // beyond that a few busy members write much of the traffic.
    senders_.reserve(static_cast<std::size_t>(shape_.messages));
    // With 32000 messages and 10000 members, the first 10000 entries name each member once. Each
    // of the other 22000 has a 40% chance of coming from the first 500 members and otherwise comes
    // from all of them. With fewer messages than members, the members past the message count stay
    // silent.
    for (int i = 0; i < shape_.messages; ++i) {
      if (i < shape_.members) {
        senders_.push_back(i);
      } else {
        int busy = std::max(1, shape_.members / 20);
        senders_.push_back(static_cast<int>(rng_.Chance(0.4) ? rng_.Below(busy) : rng_.Below(shape_.members)));
      }
    }
    // Without the shuffle, the early messages would come from the members in order of their index.
    rng_.Shuffle(senders_);

    const Pools& p = P();
    // One slot more than there are boards, so that a board's number is its index; slot 0 holds no
    // board.
    boards_.resize(static_cast<std::size_t>(shape_.boards) + 1);
    for (int no = 1; no <= shape_.boards; ++no) {
      BoardPlan& b = boards_[no];
      b.no = no;
      const std::string& base = p.boardNames[(no - 1) % p.boardNames.size()];
      // The pool has 50 names; board 51 starts over with the first one and gets the suffix number
      // 50 / 50 + 1 = 2, which keeps names distinct.
      b.name = no <= static_cast<int>(p.boardNames.size()) ? base : base + L("その") + std::to_string((no - 1) / p.boardNames.size() + 1);
      // The big board starts at 1, the others somewhere up to 3000, which lets their replies point
      // at messages older than the log.
      b.firstNo = b.nextNo = (no == 1 && shape_.bigBoardMessages > 0) ? 1 : rng_.Between(1, 3000);
    }

    // Messages per board: the big board its share, the others by skewed weights.
    int rest = boardMessages;
    int firstShared = 1;
    if (shape_.bigBoardMessages > 0) {
      boards_[1].messages = shape_.bigBoardMessages;
      rest -= shape_.bigBoardMessages;
      firstShared = 2;
      // With a single board there is no board 2 to share the remainder, so the big board takes it;
      // the loops below need at least one board from firstShared on.
      if (shape_.boards == 1) boards_[1].messages += rest, rest = 0;
    }
    if (rest > 0) {
      std::vector<int> weight(boards_.size(), 0);
      long total = 0;
      for (int no = firstShared; no <= shape_.boards; ++no) {
        int w = rng_.Between(1, 8);
        // Squaring spreads the weights from 2 to 65, so a few boards are much busier than the
        // rest.
        weight[no] = 1 + w * w;
        total += weight[no];
      }
      int given = 0;
      for (int no = firstShared; no <= shape_.boards; ++no) {
        // Rounds down, so the sum can fall short of rest. With rest 10 and weights 2, 65 and 5 the
        // boards get 0, 9 and 0. The product is formed in 64 bits because it can exceed an int.
        boards_[no].messages = static_cast<int>(static_cast<long long>(rest) * weight[no] / total);
        given += boards_[no].messages;
      }
      // Deals out what rounding left, one message per board in turn, until the sum is exact; in
      // the example above the first board gets the missing one.
      for (int no = firstShared; given < rest; no = no >= shape_.boards ? firstShared : no + 1) {
        ++boards_[no].messages;
        ++given;
      }
    }

    info_.boardMessages.assign(100, 0);
    info_.boardNames.assign(100, std::string());
    // Mails count as board 0, and as one more board in info_.boards when there are any. Boards
    // without messages are left out of that count although the date scan lists them.
    info_.boardMessages[0] = mails;
    info_.boards = mails > 0 ? 1 : 0;
    for (int no = 1; no <= shape_.boards; ++no) {
      info_.boardMessages[no] = boards_[no].messages;
      if (boards_[no].messages > 0) ++info_.boards;
    }
    if (shape_.bigBoardMessages > 0) {
      info_.bigBoardNo = 1;
      info_.bigBoardMessages = boards_[1].messages;
    }

    // Boards are read in a mixed order; busy boards in more than one visit.
    for (int no = 1; no <= shape_.boards; ++no) {
      int n = boards_[no].messages;
      if (n == 0) continue;
      // More than 200 messages make two or three visits, and smaller boards of at least two
      // messages are split one time in five.
      int parts = n > 200 ? rng_.Between(2, 3) : (n > 1 && rng_.Chance(0.2) ? 2 : 1);
      for (int k = 0; k < parts; ++k) {
        // The first n % parts visits take one message more: 205 in three parts gives 69, 68 and
        // 68.
        int c = n / parts + (k < n % parts ? 1 : 0);
        if (c > 0) visits_.push_back({no, c});
      }
    }
    rng_.Shuffle(visits_);
    mailBlocks_[0] = mails / 2;
    mailBlocks_[1] = mails / 4;
    // The last block takes the remainder, so no mail is lost to rounding: 11 mails split into 5, 2
    // and 4.
    mailBlocks_[2] = mails - mailBlocks_[0] - mailBlocks_[1];

    // Everything but the message bodies, roughly: kept back from the budget.
    reserve_ = 6000 + 60L * shape_.boards;
  }

  // Body lines for the next message so that the file ends near the target.
  int BodyLines() {
    int left = shape_.messages - written_;
    std::int64_t budget = shape_.targetBytes - out_.Bytes() - reserve_;
    std::int64_t per = left > 0 ? budget / left : 0;
    int mean = static_cast<int>((per - 190) / 48);  // a header block is ~190 bytes, a line ~48
    // Also the way out when the target is 0 or used up: the budget is negative then, and bodies
    // shrink to a few lines.
    if (mean < 2) return rng_.Between(1, 3);
    return std::max(1, rng_.Between(mean / 2, mean + mean / 2));
  }

  // Joins whole phrases, so a two-byte character is never split. The width is a soft limit: the
  // first phrase is taken even when it is longer, and a later one that would pass the width ends
  // the line.
  std::string BodyLine(int width) {
    const Pools& p = P();
    if (rng_.Below(4000) == 0) {  // now and then a line longer than any reader keeps
      std::string s;
      while (s.size() < 300) s += rng_.Pick(p.phrases);
      return s;
    }
    std::string s;
    while (true) {
      const std::string& ph = rng_.Pick(p.phrases);
      if (!s.empty() && s.size() + ph.size() > static_cast<std::size_t>(width)) break;
      s += ph;
      if (s.size() >= static_cast<std::size_t>(width)) break;
    }
    return s;
  }

  // The line count covers the main text alone; the quoted lines of a reply and the signature come
  // on top of it.
  void Body(int lines, bool reply) {
    const Pools& p = P();
    out_.Line("");
    if (reply) {
      int q = rng_.Between(1, 4);
      for (int i = 0; i < q; ++i) out_.Line("> " + BodyLine(60));
      out_.Line("");
    }
    for (int i = 0; i < lines; ++i) {
      if (rng_.Chance(0.1)) out_.Line("");
      else out_.Line(BodyLine(rng_.Between(24, 76)));
    }
    if (rng_.Chance(0.5)) {
      out_.Line("");
      out_.Line("----");
      out_.Line(rng_.Pick(p.family) + rng_.Pick(p.given));
    }
  }

  const Member& NextSender() {
    // Indexed by the messages written so far, so each call must be followed by one ++written_
    // before the next; otherwise a sender is used twice or skipped.
    int i = senders_[static_cast<std::size_t>(written_)];
    senderUsed_[static_cast<std::size_t>(i)] = true;
    return members_[static_cast<std::size_t>(i)];
  }

  void BoardMessage(BoardPlan& b) {
    const Pools& p = P();
    const Member& from = NextSender();
    clock_.Tick(7);
    int no = b.nextNo;
    // Numbers wrap from 9999 to 1 to stay within four digits, so a board of more than 9999
    // messages holds some numbers twice.
    b.nextNo = no >= 9999 ? 1 : no + 1;

    std::string title;
    auto base = static_cast<std::uint8_t>(rng_.Below(static_cast<std::uint32_t>(p.titles.size())));
    bool reply = false;
    int k = static_cast<int>(b.numbers.size());
    // The first message of a board can't be a reply, as there is nothing to pick a parent from.
    if (k > 0 && rng_.Chance(shape_.replyShare)) {
      reply = true;
      int parentNo;
      // Of 100 replies about 40 answer the message just before, 45 one of the last 60, and 10 any
      // earlier one in the board. The remaining 5 leave parent at -1 and name a number without
      // looking it up.
      std::uint32_t r = rng_.Below(100);
      int parent = -1;
      if (r < 40) {
        parent = k - 1;  // continues the latest chain
      } else if (r < 85) {
        parent = k - 1 - static_cast<int>(rng_.Below(static_cast<std::uint32_t>(std::min(k, 60))));
      } else if (r < 95) {
        parent = static_cast<int>(rng_.Below(static_cast<std::uint32_t>(k)));
      }
      if (parent >= 0) {
        parentNo = b.numbers[static_cast<std::size_t>(parent)];
        // A reply takes over its parent's base title, so a whole thread keeps one title however
        // deep it goes, with a single Re: in front.
        base = b.titles[static_cast<std::size_t>(parent)];
      } else if (b.firstNo > 1 && rng_.Chance(0.5)) {
        parentNo = rng_.Between(1, b.firstNo - 1);  // older than the log
      } else {
        parentNo = no + rng_.Between(1, 50);  // not in the log
      }
      title = "Re:(" + std::to_string(parentNo) + ")" + p.titles[base];
      ++info_.replies;
    } else {
      title = p.titles[base];
      if (rng_.Chance(0.3)) title += L("（") + std::to_string(rng_.Between(2, 9)) + L("）");
    }
    // Recorded for replies as well, so that later messages can answer them and chains can grow.
    b.numbers.push_back(no);
    b.titles.push_back(base);

    out_.Line("Message  #" + Pad(no, 4) + "  " + clock_.Stamp() + "  from: " + from.ID + " " + from.Handle);
    // "Section 7: name" or "Section 12: name": the two bytes after the word's
    // blank are the number (a colon after one digit is dropped by the index).
    out_.Line("Section " + std::to_string(b.no) + ": " + b.name);
    out_.Line(p.titleLabel + title);
    // Raised before BodyLines is called, which counts the current message as done.
    ++written_;
    Body(BodyLines(), reply);
  }

  void Mail() {
    const Pools& p = P();
    const Member& from = NextSender();
    clock_.Tick(30);
    // Mails go to member 0, the same ID the banner shows as logged in.
    out_.Line("Private Message  " + clock_.Stamp() + "  from: " + from.ID + " " + from.Handle + "  to: " +
              members_[0].ID);
    out_.Line(L("  受信 ") + clock_.Stamp());
    out_.Line(p.titleLabel + rng_.Pick(p.titles));
    ++written_;
    ++mailsWritten_;
    // Mails get about half the body of a board message and at least one line.
    Body(std::max(1, BodyLines() / 2), false);
  }

  void Banner() {
    clock_.Tick(600);
    out_.Line("ATDT0312345678");
    out_.Line("CONNECT 9600/ARQ");
    out_.Line("");
    out_.Line(L("★☆ ペルトネット へようこそ ☆★"));
    out_.Line("");
    out_.Line("ID: " + members_[0].ID);
    out_.Line(L("パスワード: ********"));
    out_.Line(L("前回のアクセスは ") + clock_.Stamp() + L(" です"));
    out_.Line("");
    MainMenu("R");
  }

  void MainMenu(const char* choice) {
    out_.Line("MAIN MENU");
    out_.Line(L("  R: ボードを読む   M: メール   F: 気軽な伝言板   N: ファイルニュース   G: 終了"));
    out_.Line(std::string("MAIN> ") + choice);
  }

  // Lists every board in rising number, with or without messages, and records beside each line the
  // entry expected from the index. The order matters where the board list found is compared with
  // boardNames.
  void DateScan() {
    out_.Line(L("日付が ") + clock_.Stamp() + L(" 以降の未読を調べます"));
    for (int no = 1; no <= shape_.boards; ++no) {
      const BoardPlan& b = boards_[no];
      std::string line = StatusLine(b, b.messages > 0 ? P().searching : P().noUnread);
      out_.Line(line);
      info_.boardNames[no] = TrimmedBoardEntry(line);
    }
    out_.Line(L("日付が ") + clock_.Stamp() + L(" 以降の検索を終了しました"));
    out_.Line(L("[RET]を押してください"));
  }

  void MailBlock(int count) {
    // An empty block leaves no trace, not even the menu.
    if (count <= 0) return;
    MainMenu("M");
    out_.Line(L("メールを読みます (") + std::to_string(count) + L("通)"));
    for (int i = 0; i < count; ++i) Mail();
    out_.Line("[RET]");
  }

  void BoardVisit(const Visit& v) {
    BoardPlan& b = boards_[static_cast<std::size_t>(v.board)];
    out_.Line(L("ボード ") + std::to_string(b.no) + " " + b.name + L(" を読みます (") + std::to_string(v.count) +
              L("件)"));
    for (int i = 0; i < v.count; ++i) {
      // The board is held by reference in BoardVisit, so its next number and history carry over to
      // its later visits.
      BoardMessage(b);
      if (rng_.Chance(0.3)) out_.Line(L("[RET]:次  Q:中断"));
    }
    out_.Line(L("[RET]:次のボードへ"));
  }

  void FreePost() {
    const Pools& p = P();
    MainMenu("F");
    out_.Line(p.freePostMarker);
    int n = rng_.Between(30, 60);
    for (int i = 0; i < n; ++i) {
      clock_.Tick(20);
      // These posters are drawn directly and not through NextSender, so they count neither as
      // messages nor as senders in info_.
      const Member& m = members_[rng_.Below(static_cast<std::uint32_t>(members_.size()))];
      out_.Line(clock_.Stamp() + " " + m.ID + " " + BodyLine(rng_.Between(20, 50)));
    }
  }

  void FileNews() {
    MainMenu("N");
    out_.Line("*** FILE NEWS " + clock_.Date() + " ***");
    static const char* const kExt[] = {".LZH", ".ZIP", ".TXT", ".EXE"};
    int n = rng_.Between(20, 40);
    // Also takes up what the message budget left short of the target.
    std::int64_t until = shape_.targetBytes - 200;
    for (int i = 1; i <= n || out_.Bytes() < until; ++i) {
      const Member& m = members_[rng_.Below(static_cast<std::uint32_t>(members_.size()))];
      std::string name = "PL" + Pad(rng_.Between(0, 99999), 5, '0') + kExt[rng_.Below(4)];
      out_.Line(Pad(i, 4) + "  " + name + "  " + Pad(rng_.Between(1000, 999999), 7) + "  " +
                BodyLine(rng_.Between(10, 30)) + "  (" + m.ID + ")");
    }
    out_.Line(L("[RET]:メインメニューへ"));
  }

  void LogOff() {
    MainMenu("G");
    out_.Line(L("ご利用ありがとうございました。 ") + clock_.Stamp());
    out_.Line("NO CARRIER");
  }

  LogSpec shape_;
  Rng rng_;
  Clock clock_;
  Writer out_;
  LogInfo info_;
  std::vector<Member> members_;
  std::vector<bool> senderUsed_;
  std::vector<int> senders_;
  std::vector<BoardPlan> boards_;
  std::vector<Visit> visits_;
  int mailBlocks_[3] = {0, 0, 0};
  int written_ = 0;
  int mailsWritten_ = 0;
  std::int64_t reserve_ = 0;
};

}  // namespace

// Draws from its own generator, apart from the one for the log text, so the list depends on seed
// and count alone. A shorter list is the beginning of a longer one with the same seed, and a count
// below 1 gives an empty list.
std::vector<Member> Members(int count, std::uint64_t seed) {
  Rng rng(seed ^ 0x6D656D62657273ULL);
  std::vector<Member> out;
  out.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) out.push_back(MakeMember(i, rng));
  return out;
}

// Replaces an existing file. The spec is checked after the file is created, so a refused spec
// leaves an empty file behind along with the exception.
LogInfo GenerateLog(const std::string& path, const LogSpec& shape) {
  // Binary mode, because the lines already end in CR LF and the byte count must match the file.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("log generator: cannot create " + path + ": " + std::strerror(errno));
  try {
    Generator g(shape, f);
    LogInfo info = g.Run();
    if (std::fclose(f) != 0) throw std::runtime_error("log generator: cannot write " + path);
    return info;
  } catch (...) {
    std::fclose(f);
    throw;
  }
}

// Holds the whole log in memory, so the target size is also roughly the memory needed. The record
// is optional: info may be null.
std::string GenerateLogBytes(const LogSpec& shape, LogInfo* info) {
  Generator g(shape, nullptr);
  LogInfo i = g.Run();
  if (info) *info = i;
  return g.Take();
}

// The counts and the seed equal the defaults of Options in the benchmark program; change both
// together to keep the two logs alike.
LogSpec MainLog(double sizeMiB) {
  LogSpec shape;
  shape.targetBytes = static_cast<std::int64_t>(sizeMiB * 1024 * 1024);
  shape.messages = 32000;
  shape.boards = 48;
  shape.bigBoardMessages = 6000;
  shape.members = 10000;
  shape.seed = 1995;
  return shape;
}

}  // namespace bench
