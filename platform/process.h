// Started programs: by argv (no shell), with only standard input, output
// and error inherited. The process handle is signalled when it ends.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "platform/handles.h"
#include "platform/types.h"

struct STARTUPINFOW {
  DWORD cb;
  WCHAR* lpReserved;
  WCHAR* lpDesktop;
  WCHAR* lpTitle;
  DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute, dwFlags;
  WORD wShowWindow, cbReserved2;
  BYTE* lpReserved2;
  HANDLE hStdInput, hStdOutput, hStdError;
};

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;  // waits and closes like the process handle
  DWORD dwProcessId;
  DWORD dwThreadId;
};

// Starts the program that the command line names first (quoted or up to
// the first blank; applicationName instead when given), its "X.exe" name
// mapped by plat::ModuleFileName. Everything after that name and its
// blanks reaches the program unchanged as its one argument (none when
// empty). No shell runs and no handle is inherited, whatever
// inheritHandles says; environment, flags and start-up record are ignored.
BOOL CreateProcessW(const WCHAR* applicationName, WCHAR* commandLine, void* processAttributes,
                    void* threadAttributes, BOOL inheritHandles, DWORD creationFlags, void* environment,
                    const WCHAR* currentDirectory, STARTUPINFOW* startupInfo, PROCESS_INFORMATION* info);

// Ends the process at once; GetExitCodeProcess then gives exitCode. FALSE
// (ERROR_ACCESS_DENIED) when it has already ended.
BOOL TerminateProcess(HANDLE process, UINT exitCode);
// STILL_ACTIVE while it runs; its exit status after (128 + signal number
// when a signal ended it).
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);
DWORD GetProcessId(HANDLE process);

namespace plat {

// Starts the program (an absolute path) with the arguments after argv[0],
// the caller's environment with the "NAME=value" entries of setEnv in place of its own, in the given folder
// (else the caller's). nullptr on failure (last error ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED or
// ERROR_NOT_ENOUGH_MEMORY).
HANDLE StartProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                    DWORD* processId = nullptr, const std::filesystem::path& folder = {},
                    const std::vector<std::string>& setEnv = {});
// Asks the process to end (SIGTERM); false when it has already ended.
bool AskProcessToEnd(HANDLE process);

}  // namespace plat
