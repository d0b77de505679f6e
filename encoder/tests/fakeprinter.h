// A scripted transport for the encoder engine: a small printer with a card
// box, the card path and a magnetic encoder behind the pass-through, whose
// answers tests can change. Every command is recorded with the time on the
// platform clock.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "encoder/encodertransport.h"
#include "encoder/stripeencoder.h"
#include "platform/clock.h"

namespace enctest {

using Bytes = std::vector<BYTE>;

// What a read hands back: bytes, or a transport result (<= 0).
struct Reply {
  int result = 0;  // used when bytes is empty
  Bytes bytes;
  static Reply Of(Bytes b) { return {int(b.size()), std::move(b)}; }
  static Reply Fail(int code = -1) { return {code, {}}; }
};

struct Exchange {
  uint64_t time;
  bool write;   // else a read
  Bytes bytes;  // written bytes, or the reply's bytes
};

struct FakePrinterState {
  int position = 0;  // CardPositionState
  int cardsInBox = 1;
  std::array<std::string, 3> card{"%B1234^TEST^", "1234=5678", "987654"};  // the card's tracks
  std::array<std::string, 3> written;                                      // what the last write put on the card
  std::array<bool, 3> wroteTrack{};
  std::array<std::string, 3> loaded;
  std::array<bool, 3> loadedTrack{};
  int writeMode = -1;  // '0' or '1' from C70
  bool readArmed = false, writeArmed = false;
  std::array<std::string, 3> readBuffer;  // tracks from the last read pass
  bool readDone = false;
  std::string pending;  // the encoder's output not yet taken
  int ejected = 0;
};

class FakePrinter : public encoder::EncoderTransport {
 public:
  // Knobs.
  int openResult = 1;
  int64_t openHandle = 7;
  encoder::PortKind openKind = printerlink::kPortNetwork;
  int stopAt = -1;                               // a move to the encoder leaves the card here
  bool emptyBoxFeedsOk = true;                   // an empty box still answers the feed
  std::set<std::string> noAckFor;                // commands ("66", "70", ...) without ACK
  std::map<std::string, std::string> statusFor;  // a status other than "00"
  int badCrcTrack = 0;                           // this track's data response has a bad CRC
  int unreadableTrack = 0;                       // this track answers with status "01"
  int positionQueriesBefore6 = 0;                // queries showing 4 before 6 after a pass
  bool never6 = false;
  // Replaces the printer's answer to a command (return true).
  std::function<bool(const Bytes& command, Reply& reply)> intercept;

  FakePrinterState s;
  std::vector<Exchange> log;
  int opens = 0, closes = 0;
  int* closeCount = nullptr;  // outlives the engine that owns the fake

  int OpenPrinterPort(const WCHAR*, int64_t& handle, encoder::PortKind& kind) override {
    ++opens;
    if (!openResult) return 0;
    handle = openHandle;
    kind = openKind;
    return openResult;
  }
  int ClosePrinterPort(int64_t& handle, encoder::PortKind) override {
    ++closes;
    if (closeCount) ++*closeCount;
    handle = -1;
    return 1;
  }
  int WritePort(int64_t&, encoder::PortKind, const BYTE* data, int32_t length) override {
    Bytes command(data, data + length);
    log.push_back({plat::ClockNow(), true, command});
    Reply r;
    if (!intercept || !intercept(command, r)) r = Answer(command);
    replies_.push_back(r);
    return length;
  }
  int ReadPort(int64_t&, encoder::PortKind, BYTE* buffer, int32_t size, const printerlink::ReplyRule&) override {
    Reply r = Reply::Fail(-1);
    if (!replies_.empty()) {
      r = replies_.front();
      replies_.pop_front();
    }
    log.push_back({plat::ClockNow(), false, r.bytes});
    std::memset(buffer, 0, size_t(size));
    if (r.bytes.empty()) return r.result;
    std::memcpy(buffer, r.bytes.data(), std::min(r.bytes.size(), size_t(size)));
    return int(r.bytes.size());
  }

