// Exporting and importing the configuration files through the save and open
// dialogs and the message boxes, for the Export Config and Import Config
// buttons of the main dialog.
#pragma once
#include <string>
#include <string_view>

#include "platform/ui/winuser.h"
#include "utility/paramcatalog.h"
#include "utility/paramstore.h"

namespace utility {

constexpr char16_t kExportFailed[] = u"Export Failed";

// What the dialogs need of the main dialog.
struct ConfigFileOwner {
  HWND window = nullptr;       // owner of the file dialogs and boxes
  std::u16string printerName;  // gives the default file name
  std::u16string appName;      // caption of the boxes
};

// The printer name with '/' replaced by '_', then ".ccfg" or ".scfg".
std::u16string DefaultConfigFileName(std::u16string_view printerName, bool service);

// Writes the mode's file of the store's copies to a chosen path: a new file
// beside it, renamed over it, so a failed export leaves no partial file.
// 1 written; 0 cancelled, refused (a block not read since the last clear)
// or failed ("Export Failed").
int ExportUserConfig(const ConfigFileOwner& owner, ParamStore& store);
int ExportServiceConfig(const ConfigFileOwner& owner, ParamStore& store);

// Reads a chosen regular file (at most 2048 bytes) and imports it into the
// store (ImportConfigBytes). True accepted; false cancelled, unreadable
// (silently) or refused (with its box). Only an accepted file changes the
// store and the imported path.
bool ImportUserConfig(const ConfigFileOwner& owner, const ParamCatalog& catalog, ParamStore& store);
bool ImportServiceConfig(const ConfigFileOwner& owner, const ParamCatalog& catalog, ParamStore& store);

}  // namespace utility
