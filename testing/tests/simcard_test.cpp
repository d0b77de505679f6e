// The simulated printer's card path and encoder, spoken to in raw frames
// over loopback TCP.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "testing/simprinter.h"

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The printer commands of the card path, as the encoding tool sends them.
const Bytes kQuery = Cat({0x1C, 0xAA, 0x8C, 0x00, 0x08, 0, 0, 0}, Bytes(8, 0));
const Bytes kFeed = Cat({0x1B, 0x50, 0x00, 0x00, 0x08, 0, 0, 0}, Bytes(8, 0));
const Bytes kEject = Cat({0x1B, 0x45, 0x00, 0x00, 0x08, 0, 0, 0}, Bytes(8, 0));
const Bytes kMoveReply{0x1C, 0xAA, 0x80, 0x00, 0, 0, 0, 0};
const Bytes kC60{0xF2, 0x00, 0x03, 0x43, 0x36, 0x30, 0x5C, 0xBD};
const Bytes kC66{0xF2, 0x00, 0x03, 0x43, 0x36, 0x36, 0x3C, 0x7B};
Bytes Move(uint8_t code, uint8_t flag) {
  return Cat(Cat({0x1C, 0xAA, 0x80, 0x00, 0x10, 0, 0, 0}, Text("RFID Find Card")), {code, flag});
}
Bytes MoveBack(uint8_t flag) {
  return Cat(Cat({0x1C, 0xAA, 0x82, 0x00, 0x10, 0, 0, 0}, Text("RFID Find Stop")), {0, flag});
}
Bytes SendFrame(const Bytes& frame) {
  Bytes c{0x1C, 0xAA, 0xA4, 0x00};
  PutPassThroughLength(c, frame.size());
  return Cat(c, frame);
}
Bytes ReadRequest(size_t n) {
  Bytes c{0x1C, 0xAA, 0xA3, 0x00, 0x04, 0, 0, 0};
  PutPassThroughLength(c, n);
  return c;
}
Bytes Command(int command, const Bytes& data = {}) { return EncoderFrame('C', command, "", data); }

// A client of the printer's raw TCP port that reads one reply per command.
class Link {
 public:
  explicit Link(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Link() { close(fd_); }
  bool connected() const { return connected_; }

  void Send(const Bytes& b) { ASSERT_EQ(send(fd_, b.data(), b.size(), MSG_NOSIGNAL), ssize_t(b.size())); }
  // 'E', or a head and as many body bytes as its length field gives (or
  // `body` bytes when given).
  Bytes Reply(size_t body = SIZE_MAX) {
    Bytes r(1);
    if (!Read(r.data(), 1)) return {};
    if (r[0] == 'E') return r;
    r.resize(8);
    if (!Read(r.data() + 1, 7)) return {};
    if (body == SIZE_MAX) body = PassThroughLength(r.data() + 4);
    r.resize(8 + body);
    if (!Read(r.data() + 8, body)) return {};
    return r;
  }
  Bytes Ask(const Bytes& command) {
    Send(command);
    return Reply();
  }
  int Position() {
    const Bytes r = Ask(kQuery);
    return r.size() >= 29 ? r[28] : -1;
  }
  // The encoder's pending output, at most n bytes, without the head.
  Bytes Pending(size_t n = 384) {
    const Bytes r = Ask(ReadRequest(n));
    return r.size() >= 8 ? Bytes(r.begin() + 8, r.end()) : Bytes{};
  }
  // A frame to the encoder: the printer's head, then the encoder's ACK.
  bool SendAcked(const Bytes& frame) {
    const Bytes head = Ask(SendFrame(frame));
    return head == Bytes({0x1C, 0xAA, 0xA4, 0, 0, 0, 0, 0}) && Pending(1) == Bytes{0x06};
  }
  // True when the printer closes the connection (within 5 s).
  bool ClosedByPeer() {
    uint8_t b;
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 5000) == 1 && recv(fd_, &b, 1, 0) == 0;
  }