  // The commands written, in order.
  std::vector<Bytes> Written() const {
    std::vector<Bytes> out;
    for (const auto& e : log)
      if (e.write) out.push_back(e.bytes);
    return out;
  }
  // The encoder frames sent through the pass-through (not the ACKs).
  std::vector<Bytes> Frames() const {
    std::vector<Bytes> out;
    for (const auto& w : Written())
      if (w.size() > 9 && w[0] == 0x1C && w[1] == 0xAA && w[2] == 0xA4) out.emplace_back(w.begin() + 8, w.end());
    return out;
  }
  // The commands of the frames sent ("60", "66", ...).
  std::vector<std::string> FrameCommands() const {
    std::vector<std::string> out;
    for (const auto& f : Frames()) out.push_back(std::string{char(f[4]), char(f[5])});
    return out;
  }
  int Count(BYTE lead, BYTE op) const {
    int n = 0;
    for (const auto& w : Written()) n += w.size() >= 2 && w[0] == lead && w[1] == op;
    return n;
  }

  // An encoder response frame: F2, L, 'P', command, status, data, CRC.
  static Bytes ResponseFrame(const std::string& command, const std::string& status, const std::string& data,
                             bool badCrc = false) {
    // Sized once and filled (also below): GCC 12 at -O3 misreads the
    // growth of a short vector by insert as an overrun.
    const std::string body = command + status + data;
    Bytes f(4 + body.size());
    f[0] = 0xF2;
    f[3] = 'P';
    std::copy(body.begin(), body.end(), f.begin() + 4);
    const size_t l = f.size() - 3;
    f[1] = BYTE(l >> 8);
    f[2] = BYTE(l);
    uint16_t crc = encoder::EncoderCrc16(f.data(), f.size());
    if (badCrc) crc ^= 0x5A5A;
    f.push_back(BYTE(crc >> 8));
    f.push_back(BYTE(crc));
    return f;
  }
  // A pass-through read reply carrying these bytes.
  static Bytes PassReply(const Bytes& body) {
    Bytes r(8 + body.size());
    r[0] = 0x1C, r[1] = 0xAA, r[2] = 0xA3;
    encoder::EncodePassThroughLength(uint32_t(body.size()), r.data() + 4);
    std::copy(body.begin(), body.end(), r.begin() + 8);
    return r;
  }
  static Bytes PositionReply(int state) {
    Bytes r(32);
    r[0] = 0x1C, r[1] = 0xAA, r[2] = 0x8C, r[4] = 24;
    r[28] = BYTE(state);
    return r;
  }

 private:
  Reply Answer(const Bytes& c) {
    const Bytes ok8{
        c.size() > 0 ? c[0] : BYTE(0), c.size() > 1 ? c[1] : BYTE(0), c.size() > 2 ? c[2] : BYTE(0), 0, 0, 0, 0, 0};
    if (c.size() >= 8 && c[0] == 0x1C && c[1] == 0xAA) {
      switch (c[2]) {
        case 0x8C: return Reply::Of(PositionReply(Position()));
        case 0x80:
          if (c.size() >= 24 && c[23] == 1) MoveIn(c[22]);
          return Reply::Of(ok8);
        case 0x82:
          if (c.size() >= 24 && c[23] == 1 && s.position >= 4 && s.position <= 7) s.position = 1;
          return Reply::Of(ok8);
        case 0xA4: return Reply::Of(PassSend(Bytes(c.begin() + 8, c.end())));
        case 0xA3: return Reply::Of(PassRead(c));
      }
    }
    if (c.size() >= 8 && c[0] == 0x1B && c[1] == 'P') {
      if (s.position == 0 && s.cardsInBox > 0) {
        --s.cardsInBox;
        s.position = 1;
      } else if (!emptyBoxFeedsOk) {
        return Reply::Of(Bytes{'E'});
      }
      return Reply::Of(ok8);
    }
    if (c.size() >= 8 && c[0] == 0x1B && c[1] == 'E') {
      if (s.position >= 1 && s.position <= 3) {
        s.position = 0;
        ++s.ejected;
      }
      return Reply::Of(ok8);
    }
    return Reply::Of(Bytes{'E'});
  }

