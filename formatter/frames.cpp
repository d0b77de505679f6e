/*
 * Builds the printer's command frames in fixed local buffers, or in one heap frame for magnetic
 * data, and sends each frame through SendBytes. SendBytes adds the accepted length to the job's
 * ByteCount. The alignment helpers pad the stream with zeros to a multiple of 64 or 2048 bytes,
 * working from ByteCount, so the padding is computed from the bytes these functions have counted.
 */
#include "formatter/frames.h"

#include <algorithm>
#include <cstring>

#include "formatter/sink.h"

namespace fm {

namespace {

int SendSimple(JobRecord& job, BYTE opcode, BYTE p1, BYTE p2) {
  // 16 bytes: the prefix and an 8-byte body left all zero.
  BYTE frame[16] = {};
  PutFramePrefix(frame, kEsc, opcode, p1, p2, 8);
  return SendBytes(job, frame, sizeof frame);
}

DWORD SendZeros(JobRecord& job, DWORD count) {
  // count must stay within these 2048 bytes; AlignStream asks for at most block - 1.
  static const BYTE kZeros[2048] = {};
  // Unlike SendBytes, this grows the count even when the sink does not accept the bytes.
  OutputSink(&job, kZeros, count, job.SinkMode);
  job.ByteCount += count;
  return job.ByteCount;
}

DWORD AlignStream(JobRecord& job, DWORD block) {
  // Example: ByteCount 100 with block 64 leaves 36, so 28 zeros bring it to 128; an already
  // aligned count sends nothing.
  DWORD r = job.ByteCount % block;
  return r ? SendZeros(job, block - r) : job.ByteCount;
}

}  // namespace

void PutFramePrefix(BYTE* out, BYTE lead, BYTE opcode, BYTE p1, BYTE p2, DWORD bodyLength) {
  out[0] = lead;
  out[1] = opcode;
  out[2] = p1;
  out[3] = p2;
  PutU32(out + 4, bodyLength);
}

int SendBytes(JobRecord* job, const void* data, DWORD length, BYTE mode) {
  int result = OutputSink(job, data, length, mode);
  // A rejected send leaves ByteCount unchanged.
  if (job && result) job->ByteCount += length;
  return result;
}

int SendBytes(JobRecord& job, const void* data, DWORD length) { return SendBytes(&job, data, length, job.SinkMode); }

// Any a other than 1 sends p1 = 0.
int FeedCardCommand(JobRecord& job, int a) { return SendSimple(job, 'P', a == 1 ? 1 : 0, 0); }
int TransferCommand(JobRecord& job, BYTE a) { return SendSimple(job, 'T', 0, a); }
int ReturnCommand(JobRecord& job, BYTE a) { return SendSimple(job, 'R', 0, a); }
int InitCommand(JobRecord& job) { return SendSimple(job, 'I', 0, 0); }
int StatusCommand(JobRecord& job) { return SendSimple(job, 'S', 0, 0); }

int EndOfCardCommand(JobRecord& job) {
  // The mode is set before sending, so this frame already goes out in end-of-card mode, and the
  // mode stays set afterwards.
  job.SinkMode = kSinkEndOfCard;
  return SendSimple(job, 'E', 0, 0);
}

int CardParamCommand(JobRecord& job, int a, int b) {
  BYTE frame[16] = {};
  PutFramePrefix(frame, kEsc, 0x80, 0, 0, 8);
  // a and b are each truncated to one byte.
  const BYTE body[8] = {'T', 'H', BYTE(a), 'M', 'D', BYTE(b), 0, 0};
  std::memcpy(frame + 8, body, 8);
  return SendBytes(job, frame, sizeof frame);
}

int LaminatorCommand(JobRecord& job, SHORT code, const SHORT settings[2]) {
  BYTE frame[16] = {};
  PutFramePrefix(frame, kEsc, 0x81, 0, 0, 8);
  frame[8] = 3;
  // Code 1 fills byte 9 from settings[0], code 2 fills byte 10 from settings[1], and code 3 fills
  // both; any other code, or no settings, leaves both zero.
  if (settings && (code == 1 || code == 3)) frame[9] = BYTE(settings[0]);
  if (settings && (code == 2 || code == 3)) frame[10] = BYTE(settings[1]);
  return SendBytes(job, frame, sizeof frame);
}

void PanelNameOf(BYTE panel, SHORT ribbon, char out[8]) {
  std::memset(out, 0, 8);
  const char* name = nullptr;
  switch (panel) {
    case 0: name = "Yellow"; break;
    case 1: name = "Magenta"; break;
    case 2: name = "Cyan"; break;
    case 3: name = "Black"; break;
    case 4: name = "Black2"; break;
    case 5:
      // Panel 5 is named by its ribbon; an unlisted ribbon leaves the name all zero.
      if (ribbon == 5) name = "HeatSeal";
      else if (ribbon == 6) name = "Fluor";
      else if (ribbon == 7) name = "Interval";
      else if (ribbon == 24 || ribbon == 25 || ribbon == 26 || ribbon == 28) name = "Silver";
      break;
    case 6:
      if (ribbon == 28) name = "Interval";
      break;
    default: break;
  }
  // An eight-letter name fills the field with no terminator.
  if (name) std::memcpy(out, name, std::min<size_t>(std::strlen(name), 8));
}

int PanelHeader(JobRecord& job, BYTE panel, BYTE param1, const INT window[4], DWORD dataLength, SHORT ribbon,
                BYTE flags, BYTE compression) {
  BYTE h[kPanelHeaderSize] = {};
  // The body length covers the 24 header bytes after the prefix plus the plane data that is sent
  // afterwards.
  PutFramePrefix(h, kEsc, 'D', param1, 0, dataLength + 24);
  PanelNameOf(panel, ribbon, reinterpret_cast<char*>(h + 8));
  h[16] = 0xFF;
  // Packed: the 16-bit fields at 17, 19 and 23 are unaligned.
  PutU16(h + 17, uint32_t(window[2] - window[0]));
  // Width and height are window[2] - window[0] and window[3] - window[1], kept to 16 bits: {10,
  // 20, 110, 70} gives 100 by 50, with 20 at offset 23.
  PutU16(h + 19, uint32_t(window[3] - window[1]));
  h[21] = BYTE(ribbon);
  h[22] = flags;
  PutU16(h + 23, uint32_t(window[1]));
  h[25] = compression;
  return SendBytes(job, h, sizeof h);
}

int MagneticDataCommand(JobRecord& job, int side, int useBackFlag) {
  if (side < 0 || side >= kSides) return 0;
  BYTE tracks[kTracks][kTrackCapacity] = {};
  DWORD lengths[kTracks] = {};
  for (int t = 0; t < kTracks; ++t) {
    int idx = TrackIndex(t, side);
    const MagneticTrackItem* items = job.Page.TrackItems[idx];
    DWORD count = items ? job.Page.TrackItemCount[idx] : 0;
    for (DWORD k = 0; k < count && lengths[t] < kTrackCapacity; ++k) {
      // Each item gives at most 256 bytes, and the items together never exceed the track's 256.
      DWORD n = std::min<DWORD>(items[k].Length, 256);
      // The track is cut at its capacity; nothing spills into the next.
      n = std::min(n, kTrackCapacity - lengths[t]);
      BYTE* out = tracks[t] + lengths[t];
      for (DWORD c = 0; c < n; ++c) {
        char16_t ch = items[k].Text[c];
        // Copying stops at a zero or at a unit above 255, but the track still grows by n, so the
        // rest of that item's share stays zero.
        if (ch == 0 || ch > 255) break;
        out[c] = BYTE(ch);
      }
      lengths[t] += n;
    }
    // Released for every track, empty or not, before anything is sent.
    ReleaseTrackItems(job, t, side);
  }
  DWORD total = lengths[0] + lengths[1] + lengths[2];
  if (total == 0) return 1;
  // Example: lengths 10, 0 and 5 give total 15, a 39-byte frame and a body length of 31.
  BYTE* frame = static_cast<BYTE*>(AllocZeroed(total + 24));
  // On allocation failure the items are already released and nothing is sent.
  if (!frame) return 0;
  // The coercivity goes into p2 as one byte.
  PutFramePrefix(frame, kFs, 0xAB, 0x02, BYTE(job.Page.Coercivity), total + 16);
  frame[8] = BYTE(useBackFlag);
  // Body layout: the flag byte, three zero bytes, the three track lengths, then the track bytes in
  // order.
  PutU32(frame + 12, lengths[0]);
  PutU32(frame + 16, lengths[1]);
  PutU32(frame + 20, lengths[2]);
  BYTE* p = frame + 24;
  for (int t = 0; t < kTracks; ++t) {
    std::memcpy(p, tracks[t], lengths[t]);
    p += lengths[t];
  }
  int result = SendBytes(job, frame, total + 24);
  FreeMemory(frame);
  return result;
}

int AreaCommand(JobRecord& job, int kind, const INT v[4]) {
  BYTE frame[32] = {};
  // Kind 1 sends 'M' and any other kind 'C'; the four values fill bytes 8 to 15, and the rest of
  // the 24-byte body stays zero.
  PutFramePrefix(frame, kEsc, kind == 1 ? 'M' : 'C', 0, 0, 24);
  for (int i = 0; i < 4; ++i) PutU16(frame + 8 + 2 * i, uint32_t(v[i]));
  return SendBytes(job, frame, sizeof frame);
}

int AreaListCommand(JobRecord& job, const SHORT g[5][4]) {
  BYTE frame[48] = {};
  PutFramePrefix(frame, kEsc, 'N', 0, 0, 40);
  // g[0][3] is the height that the y coordinates are flipped against; rows 1 to 4 are the four
  // areas.
  const int H = g[0][3];
  for (int k = 0; k < 4; ++k) {
    const SHORT* r = g[k + 1];
    BYTE* e = frame + 8 + 10 * k;
    e[0] = 'E';
    e[1] = BYTE(k);
    // An all-zero area still sends its 'E' and index, with zero coordinates.
    if (r[0] == 0 && r[1] == 0 && r[2] == 0 && r[3] == 0) continue;
    int x = r[0], y = r[1], w = r[2], h = r[3];
    // Example: H 600, y 100 and h 50 give 450.
    PutU16(e + 2, uint32_t(H - h - y));
    PutU16(e + 4, uint32_t(x));
    PutU16(e + 6, uint32_t(h));
    PutU16(e + 8, uint32_t(w));
  }
  return SendBytes(job, frame, sizeof frame);
}

// Passes a zero-length write to the sink; ByteCount does not change.
int SendEmpty(JobRecord& job) { return SendBytes(job, nullptr, 0); }

DWORD SendZeroBlock(JobRecord& job) { return SendZeros(job, 32); }
DWORD AlignStream64(JobRecord& job) { return AlignStream(job, 64); }
DWORD AlignStream2048(JobRecord& job) { return AlignStream(job, 2048); }

}  // namespace fm
