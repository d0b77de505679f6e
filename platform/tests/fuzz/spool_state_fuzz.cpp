// Spool state files with arbitrary bytes: the record parser, then the same
// bytes as a printer's data file and as a job record read through the API.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/spooler.h"
#include "platform/spooler_internal.h"
#include "platform/tests/fuzz/fuzzprinter.h"

namespace {

struct Machine : plat::fuzz::FuzzPrinterMachine {
  // The printer handle is opened once, when the machine is built.
  Machine() : FuzzPrinterMachine("v350-spool-fuzz-") { OpenPrinterW(u"Fuzz", &handle, nullptr); }
  HANDLE handle = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static, so the root folder, port and printer are set up once and shared by every input.
  static Machine machine;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The same bytes are tried as each record kind; a kind that fails to parse moves on to the next.
  for (const char* kind : {"printer", "port", "job", "form", "printerdata", "counters"}) {
    plat::spool::Record r;
    std::string reason;
    if (!plat::spool::ParseRecord(text, kind, r, reason)) continue;
    uint64_t n;
    std::u16string s;
    std::vector<BYTE> bytes;
    // Every field is read as a number, as text and as hex, whatever it holds.
    for (const auto& [k, v] : r.fields) {
      (void)plat::spool::GetNumber(r, k, n);
      (void)plat::spool::GetText(r, k, s);
      (void)plat::spool::GetHex(r, k, bytes);
    }
  }
  auto folder = plat::spool::PrinterFolder(u"Fuzz");
  // The printer's data file is overwritten with the input, so the enumerations below parse it.
  std::ofstream(folder / "data", std::ios::binary | std::ios::trunc).write(text.data(), std::streamsize(size));
  DWORD needed = 0, count = 0;
  std::vector<BYTE> buffer(4096);
  (void)EnumPrinterDataExW(machine.handle, u"K", buffer.data(), DWORD(buffer.size()), &needed, &count);
  WCHAR keys[256];
  (void)EnumPrinterKeyW(machine.handle, u"K", keys, sizeof keys, &needed);
  std::filesystem::create_directories(folder / "jobs");
  // The input becomes job 7's record, which EnumJobsW reads at level 2 (first job 0, up to 10
  // jobs).
  std::ofstream(folder / "jobs" / "7.job", std::ios::binary | std::ios::trunc).write(text.data(), std::streamsize(size));
  (void)EnumJobsW(machine.handle, 0, 10, 2, buffer.data(), DWORD(buffer.size()), &needed, &count);
  // Removed so the next input starts without this job.
  std::filesystem::remove(folder / "jobs" / "7.job");
  return 0;
}
