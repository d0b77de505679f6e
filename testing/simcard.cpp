/*
 * Answers the card-path frames of the simulated printer. RespondCardPath first settles any move
 * whose time has come, then handles feed (ESC P), eject (ESC E) and the FS 0xAA commands: the
 * position query, moves to, past and back from the encoder, and the pass-through. An A4
 * pass-through hands its body to EncoderCommand, which checks the frame, queues ACK or NAK plus a
 * response into path.output, and arms a read or write. An A3 pass-through drains that output.
 * Arriving at state 6 or 7 runs EncoderPass, which carries out the armed operation. CardKnobs
 * inject faults at each of these points.
 */
#include "testing/simcard.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kFs = 0x1C;
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kPassThrough = 0xAA;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;

// Lead, op, p1, a zero byte, then the body length as four little-endian bytes; bodyLength 24 gives
// 18 00 00 00.
Bytes Head(uint8_t lead, uint8_t op, uint8_t p1, size_t bodyLength) {
  Bytes r{lead, op, p1, 0x00};
  for (int i = 0; i < 4; ++i) r.push_back(uint8_t(bodyLength >> (8 * i)));
  return r;
}

// Appends a response frame of the encoder, with the knobs' faults.
void PutResponse(CardPath& path, const CardKnobs& knobs, int command, const Bytes& data,
                 const std::string& own = "00") {
  // The knob's status replaces the response's own status only for the command named by statusFor;
  // otherwise `own` is used ("00", "01" when nothing was read, "02" for a bad write mode).
  const std::string status = knobs.statusFor == command ? knobs.status : own;
  Bytes frame = EncoderFrame('P', command, status, data);
  // Responses 61..63 carry tracks 1..3. badCrcTrack 2 corrupts command 62's frame by flipping its
  // last CRC byte.
  if (command >= 61 && command <= 63 && knobs.badCrcTrack == command - 60) frame.back() ^= 0xFF;
  if (knobs.malformedFor == command) {
    // Adds 200 to the big-endian length in bytes 1..2, so the field claims more bytes than the
    // frame carries.
    const size_t l = (size_t(frame[1]) << 8 | frame[2]) + 200;
    frame[1] = uint8_t(l >> 8);
    frame[2] = uint8_t(l);
  }
  path.output.insert(path.output.end(), frame.begin(), frame.end());
}

// The card passed the encoder: the armed read or write happens.
void EncoderPass(CardPath& path, const CardKnobs& knobs) {
  // Disarms before doing the work, so each arming leads to at most one pass.
  const CardPath::Armed armed = path.armed;
  path.armed = CardPath::Armed::None;
  // The pass fails when the knobs give the arming command (60 read, 79 write) a status other than
  // "00". A failed read leaves lastRead empty, and a failed write leaves the card unchanged. The
  // response still goes out with that status.
  const bool fails = [&] {
    const int command = armed == CardPath::Armed::Read ? 60 : 79;
    return knobs.statusFor == command && knobs.status != "00";
  }();
  if (armed == CardPath::Armed::Read) {
    path.lastRead.reset();
    if (!fails && path.card) path.lastRead = path.card->tracks;
    PutResponse(path, knobs, 60, {});
  } else if (armed == CardPath::Armed::Write) {
    if (!fails && path.card) {
      for (size_t i = 0; i < 3; ++i)
        if (path.loaded[i]) path.card->tracks[i] = *path.loaded[i];
      // A write mode never set through command 70 (-1) is recorded as 1.
      path.card->coercivity = path.writeMode < 0 ? 1 : path.writeMode;
    }
    // The loaded tracks are used up by the pass even when it fails, so the next write needs new
    // loads.
    path.loaded = {};
    PutResponse(path, knobs, 79, {});
  }
}

void Arrive(CardPath& path, const CardKnobs& knobs, int state) {
  path.position = state;
  path.target = -1;
  // Arriving at state 0 means the card left the printer, and it joins the returned cards.
  if (state == kCardNone && path.card) {
    path.returned.push_back(*path.card);
    path.card.reset();
  }
  if (state == kCardAfterRead || state == kCardAfterPass) EncoderPass(path, knobs);
}

