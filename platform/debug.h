// Debugger output: a process-wide sink, silent by default. Tests capture
// it; V350_DEBUG=stderr sends it to standard error.
#pragma once
#include <functional>
#include <string_view>

#include "platform/types.h"

void OutputDebugStringW(const WCHAR* text);
void OutputDebugStringA(const char* text);

namespace plat {

using DebugSink = std::function<void(std::string_view utf8)>;
// Installs a sink (an empty one restores the default); returns the previous.
DebugSink SetDebugSink(DebugSink sink);

// Captures the debugger output for its lifetime.
class DebugCapture {
 public:
  DebugCapture();
  ~DebugCapture();
  DebugCapture(const DebugCapture&) = delete;
  DebugCapture& operator=(const DebugCapture&) = delete;
  std::string Text() const;

 private:
  struct State;
  State* state_;
  DebugSink previous_;
};

}  // namespace plat
