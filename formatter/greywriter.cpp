/*
 * Writes a grey plane file. CreateGreyPlaneWriter writes a 36-byte header of nine big-endian words
 * where the file stands, with the length word still 0. PutGreyPlaneBytes gathers data in the
 * writer's buffer, and WriteGreyPlaneRle packs a row into packets through it. CloseGreyPlaneWriter
 * flushes, patches the length into the header, returns to the end of the file and frees the
 * writer, which never owns the file. The page-level pair sets up four writers for colour pages 1
 * and 3 and one otherwise, and closes the same number.
 */
#include "formatter/greywriter.h"

#include <cstring>
#include <new>

namespace fm {

namespace {

void PutBE(BYTE* out, DWORD v) {
  out[0] = BYTE(v >> 24);
  out[1] = BYTE(v >> 16);
  out[2] = BYTE(v >> 8);
  out[3] = BYTE(v);
}

// Pending is cleared only after a successful write, so a failed flush keeps the buffered bytes.
bool Flush(GreyPlaneWriter* w) {
  if (w->Pending == 0) return true;
  bool ok = w->File->WriteAll(w->Buffer, size_t(w->Pending));
  if (ok) w->Pending = 0;
  return ok;
}

}  // namespace

GreyPlaneWriter* CreateGreyPlaneWriter(INT width, INT height, INT sampleKind, plat::FileHandle* file) {
  if (!file || !file->IsOpen()) return nullptr;
  // The writer lives in AllocZeroed memory with placement new, so only DiscardGreyPlaneWriter,
  // which runs the destructor and then FreeMemory, may free it.
  auto* w = static_cast<GreyPlaneWriter*>(AllocZeroed(sizeof(GreyPlaneWriter)));
  if (!w) return nullptr;
  new (w) GreyPlaneWriter();
  const DWORD fields[9] = {36, 0, 1, DWORD(width), DWORD(height), MakeFourCC('G', 'R', 'A', 'Y'), 1, DWORD(sampleKind), 4};
  for (int i = 0; i < 9; ++i) PutBE(w->Header + 4 * i, fields[i]);
  w->File = file;
  // The header's offset is kept so that the close can seek back and rewrite it with the real
  // length.
  w->HeaderOffset = file->Position();
  file->WriteAll(w->Header, kGreyHeaderSize);
  return w;
}

int PutGreyPlaneBytes(GreyPlaneWriter* w, const BYTE* bytes, DWORD count) {
  if (!w) return 0;
  // Total counts every byte put, including those written directly, so the length in the header
  // covers them all.
  w->Total += count;
  // Example: with 4000 bytes pending, putting 100 gives 4100 > 4093, so the buffer is flushed
  // first and the 100 bytes start a fresh buffer.
  if (size_t(w->Pending) + count > 4093) {
    if (!Flush(w)) return 0;
  }
  // A block larger than the buffer goes straight to the file after the flush above, so the byte
  // order is kept.
  if (count > kGreyBufferSize) return w->File->WriteAll(bytes, count) ? 1 : 0;
  if (count) std::memcpy(w->Buffer + w->Pending, bytes, count);
  w->Pending += INT(count);
  return 1;
}

DWORD CloseGreyPlaneWriter(GreyPlaneWriter* w) {
  if (!w) return 0;
  Flush(w);
  DWORD length = w->Total + DWORD(kGreyHeaderSize);
  PutBE(w->Header + 4, length);
  // When the seek fails, the header keeps length 0; the seek to the end still lets later writes
  // append.
  if (w->HeaderOffset >= 0 && w->File->Seek(w->HeaderOffset)) w->File->WriteAll(w->Header, kGreyHeaderSize);
  w->File->SeekToEnd();
  DiscardGreyPlaneWriter(w);
  return length;
}

// A head byte with the high bit set repeats the following byte (low 7 bits + 1) times; without it,
// (head + 1) literal bytes follow. A lone last byte goes out as a literal of one.
int WriteGreyPlaneRle(GreyPlaneWriter* w, const BYTE* row, DWORD count) {
  if (!w) return 0;
  const BYTE* p = row;
  DWORD s = count;
  while (s > 0) {
    if (s == 1) {
      const BYTE packet[2] = {0x00, p[0]};
      if (!PutGreyPlaneBytes(w, packet, 2)) return 0;
      break;
    }
    if (p[0] == p[1]) {
      DWORD run = 1;
      while (run < s && p[run] == p[0]) ++run;
      DWORD left = run;
      while (left >= 128) {
        const BYTE packet[2] = {0xFF, p[0]};
        if (!PutGreyPlaneBytes(w, packet, 2)) return 0;
        left -= 128;
      }
      if (left >= 2) {
        const BYTE packet[2] = {BYTE(0x80 | (left - 1)), p[0]};
        if (!PutGreyPlaneBytes(w, packet, 2)) return 0;
        left = 0;
      }
      DWORD used = run - left;
      p += used;
      s -= used;
      continue;
    }
    // A literal stops just before three equal bytes in a row.
    DWORD n = 1;
    // Example: A B C C C stops at n = 2, because C C C starts at index 2; fewer than three bytes
    // left are all taken into the literal.
    while (n < s) {
      if (n + 2 < s && p[n] == p[n + 1] && p[n] == p[n + 2]) break;
      if (n + 2 >= s) {
        n = s;
        break;
      }
      ++n;
    }
    DWORD left = n;
    const BYTE* q = p;
    while (left > 0) {
      // Literals go out in chunks of at most 128, so the head (chunk - 1) never sets the high bit.
      DWORD chunk = left >= 128 ? 128 : left;
      const BYTE head = BYTE(chunk - 1);
      if (!PutGreyPlaneBytes(w, &head, 1) || !PutGreyPlaneBytes(w, q, chunk)) return 0;
      q += chunk;
      left -= chunk;
    }
    p += n;
    s -= n;
  }
  return 1;
}

void DiscardGreyPlaneWriter(GreyPlaneWriter* w) {
  if (!w) return;
  w->~GreyPlaneWriter();
  FreeMemory(w);
}

void CreateGreyPlaneWriters(JobRecord& job) {
  // The height is whatever PlaneRowsWritten holds at the call; ZStartPage resets it to 0 just
  // before.
  const INT height = INT(job.PlaneRowsWritten);
  if (job.ColorPage == 1 || job.ColorPage == 3) {
    for (int i = 0; i < 4; ++i)
      job.GreyPlaneWriters[i] = CreateGreyPlaneWriter(8 * job.RowLength, height, 1, &job.PlaneFiles[i]);
  } else if (job.ColorPage == 2) {
    job.GreyPlaneWriters[0] = CreateGreyPlaneWriter(2 * job.RowLength, height, 4, &job.PlaneFiles[0]);
  } else {
    job.GreyPlaneWriters[0] = CreateGreyPlaneWriter(8 * job.RowLength, height, 1, &job.PlaneFiles[0]);
  }
}

void CloseGreyPlaneWriters(JobRecord& job) {
  // The count must match what CreateGreyPlaneWriters made; null slots are passed over, because the
  // close returns 0 for them.
  int count = (job.ColorPage == 1 || job.ColorPage == 3) ? 4 : 1;
  for (int i = 0; i < count; ++i) {
    CloseGreyPlaneWriter(job.GreyPlaneWriters[i]);
    job.GreyPlaneWriters[i] = nullptr;
  }
}

}  // namespace fm
