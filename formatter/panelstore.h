// Panel images that an outside application hands over per document in the
// printer's data, under "ZQ_Data\" + the document name, and the overlay
// folder removed when the document ends.
#pragma once
#include <filesystem>
#include <string>

#include "formatter/job.h"

namespace fm {

// The tags by special-panel layer slot: "H_1", "I_1", "S_1", "F_1".
extern const char16_t* const kPanelTags[4];

// The printer opened with the right to manage it; INVALID_HANDLE_VALUE when
// it cannot be opened or the name is not terminated within 512 units.
HANDLE OpenCardDataPrinter(const WCHAR* printerName);
// The value "<page>_<tag>" through the job's printer handle.
int ReadPanelImagePath(HANDLE printer, const WCHAR* documentName, std::u16string& out, DWORD page,
                       const char16_t* tag);
int ReadOverlayDir(const WCHAR* deviceName, const WCHAR* documentName, std::u16string& out);
int DeleteCardDataKey(const WCHAR* deviceName, const WCHAR* documentName);
int DeletePanelImageValue(const WCHAR* deviceName, const WCHAR* documentName, DWORD page, const char16_t* tag);
// Removes the folder with its content, confined to the allowed root. The
// result of the final removal; 0 for an empty or refused path.
int RemoveFolderTree(const std::u16string& path);
// Fills the buffer (targetWidth x targetHeight bytes) with the picture as
// 8-bit grey, turned to the target's orientation and centred. BMP only.
int LoadGreyImage(const std::u16string& path, BYTE* buffer, INT targetWidth, INT targetHeight, int invert);

// The end of a document: read the overlay folder, delete the key, remove
// the folder, whatever each step returns.
void EndDocumentPanelData(const JobRecord& job);

// The document's name when printer data may be used for it: not empty,
// terminated within 258 units and without '\'. Empty otherwise.
std::u16string UsableDocumentName(const WCHAR* documentName);

// The folder RemoveFolderTree stays inside: the format library's setting,
// else the system temporary folder.
std::filesystem::path AllowedRoot();

// Where the allowed-root setting lives.
inline constexpr const char16_t* kSettingsKey = u"SOFTWARE\\VARNEL\\TavrolinFM";
inline constexpr const char16_t* kAllowedRootValue = u"OverlayRoot";

}  // namespace fm
