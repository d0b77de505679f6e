/*
 * Builds the status pipe's name and runs a blocking named-pipe server for it. Create makes one
 * duplex message-mode pipe, and Run loops connect, ServeOne, flush and disconnect until the core
 * asks to exit or a connect is aborted. ServeOne reads one message, parses it and passes it to
 * StatusServerCore, whose callback writes a UTF-16LE "IDOK" or "FAIL". pipe_ is atomic and Stop
 * sets stopRequested_ before reading it, so a Stop from another thread reaches the pipe whether it
 * comes before or after Create stores it.
 */
#include "statusmon/statuspipeserver.h"

#include <chrono>
#include <thread>
#include <vector>

#include "platform/debug.h"
#include "platform/errors.h"
#include "platform/pipes.h"
#include "platform/text.h"

namespace statusmon {

// Suffixes are stripped case-insensitively, ".exe" before "SM". For example, "monsm.EXE" becomes
// "monsm", then "mon", then "MON", giving "\\.\pipe\MONnamedpipe".
std::u16string StatusPipeName(std::u16string_view file) {
  std::u16string name(file);
  auto endsWith = [&](std::u16string_view suffix) {
    return name.size() >= suffix.size() && plat::EqualNoCase(std::u16string_view(name).substr(name.size() - suffix.size()), suffix);
  };
  if (endsWith(u".exe")) name.resize(name.size() - 4);
  if (endsWith(u"SM")) name.resize(name.size() - 2);
  name = plat::ToUpper(name).substr(0, 49);
  return u"\\\\.\\pipe\\" + name + u"namedpipe";
}

StatusPipeServer::~StatusPipeServer() { Close(); }

void StatusPipeServer::Close() {
  // The exchange lets only one caller close the handle, so an explicit Close followed by the
  // destructor closes it once.
  HANDLE pipe = pipe_.exchange(nullptr);
  if (pipe && pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
}

bool StatusPipeServer::Create(const std::u16string& pipeName, DWORD clientTimeoutMs) {
  HANDLE pipe = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                 PIPE_UNLIMITED_INSTANCES, kStatusMessageMax, kStatusMessageMax, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) {
    OutputDebugStringA("CreatePipe failed");
    return false;
  }
  plat::SetPipeClientTimeout(pipe, clientTimeoutMs);
  // The hook runs before the store so a test can call Stop in exactly the gap that the
  // stopRequested_ check below covers.
  if (afterCreateHook_) afterCreateHook_();
  pipe_ = pipe;
  // A Stop() that came before the pipe was stored has not reached it.
  if (stopRequested_) plat::StopPipeServer(pipe);
  return true;
}

void StatusPipeServer::Stop() {
  // The flag is set before pipe_ is read, while Create stores pipe_ before reading the flag, so at
  // least one of the two sides stops the pipe.
  stopRequested_ = true;
  if (HANDLE pipe = pipe_) plat::StopPipeServer(pipe);
}

void StatusPipeServer::ServeOne() {
  std::vector<uint8_t> buffer(kStatusMessageMax);
  DWORD read = 0;
  // A longer message fails the read and is dropped with its connection.
  if (!ReadFile(pipe_, buffer.data(), DWORD(buffer.size()), &read, nullptr) || read == 0) return;
  auto message = ParseStatusMessage(buffer.data(), read);
  if (!message) return;
  // Handle may call back at most once. A None reply writes nothing.
  core_.Handle(*message, [this](StatusReply reply) {
    if (reply == StatusReply::None) return;
    std::string bytes = plat::EncodeUtf16Le(reply == StatusReply::IdOk ? u"IDOK" : u"FAIL");
    DWORD written = 0;
    // A client that left meanwhile only loses its answer.
    WriteFile(pipe_, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  });
}

void StatusPipeServer::Run() {
  if (!pipe_) return;
  core_.Clear();
  while (!core_.ExitRequested()) {
    // ERROR_PIPE_CONNECTED means a client connected before this call and counts as a connection.
    // An aborted connect ends the loop. Other errors are retried after 10 ms.
    if (!ConnectNamedPipe(pipe_, nullptr)) {
      DWORD error = GetLastError();
      if (error == ERROR_OPERATION_ABORTED) break;
      if (error != ERROR_PIPE_CONNECTED) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
    }
    ServeOne();
    // Flushing before the disconnect keeps the written reply readable by the client.
    FlushFileBuffers(pipe_);
    DisconnectNamedPipe(pipe_);
  }
  core_.Clear();
}

}  // namespace statusmon
