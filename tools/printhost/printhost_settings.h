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

// The layer and protected-area bitmaps the job will read, wherever they were
// set (a `set` line or the queue's stored settings), checked as a `set`
// line's are: empty when each can be read, else "SIDE.NAME: PATH: FAULT".
// `back`: the job prints back sides. With the automatic ribbon check on, the
// printer's ribbon decides the special panel, so every layer counts.
std::string CheckJobBitmaps(const dc::PrivateDevMode& priv, bool back);

}  // namespace plat::unidrv
