#include "formatter/sink.h"

#include <algorithm>
#include <cstdio>

#include "formatter/testhooks.h"
#include "platform/filehandle.h"
#include "platform/spooler.h"
#include "platform/threads.h"

namespace fm {

namespace {

constexpr size_t kReplayBlock = 4096;
// A multiple of kReplayBlock.
constexpr size_t kReplayRead = 16 * kReplayBlock;

bool NoPrinter(HANDLE h) { return h == nullptr || h == reinterpret_cast<HANDLE>(~uintptr_t(0)); }

// The copies of a card or of the job are lost: the page fails, and the
// first loss of the page is the thread's file problem when a file caused it.
void CopiesLost(JobRecord& job, const char* what, const std::filesystem::path& path, std::error_code why) {
  if (job.CopiesLost) return;
  job.CopiesLost = true;
  if (what) plat::SetFileProblem(what, path, why ? why : std::make_error_code(std::errc::io_error));
}

bool CreateSpoolCopy(JobRecord& job) {
  // Without a job folder no page gets plane files: the page fails for that.
  if (job.JobFolder.empty()) return false;
  char name[32];
  std::snprintf(name, sizeof name, "vrn%08x.tmp", unsigned(GetCurrentThreadId()));
  std::filesystem::path path = job.JobFolder / name;
  plat::DeleteFileAt(path);
  std::error_code why;
  job.SpoolCopyFile.File = plat::FileHandle::CreateNew(path, &why);
  if (!job.SpoolCopyFile.File) {
    CopiesLost(job, "cannot create", path, why);
    return false;
  }
  job.SpoolCopyFile.Path = path;
  return true;
}

bool AppendToCopy(JobRecord& job, const void* bytes, DWORD length) {
  SpoolCopy& copy = job.SpoolCopyFile;
  std::error_code why;
  if (testhooks::Hit(testhooks::ThreadFaults().SpoolAppendFailAt))
    why = std::make_error_code(std::errc::no_space_on_device);
  else if (copy.File.SeekToEnd() && copy.File.WriteAll(bytes, length, &why))
    return true;
  CopiesLost(job, "cannot write", copy.Path, why);
  return false;
}

// Plays the copy once; false on a short read or a refused write. The copy
// is read in large pieces and sent in blocks of kReplayBlock: a block goes
// out only when all its bytes were read.
bool PlayCopyOnce(JobRecord& job, BYTE* buffer, int64_t size) {
  if (size == 0) return true;
  if (!job.SpoolCopyFile.File.Seek(0)) return false;
  for (int64_t done = 0; done < size;) {
    const size_t want = size_t(std::min<int64_t>(int64_t(kReplayRead), size - done));
    const int64_t got = job.SpoolCopyFile.File.Read(buffer, want);
    const size_t whole = got < 0 ? 0 : size_t(got);
    for (size_t at = 0; at < want; at += kReplayBlock) {
      const size_t len = std::min(kReplayBlock, want - at);
      if (at + len > whole) return false;
      if (!WriteToPrinter(job.PrinterHandle, buffer + at, DWORD(len))) return false;
    }
    done += int64_t(want);
  }
  return true;
}

}  // namespace

bool WriteToPrinter(HANDLE printer, const void* bytes, DWORD length) {
  const BYTE* p = static_cast<const BYTE*>(bytes);
  while (length > 0) {
    DWORD written = 0;
    if (!WritePrinter(printer, const_cast<BYTE*>(p), length, &written) || written == 0) return false;
    written = std::min(written, length);
    p += written;
    length -= written;
  }
  return true;
}

void DeleteSpoolCopy(JobRecord& job) {
  SpoolCopy& copy = job.SpoolCopyFile;
  copy.File.Close();
  if (!copy.Path.empty()) plat::DeleteFileAt(copy.Path);
  copy.Path.clear();
  copy.Broken = false;
}

void MarkSpoolCopyBroken(JobRecord& job) {
  if (job.Doc.Copies > 1) job.SpoolCopyFile.Broken = true;
}

void MarkSpoolCopyBroken() {
  if (JobRecord* job = LookupJob()) MarkSpoolCopyBroken(*job);
}

int OutputSink(JobRecord* job, const void* bytes, DWORD length, BYTE mode) {
  if (!job || NoPrinter(job->PrinterHandle)) return 1;
  bool hasData = bytes && length;
  if (hasData && !WriteToPrinter(job->PrinterHandle, bytes, length)) return 0;
  if (job->Doc.Copies <= 1 || mode == kSinkPrinterOnly) return 1;

  SpoolCopy& copy = job->SpoolCopyFile;
  if (!copy.Broken && !copy.File && !CreateSpoolCopy(*job)) copy.Broken = true;
  if (!copy.Broken && hasData && !AppendToCopy(*job, bytes, length)) copy.Broken = true;
  if (job->Doc.Collate != 0 || mode != kSinkEndOfCard) return 1;

  // End of a card that is not collated: its copies now.
  if (copy.Broken || !copy.File) {
    DeleteSpoolCopy(*job);
    CopiesLost(*job, nullptr, {}, {});
    return 0;
  }
  int64_t size = copy.File.Size();
  BYTE* buffer = static_cast<BYTE*>(AllocZeroed(kReplayRead));
  bool ok = buffer && size >= 0;
  for (int n = job->Doc.Copies - 1; ok && n > 0; --n) ok = PlayCopyOnce(*job, buffer, size);
  FreeMemory(buffer);
  DeleteSpoolCopy(*job);
  if (!ok) CopiesLost(*job, nullptr, {}, {});
  return ok ? 1 : 0;
}

int OutputSink(const void* bytes, DWORD length, BYTE mode) { return OutputSink(LookupJob(), bytes, length, mode); }

void ReplayCollatedCopies(JobRecord& job) {
  SpoolCopy& copy = job.SpoolCopyFile;
  if (job.Doc.Collate != 1 || job.Doc.Copies <= 1 || !copy.File) return;
  if (!copy.Broken && !NoPrinter(job.PrinterHandle)) {
    int64_t size = copy.File.Size();
    BYTE* buffer = static_cast<BYTE*>(AllocZeroed(kReplayRead));
    if (buffer && size >= 0)
      for (int n = job.Doc.Copies - 1; n > 0; --n) PlayCopyOnce(job, buffer, size);
    FreeMemory(buffer);
  }
  DeleteSpoolCopy(job);
}

}  // namespace fm