  int Position() {
    if (s.position == 4 && passed_) {
      if (never6) return 4;
      if (shown4_ < positionQueriesBefore6) {
        ++shown4_;
        return 4;
      }
      s.position = 6;
      passed_ = false;
    }
    return s.position;
  }

  void MoveIn(BYTE code) {
    if (code == 3) {
      if (s.position >= 1 && s.position <= 6) s.position = stopAt >= 0 ? stopAt : 5;
      return;
    }
    if (code == 4 && (s.position == 5 || s.position == 7 || s.position == 6)) {
      if (s.readArmed) {
        for (int t = 0; t < 3; ++t) s.readBuffer[size_t(t)] = s.card[size_t(t)];
        s.readArmed = false;
        s.readDone = true;
        Pend(ResponseFrame("60", Status("60"), ""));
      }
      if (s.writeArmed) {
        for (size_t t = 0; t < 3; ++t)
          if (s.loadedTrack[t]) {
            s.card[t] = s.loaded[t];
            s.written[t] = s.loaded[t];
            s.wroteTrack[t] = true;
          }
        s.writeArmed = false;
        Pend(ResponseFrame("79", Status("79"), ""));
      }
      s.position = 4;
      passed_ = true;
      shown4_ = 0;
    }
  }

  std::string Status(const std::string& command) const {
    auto it = statusFor.find(command);
    return it == statusFor.end() ? "00" : it->second;
  }
  void Pend(const Bytes& b) { s.pending.append(b.begin(), b.end()); }

  Bytes PassSend(const Bytes& body) {
    const Bytes head{0x1C, 0xAA, 0xA4, 0, 0, 0, 0, 0};
    if (body.size() == 1 && body[0] == 0x06) return head;
    if (body.size() < 8 || body[0] != 0xF2) return head;
    const size_t l = size_t(body[1]) << 8 | body[2];
    if (body.size() != l + 5) return head;
    const uint16_t crc = encoder::EncoderCrc16(body.data(), l + 3);
    if (body[l + 3] != BYTE(crc >> 8) || body[l + 4] != BYTE(crc)) return head;
    const std::string cmd{char(body[4]), char(body[5])};
    const std::string data(body.begin() + 6, body.begin() + long(l + 3));
    if (!noAckFor.count(cmd)) s.pending += '\x06';
    const std::string status = Status(cmd);
    if (cmd == "60") {
      s.readArmed = status == "00";
      s.readDone = false;
    } else if (cmd == "61" || cmd == "62" || cmd == "63") {
      const int t = cmd[1] - '1';
      const bool bad = !s.readDone || unreadableTrack == t + 1 || status != "00";
      Pend(ResponseFrame(cmd, bad ? (status != "00" ? status : "01") : "00", bad ? "" : s.readBuffer[size_t(t)],
                         badCrcTrack == t + 1));
    } else if (cmd == "66") {
      s.loadedTrack = {};
      Pend(ResponseFrame(cmd, status, ""));
    } else if (cmd == "70") {
      if (!data.empty()) s.writeMode = data[0];
      Pend(ResponseFrame(cmd, status, ""));
    } else if (cmd == "76" || cmd == "77" || cmd == "78") {
      const size_t t = size_t(cmd[1] - '6');
      s.loaded[t] = data;
      s.loadedTrack[t] = true;
      Pend(ResponseFrame(cmd, status, ""));
    } else if (cmd == "79") {
      s.writeArmed = status == "00";
      if (status != "00") Pend(ResponseFrame(cmd, status, ""));
    }
    return head;
  }

  Bytes PassRead(const Bytes& c) {
    uint32_t want = 0;
    if (c.size() >= 12) want = uint32_t(c[8]) | uint32_t(c[9] & 0x0F) << 8 | uint32_t(c[10]) << 16;
    const size_t n = std::min(size_t(want), s.pending.size());
    Bytes body(s.pending.begin(), s.pending.begin() + long(n));
    s.pending.erase(0, n);
    return PassReply(body);
  }

  std::deque<Reply> replies_;
  bool passed_ = false;
  int shown4_ = 0;
};

}  // namespace enctest
