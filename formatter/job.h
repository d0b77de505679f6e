// One job per calling thread: the job record, the process-wide table and
// the few operations on a record that several parts share.
#pragma once
#include <cstdlib>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "drivercommon/records.h"
#include "platform/filehandle.h"
#include "platform/largebuffer.h"
#include "platform/types.h"

namespace fm {

class ColourLibrary;
struct GreyPlaneWriter;

enum JobStateValue : BYTE {
  kJobStarted = 0,
  kDocOpen = 1,
  kPageOpen = 2,
  kStripsArriving = 3,
  kPageEnded = 4,
  kDocEnded = 5,
  kJobClosing = 100,
};

enum LastErrorValue : WORD {
  kErrorNone = 0,
  kErrorOutOfOrder = 1,
  kErrorPlaneFiles = 2,  // a temporary file (a plane file, the spool copy) failed
  kErrorLineBuffer = 3,
};

enum SinkModeValue : BYTE {
  kSinkPrinterOnly = 2,
  kSinkCopy = 3,
  kSinkEndOfCard = 4,
};

constexpr int kPlaneFileCount = 14;
constexpr int kPlanesPerSet = 7;
// Rows of a plane gathered before they are written to its file.
constexpr DWORD kStagedRows = 256;
// A full group is written up to a file offset that is a multiple of this;
// the rest waits for the next group. Writes that start and end there let
// the system keep the files in large blocks, cheaper to fill, read back
// and delete.
constexpr size_t kPlaneWriteAlign = 65536;

// The spool copy that extra copies are replayed from.
struct SpoolCopy {
  plat::FileHandle File;
  std::filesystem::path Path;
  // A frame was lost from the copy: it is never replayed.
  bool Broken = false;
};

// A buffer kept for reuse (plat::AllocateLarge), freed with its owner.
struct KeptBuffer {
  BYTE* Data = nullptr;
  size_t Size = 0;
  KeptBuffer() = default;
  KeptBuffer(const KeptBuffer&) = delete;
  KeptBuffer& operator=(const KeptBuffer&) = delete;
  ~KeptBuffer() { Release(); }
  void Release() {
    plat::FreeLarge(Data, Size);
    Data = nullptr;
    Size = 0;
  }
};

struct JobRecord {
  HMODULE ModuleHandle = nullptr;
  HANDLE PrinterHandle = nullptr;
  plat::FileHandle PlaneFiles[kPlaneFileCount];
  SpoolCopy SpoolCopyFile;
  WORD PageNumber = 0;
  WORD PrintableWidth = 0;
  WORD PrintableHeight = 0;
  WORD Width = 0;
  WORD Lines = 0;
  WORD RowLength = 0;
  WORD StripStride = 0;
  BYTE JobState = kJobStarted;
  DWORD PlaneRowsWritten = 0;
  DWORD ByteCount = 0;
  BYTE SinkMode = 0;
  BYTE* LineBuffer = nullptr;  // 7 x RowLength bytes, from AllocZeroed
  // Plane rows gathered for few large writes: up to kStagedRows rows of
  // each plane of one set (plane after plane), written by FlushPlaneLines.
  // Bit i of StagedInk[r]: row r of plane i may carry ink; a row without
  // its bit is blank, and its staged bytes are never read.
  KeptBuffer PlaneStage;  // kept across pages, and for the next job
  BYTE StagedInk[kStagedRows] = {};
  DWORD StagedRows = 0;
  DWORD StagedSkip = 0;  // bytes of staged row 0 already in the files
  int StagedHandle = 0;
  bool StagedAll = false;  // all seven planes, else Black and the special panels
  bool RowUnstaged = false;  // no room to gather: the row is in the LineBuffer
  bool PlaneWriteFailed = false;  // a plane file refused rows this page (disk full)
  // The spool copy could not be made, written or replayed: copies are lost,
  // and the next ZEndPage fails.
  bool CopiesLost = false;
  // The page writer's plane, compressed plane and compressor work buffers,
  // kept across the planes and pages of the job.
  KeptBuffer PlaneBuffer, PackBuffer, PackWork;
  SideSettings FrontSettings{};
  SideSettings BackSettings{};
  PageBlock Page{};
  DocBlock Doc{};
  // The job's private folder, a separator and eight hex digits; empty
  // while no folder was made.
  std::string TempFileBase;
  GreyPlaneWriter* GreyPlaneWriters[4] = {};
  WORD LastError = kErrorNone;
  BYTE ColorPage = 0;
  ColourLibrary* ColourLib = nullptr;
  DWORD PageHasInk = 0;
  DWORD PlaneUsed[kPlaneFileCount] = {};
  SHORT FirstColourRow = 0;
  SHORT LastColourRow = 0;

  // The private folder TempFileBase and the spool copy lie in.
  std::filesystem::path JobFolder;};

// Process-wide: 2 would switch on the grey plane writers. 0 at load.
extern int CmsHalftoneMode;

// The calling thread's record, or nullptr.
JobRecord* LookupJob();
// Inserts a fresh record for the calling thread (nullptr when it cannot be
// allocated). An existing record is returned unchanged.
JobRecord* CreateJob();
// Releases the record's resources and removes it from the table.
void EraseJob();
// Closes and deletes every file of the record, frees its buffers, the track
// item copies and the colour library binding, and removes its folder.
void ReleaseJobResources(JobRecord& job);

void SetSinkMode(BYTE mode);
void ResetByteCount();

// 1 for the back of a two-sided card, else 0.
inline int PageSide(const JobRecord& job) { return (job.Doc.Sides >= 2 && job.PageNumber % 2 == 0) ? 1 : 0; }
inline SideSettings& CurrentSettings(JobRecord& job) {
  return PageSide(job) ? job.BackSettings : job.FrontSettings;
}

// Frees the track item copy of one track and side and clears its entry.
void ReleaseTrackItems(JobRecord& job, int track, int side);
// Frees every track item copy of the page.
void ReleaseAllTrackItems(JobRecord& job);

void FreeLineBuffer(JobRecord& job);

// Zeroed heap memory, released with FreeMemory; nullptr on failure. Tests
// can make it fail on the calling thread.
void* AllocZeroed(size_t size);
void FreeMemory(void* p);

}  // namespace fm
