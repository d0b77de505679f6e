// The magnetic-stripe encoder engine: brings a card from the card box to the
// printer's encoder, reads and writes tracks 1 to 3 in encoder frames that
// the printer passes through, and returns the card. Every wait lies on the
// platform clock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "encoder/encodertransport.h"
#include "platform/types.h"

namespace encoder {

// Result codes of the operations (EncoderErrorText gives their texts).
enum EncoderResult : int {
  ENC_SUCCESS = 1,
  ENC_CARD_BOX_EMPTY = 2,
  ENC_LOAD_CARD_FAIL = 3,
  ENC_MOVE_TO_ENCODER_FAIL = 4,
  ENC_MOVE_TO_PRINT_FAIL = 5,
  ENC_READ_CARD_FAIL = 6,
  ENC_WRITE_CARD_FAIL = 7,
  ENC_UNLOAD_CARD_FAIL = 8,
  ENC_CLEAR_BUFFER_FAIL = 9,
  ENC_WRITE_MODE_FAIL = 10,
  ENC_LOAD_TRACK1_FAIL = 11,
  ENC_LOAD_TRACK2_FAIL = 12,
  ENC_LOAD_TRACK3_FAIL = 13,
  ENC_COMMIT_FAIL = 14,
  ENC_COMMAND_ERROR = 15,
  ENC_PORT_NOT_SUPPORTED = 254,
  ENC_UNKNOWN_ERROR = 255,
};

// Writes the code's text with its terminator when it fits; *size is the
// text's size with the terminator. A buffer that is too small, or a code
// without text, gets nothing (FALSE).
BOOL EncoderErrorText(int code, char* text, DWORD* size);

// CRC-16/XMODEM (0x1021, initial 0, not reflected) that skips 0x20 bytes.
uint16_t EncoderCrc16(const BYTE* data, size_t count);

// The prebuilt commands and frames.
struct EncoderCommandTable {
  BYTE passHead[4];        // 1C AA 00 00: byte 2 becomes A3 or A4
  BYTE readCard[8];        // C60 with its CRC
  BYTE readTrack[8];       // C6n: byte 5 the track digit, CRC after
  BYTE writeMode[7];       // C70: byte 6 '0' or '1', CRC after
  BYTE readRequest[4];     // a read request's body for 384 bytes
  BYTE clearBuffer[8];     // C66 with its CRC
  BYTE positionQuery[16];  // FS 0xAA 0x8C
  BYTE feed[16];           // ESC 'P'
  BYTE feedReply[8];
  BYTE moveIn[24];  // "RFID Find Card": body byte 14 position code, 15 step
  BYTE moveReply[8];
  BYTE moveBack[24];  // "RFID Find Stop": body byte 15 step
  BYTE eject[16];     // ESC 'E'
};
static_assert(sizeof(EncoderCommandTable) == 151);
static_assert(offsetof(EncoderCommandTable, readCard) == 4);
static_assert(offsetof(EncoderCommandTable, readTrack) == 12);
static_assert(offsetof(EncoderCommandTable, writeMode) == 20);
static_assert(offsetof(EncoderCommandTable, readRequest) == 27);
static_assert(offsetof(EncoderCommandTable, clearBuffer) == 31);
static_assert(offsetof(EncoderCommandTable, positionQuery) == 39);
static_assert(offsetof(EncoderCommandTable, feed) == 55);
static_assert(offsetof(EncoderCommandTable, feedReply) == 71);
static_assert(offsetof(EncoderCommandTable, moveIn) == 79);
static_assert(offsetof(EncoderCommandTable, moveReply) == 103);
static_assert(offsetof(EncoderCommandTable, moveBack) == 111);
static_assert(offsetof(EncoderCommandTable, eject) == 135);
EncoderCommandTable MakeEncoderCommandTable();

// One track: the bytes as the encoder sends and takes them (not
// terminated) and the length: -1 not read, 0 nothing to write.
constexpr int kTrackBytes = 128;
struct TrackEntry {
  char text[kTrackBytes];
  int32_t length;
};
struct TrackBuffer {
  TrackEntry tracks[3];
};
static_assert(sizeof(TrackBuffer) == 396);

// Replies read over the port are kept up to this many bytes.
constexpr int kReplyKeep = 384;

// How a reply ends: an 8-byte head whose bytes 4-7 give the body's length
// (the pass-through's 12-bit halves when passThrough is set), starting with
// the first `repeated` bytes of the command.
printerlink::ReplyRule EncoderReplyRule(const BYTE* command, size_t repeated, bool passThrough);

// The pass-through length: n & 0xFF, (n >> 8) & 0x0F, (n >> 16) & 0xFF,
// (n >> 24) & 0x0F.
void EncodePassThroughLength(uint32_t n, BYTE out[4]);
// An encoder frame "C" + two digits + data, with length and CRC: the bytes
// written to out (at most 8 + kTrackBytes), 0 when data is too long.
size_t BuildEncoderFrame(char digit1, char digit2, const BYTE* data, size_t length, BYTE* out);

// Checks of a reply's first n bytes (its 8-byte head included).
bool IsEncoderAck(const BYTE* reply, size_t n);
// A response frame with status "00"; exact: exactly 18 bytes, else at least.
bool IsStatusResponse(const BYTE* reply, size_t n, bool exact);
// A response frame (F2 at byte 8, 'P' or 'p' at byte 11) with any status.
bool IsResponseFrame(const BYTE* reply, size_t n);
// A data response with status "00", L >= 5, 13 + L bytes and its CRC at
// bytes 11 + L and 12 + L: its data (at most kTrackBytes) copied to data and
// its length returned; -1 otherwise.
int ParseDataResponse(const BYTE* reply, size_t n, BYTE* data);
// A frame at byte 8 with L >= 5, 13 + L bytes and a matching CRC.
bool HasCheckedFrame(const BYTE* reply, size_t n);
// The card's position state (byte 28), or -1 for a reply too short or not
// headed as the position query's.
int PositionState(const BYTE* reply, size_t n);

class CStripeEncoder {
 public:
  // Opens the printer's port through the communication library.
  explicit CStripeEncoder(const std::u16string& printerName);
  CStripeEncoder(const std::u16string& printerName, std::unique_ptr<EncoderTransport> transport);
  ~CStripeEncoder();
  CStripeEncoder(const CStripeEncoder&) = delete;
  CStripeEncoder& operator=(const CStripeEncoder&) = delete;