 private:
  bool Read(uint8_t* p, size_t n) {
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (n > 0) {
      pollfd w{fd_, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0 || poll(&w, 1, int(left)) != 1) return false;
      const ssize_t got = recv(fd_, p, n, 0);
      if (got <= 0) return false;
      p += got;
      n -= size_t(got);
    }
    return true;
  }
  int fd_ = -1;
  bool connected_ = false;
};

// A response frame's parts.
struct Response {
  int command = -1;
  std::string status;
  Bytes data;
  bool crcOk = false;
};
std::optional<Response> ParseResponse(const Bytes& f) {
  if (f.size() < 10 || f[0] != 0xF2) return std::nullopt;
  const size_t l = size_t(f[1]) << 8 | f[2];
  if (l < 5 || f.size() != l + 5) return std::nullopt;
  Response r;
  r.command = (f[4] - '0') * 10 + (f[5] - '0');
  r.status = std::string(f.begin() + 6, f.begin() + 8);
  r.data.assign(f.begin() + 8, f.begin() + long(3 + l));
  r.crcOk = EncoderFrameCrc(f.data(), 3 + l) == (uint16_t(f[3 + l]) << 8 | f[4 + l]);
  return r;
}

class SimCardTest : public testing::Test {
 protected:
  void SetUp() override {
    SimPrinter::Options o;
    o.udp = false;
    printer_ = std::make_unique<SimPrinter>(o);
    ASSERT_TRUE(printer_->Start());
    link_ = std::make_unique<Link>(printer_->TcpPort());
    ASSERT_TRUE(link_->connected());
  }
  // Feeds the box's first card and brings it to the encoder.
  void ToEncoder() {
    ASSERT_EQ(link_->Position(), kCardNone);
    ASSERT_EQ(link_->Ask(kFeed), Bytes({0x1B, 0x50, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(link_->Position(), kCardFed);
    ASSERT_EQ(link_->Ask(Move(3, 0)), kMoveReply);
    ASSERT_EQ(link_->Ask(Move(3, 1)), kMoveReply);
    ASSERT_EQ(link_->Position(), kCardAtEncoder);
  }
  // Clears the encoder and reads the card as it passes: the read's status.
  std::optional<Response> ReadPass() {
    EXPECT_TRUE(link_->SendAcked(kC66));
    EXPECT_EQ(ParseResponse(link_->Pending())->command, 66);
    EXPECT_TRUE(link_->SendAcked(kC60));
    link_->Ask(Move(4, 0));
    link_->Ask(Move(4, 1));
    const auto status = ParseResponse(link_->Pending());
    EXPECT_TRUE(status && status->command == 60 && status->data.empty());
    link_->Ask(SendFrame({0x06}));
    return status;
  }
  // A track of the last read.
  std::optional<Response> Track(int track) {
    if (!link_->SendAcked(Command(60 + track))) return std::nullopt;
    const auto r = ParseResponse(link_->Pending());
    link_->Ask(SendFrame({0x06}));
    return r;
  }

  std::unique_ptr<SimPrinter> printer_;
  std::unique_ptr<Link> link_;
};

TEST(SimCardFrames, CrcAndPassThroughLengthAsTheEncoderUsesThem) {
  const std::string digits = "123456789";
  EXPECT_EQ(EncoderFrameCrc(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()), 0x31C3);
  EXPECT_EQ(Command(60), kC60);
  EXPECT_EQ(Command(66), kC66);
  const Bytes blank{0xF2, 0x00, 0x04, 0x43, 0x37, 0x36, 0x20};
  EXPECT_EQ(EncoderFrameCrc(blank.data(), 7), EncoderFrameCrc(blank.data(), 6));
  for (const auto& [n, field] :
       {std::pair<size_t, Bytes>{384, {0x80, 0x01, 0, 0}}, {0x1234, {0x34, 0x02, 0, 0}}, {8, {0x08, 0, 0, 0}}}) {
    Bytes out;
    PutPassThroughLength(out, n);
    EXPECT_EQ(out, field) << n;
  }
  EXPECT_EQ(PassThroughLength(Bytes{0x80, 0x01, 0, 0}.data()), 384u);
  EXPECT_EQ(ParseCard("%B12^A|;34=?|").tracks, CardWithTracks("%B12^A", ";34=?", "").tracks);
  EXPECT_EQ(ParseCard("").tracks, CardWithTracks("", "", "").tracks);
}

TEST_F(SimCardTest, ReadsTheThreeTracksOfTheCardAsItPasses) {
  printer_->LoadCards({CardWithTracks("%B4111^DOE/J^2512?", ";4111=2512?", "")});
  ToEncoder();
  ASSERT_EQ(ReadPass()->status, "00");
  EXPECT_EQ(link_->Position(), kCardAfterRead);
  const std::array<Bytes, 3> expected{Text("%B4111^DOE/J^2512?"), Text(";4111=2512?"), Bytes{}};
  for (int track : {1, 2, 3}) {
    const auto r = Track(track);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->command, 60 + track);
    EXPECT_EQ(r->status, "00");
    EXPECT_TRUE(r->crcOk);
    EXPECT_EQ(r->data, expected[size_t(track - 1)]);
  }
  // Nothing more pending: the read request's reply carries length 0.
  EXPECT_EQ(link_->Ask(ReadRequest(384)), Bytes({0x1C, 0xAA, 0xA3, 0x00, 0, 0, 0, 0}));
  EXPECT_EQ(printer_->State().cards.hostAcks, 4);
  // Every frame is recorded as it came.
  const auto frames = printer_->Frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.front().bytes, kQuery);
  EXPECT_EQ(frames.back().bytes, ReadRequest(384));
}

TEST_F(SimCardTest, WritesLoadedTracksWhenTheCardPassesAfterC79ThenReturnsIt) {
  printer_->LoadCards({CardWithTracks("OLD1", "1111", "OLD3")});
  ToEncoder();
  ASSERT_TRUE(link_->SendAcked(kC66));
  link_->Pending();
  ASSERT_TRUE(link_->SendAcked(Command(70, Text("0"))));
  EXPECT_EQ(ParseResponse(link_->Pending())->status, "00");
  for (const auto& [command, text] : {std::pair<int, std::string>{76, "NEW ONE"}, {78, "333"}}) {
    ASSERT_TRUE(link_->SendAcked(Command(command, Text(text))));
    const Bytes r = link_->Pending();
    EXPECT_EQ(r.size(), 10u) << command;  // a status response: 18 bytes with the head
    EXPECT_EQ(ParseResponse(r)->command, command);
  }
  ASSERT_TRUE(link_->SendAcked(Command(79)));
  EXPECT_TRUE(link_->Pending().empty());  // the status waits for the pass
  EXPECT_EQ(printer_->State().cards.card->tracks[0], Text("OLD1"));
  link_->Ask(Move(4, 0));
  link_->Ask(Move(4, 1));
  EXPECT_EQ(link_->Position(), kCardAfterPass);
  const auto status = ParseResponse(link_->Pending());
  ASSERT_TRUE(status);
  EXPECT_EQ(status->command, 79);
  EXPECT_EQ(status->status, "00");

  // Back from the encoder (answered as the moves are), then out.
  EXPECT_EQ(link_->Ask(MoveBack(0)), kMoveReply);
  EXPECT_EQ(link_->Ask(MoveBack(1)), kMoveReply);
  EXPECT_EQ(link_->Position(), kCardBack);
  EXPECT_EQ(link_->Ask(kEject), Bytes({0x1B, 0x45, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(link_->Position(), kCardNone);
  const CardPath path = printer_->State().cards;
  ASSERT_EQ(path.returned.size(), 1u);
  EXPECT_EQ(path.returned[0].tracks, CardWithTracks("NEW ONE", "1111", "333").tracks);
  EXPECT_EQ(path.returned[0].coercivity, 0);
  // The box is empty now: a feed is answered, but no card comes.
  EXPECT_EQ(link_->Ask(kFeed), Bytes({0x1B, 0x50, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(link_->Position(), kCardNone);
}

TEST_F(SimCardTest, CardStaysWhereAMoveDoesNotApply) {
  printer_->LoadCards({MagCard{}});
  link_->Ask(kEject);      // no card: nothing
  link_->Ask(Move(3, 0));  // no card: nothing
  EXPECT_EQ(link_->Position(), kCardNone);
  ToEncoder();
  link_->Ask(kEject);  // not from the encoder
  EXPECT_EQ(link_->Position(), kCardAtEncoder);
  link_->Ask(Move(4, 0));  // a pass without C60 or C79
  EXPECT_EQ(link_->Position(), kCardAfterPass);
  EXPECT_TRUE(link_->Pending().empty());
  link_->Ask(Move(4, 1));  // the second step of a move moves nothing
  ASSERT_TRUE(link_->SendAcked(kC60));
  link_->Ask(Move(4, 0));  // a card at 7 is at the encoder: it passes again
  EXPECT_EQ(link_->Position(), kCardAfterRead);
  link_->Ask(Move(3, 0));  // back to the encoder from 6
  EXPECT_EQ(link_->Position(), kCardAtEncoder);
}

TEST_F(SimCardTest, EncoderRefusesFramesThatAreNotWellFormed) {
  Bytes badCrc = kC60;
  badCrc.back() ^= 1;
  Bytes shortLength = kC60;
  shortLength[2] = 2;
  const Bytes notCommand = EncoderFrame('P', 60, "", {});
  for (const Bytes& frame : {badCrc, shortLength, notCommand, Command(65), Bytes{0xF2}}) {
    EXPECT_EQ(link_->Ask(SendFrame(frame)), Bytes({0x1C, 0xAA, 0xA4, 0, 0, 0, 0, 0}));
    EXPECT_EQ(link_->Pending(), Bytes{0x15});
  }
  EXPECT_EQ(printer_->State().cards.refused, 5);
  // A write mode other than '0' or '1' is answered with a failing status.
  ASSERT_TRUE(link_->SendAcked(Command(70, Text("2"))));
  EXPECT_EQ(ParseResponse(link_->Pending())->status, "02");
  // A track asked for before any read pass.
  ASSERT_TRUE(link_->SendAcked(Command(61)));
  EXPECT_EQ(ParseResponse(link_->Pending())->status, "01");
}

TEST_F(SimCardTest, EncoderKnobsGiveTheChosenFaults) {
  CardKnobs k;
  k.noAckFor = 66;
  printer_->SetCardKnobs(k);
  link_->Ask(SendFrame(kC66));
  EXPECT_EQ(link_->Pending(1), Bytes{0xF2});  // the response at once, without the ACK
  link_->Pending();

  k = {};
  k.statusFor = 70;
  k.status = "13";
  printer_->SetCardKnobs(k);
  ASSERT_TRUE(link_->SendAcked(Command(70, Text("1"))));
  EXPECT_EQ(ParseResponse(link_->Pending())->status, "13");

  k = {};
  k.malformedFor = 76;
  printer_->SetCardKnobs(k);
  ASSERT_TRUE(link_->SendAcked(Command(76, Text("X"))));
  const Bytes r = link_->Pending();
  ASSERT_EQ(r.size(), 10u);
  EXPECT_GT(size_t(r[1]) << 8 | r[2], r.size());  // the length field does not fit

  k = {};
  k.badHeadLength = true;
  printer_->SetCardKnobs(k);
  link_->Send(ReadRequest(384));
  const Bytes empty = link_->Reply(0);
  ASSERT_EQ(empty.size(), 8u);
  EXPECT_EQ(PassThroughLength(empty.data() + 4), 100u);  // but nothing follows
}

TEST_F(SimCardTest, ReadPassKnobs) {
  printer_->LoadCards({CardWithTracks("T1", "T2", "T3"), CardWithTracks("U1", "U2", "U3")});
  CardKnobs k;
  k.badCrcTrack = 2;
  printer_->SetCardKnobs(k);
  ToEncoder();
  ReadPass();
  const auto track1 = Track(1), track2 = Track(2);
  ASSERT_TRUE(track1 && track2);
  EXPECT_TRUE(track1->crcOk);
  EXPECT_FALSE(track2->crcOk);
  EXPECT_EQ(track2->data, Text("T2"));

  // A failing read pass: its status, and no track data after it.
  k = {};
  k.statusFor = 60;
  k.status = "04";
  printer_->SetCardKnobs(k);
  link_->Ask(Move(3, 0));
  const auto failed = ReadPass();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, "04");
  EXPECT_EQ(Track(1)->status, "01");

  // A card that stops short of the state after the read pass.
  k = {};
  k.stopsShortOf = kCardAfterRead;
  printer_->SetCardKnobs(k);
  link_->Ask(Move(3, 0));
  ASSERT_TRUE(link_->SendAcked(kC60));
  link_->Ask(Move(4, 0));
  EXPECT_EQ(link_->Position(), kCardAtEncoder);
  EXPECT_TRUE(link_->Pending().empty());
}

TEST_F(SimCardTest, CardKnobsStopAndSlowTheCard) {
  printer_->LoadCards({MagCard{}});
  CardKnobs k;
  k.stopsShortOf = kCardAtEncoder;
  printer_->SetCardKnobs(k);
  link_->Ask(kFeed);
  link_->Ask(Move(3, 0));
  EXPECT_EQ(link_->Position(), kCardFed);
  k.stopsShortOf = kCardNone;  // the eject leaves the card inside
  printer_->SetCardKnobs(k);
  link_->Ask(kEject);
  EXPECT_EQ(link_->Position(), kCardFed);

  // A slow card: the old state until it arrives.
  k = {};
  k.travelMs = 1000;
  printer_->SetCardKnobs(k);
  const auto start = Clock::now();
  link_->Ask(Move(3, 0));
  link_->Ask(Move(3, 1));  // ignored while the card moves
  EXPECT_EQ(link_->Position(), kCardFed);
  int position = kCardFed;
  while (position == kCardFed && Clock::now() - start < std::chrono::seconds(10)) position = link_->Position();
  EXPECT_EQ(position, kCardAtEncoder);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1000));
}

TEST_F(SimCardTest, FrameRulesAnswerEClosePartWayOrAnswerLate) {
  printer_->LoadCards({MagCard{}});
  printer_->AddFrameRule({{0x1C, 0xAA, 0x8C}, FrameRule::Action::Busy, 1, 1});
  EXPECT_EQ(link_->Position(), kCardNone);
  EXPECT_EQ(link_->Ask(kQuery), Bytes{'E'});
  EXPECT_EQ(link_->Position(), kCardNone);

  printer_->AddFrameRule({{0x1B, 0x50}, FrameRule::Action::Delay, 0, 1, 300});
  const auto start = Clock::now();
  EXPECT_EQ(link_->Ask(kFeed).size(), 8u);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(link_->Position(), kCardFed);

  // 'E' and a closed connection leave the card where it is.
  printer_->AddFrameRule({{0x1C, 0xAA, 0x80}, FrameRule::Action::Busy, 0, 1});
  EXPECT_EQ(link_->Ask(Move(3, 0)), Bytes{'E'});
  EXPECT_EQ(link_->Position(), kCardFed);
  printer_->AddFrameRule({{0x1C, 0xAA, 0xA4}, FrameRule::Action::Close, 1, 1});
  EXPECT_TRUE(link_->SendAcked(kC66));
  link_->Send(SendFrame(kC60));
  EXPECT_TRUE(link_->ClosedByPeer());
  EXPECT_EQ(printer_->State().cards.armed, CardPath::Armed::None);
}

}  // namespace
}  // namespace sim
