// Buffered grey plane writer: a 36-byte big-endian "GRAY" header followed by
// the data, written in blocks of up to 4096 bytes.
#pragma once
#include "formatter/job.h"
#include "platform/filehandle.h"

namespace fm {

constexpr size_t kGreyHeaderSize = 36;
constexpr size_t kGreyBufferSize = 4096;

struct GreyPlaneWriter {
  plat::FileHandle* File = nullptr;  // not owned
  DWORD Total = 0;
  BYTE Buffer[kGreyBufferSize];
  INT Pending = 0;
  BYTE Header[kGreyHeaderSize];
  int64_t HeaderOffset = 0;
};

// nullptr when the file is not open (or no memory). Writes the header with
// file length 0 where the file position stands.
GreyPlaneWriter* CreateGreyPlaneWriter(INT width, INT height, INT sampleKind, plat::FileHandle* file);
// 1, or 0 when a flush fails.
int PutGreyPlaneBytes(GreyPlaneWriter* w, const BYTE* bytes, DWORD count);
// The file length (36 + data), 0 for a null writer. Frees the writer.
DWORD CloseGreyPlaneWriter(GreyPlaneWriter* w);
// Run-length packets of one row, put through PutGreyPlaneBytes.
int WriteGreyPlaneRle(GreyPlaneWriter* w, const BYTE* row, DWORD count);
// Frees a writer without writing anything.
void DiscardGreyPlaneWriter(GreyPlaneWriter* w);

// The page's writers, as the job interface uses them in CMS halftone mode 2.
void CreateGreyPlaneWriters(JobRecord& job);
void CloseGreyPlaneWriters(JobRecord& job);

}  // namespace fm
