// A 20 MB job written with WritePrinter in 64 KB pieces, next to the same
// bytes written to a plain file in the same folder; prints the ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/goals.h"
#include "bench/meanreporter.h"
#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/spooler.h"
#include "platform/tempfiles.h"

namespace {

// 20 << 20 is 20,971,520 bytes, and 64 KiB pieces make exactly 320 writes a run.
constexpr size_t kJobBytes = 20u << 20;
constexpr size_t kPiece = 64u << 10;
constexpr const char16_t* kPrinter = u"Bench Printer";

struct Machine {
  // root is the first member, so the folder exists before V350_ROOT points at it. The printer is
  // then registered on a loopback TCP port.
  Machine() : root("v350-bench-") {
    ::setenv("V350_ROOT", root.path().c_str(), 1);
    plat::AddSpoolPort(plat::TcpPort(u"IP_127.0.0.1", u"127.0.0.1"));
    plat::SpoolPrinter p;
    p.name = kPrinter;
    p.port = u"IP_127.0.0.1";
    p.driver = u"V350 Card Driver";
    plat::AddSpoolPrinter(p);
    piece.resize(kPiece);
    // One piece with the pattern i * 31 + 7 is reused for every write of both benchmarks.
    for (size_t i = 0; i < kPiece; ++i) piece[i] = char(i * 31 + 7);
  }
  plat::TempFolderGuard root;
  std::vector<char> piece;
};

Machine& TheMachine() {
  static Machine machine;
  return machine;
}

void BM_WritePrinter(benchmark::State& state) {
  Machine& m = TheMachine();
  HANDLE h = nullptr;
  // The printer is opened once, outside the timed loop, so only the documents are timed.
  if (!OpenPrinterW(kPrinter, &h, nullptr)) {
    state.SkipWithError("cannot open the printer");
    return;
  }
  DOC_INFO_1W doc{const_cast<WCHAR*>(u"bench"), nullptr, const_cast<WCHAR*>(u"RAW")};
  for (auto _ : state) {
    // The returned job id is what deletes the job afterwards.
    DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&doc));
    for (size_t done = 0; done < kJobBytes; done += kPiece) {
      DWORD written = 0;
      // A failed write marks the run, but the loop still goes on to the job's end.
      if (!WritePrinter(h, m.piece.data(), DWORD(kPiece), &written)) state.SkipWithError("WritePrinter failed");
    }
    EndDocPrinter(h);
    // Deleting the job and flushing are paused, so they stay out of the time.
    state.PauseTiming();
    SetJobW(h, id, 0, nullptr, JOB_CONTROL_DELETE);
    ::sync();  // each run starts with nothing left to write back
    state.ResumeTiming();
  }
  ClosePrinter(h);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kJobBytes));
}

void BM_PlainFileWrite(benchmark::State& state) {
  Machine& m = TheMachine();
  // Only the folder of job 0's path is used, so the plain file sits on the same file system as the
  // spooled jobs.
  auto path = plat::SpoolJobDataPath(kPrinter, 0);  // a file name in the jobs folder
  path.replace_filename("plain.bin");
  plat::MakePrivateFolder(path.parent_path());
  for (auto _ : state) {
    // With O_EXCL the open fails if plain.bin is left over; the unlink after each run keeps it
    // absent.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      state.SkipWithError("cannot create the file");
      break;
    }
    for (size_t done = 0; done < kJobBytes; done += kPiece)
      if (::write(fd, m.piece.data(), kPiece) != ssize_t(kPiece)) state.SkipWithError("write failed");
    ::close(fd);
    state.PauseTiming();
    ::unlink(path.c_str());
    ::sync();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kJobBytes));
}

// Fixed iteration counts with three repetitions each; main compares the two mean times.
BENCHMARK(BM_PlainFileWrite)->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(3);
BENCHMARK(BM_WritePrinter)->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(3);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vbench::MeanTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto plain = reporter.times.find("BM_PlainFileWrite"), spool = reporter.times.find("BM_WritePrinter");
  if (plain != reporter.times.end() && spool != reporter.times.end() && plain->second > 0)
    vbench::goalBook.Record("WritePrinter/plain_file_write", spool->second / plain->second, 1.5);
  benchmark::Shutdown();
  return 0;
}
