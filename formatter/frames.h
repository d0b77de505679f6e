// Printer command frames: an 8-byte prefix (lead, opcode, two parameter
// bytes, body length u32 little-endian) and the body. Every builder sends
// its frame through SendBytes in the job's sink mode and returns its result.
#pragma once
#include "formatter/job.h"

namespace fm {

constexpr BYTE kEsc = 0x1B;
constexpr BYTE kFs = 0x1C;
constexpr size_t kFramePrefix = 8;
constexpr size_t kPanelHeaderSize = 32;
constexpr DWORD kTrackCapacity = 256;

// Passes the bytes to the sink; when it accepts them and there is a job,
// ByteCount grows by length.
int SendBytes(JobRecord* job, const void* data, DWORD length, BYTE mode);
int SendBytes(JobRecord& job, const void* data, DWORD length);

int FeedCardCommand(JobRecord& job, int a);
int TransferCommand(JobRecord& job, BYTE a);
int ReturnCommand(JobRecord& job, BYTE a);
// Switches the sink to its end-of-card mode first.
int EndOfCardCommand(JobRecord& job);
int CardParamCommand(JobRecord& job, int a, int b);
int LaminatorCommand(JobRecord& job, SHORT code, const SHORT settings[2]);
// window = {x0, y0, x1, y1}. The plane data follows in its own SendBytes.
int PanelHeader(JobRecord& job, BYTE panel, BYTE param1, const INT window[4], DWORD dataLength, SHORT ribbon,
                BYTE flags, BYTE compression);
// Joins the page's track items of one side into one frame (nothing is sent
// when all tracks are empty: 1) and releases that side's item copies.
int MagneticDataCommand(JobRecord& job, int side, int useBackFlag);
int InitCommand(JobRecord& job);
int StatusCommand(JobRecord& job);
int AreaCommand(JobRecord& job, int kind, const INT v[4]);
int AreaListCommand(JobRecord& job, const SHORT g[5][4]);

// Stream helpers.
int SendEmpty(JobRecord& job);
DWORD SendZeroBlock(JobRecord& job);
DWORD AlignStream64(JobRecord& job);
DWORD AlignStream2048(JobRecord& job);

// The 8-byte panel name of a panel index and ribbon code, zero-filled.
void PanelNameOf(BYTE panel, SHORT ribbon, char out[8]);

// The frame prefix.
void PutFramePrefix(BYTE* out, BYTE lead, BYTE opcode, BYTE p1, BYTE p2, DWORD bodyLength);
inline void PutU16(BYTE* out, uint32_t v) {
  out[0] = BYTE(v);
  out[1] = BYTE(v >> 8);
}
inline void PutU32(BYTE* out, uint32_t v) {
  out[0] = BYTE(v);
  out[1] = BYTE(v >> 8);
  out[2] = BYTE(v >> 16);
  out[3] = BYTE(v >> 24);
}

}  // namespace fm
