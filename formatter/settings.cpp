#include "formatter/settings.h"

namespace fm {

std::filesystem::path ReadPathSetting(const char16_t*, const char16_t*) { return {}; }

}  // namespace fm
