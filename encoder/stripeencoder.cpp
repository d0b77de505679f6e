/*
 * Drives the printer's magnetic encoder over an EncoderTransport. Plain commands go straight to
 * the printer. Encoder frames (start byte, length, 'C', two digits, data, CRC) travel inside
 * pass-through commands, and their answers come back in the same wrapper. Every exchange is a
 * write, a short pause and one read into reply_, and the checks look only at replyLength_ bytes of
 * it, so each reply must be examined before the next exchange overwrites it. Card operations poll
 * the position state with QueryPosition and feed, move or eject the card until it reaches the
 * state they need. They then exchange acknowledgements with the encoder in both directions and
 * return ENC_ codes, which EncoderErrorText turns into text.
 */
#include "encoder/stripeencoder.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "platform/ending.h"

namespace encoder {

namespace {
constexpr BYTE kAck = 0x06;
constexpr BYTE kFrameStart = 0xF2;
constexpr BYTE kPassRead = 0xA3;
constexpr BYTE kPassSend = 0xA4;
constexpr size_t kHead = 8;
// Position polls of PrepareCard, 500 ms apart.
constexpr int kPrepareAttempts = 30;
constexpr int kReadPasses = 10;
constexpr int kTrackTries = 10;
constexpr int kReadResultTries = 10;
constexpr int kWriteStatusTries = 30;
constexpr int kReturnPasses = 30;
constexpr int kReturnPolls = 30;
// Longest wait for the card to pass the encoder during a read before it gives up.
constexpr uint64_t kReadPassLimitMs = 10000;
constexpr BYTE kPositionToEncoder = 3;
constexpr BYTE kPositionOnward = 4;

// Texts of codes 1..15 by index; TextOf never reads slot 0.
const char* const kTexts[] = {
    nullptr,
    "success",
    "card box empty",
    "load card fail",
    "move card to read/write pos fail",
    "move card to print pos fail",
    "read card fail",
    "write card fail",
    "unload card fail",
    "clean data buffer fail",
    "setup write mode fail",
    "write track 1 cache fail",
    "write track 2 cache fail",
    "write track 3 cache fail",
    "write cache to card fail",
    "command error",
};

const char* TextOf(int code) {
  if (code >= 1 && code < int(std::size(kTexts))) return kTexts[code];
  if (code == ENC_PORT_NOT_SUPPORTED) return "not suport port type";
  if (code == ENC_UNKNOWN_ERROR) return "unknow error";
  return nullptr;
}

bool IsResponseHead(const BYTE* r, size_t n) {
  // The 8-byte pass-through header comes first, then the frame start at byte 8, the two length
  // bytes, and 'P' or 'p' at byte 11.
  return r && n >= 12 && r[8] == kFrameStart && (r[11] == 'P' || r[11] == 'p');
}

// Bytes 9 and 10 as L, when L >= 5 and the reply holds the frame.
bool FrameLength(const BYTE* r, size_t n, size_t* length) {
  if (!r || n < 11 || r[8] != kFrameStart) return false;
  // Example: bytes 9 and 10 of 00 07 give L = 7, which needs at least 20 bytes: 8 of header, 3 for
  // the start and length, 7 of body and 2 of CRC.
  const size_t l = size_t(r[9]) << 8 | r[10];
  if (l < 5 || n < 13 + l) return false;
  *length = l;
  return true;
}

bool FrameCrcMatches(const BYTE* r, size_t l) {
  // The CRC covers the frame from its start byte through its body, L + 3 bytes, and follows it
  // high byte first.
  const uint16_t crc = EncoderCrc16(r + kHead, l + 3);
  return r[11 + l] == BYTE(crc >> 8) && r[12 + l] == BYTE(crc);
}
}  // namespace

BOOL EncoderErrorText(int code, char* text, DWORD* size) {
  const char* t = TextOf(code);
  // A null size gives FALSE with nothing written. A null or short buffer gives FALSE with *size
  // set to the length needed; for example, "success" needs 8 with its terminator.
  if (!t || !size) return FALSE;
  const DWORD need = DWORD(std::strlen(t) + 1);
  const DWORD room = *size;
  *size = need;
  if (!text || room < need) return FALSE;
  std::memcpy(text, t, need);
  return TRUE;
}

uint16_t EncoderCrc16(const BYTE* data, size_t count) {
  uint16_t crc = 0;
  for (size_t i = 0; i < count; ++i) {
    // Bytes of value 0x20 are skipped. The others shift in most significant bit first with
    // polynomial 0x1021, starting from 0.
    if (data[i] == 0x20) continue;
    crc ^= uint16_t(data[i]) << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? uint16_t(crc << 1 ^ 0x1021) : uint16_t(crc << 1);
  }
  return crc;
}

void EncodePassThroughLength(uint32_t n, BYTE out[4]) {
  // The length is stored as two little-endian 16-bit halves, each keeping only its low 12 bits.
  // Example: 0x1234 gives 34 02 00 00, since bits 12..15 are dropped.
  out[0] = BYTE(n);
  out[1] = BYTE(n >> 8 & 0x0F);
  out[2] = BYTE(n >> 16);
  out[3] = BYTE(n >> 24 & 0x0F);
}

size_t BuildEncoderFrame(char digit1, char digit2, const BYTE* data, size_t length, BYTE* out) {
  // More data than kTrackBytes, or a length with no data, returns 0 and writes nothing. out must
  // hold length + 8 bytes.
  if (length > size_t(kTrackBytes) || (length && !data)) return 0;
  // Example: with no data, L = 3 and the frame is 8 bytes: F2 00 03, 'C', the two digits, then the
  // CRC over those first 6 bytes.
  const size_t l = 3 + length;
  out[0] = kFrameStart;
  out[1] = BYTE(l >> 8);
  out[2] = BYTE(l);
  out[3] = 'C';
  out[4] = BYTE(digit1);
  out[5] = BYTE(digit2);
  if (length) std::memcpy(out + 6, data, length);
  const uint16_t crc = EncoderCrc16(out, 3 + l);
  out[3 + l] = BYTE(crc >> 8);
  out[4 + l] = BYTE(crc);
  return 5 + l;
}

EncoderCommandTable MakeEncoderCommandTable() {
  EncoderCommandTable t{};
  const BYTE passHead[] = {0x1C, 0xAA, 0x00, 0x00};
  std::memcpy(t.passHead, passHead, sizeof passHead);
  BuildEncoderFrame('6', '0', nullptr, 0, t.readCard);
  // ReadTrack uses only this entry's size, 8 bytes, and builds its own frame for each track.
  const BYTE readTrack[] = {0xF2, 0x00, 0x03, 0x43, 0x36, 0x00, 0x00, 0x00};
  std::memcpy(t.readTrack, readTrack, sizeof readTrack);
  const BYTE writeMode[] = {0xF2, 0x00, 0x04, 0x43, 0x37, 0x30, 0x00};
  std::memcpy(t.writeMode, writeMode, sizeof writeMode);
  // ReadResponse sends these four bytes, the kReplyKeep length, as its pass-through body.
  EncodePassThroughLength(kReplyKeep, t.readRequest);
  BuildEncoderFrame('6', '6', nullptr, 0, t.clearBuffer);
  const BYTE query[] = {0x1C, 0xAA, 0x8C, 0x00, 0x08, 0x00, 0x00, 0x00};
  std::memcpy(t.positionQuery, query, sizeof query);
  const BYTE feed[] = {0x1B, 0x50, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00};
  std::memcpy(t.feed, feed, sizeof feed);
  const BYTE feedReply[] = {0x1B, 0x50, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  std::memcpy(t.feedReply, feedReply, sizeof feedReply);
  const BYTE moveIn[] = {0x1C, 0xAA, 0x80, 0x00, 0x10, 0x00, 0x00, 0x00};
  std::memcpy(t.moveIn, moveIn, sizeof moveIn);
  // The text has 14 characters and no terminator. Byte 22 (body offset 14) holds the position code
  // that MoveToEncoder overwrites.
  std::memcpy(t.moveIn + 8, "RFID Find Card", 14);
  t.moveIn[22] = 0x03;
  const BYTE moveReply[] = {0x1C, 0xAA, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00};
  std::memcpy(t.moveReply, moveReply, sizeof moveReply);
  const BYTE moveBack[] = {0x1C, 0xAA, 0x82, 0x00, 0x10, 0x00, 0x00, 0x00};
  std::memcpy(t.moveBack, moveBack, sizeof moveBack);
  std::memcpy(t.moveBack + 8, "RFID Find Stop", 14);
  const BYTE eject[] = {0x1B, 0x45, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00};
  std::memcpy(t.eject, eject, sizeof eject);
  return t;
}

// An acknowledgement is exactly 9 bytes: a pass-through header whose byte 4 is 1, then the ACK
// byte.
bool IsEncoderAck(const BYTE* reply, size_t n) { return reply && n == 9 && reply[4] == 1 && reply[8] == kAck; }

bool IsResponseFrame(const BYTE* reply, size_t n) { return n >= 16 && IsResponseHead(reply, n); }

bool IsStatusResponse(const BYTE* reply, size_t n, bool exact) {
  // exact requires an 18-byte reply; otherwise longer replies pass too. In both cases bytes 14 and
  // 15 must both be '0'.
  if (exact ? n != 18 : n < 18) return false;
  return IsResponseHead(reply, n) && reply[14] == '0' && reply[15] == '0';
}

int ParseDataResponse(const BYTE* reply, size_t n, BYTE* data) {
  // The head must show status '00', and the frame must be whole with a matching CRC; anything else
  // gives -1.
  if (n < 16 || !IsResponseHead(reply, n) || reply[14] != '0' || reply[15] != '0') return -1;
  size_t l = 0;
  if (!FrameLength(reply, n, &l) || !FrameCrcMatches(reply, l)) return -1;
  // Data starts 5 bytes into the body, at offset 16, and at most kTrackBytes of it is copied.
  // Example: L = 5 gives 0 bytes; L = 40 gives 35.
  const size_t count = std::min(l - 5, size_t(kTrackBytes));
  if (data && count) std::memcpy(data, reply + 16, count);
  return int(count);
}

bool HasCheckedFrame(const BYTE* reply, size_t n) {
  size_t l = 0;
  return FrameLength(reply, n, &l) && FrameCrcMatches(reply, l);
}

// The reply must be the query's own (1C AA 8C): the tail of an earlier reply
// that came in two parts is no state.
int PositionState(const BYTE* reply, size_t n) {
  // Byte 28 is the state, 0..255; a short or foreign reply gives -1.
  return reply && n >= 29 && reply[0] == 0x1C && reply[1] == 0xAA && reply[2] == 0x8C ? reply[28] : -1;
}

// ---- CStripeEncoder ---------------------------------------------------------

CStripeEncoder::CStripeEncoder(const std::u16string& printerName)
    : CStripeEncoder(printerName, std::make_unique<PrinterPortTransport>()) {}

CStripeEncoder::CStripeEncoder(const std::u16string& printerName, std::unique_ptr<EncoderTransport> transport)
    : table_(MakeEncoderCommandTable()), transport_(std::move(transport)), printer_(printerName) {
  // A missing transport or a failed open leaves kNoPortHandle and kind 0.
  if (!transport_ || !transport_->OpenPrinterPort(printer_.c_str(), handle_, kind_)) {
    handle_ = printerlink::kNoPortHandle;
    kind_ = 0;
  }
}

CStripeEncoder::~CStripeEncoder() {
  // Only a port that the constructor opened is closed.
  if (transport_ && handle_ != printerlink::kNoPortHandle) transport_->ClosePrinterPort(handle_, kind_);
}

// The program's end cuts a pause short; the exchanges after it then fail at
// once, so every retry loop runs out without waiting.
void CStripeEncoder::Wait(DWORD ms) { plat::PauseUnlessEnding(ms); }

bool CStripeEncoder::Write(const BYTE* data, size_t length) {
  if (!PortOpen()) return false;
  // A short write counts as a failure.
  return transport_->WritePort(handle_, kind_, data, int32_t(length)) == int(length);
}

// Example: with repeated 3, a position query's reply must begin 1C AA 8C. MoveBack passes 2, so 1C
// AA alone is enough.
printerlink::ReplyRule EncoderReplyRule(const BYTE* command, size_t repeated, bool passThrough) {
  printerlink::ReplyRule rule = printerlink::ReplyRule::Frame();
  if (passThrough) rule.mask = 0x0FFF0FFFu;
  return rule.StartingWith(command, repeated);
}

bool CStripeEncoder::Read(const printerlink::ReplyRule& rule) {
  // Cleared first, so a failed read leaves no earlier reply for the checks.
  replyLength_ = 0;
  if (!PortOpen()) return false;
  std::memset(reply_, 0, sizeof reply_);
  const int n = transport_->ReadPort(handle_, kind_, reply_, kReplyKeep, rule);
  // No bytes is a connection that closed, not a reply.
  if (n <= 0) return false;
  // The transport may report more bytes than it kept; only kReplyKeep of them are in reply_.
  replyLength_ = std::min(size_t(n), size_t(kReplyKeep));
  return true;
}

bool CStripeEncoder::PassThrough(const BYTE* body, size_t length, bool readRequest) {
  BYTE command[kHead + 8 + kTrackBytes];
  // The body must fit in the command buffer after the 8-byte header.
  if (length > sizeof command - kHead) return false;
  std::memcpy(command, table_.passHead, 4);
  command[2] = readRequest ? kPassRead : kPassSend;
  EncodePassThroughLength(uint32_t(length), command + 4);
  std::memcpy(command + kHead, body, length);
  if (!Write(command, kHead + length)) return false;
  Wait(100);
  // Every pass-through, a send included, reads one reply whose first three bytes match the
  // header's.
  return Read(EncoderReplyRule(command, 3, true));
}

bool CStripeEncoder::SendAck() {
  const BYTE ack = kAck;
  return PassThrough(&ack, 1, false);
}

bool CStripeEncoder::WaitAck() {
  BYTE body[4];
  EncodePassThroughLength(1, body);
  // The request carries a length of 1, and the reply must be the 9-byte acknowledgement.
  return PassThrough(body, 4, true) && IsEncoderAck(reply_, replyLength_);
}

bool CStripeEncoder::ReadResponse() { return PassThrough(table_.readRequest, 4, true); }

int CStripeEncoder::QueryPosition() {
  // -1 for a failed exchange or for a reply that is not this query's.
  if (!Write(table_.positionQuery, sizeof table_.positionQuery)) return -1;
  Wait(50);
  if (!Read(EncoderReplyRule(table_.positionQuery, 3, false))) return -1;
  return PositionState(reply_, replyLength_);
}

bool CStripeEncoder::PlainCommand(const BYTE* command, size_t length, size_t repeated) {
  if (!Write(command, length)) return false;
  Wait(50);
  return Read(EncoderReplyRule(command, repeated, false));
}

bool CStripeEncoder::ReplyStartsWith(const BYTE* expected) const {
  // All 8 head bytes must match, zero length fields included.
  return replyLength_ >= kHead && std::memcmp(reply_, expected, kHead) == 0;
}

bool CStripeEncoder::ClearBuffer() {
  if (!ReadResponse()) return false;  // drops anything pending
  if (!SendFrame(table_.clearBuffer, sizeof table_.clearBuffer)) return false;
  Wait(50);
  if (!WaitAck()) return false;
  Wait(50);
  if (!ReadResponse()) return false;
  // The encoder's answer is acknowledged only when it is a whole frame with a good CRC; otherwise
  // the clear still counts as done.
  if (HasCheckedFrame(reply_, replyLength_)) {
    Wait(50);
    if (!SendAck()) return false;
  }
  return true;
}

bool CStripeEncoder::SetWriteMode(bool high) {
  BYTE mode = high ? '1' : '0';
  BYTE frame[16];
  const size_t n = BuildEncoderFrame('7', '0', &mode, 1, frame);
  // Here the status reply may be longer than 18 bytes; LoadTrack requires exactly 18.
  return SendFrame(frame, n) && WaitAck() && ReadResponse() && IsStatusResponse(reply_, replyLength_, false) &&
         SendAck();
}

bool CStripeEncoder::LoadTrack(int track, const char* data, size_t length) {
  BYTE frame[8 + kTrackBytes];
  // Tracks 1..3 get second digits '6'..'8' after '7'. Example: track 2 sends '7','7'. Data beyond
  // kTrackBytes is cut.
  const size_t n = BuildEncoderFrame('7', char('6' + track - 1), reinterpret_cast<const BYTE*>(data),
                                     std::min(length, size_t(kTrackBytes)), frame);
  if (!SendFrame(frame, n) || !WaitAck() || !ReadResponse() || !IsStatusResponse(reply_, replyLength_, true) ||
      !SendAck())
    return false;
  Wait(50);
  return true;
}

bool CStripeEncoder::Commit() {
  BYTE frame[16];
  const size_t n = BuildEncoderFrame('7', '9', nullptr, 0, frame);
  // Only the acknowledgement is awaited here; WriteTracks reads the write's result after the card
  // has moved.
  return SendFrame(frame, n) && WaitAck();
}

int CStripeEncoder::ReadTrack(int track, TrackEntry& entry) {
  BYTE frame[sizeof table_.readTrack];
  // Digit '6' and then '1'..'3' ask for one track; the frame has no data, so it fits in 8 bytes.
  BuildEncoderFrame('6', char('0' + track), nullptr, 0, frame);
  int length = -1;
  // Up to kTrackTries attempts until a reply parses. The final ACK is sent even when all attempts
  // fail, and entry.length is then -1.
  for (int attempt = 0; attempt < kTrackTries && length < 0; ++attempt) {
    if (attempt) Wait(50);
    if (!SendFrame(frame, sizeof frame) || !WaitAck() || !ReadResponse()) continue;
    length = ParseDataResponse(reply_, replyLength_, reinterpret_cast<BYTE*>(entry.text));
  }
  SendAck();
  Wait(50);
  entry.length = length;
  return length;
}

bool CStripeEncoder::Feed() {
  return PlainCommand(table_.feed, sizeof table_.feed) && ReplyStartsWith(table_.feedReply);
}

bool CStripeEncoder::MoveToEncoder(BYTE positionCode) {
  BYTE command[sizeof table_.moveIn];
  std::memcpy(command, table_.moveIn, sizeof command);
  // Body offset 14 holds the position code and offset 15 holds 0 or 1 for the two sends.
  command[kHead + 14] = positionCode;
  command[kHead + 15] = 0;
  const bool first = PlainCommand(command, sizeof command) && ReplyStartsWith(table_.moveReply);
  command[kHead + 15] = 1;
  const bool second = PlainCommand(command, sizeof command) && ReplyStartsWith(table_.moveReply);
  // Both sends are always made, and an accepted reply to either one is enough.
  return first || second;
}

bool CStripeEncoder::MoveBack() {
  BYTE command[sizeof table_.moveBack];
  std::memcpy(command, table_.moveBack, sizeof command);
  command[kHead + 15] = 0;
  // Its reply may be the moves' own (1C AA 80): only FS 0xAA is sure.
  const bool first = PlainCommand(command, sizeof command, 2) && ReplyStartsWith(table_.moveReply);
  command[kHead + 15] = 1;
  // The second send needs only a reply starting 1C AA, with no head check.
  const bool second = PlainCommand(command, sizeof command, 2);
  return first || second;
}

bool CStripeEncoder::Eject() { return PlainCommand(table_.eject, sizeof table_.eject); }

int CStripeEncoder::PrepareCard() {
  // Polls up to kPrepareAttempts times, 500 ms apart. State 0 feeds a card and 5 or 7 returns
  // success. The other states up to 6 move the card to the encoder. States above 7, or a failed
  // query, just wait for the next poll.
  if (!PortOpen()) return ENC_PORT_NOT_SUPPORTED;
  for (int pass = 0; pass < kPrepareAttempts; ++pass) {
    if (pass) Wait(500);
    const int state = QueryPosition();
    if (state < 0) continue;
    if (state == 0) {
      // A failed feed ends at once; after a successful one, a later poll must find the card.
      if (!Feed()) return ENC_LOAD_CARD_FAIL;
    } else if (state == 5 || state == 7) {
      return ENC_SUCCESS;
    } else if (state <= 6) {
      if (!MoveToEncoder(kPositionToEncoder)) return ENC_MOVE_TO_ENCODER_FAIL;
      Wait(50);
    }
  }
  return ENC_LOAD_CARD_FAIL;
}

int CStripeEncoder::ReadTracks(TrackBuffer& tracks) {
  // Returns only 0 or 1. A pass whose state is not 5 moves the card and polls again, up to
  // kReadPasses times.
  for (int pass = 0; pass < kReadPasses; ++pass) {
    int state = QueryPosition();
    if (state < 0) return 0;
    if (state != 5) {
      MoveToEncoder(kPositionToEncoder);
      Wait(50);
      continue;
    }
    if (!ClearBuffer() || !SendFrame(table_.readCard, sizeof table_.readCard) || !WaitAck()) return 0;
    // Its result is not checked; the wait for state 6 below decides.
    MoveToEncoder(kPositionOnward);
    // The card passes the encoder; the printer reports 6 behind it.
    const uint64_t start = plat::ClockNow();
    for (;;) {
      state = QueryPosition();
      if (state < 0) return 0;
      if (state == 6) break;
      // After kReadPassLimitMs without state 6, the read gives up.
      if (plat::ClockNow() - start >= kReadPassLimitMs) return 0;
      Wait(50);
    }
    Wait(800);
    bool status = false, lastRead = false;
    for (int attempt = 0; attempt < kReadResultTries && !status; ++attempt) {
      if (attempt) Wait(50);
      lastRead = ReadResponse();
      status = lastRead && IsStatusResponse(reply_, replyLength_, true);
    }
    // A readable reply that never showed status '00' still lets the tracks be asked for; only a
    // failed last read ends the operation.
    if (!status && !lastRead) return 0;
    if (!SendAck()) return 0;
    // Each track's result lands in its own entry. An unread track keeps length -1 while the whole
    // read still returns 1.
    for (int track = 1; track <= 3; ++track) ReadTrack(track, tracks.tracks[track - 1]);
    return 1;
  }
  return 0;
}

int CStripeEncoder::WriteTracks(const TrackBuffer& tracks, bool highCoercivity) {
  // A track of length -1 must not hide another's data.
  if (std::none_of(std::begin(tracks.tracks), std::end(tracks.tracks),
                   [](const TrackEntry& e) { return e.length > 0; }))
    return ENC_SUCCESS;
  // Nothing before this point touches the port; from here each step's failure returns its own
  // code.
  const int prepared = PrepareCard();
  if (prepared != ENC_SUCCESS) return prepared;
  Wait(50);
  if (!ClearBuffer()) return ENC_CLEAR_BUFFER_FAIL;
  Wait(50);
  if (!SetWriteMode(highCoercivity)) return ENC_WRITE_MODE_FAIL;
  Wait(50);
  for (int track = 1; track <= 3; ++track) {
    const TrackEntry& e = tracks.tracks[track - 1];
    // Example: a failed load of track 3 returns ENC_LOAD_TRACK1_FAIL + 2.
    if (e.length > 0 && !LoadTrack(track, e.text, size_t(e.length))) return ENC_LOAD_TRACK1_FAIL + track - 1;
  }
  if (!Commit()) return ENC_COMMIT_FAIL;
  if (!MoveToEncoder(kPositionOnward)) return ENC_MOVE_TO_ENCODER_FAIL;
  // The card is moved past the encoder before the result is polled, up to kWriteStatusTries reads.
  Wait(1000);
  for (int attempt = 0; attempt < kWriteStatusTries; ++attempt) {
    if (attempt) Wait(50);
    if (!ReadResponse()) continue;
    // An 18-byte status '00' is success, provided its acknowledgement goes out.
    if (IsStatusResponse(reply_, replyLength_, true)) return SendAck() ? ENC_SUCCESS : ENC_WRITE_CARD_FAIL;
    // The encoder reports that the write failed.
    if (IsResponseFrame(reply_, replyLength_) && (reply_[14] != '0' || reply_[15] != '0')) {
      SendAck();
      return ENC_WRITE_CARD_FAIL;
    }
  }
  // Reads that carried no status are not the encoder's word that the card
  // was written (a card that never passed the encoder is answered so).
  SendAck();
  return ENC_WRITE_CARD_FAIL;
}

int CStripeEncoder::ReturnCard() {
  if (!PortOpen()) return ENC_PORT_NOT_SUPPORTED;
  // Up to kReturnPasses polls. State 0 is done, states 1..3 eject and go on to the final wait,
  // states 4..7 move the card back and poll again, and higher states wait 50 ms. A failed query
  // also goes on to the final wait.
  for (int pass = 0; pass < kReturnPasses; ++pass) {
    if (pass) Wait(50);
    const int state = QueryPosition();
    if (state < 0) break;
    if (state == 0) return ENC_SUCCESS;
    if (state <= 3) {
      if (!Eject()) return ENC_UNLOAD_CARD_FAIL;
      break;
    }
    if (state <= 7 && !MoveBack()) return ENC_MOVE_TO_PRINT_FAIL;
  }
  // Final wait: up to kReturnPolls polls, 200 ms apart, for state 0. A failed poll keeps the last
  // state seen; only a failed first query is a command error.
  int state = QueryPosition();
  if (state < 0) return ENC_COMMAND_ERROR;
  for (int poll = 0; poll < kReturnPolls; ++poll) {
    if (state == 0) return ENC_SUCCESS;
    Wait(200);
    const int now = QueryPosition();
    if (now >= 0) state = now;
  }
  return state == 0 ? ENC_SUCCESS : ENC_UNKNOWN_ERROR;
}

}  // namespace encoder
