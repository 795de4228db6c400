#include "connect/telnet_connection.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "connect/capture.h"
#include "net_loop.h"
#include "test_support.h"

using netconn::ConnectError;
using netconn::ConnectionState;
using netconn::TelnetConnection;
using nettest::Peer;

namespace {

constexpr char IAC = '\xff', DONT = '\xfe', DO = '\xfd', WONT = '\xfc', WILL = '\xfb', SB = '\xfa', SE = '\xf0';
constexpr char BINARY = 0, ECHO = 1, SGA = 3, TTYPE = 24, NAWS = 31;

std::string Cmd(char verb, char opt) { return std::string{IAC, verb, opt}; }

// A client with its events recorded.
struct Client {
  std::string data;
  bool connected = false, echo = false;
  ConnectError error = ConnectError::None;
  std::string message;
  bool ended = false;
  std::function<void(std::string_view)> onData;  // instead of keeping the data
  TelnetConnection conn{{[this] { connected = true; },
                         [this](std::string_view d) {
                           if (onData) onData(d);
                           else data.append(d);
                         },
                         [this](bool e) { echo = e; },
                         [this](ConnectError e, const std::string& m) {
                           ended = true;
                           error = e;
                           message = m;
                         }}};
};

// A client connected to a peer the test plays.
struct Session {
  int port = 0;
  int listenFd;
  Peer peer;
  Client client;
  Session() : listenFd(nettest::Listen(port)) {
    client.conn.Start("127.0.0.1", port, 80, 24);
    EXPECT_TRUE(Run([&] { return client.connected && peer.fd >= 0; }));
  }
  ~Session() { ::close(listenFd); }
  bool Run(const std::function<bool()>& done) { return nettest::RunUntil(client.conn, done, &peer, listenFd); }
  bool Received(std::string_view s) const { return peer.received.find(s) != std::string::npos; }
};

}  // namespace

TEST(Telnet, NegotiatesTheOptionsAndRefusesOthers) {
  Session s;
  // The client asks at once for what it needs.
  ASSERT_TRUE(s.Run([&] {
    return s.Received(Cmd(WILL, BINARY)) && s.Received(Cmd(DO, BINARY)) && s.Received(Cmd(DO, SGA)) &&
           s.Received(Cmd(WILL, NAWS));
  }));
  s.peer.received.clear();
  s.peer.toSend = Cmd(DO, BINARY) + Cmd(WILL, BINARY) + Cmd(WILL, SGA) + Cmd(WILL, ECHO) + Cmd(DO, NAWS) +
                  Cmd(DO, TTYPE) + std::string{IAC, SB, TTYPE, 1, IAC, SE} + Cmd(DO, 39) + Cmd(WILL, 34) +
                  Cmd(DO, ECHO);
  const std::string ttype = std::string{IAC, SB, TTYPE, 0} + "VT100" + std::string{IAC, SE};
  const std::string naws = std::string{IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE};
  ASSERT_TRUE(s.Run([&] {
    return s.Received(ttype) && s.Received(naws) && s.Received(Cmd(WILL, TTYPE)) && s.Received(Cmd(WONT, 39)) &&
           s.Received(Cmd(DONT, 34)) && s.Received(Cmd(WONT, ECHO));
  })) << s.peer.received.size();
  EXPECT_TRUE(s.client.conn.BinaryOut());
  EXPECT_TRUE(s.client.conn.BinaryIn());
  EXPECT_TRUE(s.client.conn.HostEchoes());
  EXPECT_TRUE(s.client.echo);
  // A new size; 255 is escaped inside the subnegotiation.
  s.client.conn.Resize(132, 255);
  const std::string naws2 = std::string{IAC, SB, NAWS, 0, '\x84', 0, IAC, IAC, IAC, SE};
  EXPECT_TRUE(s.Run([&] { return s.Received(naws2); }));
  // The host stops echoing.
  s.peer.toSend = Cmd(WONT, ECHO);
  EXPECT_TRUE(s.Run([&] { return !s.client.echo; }));
}

