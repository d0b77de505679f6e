// Path settings from the registry and panel paths from the printer's data,
// written by another program: a type, a document name and the value's bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "formatter/panelstore.h"
#include "formatter/settings.h"
#include "platform/errors.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "platform/tests/fuzz/fuzzprinter.h"

namespace {

// Opens the card data printer once; the static at the entry point keeps it for every run, and the
// handle stays invalid when opening fails.
struct Machine : plat::fuzz::FuzzPrinterMachine {
  Machine() : FuzzPrinterMachine("v350-pathsettings-fuzz-") { printer = fm::OpenCardDataPrinter(u"Fuzz"); }
  HANDLE printer = INVALID_HANDLE_VALUE;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Machine machine;
  // Byte 0 picks a value type from 0 to 11, byte 1 caps the document name in UTF-16 units, and the
  // rest is the value. Example: size 7 and data[1] = 10 gives min(10, 2) = 2 units, 4 name bytes
  // and a 1-byte value.
  if (size < 2) return 0;
  const DWORD type = data[0] % 12;
  const size_t nameUnits = std::min<size_t>(data[1], (size - 2) / 2);
  std::u16string document(nameUnits, u'\0');
  std::memcpy(document.data(), data + 2, nameUnits * 2);
  const BYTE* value = data + 2 + nameUnits * 2;
  const DWORD valueSize = DWORD(size - 2 - nameUnits * 2);

  HKEY key = nullptr;
  // The same bytes, with the same type, become the allowed root setting, which AllowedRoot then
  // reads back whatever its type or size.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, fm::kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
      ERROR_SUCCESS) {
    RegSetValueExW(key, fm::kAllowedRootValue, 0, type, value, valueSize);
    RegCloseKey(key);
  }
  (void)fm::AllowedRoot();

  const std::u16string name = fm::UsableDocumentName(document.c_str());
  // The printer values need a usable document name and an open printer.
  if (name.empty() || machine.printer == INVALID_HANDLE_VALUE) return 0;
  const std::u16string dataKey = u"ZQ_Data\\" + name;
  // Both panel values get the same bytes under the document's key before the readers below parse
  // them.
  SetPrinterDataExW(machine.printer, dataKey.c_str(), u"1_H_1", type, value, valueSize);
  SetPrinterDataExW(machine.printer, dataKey.c_str(), u"Overlayer_Dir", type, value, valueSize);
  std::u16string out;
  (void)fm::ReadPanelImagePath(machine.printer, document.c_str(), out, 1, fm::kPanelTags[0]);
  (void)fm::ReadOverlayDir(u"Fuzz", document.c_str(), out);
  (void)fm::DeleteCardDataKey(u"Fuzz", document.c_str());
  return 0;
}