  int PrepareCard();
  // 1 when the read pass and the track requests ran, else 0.
  int ReadTracks(TrackBuffer& tracks);
  int WriteTracks(const TrackBuffer& tracks, bool highCoercivity);
  int ReturnCard();

  bool PortOpen() const { return handle_ != printerlink::kNoPortHandle && kind_ != 0; }
  const std::u16string& PrinterName() const { return printer_; }

 private:
  bool Write(const BYTE* data, size_t length);
  bool Read(const printerlink::ReplyRule& rule);  // into reply_, replyLength_ bytes kept
  bool PassThrough(const BYTE* body, size_t length, bool readRequest);
  bool SendAck();
  bool WaitAck();
  bool ReadResponse();
  bool SendFrame(const BYTE* frame, size_t length) { return PassThrough(frame, length, false); }
  int QueryPosition();                                    // state, or -1
  // Write, wait, read a reply that starts with the command's first
  // `repeated` bytes.
  bool PlainCommand(const BYTE* command, size_t length, size_t repeated = 3);
  bool ClearBuffer();
  bool SetWriteMode(bool high);
  bool LoadTrack(int track, const char* data, size_t length);
  bool Commit();
  int ReadTrack(int track, TrackEntry& entry);
  bool Feed();
  bool MoveToEncoder(BYTE positionCode);
  bool MoveBack();
  bool Eject();
  bool ReplyStartsWith(const BYTE* expected) const;
  void Wait(DWORD ms);

  EncoderCommandTable table_;
  std::unique_ptr<EncoderTransport> transport_;
  int64_t handle_ = printerlink::kNoPortHandle;
  PortKind kind_ = 0;
  std::u16string printer_;
  BYTE reply_[kReplyKeep] = {};
  size_t replyLength_ = 0;
};

}  // namespace encoder