TEST(Telnet, IacInDataIsEscapedBothWaysAndSurvivesASplitRead) {
  Session s;
  s.peer.toSend = Cmd(DO, BINARY) + Cmd(WILL, BINARY);
  ASSERT_TRUE(s.Run([&] { return s.client.conn.BinaryOut() && s.client.conn.BinaryIn(); }));
  // An IAC IAC cut between two reads, then a command cut after its IAC.
  s.peer.toSend = std::string("\x82\xa0") + IAC;
  ASSERT_TRUE(s.Run([&] { return s.client.data == "\x82\xa0"; }));
  s.peer.toSend = std::string{IAC} + "b" + IAC;
  ASSERT_TRUE(s.Run([&] { return s.client.data == std::string("\x82\xa0\xff" "b"); }));
  s.peer.toSend = std::string{WILL, ECHO} + "c\r\n";
  ASSERT_TRUE(s.Run([&] { return s.client.data == std::string("\x82\xa0\xff" "bc\r\n"); }));
  EXPECT_TRUE(s.client.echo);
  // What we send: IAC doubled, CR alone in BINARY.
  ASSERT_TRUE(s.Run([&] { return s.Received(Cmd(DO, ECHO)); }));
  s.peer.received.clear();
  s.client.conn.Send(std::string("q\xffz\r"));
  s.Run([&] { return s.peer.received.size() >= 5; });
  EXPECT_EQ(s.peer.received, std::string("q\xff\xffz\r"));
}

TEST(Telnet, AStormOfNegotiationsIsAnsweredAndTheDataStillArrives) {
  Session s;
  std::mt19937 rng(3);
  const char verbs[] = {DO, DONT, WILL, WONT};
  std::string storm;
  const int requests = 60000;
  for (int i = 0; i < requests; ++i) storm += Cmd(verbs[rng() % 4], static_cast<char>(rng() % 64));
  s.peer.received.clear();
  s.peer.toSend = storm + "END\r\n";
  ASSERT_TRUE(s.Run([&] { return s.client.data == "END\r\n"; }));
  EXPECT_EQ(s.client.conn.State(), ConnectionState::Open);
  // Nothing loops: at most one answer for each request (plus our NAWS and
  // TERMINAL-TYPE subnegotiations), each a well-formed command.
  s.client.conn.Send("x");
  ASSERT_TRUE(s.Run([&] { return !s.peer.received.empty() && s.peer.received.back() == 'x'; }));
  std::size_t answers = 0;
  const std::string& r = s.peer.received;
  for (std::size_t i = 0; i + 1 < r.size();) {
    ASSERT_EQ(r[i], IAC) << i;
    if (r[i + 1] == SB) {
      const auto end = r.find(std::string{IAC, SE}, i);
      ASSERT_NE(end, std::string::npos);
      i = end + 2;
    } else {
      ASSERT_TRUE(r[i + 1] == DO || r[i + 1] == DONT || r[i + 1] == WILL || r[i + 1] == WONT) << i;
      i += 3;
      ++answers;
    }
  }
  EXPECT_LE(answers, static_cast<std::size_t>(requests));
}

TEST(Telnet, TheHostClosingMidLineKeepsWhatCame) {
  Session s;
  s.peer.toSend = "half a li";
  ASSERT_TRUE(s.Run([&] { return s.client.data == "half a li"; }));
  s.peer.CloseNow();
  ASSERT_TRUE(s.Run([&] { return s.client.ended; }));
  EXPECT_EQ(s.client.error, ConnectError::Closed);
  EXPECT_EQ(s.client.data, "half a li");
  EXPECT_NE(s.client.message.find(testsupport::J("ホストが接続を切りました")), std::string::npos);
  EXPECT_EQ(s.client.conn.State(), ConnectionState::Closed);
  EXPECT_EQ(s.client.conn.Fd(), -1);
}

