#include "printerlink/command.h"

#include <string.h>

#include <cstring>
#include <new>

namespace printerlink {

namespace {

constexpr int kMaxFrame = 65535 + 8;

void PutLe32(BYTE* p, uint32_t v) {
  p[0] = BYTE(v);
  p[1] = BYTE(v >> 8);
  p[2] = BYTE(v >> 16);
  p[3] = BYTE(v >> 24);
}

// A frame assembled on the side, then handed out in either buffer mode.
struct Frame {
  BYTE bytes[kMaxFrame] = {};
  int32_t length = 0;
  void Add(BYTE b) { bytes[length++] = b; }
  void Add(const BYTE* data, int32_t n) {
    if (n > 0) std::memcpy(bytes + length, data, size_t(n));
    length += n;
  }
  void AddSum16(int32_t over) {
    const uint16_t sum = Sum16(bytes, size_t(over));
    Add(BYTE(sum));
    Add(BYTE(sum >> 8));
  }
};

void FramedCommand(Frame& f, BYTE lead, BYTE opcode, int32_t sub, const BYTE* body, uint32_t bodyLength) {
  f.Add(lead);
  f.Add(opcode);
  f.Add(BYTE(sub >> 8));
  f.Add(BYTE(sub));
  PutLe32(f.bytes + f.length, bodyLength);
  f.length += 4;
  f.Add(body, int32_t(bodyLength));
}

// Fills f; returns 1 built, 0 unknown, -1 bad arguments.
int Assemble(Frame& f, int32_t code, int32_t sub, const BYTE* data, int32_t n) {
  switch (code) {
    case 0x03:
      f.Add(kLeadGs);
      f.Add(0x03);
      if (sub == 0x0701) {
        f.Add(0x07);
        f.Add(0x01);
      } else {
        f.Add(BYTE(sub));
      }
      return 1;
    case 0x41:
    case 0x72:
      FramedCommand(f, kLeadFs, BYTE(code), sub, nullptr, 0);
      return 1;
    case 0x77:
      if (!data || n < 0 || n > kMaxFrame - 8) return -1;
      FramedCommand(f, kLeadFs, 0x77, sub, data, uint32_t(n));
      return 1;
    case 0x52:
      f.Add(kLeadGs);
      f.Add(0x52);
      if (sub == 0x0902 || sub == 0x0905) f.Add(0x09);
      f.Add(BYTE(sub));
      return 1;
    case 0x57:
      switch (sub) {
        case 0x01:
          if (!data || n < 2) return -1;
          f.Add(kLeadGs);
          f.Add(0x57);
          f.Add(0x01);
          f.Add(data, 2);
          f.AddSum16(5);
          return 1;
        case 0x0D:
          if (!data || n < 6 || n > 32) return -1;
          f.Add(kLeadGs);
          f.Add(0x57);
          f.Add(0x0D);
          f.Add(data, 6);
          f.AddSum16(9);
          return 1;
        case 0x06:
        case 0x74:
          if (!data || n < 0 || n > 65535) return -1;
          f.Add(kLeadGs);
          f.Add(0x57);
          f.Add(BYTE(sub));
          f.Add(BYTE(n));
          f.Add(BYTE(n >> 8));
          f.Add(data, n);
          return 1;
        default:
          return 0;
      }
    case 0x130:
      f.Add(kLeadGs);
      f.Add(0x01);
      f.Add(0x30);
      return 1;
    case 0x240:
    case 0x245:
    case 0x251:
    case 0x252:
      f.Add(kLeadGs);
      f.Add(0x02);
      f.Add(BYTE(code));
      return 1;
    case 0x5288:
      f.Add(kLeadGs);
      f.Add(0x52);
      f.Add(0x88);
      return 1;
    case 0x1A00:
    case 0x1A01:
    case 0x1A02: {
      static const BYTE kMode[] = {0x1D, 0x1A, 0x1B, 0x1C, 0x1D, 'M', 'O', 'D', 'E'};
      f.Add(kMode, sizeof kMode);
      f.Add(BYTE(code & 0xFF));
      return 1;
    }
    case 0x1B49: {
      static const BYTE kZero[8] = {};
      FramedCommand(f, kLeadEsc, 0x49, 0, kZero, 8);
      return 1;
    }
    case 0xAA: {
      const char* text = nullptr;
      if (sub == 0x8000) text = "RFID Find Card";
      if (sub == 0x8100) text = "RFID Get Status";
      if (sub == 0x8200) text = "RFID Find Stop";
      if (!text) return 0;
      BYTE body[16] = {};
      std::memcpy(body, text, std::strlen(text));
      FramedCommand(f, kLeadFs, 0xAA, sub, body, sizeof body);
      return 1;
    }
    default:
      return 0;
  }
}

}  // namespace

uint16_t Sum16(const BYTE* data, size_t length) {
  uint16_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum = uint16_t(sum + data[i]);
  return sum;
}

int BuildPrinterCommand(int32_t code, int32_t sub, const BYTE* data, int32_t dataLength, BYTE*& frame,
                        int32_t& frameLength) {
  Frame* f = new (std::nothrow) Frame;
  if (!f) return -1;
  const int built = Assemble(*f, code, sub, data, dataLength);
  int result = built;
  if (built == 0) {
    if (code == 0x57) frameLength = 0;
  } else if (built > 0) {
    if (frame) {
      if (frameLength < f->length) {
        result = -1;
      } else {
        std::memcpy(frame, f->bytes, size_t(f->length));
        result = f->length;
      }
    } else {
      BYTE* out = new (std::nothrow) BYTE[size_t(f->length)]();
      if (!out) {
        result = -1;
      } else {
        std::memcpy(out, f->bytes, size_t(f->length));
        frame = out;
        frameLength = f->length;
        result = f->length;
      }
    }
  }
  // The side copy may hold a password.
  explicit_bzero(f->bytes, size_t(f->length));
  delete f;
  return result;
}

ReplyRule ReplyRuleOf(const BYTE* f, int32_t n) {
  if (!f || n < 3) return ReplyRule::Quiet();
  if ((f[0] == kLeadFs || f[0] == kLeadEsc) && n >= 8) {
    // Only busy or not is judged of the ESC 'I' reply.
    if (f[0] == kLeadEsc && f[1] == 'I') return ReplyRule::FirstByte();
    ReplyRule rule = ReplyRule::Frame();
    // Only the first bytes of the FS 'w' reply are compared: a head whose
    // length promises more than comes is taken as it came.
    if (f[0] == kLeadFs && f[1] == 'w') rule.OrQuiet();
    // The model id: a signed 16-bit length at 4, the id from 6.
    if (f[0] == kLeadFs && f[1] == 'r' && f[2] == 0x81 && f[3] == 0x00) rule = ReplyRule::LengthAt(6, 4, 2).Signed();
    return rule.StartingWith(f, 3);
  }
  if (f[0] != kLeadGs) return ReplyRule::Quiet();
  switch (f[1]) {
    case 0x1A:  // printer mode: only mode 0 answers, busy or not
      return n >= 10 && f[9] == 0 ? ReplyRule::FirstByte() : ReplyRule::Quiet();
    case 0x02:  // maintenance commands: busy or not
      return ReplyRule::FirstByte();
    case 0x03:  // the version read: 16-bit big-endian payload length at 4, payload from 6, 64 bytes at most
      return f[2] == 0x07 ? ReplyRule::LengthAt(6, 4, 2, true).AtMost(58) : ReplyRule::Quiet();
    case 'W':  // only the interface write answers, busy or not
      return f[2] == 0x01 ? ReplyRule::FirstByte() : ReplyRule::Quiet();
    case 'R':
      switch (f[2]) {
        case 0x01: return ReplyRule::FixedLength(8 + 32);  // 32 bytes from 8
        case 0x09: return ReplyRule::Quiet(6 + 16);        // a serial number: what came, 16 bytes from 6 at most
        case 0x85: return ReplyRule::FixedLength(5 + 6);   // 6 bytes from 5
        case 't': return ReplyRule::FixedLength(5 + 28);   // the customer text record from 5
        case 0x83: return ReplyRule::LengthAt(5, 3, 2).Signed();
        case 0x88: return ReplyRule::LengthAt(5, 3, 2).AtMost(72);
        // The password: a signed length at 3, at most 6 bytes from 5, within what came.
        case 0x82: return ReplyRule::LengthAt(5, 3, 2).Signed().AtMost(6).OrQuiet();
        default: return ReplyRule::Quiet();
      }
    default:
      return ReplyRule::Quiet();
  }
}

}  // namespace printerlink
