// Started programs: by argv (no shell), with only standard input, output
// and error inherited. The process handle is signalled when it ends.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "platform/handles.h"
#include "platform/types.h"

// Ends the process at once; GetExitCodeProcess then gives exitCode. FALSE
// (ERROR_ACCESS_DENIED) when it has already ended.
BOOL TerminateProcess(HANDLE process, UINT exitCode);
// STILL_ACTIVE while it runs; its exit status after (128 + signal number
// when a signal ended it).
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);
DWORD GetProcessId(HANDLE process);

namespace plat {

// Starts the program (an absolute path) with the arguments after argv[0],
// the caller's environment and folder. nullptr on failure (last error
// ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED or ERROR_NOT_ENOUGH_MEMORY).
HANDLE StartProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                    DWORD* processId = nullptr);
// Asks the process to end (SIGTERM); false when it has already ended.
bool AskProcessToEnd(HANDLE process);

}  // namespace plat
