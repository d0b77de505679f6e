// The page description's `set` statements applied to the job's settings
// records: public DEVMODE fields, the private record's fields by their
// names (side fields with front./back.), and the host's own settings.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "drivercommon/privatedevmode.h"
#include "tools/printhost/pagedesc.h"

namespace plat::unidrv {

// The range of copies the driver offers.
constexpr long long kMinCopies = 1;
constexpr long long kMaxCopies = 250;

struct JobRecords {
  DEVMODEW* pub = nullptr;
  dc::PrivateDevMode* priv = nullptr;
  LONG bandHeight = 0;  // 0: one band per page
  std::u16string document;
  std::filesystem::path folder;  // relative layer and protected-area bitmaps
};

// False with "line N: ..." for an unknown name or a bad value.
bool ApplySettings(const std::vector<Setting>& settings, JobRecords& records, std::string* error);

}  // namespace plat::unidrv
