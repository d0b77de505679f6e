// CreateFileW / ReadFile / WriteFile on plain files and on named pipes
// ("\\.\pipe\NAME", see pipes.h). Handles close with CloseHandle.
#pragma once
#include <filesystem>
#include <string_view>

#include "platform/handles.h"
#include "platform/types.h"

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

// A plain file is opened without inheriting it into child processes and
// created with mode 0600. Returns INVALID_HANDLE_VALUE on failure (last
// error ERROR_FILE_NOT_FOUND, ERROR_FILE_EXISTS, ERROR_ACCESS_DENIED, ...).
// A pipe name opens a pipe client: ERROR_FILE_NOT_FOUND when no server
// listens, ERROR_PIPE_BUSY when it cannot take another client now.
HANDLE CreateFileW(const WCHAR* name, DWORD access, DWORD shareMode, void* security, DWORD disposition,
                   DWORD flags, HANDLE templateFile);

// On a message pipe one ReadFile returns one message: a message longer
// than the buffer fails with ERROR_MORE_DATA (see pipes.h for the server).
// A closed peer fails with ERROR_BROKEN_PIPE (read) or ERROR_NO_DATA (write).
BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void* overlapped);
// A file is synced; on a pipe a written message is already with the peer.
BOOL FlushFileBuffers(HANDLE file);
// The user's private temporary folder (under the runtime folder: mode 0700,
// the user's own, not a link) with a trailing '/'. Its length without the
// terminator; the needed size with it when `size` is too small; 0 when the
// folder cannot be made.
DWORD GetTempPathW(DWORD size, WCHAR* buffer);

namespace plat {

// A wide path as a Linux path: UTF-8, backslashes become slashes.
std::filesystem::path PathFromWide(std::u16string_view path);

}  // namespace plat
