// The kernel thread id of the calling thread. Unlike pthread_self or
// std::thread::id it is not handed on at once when a thread ends.
#pragma once
#include "platform/types.h"

namespace plat {
DWORD CurrentThreadId();
}  // namespace plat