void Settle(CardPath& path, const CardKnobs& knobs, Clock::time_point now) {
  // Moves finish only here, when a later frame comes in after arriveAt; there is no timer, so a
  // position query made after travelMs shows the new state.
  if (path.target >= 0 && now >= path.arriveAt) Arrive(path, knobs, path.target);
}

// Starts a move; a card that stops short of the state stays where it is.
void MoveTo(CardPath& path, const CardKnobs& knobs, int state, Clock::time_point now) {
  // A card that stops short gets no target and no new position, and the caller sees it still where
  // it was.
  if (state == knobs.stopsShortOf) return;
  if (knobs.travelMs <= 0) {
    Arrive(path, knobs, state);
    return;
  }
  path.target = state;
  path.arriveAt = now + std::chrono::milliseconds(knobs.travelMs);
}

// An encoder frame sent by the host, checked and answered into the output.
void EncoderCommand(CardPath& path, const CardKnobs& knobs, const Bytes& f) {
  // A lone ACK byte from the host is counted and gets no answer.
  if (f.size() == 1 && f[0] == kAck) {
    ++path.hostAcks;
    return;
  }
  // Expected form: F2, a big-endian length L, 'C', two command digits, data, then two CRC bytes
  // over the first 3+L bytes, 5+L bytes in all. A command with no data has L = 3 and is 8 bytes
  // long.
  const size_t l = f.size() >= 3 ? size_t(f[1]) << 8 | f[2] : 0;
  const bool formed = f.size() >= 8 && f[0] == 0xF2 && l >= 3 && f.size() == l + 5 && f[3] == 'C' && f[4] >= '0' &&
                      f[4] <= '9' && f[5] >= '0' && f[5] <= '9';
  if (!formed || EncoderFrameCrc(f.data(), 3 + l) != (uint16_t(f[3 + l]) << 8 | f[4 + l])) {
    ++path.refused;
    path.output.push_back(kNak);
    return;
  }
  // The digits '6','1' give command 61; the data runs from byte 6 to the CRC.
  const int command = (f[4] - '0') * 10 + (f[5] - '0');
  const Bytes data(f.begin() + 6, f.begin() + long(3 + l));
  const bool known = command == 60 || (command >= 61 && command <= 63) || command == 66 || command == 70 ||
                     (command >= 76 && command <= 79);
  if (!known) {
    ++path.refused;
    path.output.push_back(kNak);
    return;
  }
  // Command 66 wipes all encoder state and the pending output before its own ACK and response are
  // queued, so those are the only bytes left to read.
  if (command == 66) {
    path.output.clear();
    path.lastRead.reset();
    path.loaded = {};
    path.armed = CardPath::Armed::None;
  }
  // noAckFor drops only the ACK byte; the response frame still follows for the commands that send
  // one.
  if (knobs.noAckFor != command) path.output.push_back(kAck);
  switch (command) {
    case 60: path.armed = CardPath::Armed::Read; return;
    case 79: path.armed = CardPath::Armed::Write; return;
    case 61:
    case 62:
    case 63: {
      const size_t track = size_t(command - 61);
      // With no read pass since the last reset, the track fetch answers status "01" with empty
      // data.
      if (path.lastRead) PutResponse(path, knobs, command, (*path.lastRead)[track]);
      else PutResponse(path, knobs, command, {}, "01");  // nothing read
      return;
    }
    case 66: PutResponse(path, knobs, command, {}); return;
    case 70: {
      // Only a single '0' or '1' byte is accepted. Anything else leaves writeMode as it was and
      // answers "02".
      const bool valid = data.size() == 1 && (data[0] == '0' || data[0] == '1');
      if (valid) path.writeMode = data[0] - '0';
      PutResponse(path, knobs, command, {}, valid ? "00" : "02");
      return;
    }
    default:  // 76..78
      // Commands 76..78 load tracks 1..3. A failing status from the knobs leaves that track
      // unloaded.
      if (knobs.statusFor != command || knobs.status == "00") path.loaded[size_t(command - 76)] = data;
      PutResponse(path, knobs, command, {});
      return;
  }
}

