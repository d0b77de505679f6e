// The page's plane files: 14 temporary files of raw plane rows, named
// TempFileBase + tag + thread id in 8 hex digits + ".tmp".
#pragma once
#include <string>

#include "formatter/job.h"

namespace fm {

// "C1", "M1", "Y1", "K1", "K12", "H1", "I1", then the same with 2.
extern const char* const kPlaneTags[kPlaneFileCount];

// The file name of plane slot i; empty when TempFileBase is empty.
std::string PlaneFileName(const JobRecord& job, int slot);

// 1 when all 14 files are open, else 0 (see the job interface).
int MakePlaneFiles();
// Closes the open plane files and deletes all 14 by name. 1.
int DeletePlaneFiles();
// Appends the line buffer's rows: all seven planes when a != b, else the
// Black and the two special-panel planes. The new PlaneRowsWritten.
DWORD WritePlaneLine(int a, int b, int firstHandle);
// The same, with the rows gathered and written to the files in groups:
// FlushPlaneLines writes what is gathered, and comes before the files are
// read or written otherwise.
DWORD GatherPlaneLine(JobRecord& job, int a, int b, int firstHandle);
void FlushPlaneLines(JobRecord& job);
// A row built in place: BeginPlaneRow gives the rows of the seven planes
// to fill (false without a LineBuffer or for a bad set), EndPlaneRow
// appends the selected ones, bit i of ink set for each plane i that may
// carry ink. A plane without its bit is appended blank and need not be
// filled. The new PlaneRowsWritten.
bool BeginPlaneRow(JobRecord& job, bool all, int firstHandle, BYTE* (&planes)[kPlanesPerSet]);
DWORD EndPlaneRow(JobRecord& job, BYTE ink);
// Zeroes the line buffer and returns it.
BYTE* ClearLineBuffer();
BYTE* ClearLineBuffer(JobRecord& job);
// Appends count zero rows to plane files 0 to 3. The new PlaneRowsWritten.
DWORD AppendBlankRows(DWORD count);

// The same on a given record.
int MakePlaneFilesOf(JobRecord& job);
void DeletePlaneFilesOf(JobRecord& job);
// Closes the plane files without deleting them.
void ClosePlaneFilesOf(JobRecord& job);

}  // namespace fm
