// Stand-in for the outside colour library. Each entry reports its call to
// the debugger output ("hv470cl: Name(arguments)") and returns 0.
#include <string>

#include "platform/debug.h"
#include "platform/export.h"
#include "platform/types.h"

namespace {
void Report(const std::string& call) { OutputDebugStringA(("hv470cl: " + call + "\n").c_str()); }
}  // namespace

V350_EXPORT INT EndNXKCMS(INT a) {
  Report("EndNXKCMS(" + std::to_string(a) + ")");
  return 0;
}
V350_EXPORT INT StartNXKCMS() {
  Report("StartNXKCMS()");
  return 0;
}
V350_EXPORT INT StartColorAdjust() {
  Report("StartColorAdjust()");
  return 0;
}
V350_EXPORT INT InitNXKCMS() {
  Report("InitNXKCMS()");
  return 0;
}
V350_EXPORT INT CreateNXKCMS() {
  Report("CreateNXKCMS()");
  return 0;
}
V350_EXPORT INT StartAdjustJob() {
  Report("StartAdjustJob()");
  return 0;
}
V350_EXPORT INT NXKCMS(INT a, INT b, INT c, INT d, INT e) {
  Report("NXKCMS(" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + "," + std::to_string(d) +
         "," + std::to_string(e) + ")");
  return 0;
}
