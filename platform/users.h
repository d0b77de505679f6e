// The user running the process.
#pragma once
#include "platform/types.h"

// The user's login name; *size is in characters including the terminator
// (the size needed on ERROR_INSUFFICIENT_BUFFER).
BOOL GetUserNameW(WCHAR* buffer, DWORD* size);
