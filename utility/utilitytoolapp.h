// The utility tool program: one main dialog for the printer queue named by
// the command line, and the program's own resources.
#pragma once
#include <filesystem>

#include "platform/resources.h"
#include "platform/ui/afxwin.h"
#include "utility/blocktransfer.h"

namespace utility {

// The tool's pauses from <system folder>/UtilityTool.ini, section
// [UtilityTool] (FrameGapMs, InterfaceGapMs, WriteDelayMs,
// RestartFirstWaitMs, RestartRetryMs, RestartRetries, PollMs, BusyPauseMs,
// StartJobStepMs, PipeClientTimeoutMs); what it does not set keeps its
// default.
ToolTimings LoadToolTimings(const std::filesystem::path& file);
std::filesystem::path ToolTimingsFile();

// Templates 102, 403 and 404, icons 402, 404, 422 and 423, string 103.
const RESOURCE_TABLE* UtilityToolResources();

class CV350UtilityToolApp : public CWinApp {
 public:
  CV350UtilityToolApp();
  BOOL InitInstance() override;
};

// The program's body: runs the application over argv and returns its exit
// status. SIGTERM and SIGINT close the dialog as "Exit" does.
int UtilityToolMain(int argc, char** argv);

}  // namespace utility
