/*
 * Returns the calling thread's kernel id from the raw gettid system call.
 */
#include "platform/threadid.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace plat {

DWORD CurrentThreadId() {
  return DWORD(::syscall(SYS_gettid));
}

}  // namespace plat
