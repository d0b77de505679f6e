// A colour library without "EndNXKCMS".
#include "platform/export.h"
#include "platform/types.h"

V350_EXPORT INT StartNXKCMS() { return 0; }