TEST(Telnet, ConnectFailuresEndWithAClearError) {
  // A port nobody listens on: bind one and close it again.
  int port = 0;
  ::close(nettest::Listen(port));
  {
    Client c;
    c.conn.Start("127.0.0.1", port, 80, 24);
    ASSERT_TRUE(nettest::RunUntil(c.conn, [&] { return c.ended; }));
    EXPECT_EQ(c.error, ConnectError::Refused);
    EXPECT_NE(c.message.find(testsupport::J("接続を拒否されました: 127.0.0.1:") + std::to_string(port)),
              std::string::npos);
  }
  {
    // Where no name server answers, the look-up gives up soon (a name that
    // cannot be looked up is one that does not resolve).
    ::setenv("RES_OPTIONS", "timeout:1 attempts:1", 1);
    Client c;
    c.conn.Start("no-such-host.invalid", 23, 80, 24);
    ASSERT_TRUE(nettest::RunUntil(c.conn, [&] { return c.ended; }));
    EXPECT_EQ(c.error, ConnectError::Unresolvable);
    EXPECT_NE(c.message.find(testsupport::J("ホスト名が見つかりません: no-such-host.invalid")), std::string::npos);
  }
}

// A host that does not answer cannot be made on every machine's loopback
// (some complete every connect), so the clock is the test's: the deadline
// is the default ten seconds from the start, in the look-up and in the
// connect alike.
TEST(Telnet, ConnectTimesOutAfterTenSecondsByDefault) {
  int port = 0;
  const int l = nettest::Listen(port);
  for (const auto phase : {ConnectionState::Resolving, ConnectionState::Connecting}) {
    Client c;
    const auto t0 = netconn::Clock::now();
    c.conn.Start("127.0.0.1", port, 80, 24, TelnetConnection::kDefaultTimeout, t0);
    ASSERT_TRUE(nettest::RunUntil(c.conn, [&] { return c.conn.State() == phase; }));
    ASSERT_TRUE(c.conn.Deadline());
    EXPECT_EQ(*c.conn.Deadline(), t0 + std::chrono::seconds(10));
    c.conn.OnTimer(t0 + std::chrono::milliseconds(9999));
    EXPECT_FALSE(c.ended);
    c.conn.OnTimer(t0 + std::chrono::seconds(10));
    EXPECT_TRUE(c.ended);
    EXPECT_EQ(c.error, ConnectError::Timeout);
    EXPECT_EQ(c.conn.Fd(), -1);
    EXPECT_EQ(c.message, testsupport::J("接続がタイムアウトしました: 127.0.0.1:") + std::to_string(port));
  }
  ::close(l);
}

// 100 MB without a line end go through the connection and into the
// capture as they come: written on the way, never held as one line.
TEST(Telnet, AHundredMegabytesWithoutALineEndAreCapturedAsTheyCome) {
  testsupport::TempDir dir;
  netconn::SessionCapture capture;
  ASSERT_TRUE(capture.Open(dir.path(), "*.LOG", 0, netconn::Clock::now()));
  Session s;
  constexpr std::uint64_t kTotal = 100'000'000;
  std::uint64_t received = 0, heldMost = 0;
  s.client.onData = [&](std::string_view d) {
    received += d.size();
    capture.Feed(d, netconn::Clock::now());
    heldMost = std::max(heldMost, received - capture.File().BytesWritten());
  };
  const std::string chunk(1 << 20, 'x');
  std::uint64_t queued = 0;
  ASSERT_TRUE(s.Run([&] {
    if (s.peer.toSend.size() < chunk.size() && queued < kTotal) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), kTotal - queued));
      s.peer.toSend.append(chunk, 0, n);
      queued += n;
    }
    return received == kTotal;
  }));
  s.peer.CloseNow();
  ASSERT_TRUE(s.Run([&] { return s.client.ended; }));
  EXPECT_EQ(s.client.error, ConnectError::Closed);
  EXPECT_LE(heldMost, 2u << 20);  // the capture writes as it goes
  capture.Close();
  EXPECT_EQ(capture.File().BytesWritten(), kTotal);
  EXPECT_EQ(std::filesystem::file_size(capture.File().Path()), kTotal);
}
