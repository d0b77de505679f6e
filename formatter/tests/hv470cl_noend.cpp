// A colour library without "EndNXKCMS".
#include "platform/types.h"

extern "C" __attribute__((visibility("default"))) INT StartNXKCMS() { return 0; }
