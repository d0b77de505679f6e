/*
 * Routes both debug-output entry points through one mutex: wide text is converted to UTF-8 first.
 * Text goes to the installed sink, or with none to standard error when V350_DEBUG is "stderr", and
 * is otherwise dropped. DebugCapture installs a sink that appends to its own buffer and puts the
 * previous sink back when destroyed.
 */
#include "platform/debug.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/text.h"

namespace {
std::mutex g_mutex;
plat::DebugSink g_sink;

void Emit(std::string_view text) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_sink) {
    g_sink(text);
    return;
  }
  const char* mode = std::getenv("V350_DEBUG");
  if (mode && std::strcmp(mode, "stderr") == 0) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    // A newline is added only when the message lacks one, so each message ends its own line.
    if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
  }
}
}  // namespace

void OutputDebugStringW(const WCHAR* text) {
  if (text) Emit(plat::Utf16ToUtf8(plat::ViewOf(text, SIZE_MAX)));
}

void OutputDebugStringA(const char* text) {
  if (text) Emit(text);
}

namespace plat {

DebugSink SetDebugSink(DebugSink sink) {
  std::lock_guard<std::mutex> lock(g_mutex);
  DebugSink previous = std::move(g_sink);
  g_sink = std::move(sink);
  return previous;
}

struct DebugCapture::State {
  std::mutex mutex;
  std::string text;
};

DebugCapture::DebugCapture() : state_(new State) {
  State* s = state_;
  // The sink runs while Emit holds the global mutex, so it must not call SetDebugSink or the
  // output functions itself.
  previous_ = SetDebugSink([s](std::string_view t) {
    std::lock_guard<std::mutex> lock(s->mutex);
    s->text.append(t);
  });
}

DebugCapture::~DebugCapture() {
  // The previous sink is restored before State is freed, and the shared mutex orders this after
  // any Emit in progress, so no append reaches freed memory.
  SetDebugSink(std::move(previous_));
  delete state_;
}

std::string DebugCapture::Text() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->text;
}

}  // namespace plat
