// Named pipes: "\\.\pipe\NAME" (NAME compared without case) is a Unix
// SOCK_SEQPACKET socket in plat::RuntimeFolder(), so every WriteFile is
// one message and every ReadFile returns one whole message.
//
// Client: CreateFileW (files.h) with the pipe name; WaitNamedPipeW when it
// reports ERROR_PIPE_BUSY; WriteFile / ReadFile; CloseHandle.
// Server: CreateNamedPipeW; then per client ConnectNamedPipe, ReadFile,
// WriteFile, FlushFileBuffers, DisconnectNamedPipe. The server:
// - accepts only clients of its own user id or root (others are dropped
//   before ConnectNamedPipe returns);
// - refuses a message longer than the read buffer: ReadFile fails with
//   ERROR_MORE_DATA and the connection is closed;
// - fails a ReadFile with ERROR_SEM_TIMEOUT and closes the connection when
//   the client stays silent for the client time-out (5000 ms by default);
// - never raises SIGPIPE; a gone client fails the call instead.
// One server process owns a pipe name at a time; another CreateNamedPipeW
// for a served name fails with ERROR_PIPE_BUSY. Clients that connect while
// the server is busy wait in line for their turn.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/types.h"

constexpr DWORD PIPE_ACCESS_INBOUND = 0x1;
constexpr DWORD PIPE_ACCESS_OUTBOUND = 0x2;
constexpr DWORD PIPE_ACCESS_DUPLEX = 0x3;
constexpr DWORD PIPE_TYPE_BYTE = 0x0;
constexpr DWORD PIPE_TYPE_MESSAGE = 0x4;
constexpr DWORD PIPE_READMODE_BYTE = 0x0;
constexpr DWORD PIPE_READMODE_MESSAGE = 0x2;
constexpr DWORD PIPE_WAIT = 0x0;
constexpr DWORD PIPE_UNLIMITED_INSTANCES = 255;
constexpr DWORD NMPWAIT_USE_DEFAULT_WAIT = 0;
constexpr DWORD NMPWAIT_WAIT_FOREVER = 0xFFFFFFFFu;

// The pipe is message-typed whatever the mode says. INVALID_HANDLE_VALUE on
// failure: ERROR_INVALID_NAME (not a pipe name), ERROR_PIPE_BUSY (served by
// another process), ERROR_ACCESS_DENIED (socket cannot be made).
HANDLE CreateNamedPipeW(const WCHAR* name, DWORD openMode, DWORD pipeMode, DWORD maxInstances, DWORD outBufferSize,
                        DWORD inBufferSize, DWORD defaultTimeOut, void* security);
// Blocks until a client of the same user (or root) connects: TRUE. Fails
// with ERROR_PIPE_CONNECTED while a client is still connected, and with
// ERROR_OPERATION_ABORTED once the pipe was stopped (plat::StopPipeServer)
// or closed.
BOOL ConnectNamedPipe(HANDLE pipe, void* overlapped);
// Ends the current client's connection (TRUE also when none is connected).
BOOL DisconnectNamedPipe(HANDLE pipe);
// Messages are always read whole: TRUE for a pipe handle.
BOOL SetNamedPipeHandleState(HANDLE pipe, DWORD* mode, DWORD* maxCollectionCount, DWORD* collectDataTimeout);
// TRUE when a server exists for the name (after a short pause that lets a
// busy server take its waiting clients); FALSE with ERROR_FILE_NOT_FOUND
// when there is none.
BOOL WaitNamedPipeW(const WCHAR* name, DWORD timeout);

namespace plat {

// The socket file for a pipe name ("\\.\pipe\" prefix, any case):
// the name folded to upper case and escaped; empty for a non-pipe name.
std::filesystem::path PipeSocketPath(std::u16string_view pipeName);
bool IsPipeName(std::u16string_view name);

// Silence allowed to a connected client before its read fails (ms).
bool SetPipeClientTimeout(HANDLE serverPipe, DWORD milliseconds);
// Wakes a server blocked in ConnectNamedPipe or ReadFile from any thread;
// every later ConnectNamedPipe or ReadFile on it fails with
// ERROR_OPERATION_ABORTED. The handle still has to be closed.
bool StopPipeServer(HANDLE serverPipe);

// UTF-16LE on the wire, whatever the host's byte order.
std::string EncodeUtf16Le(std::u16string_view text);
// An odd trailing byte is dropped.
std::u16string DecodeUtf16Le(const void* bytes, size_t size);
// Writes the text as one message, with its terminating NUL when asked.
bool WritePipeText(HANDLE pipe, std::u16string_view text, bool withNul);
// Reads one message of at most maxBytes as UTF-16LE text, exactly as
// written (a NUL the writer sent stays in the text).
bool ReadPipeText(HANDLE pipe, size_t maxBytes, std::u16string& text);

}  // namespace plat