// `f` is a whole FS frame, and its body follows the 8-byte head. An A4 body is an encoder frame
// and gets an empty A4 head back. The first four bytes of an A3 body give how many output bytes
// the host wants.
Bytes PassThrough(CardPath& path, const CardKnobs& knobs, const Bytes& f) {
  const Bytes body(f.begin() + 8, f.end());
  if (f[2] == 0xA4) {
    EncoderCommand(path, knobs, body);
    return Head(kFs, kPassThrough, 0xA4, 0);
  }
  const size_t wanted = body.size() >= 4 ? PassThroughLength(body.data()) : 0;
  // Gives no more than is pending: 100 wanted with 12 pending returns 12 and leaves the output
  // empty.
  const size_t n = std::min(wanted, path.output.size());
  Bytes r{kFs, kPassThrough, 0xA3, 0x00};
  // badHeadLength makes the head claim 100 more bytes than follow.
  PutPassThroughLength(r, knobs.badHeadLength ? n + 100 : n);
  r.insert(r.end(), path.output.begin(), path.output.begin() + long(n));
  path.output.erase(path.output.begin(), path.output.begin() + long(n));
  return r;
}

}  // namespace

// Every matching rule counts the frame, even after an earlier rule has already hit, so each rule's
// skip and times refer to its own matches. The first rule in order whose window covers the frame
// wins. With skip 1 and times 2, the second and third matching frames (index 1 and 2) get the
// action.
const FrameRule* MatchFrameRule(std::vector<FrameRule>& rules, const Bytes& frame) {
  const FrameRule* hit = nullptr;
  for (FrameRule& rule : rules) {
    if (frame.size() < rule.prefix.size() || !std::equal(rule.prefix.begin(), rule.prefix.end(), frame.begin()))
      continue;
    const int index = rule.seen++;
    const bool applies = index >= rule.skip && (rule.times < 0 || index < rule.skip + rule.times);
    if (applies && !hit) hit = &rule;
  }
  return hit;
}

std::optional<Bytes> RespondCardPath(CardPath& path, const CardKnobs& knobs, const Bytes& f, Clock::time_point now) {
  // Frames shorter than the 8-byte head are not card-path frames. Settling comes first, so
  // `moving` reflects any arrival now due.
  if (f.size() < 8) return std::nullopt;
  Settle(path, knobs, now);
  const bool moving = path.target >= 0;
  if (f[0] == kEsc && f[1] == 'P') {
    // A feed happens only with the printer idle and empty and a card in the box; otherwise the
    // frame is just acknowledged.
    if (!moving && path.position == kCardNone && !path.card && !path.box.empty()) {
      path.card = path.box.front();
      path.box.pop_front();
      MoveTo(path, knobs, kCardFed, now);
      // No arrival and no target means the move stopped short, so the card goes back to the front
      // of the box.
      if (path.position == kCardNone && path.target < 0) {  // stopped short: back into the box
        path.box.push_front(*path.card);
        path.card.reset();
      }
    }
    return Head(kEsc, 'P', 0, 0);
  }
  if (f[0] == kEsc && f[1] == 'E') {
    // Eject works only from states 1..3; from the encoder states the card must first be brought
    // back.
    if (!moving && path.card && path.position >= 1 && path.position <= 3) MoveTo(path, knobs, kCardNone, now);
    return Head(kEsc, 'E', 0, 0);
  }
  if (f[0] != kFs || f[1] != kPassThrough) return std::nullopt;
  switch (f[2]) {
    case 0x8C: {  // position query: the state in byte 28
      Bytes r = Head(kFs, kPassThrough, 0x8C, 24);
      r.resize(32, 0);
      r[28] = uint8_t(path.position);
      return r;
    }
    case 0x80: {  // "RFID Find Card": code 3 to the encoder, code 4 past it; step 0 moves, 1 confirms
      // Byte 14 of the 16-byte body is the code and byte 15 the step; a shorter frame counts as
      // neither code nor start.
      const int code = f.size() >= 8 + 16 ? f[8 + 14] : -1;
      const bool starts = f.size() >= 8 + 16 && f[8 + 15] == 0;
      if (!moving && starts && path.card) {
        const int at = path.position;
        const bool atEncoder = at >= kCardAtEncoder && at <= kCardAfterPass;
        // Code 3 moves the card to the encoder from any state 1..7 except 5, including from 6 and
        // 7 back to 5.
        if (code == 3 && at != kCardAtEncoder && at >= 1 && at <= 7) MoveTo(path, knobs, kCardAtEncoder, now);
        // Code 4 is accepted only at states 5..7. The destination depends on whether a read is
        // armed, so that arriving runs the matching pass.
        if (code == 4 && atEncoder)
          MoveTo(path, knobs, path.armed == CardPath::Armed::Read ? kCardAfterRead : kCardAfterPass, now);
      }
      return Head(kFs, kPassThrough, 0x80, 0);
    }
    case 0x82:  // "RFID Find Stop": back from the encoder; answered as the moves are
      // Stop moves a card at states 4..7 back to state 2. The reply head carries 0x80 as its p1,
      // the same as Find Card's.
      if (!moving && path.card && path.position >= 4 && path.position <= 7) MoveTo(path, knobs, kCardBack, now);
      return Head(kFs, kPassThrough, 0x80, 0);
    case 0xA3:
    case 0xA4: return PassThrough(path, knobs, f);
    default: return std::nullopt;
  }
}

