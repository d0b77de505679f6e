// The other process of the spooler tests. Commands:
//   write-job PRINTER DOC TAG BYTES PIECE   writes a job whose byte i is
//                                           TAG ^ (i % 251); prints its id
//   hold-job PRINTER                        starts a job, writes "held",
//                                           prints its id, then waits to be
//                                           killed (or for stdin to close)
//   set-data PRINTER KEY COUNT              sets COUNT values v0..v(COUNT-1)
//   add-form NAME
//   count-pages PRINTER PAGES               starts a job with 20000 bytes of
//                                           driver settings (byte i is i % 251),
//                                           prints its id, counts PAGES pages,
//                                           ends it and prints "done"
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/spooler.h"
#include "platform/text.h"

namespace {

// Opens a printer with the given access, or prints the error code and ends with status 3 so the
// parent can tell which step failed.
HANDLE Open(const std::string& name, DWORD access) {
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
  HANDLE h = nullptr;
  std::u16string wide = plat::Utf8ToUtf16(name);
  if (!OpenPrinterW(wide.c_str(), &h, &defaults)) {
    std::fprintf(stderr, "open %s: %u\n", name.c_str(), GetLastError());
    std::exit(3);
  }
  return h;
}

// Starts a RAW document and returns its job id, or ends with status 4.
DWORD Start(HANDLE h, const std::string& document) {
  std::u16string doc = plat::Utf8ToUtf16(document);
  DOC_INFO_1W info{doc.data(), nullptr, const_cast<WCHAR*>(u"RAW")};
  DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&info));
  if (!id) {
    std::fprintf(stderr, "start: %u\n", GetLastError());
    std::exit(4);
  }
  return id;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 6 && a[0] == "write-job") {
    HANDLE h = Open(a[1], PRINTER_ACCESS_USE);
    DWORD id = Start(h, a[2]);
    // Base 0 lets TAG, BYTES and PIECE be written in decimal, hex or octal.
    BYTE tag = BYTE(std::strtoul(a[3].c_str(), nullptr, 0));
    size_t total = std::strtoul(a[4].c_str(), nullptr, 0), piece = std::strtoul(a[5].c_str(), nullptr, 0);
    std::vector<BYTE> buffer(piece);
    // The pattern uses the offset in the whole job, at + i, so it runs on across pieces. With TAG
    // 5, byte 252 is 5 ^ (252 % 251) = 5 ^ 1 = 4. The last piece may be shorter than PIECE.
    for (size_t at = 0; at < total; at += piece) {
      size_t n = std::min(piece, total - at);
      for (size_t i = 0; i < n; ++i) buffer[i] = BYTE(tag ^ ((at + i) % 251));
      DWORD written = 0;
      // A short write counts as failure, status 5.
      if (!WritePrinter(h, buffer.data(), DWORD(n), &written) || written != n) return 5;
      // Every eighth piece the child yields the processor, so other processes can run between its
      // writes.
      if ((at / piece) % 8 == 0) ::usleep(0);
    }
    if (!EndDocPrinter(h) || !ClosePrinter(h)) return 6;
    // The id is printed only after the job has ended and the printer is closed.
    std::printf("%u\n", id);
    return 0;
  }
  if (a.size() == 3 && a[0] == "count-pages") {
    // The buffer is the DEVMODEW followed by 20000 driver-extra bytes. The pattern is indexed from
    // the start of the whole buffer, so the first extra byte is sizeof(DEVMODEW) % 251.
    std::vector<BYTE> settings(sizeof(DEVMODEW) + 20000, 0);
    auto* dm = reinterpret_cast<DEVMODEW*>(settings.data());
    dm->dmSize = sizeof(DEVMODEW);
    dm->dmDriverExtra = 20000;
    for (size_t i = sizeof(DEVMODEW); i < settings.size(); ++i) settings[i] = BYTE(i % 251);
    PRINTER_DEFAULTSW defaults{nullptr, dm, PRINTER_ACCESS_USE};
    HANDLE h = nullptr;
    const std::u16string name = plat::Utf8ToUtf16(a[1]);
    // Opened here rather than through Open because the defaults must carry these settings.
    if (!OpenPrinterW(name.c_str(), &h, &defaults)) return 3;
    DWORD id = Start(h, "pages");
    std::printf("%u\n", id);
    // The id is flushed before the pages are counted, so a parent reading the pipe sees it while
    // the job is still open.
    std::fflush(stdout);
    for (unsigned long page = 0, pages = std::strtoul(a[2].c_str(), nullptr, 0); page < pages; ++page)
      if (!StartPagePrinter(h) || !EndPagePrinter(h)) return 5;
    if (!EndDocPrinter(h) || !ClosePrinter(h)) return 6;
    std::printf("done\n");
    return 0;
  }
  if (a.size() == 2 && a[0] == "hold-job") {
    HANDLE h = Open(a[1], PRINTER_ACCESS_USE);
    DWORD id = Start(h, "held");
    DWORD written = 0;
    // Writes the 4 bytes "held" into the job before announcing its id.
    if (!WritePrinter(h, "held", 4, &written)) return 5;
    std::printf("%u\n", id);
    std::fflush(stdout);
    // Never returns, so the job stays open until a signal ends the process.
    for (;;) ::pause();
  }
  if (a.size() == 4 && a[0] == "set-data") {
    HANDLE h = Open(a[1], PRINTER_ACCESS_ADMINISTER);
    std::u16string key = plat::Utf8ToUtf16(a[2]);
    // Each value v<i> holds i as a REG_DWORD. Failing to set one ends the child with status 7.
    int count = std::atoi(a[3].c_str());
    for (int i = 0; i < count; ++i) {
      std::u16string name = u"v" + plat::Utf8ToUtf16(std::to_string(i));
      DWORD value = DWORD(i);
      if (SetPrinterDataExW(h, key.c_str(), name.c_str(), REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4) !=
          ERROR_SUCCESS)
        return 7;
    }
    ClosePrinter(h);
    return 0;
  }
  if (a.size() == 2 && a[0] == "add-form") {
    HANDLE server = nullptr;
    PRINTER_DEFAULTSW admin{nullptr, nullptr, SERVER_ALL_ACCESS};
    if (!OpenPrinterW(nullptr, &server, &admin)) return 3;
    std::u16string name = plat::Utf8ToUtf16(a[1]);
    // The imageable area covers the whole form. The form is added on the server handle opened with
    // full access.
    FORM_INFO_1W form{FORM_USER, name.data(), {54000, 86000}, {0, 0, 54000, 86000}};
    if (!AddFormW(server, 1, reinterpret_cast<BYTE*>(&form))) return 8;
    ClosePrinter(server);
    return 0;
  }
  // Any other command or argument count prints "bad command" and returns status 2.
  std::fprintf(stderr, "bad command\n");
  return 2;
}
