// The output sink: every byte of the card data stream goes to the job's
// printer with WritePrinter, and is also kept in a spool copy for the
// extra copies the printer does not make itself.
#pragma once
#include "formatter/job.h"

namespace fm {

// 1 when the bytes went out, 0 on failure. No job or no printer handle: 1.
int OutputSink(JobRecord* job, const void* bytes, DWORD length, BYTE mode);
int OutputSink(const void* bytes, DWORD length, BYTE mode);

// At the end of a collated job: replays the whole job Copies - 1 times,
// then deletes the copy. A broken copy is deleted unplayed.
void ReplayCollatedCopies(JobRecord& job);

// The copy lost or will lose a frame (a card stopped part-way): it is not
// replayed and receives nothing more.
void MarkSpoolCopyBroken(JobRecord& job);
void MarkSpoolCopyBroken();

// Closes and deletes the spool copy.
void DeleteSpoolCopy(JobRecord& job);

// Writes every byte with WritePrinter, repeating until all are out. A
// failed call or one that writes nothing is a failure.
bool WriteToPrinter(HANDLE printer, const void* bytes, DWORD length);

}  // namespace fm