// Bytes equal to 0x20 are skipped entirely. Otherwise the CRC is MSB-first with polynomial 0x1021
// and starts from 0.
uint16_t EncoderFrameCrc(const uint8_t* data, size_t count) {
  uint16_t crc = 0;
  for (size_t i = 0; i < count; ++i) {
    if (data[i] == 0x20) continue;
    crc ^= uint16_t(data[i] << 8);
    for (int bit = 0; bit < 8; ++bit) crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

Bytes EncoderFrame(char kind, int command, const std::string& status, const Bytes& data) {
  // L counts the kind byte, the two digits, the status and the data; a response with status "00"
  // and 5 data bytes has L = 10 and is 15 bytes long.
  const size_t l = 3 + status.size() + data.size();
  Bytes f;
  f.reserve(l + 5);
  // The command goes out as two ASCII digits taken modulo 100.
  for (int b : {0xF2, int(l >> 8 & 0xFF), int(l & 0xFF), int(kind), '0' + command / 10 % 10, '0' + command % 10})
    f.push_back(uint8_t(b));
  for (char c : status) f.push_back(uint8_t(c));
  f.insert(f.end(), data.begin(), data.end());
  const uint16_t crc = EncoderFrameCrc(f.data(), f.size());
  f.push_back(uint8_t(crc >> 8));
  f.push_back(uint8_t(crc));
  return f;
}

// Each 16-bit half keeps only its low 12 bits: n = 0x1234 is written as 34 02 00 00 and reads back
// as 0x0234.
void PutPassThroughLength(Bytes& out, size_t n) {
  out.push_back(uint8_t(n));
  out.push_back(uint8_t(n >> 8 & 0x0F));
  out.push_back(uint8_t(n >> 16));
  out.push_back(uint8_t(n >> 24 & 0x0F));
}

size_t PassThroughLength(const uint8_t* field) {
  // The inverse of PutPassThroughLength, masking the high nibble of bytes 1 and 3.
  return size_t(field[0]) | size_t(field[1] & 0x0F) << 8 | size_t(field[2]) << 16 | size_t(field[3] & 0x0F) << 24;
}

MagCard CardWithTracks(const std::string& t1, const std::string& t2, const std::string& t3) {
  MagCard card;
  card.tracks = {Bytes(t1.begin(), t1.end()), Bytes(t2.begin(), t2.end()), Bytes(t3.begin(), t3.end())};
  return card;
}

MagCard ParseCard(const std::string& text) {
  std::array<std::string, 3> t;
  size_t start = 0;
  for (size_t i = 0; i < 3; ++i) {
    // Only the first two bars split the text, so the third track keeps any further bars. "a||c"
    // gives "a", "", "c", and "a" gives "a", "", "".
    const size_t bar = i < 2 ? text.find('|', start) : std::string::npos;
    t[i] = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return CardWithTracks(t[0], t[1], t[2]);
}

}  // namespace sim
