// The other process in the platform's cross-process tests.
//   send PIPE EXPECTED|- TEXT...   one message per TEXT, each answered EXPECTED
//   big PIPE BYTES                 one oversized message, expects to be cut off
//   serve PIPE COUNT               serves COUNT clients, answers "IDOK"
//   title TITLE ID | lock NAME     registers / holds, then waits to be ended
//   title:TITLE                    registers TITLE, then waits to be ended
//   mutex NAME                     exit 0 when the name is held elsewhere
//   fds                            exit 0 when only descriptors 0-2 are open
//   exit CODE | sleep
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/pipes.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "platform/windowtitles.h"

namespace {

std::u16string W(const char* s) { return plat::Utf8ToUtf16(s); }

HANDLE OpenPipe(const std::u16string& name) {
  for (int retries = 0; retries < 50;) {
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    if (GetLastError() == ERROR_PIPE_BUSY) {
      if (!WaitNamedPipeW(name.c_str(), 20000)) return INVALID_HANDLE_VALUE;
      continue;
    }
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return INVALID_HANDLE_VALUE;
    ++retries;
    Sleep(100);
  }
  return INVALID_HANDLE_VALUE;
}

// True when the server has closed the connection.
bool CutOff(HANDLE pipe) {
  char buffer[64];
  DWORD n = 0;
  return !ReadFile(pipe, buffer, sizeof(buffer), &n, nullptr) && GetLastError() == ERROR_BROKEN_PIPE;
}

[[noreturn]] void WaitToBeEnded() {
  for (;;) ::pause();
}

int Main(int argc, char** argv) {
  if (argc < 2) return 64;
  std::string mode = argv[1];
  if (argc == 2 && mode.rfind("title:", 0) == 0) {  // one argument, as CreateProcessW passes it
    if (!plat::RegisterWindowTitle(1, W(argv[1] + 6))) return 30;
    WaitToBeEnded();
  }
  if (mode == "send" && argc >= 5) {
    HANDLE pipe = OpenPipe(W(argv[2]));
    if (pipe == INVALID_HANDLE_VALUE) return 10;
    for (int i = 4; i < argc; ++i) {
      if (!plat::WritePipeText(pipe, W(argv[i]), true)) return 11;
      if (std::strcmp(argv[3], "-") != 0) {
        std::u16string reply;
        if (!plat::ReadPipeText(pipe, 256, reply)) return 12;
        if (reply != W(argv[3])) return 13;
      }
    }
    CloseHandle(pipe);
    return 0;
  }
  if (mode == "big" && argc == 4) {
    HANDLE pipe = OpenPipe(W(argv[2]));
    if (pipe == INVALID_HANDLE_VALUE) return 10;
    std::vector<char> message(size_t(std::atoi(argv[3])), 'A');
    DWORD written = 0;
    if (!WriteFile(pipe, message.data(), DWORD(message.size()), &written, nullptr)) return 11;
    return CutOff(pipe) ? 0 : 14;
  }
  if (mode == "serve" && argc == 4) {
    HANDLE server = CreateNamedPipeW(W(argv[2]).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE,
                                     PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
    if (server == INVALID_HANDLE_VALUE) return 20;
    for (int served = 0; served < std::atoi(argv[3]); ++served) {
      if (!ConnectNamedPipe(server, nullptr)) return 21;
      std::u16string text;
      if (plat::ReadPipeText(server, 4096, text)) plat::WritePipeText(server, u"IDOK", false);
      DisconnectNamedPipe(server);
    }
    CloseHandle(server);
    return 0;
  }
  if (mode == "title" && argc == 4) {
    if (!plat::RegisterWindowTitle(std::strtoull(argv[3], nullptr, 10), W(argv[2]))) return 30;
    WaitToBeEnded();
  }
  if (mode == "lock" && argc == 3) {
    for (int i = 0; i < 500; ++i) {  // the test probes it meanwhile
      plat::SingleInstanceLock lock(W(argv[2]));
      if (lock.Acquired()) WaitToBeEnded();
      Sleep(10);
    }
    return 31;
  }
  if (mode == "mutex" && argc == 3) {
    HANDLE m = CreateMutexW(nullptr, FALSE, W(argv[2]).c_str());
    return m && GetLastError() == ERROR_ALREADY_EXISTS ? 0 : 32;
  }
  if (mode == "fds") {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return 40;
    int extra = 0;
    while (dirent* e = ::readdir(dir)) {
      int fd = std::atoi(e->d_name);
      if (e->d_name[0] != '.' && fd > 2 && fd != ::dirfd(dir)) ++extra;
    }
    ::closedir(dir);
    return extra == 0 ? 0 : 41;
  }
  if (mode == "exit" && argc == 3) return std::atoi(argv[2]);
  if (mode == "sleep") WaitToBeEnded();
  return 64;
}

}  // namespace

int main(int argc, char** argv) { return Main(argc, argv); }
