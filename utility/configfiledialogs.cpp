/*
 * Drives the export and import of the configuration files from the main dialog, and each public
 * entry only picks the user or service mode. Export holds the store's lock just long enough to
 * check that every block of the mode's image holds data and to build the image. It then asks for a
 * path with the save dialog and writes the file whole beside the target before renaming it over.
 * Import asks for a path with the open dialog, reads at most kConfigReadLimit bytes and passes
 * them to ImportConfigBytes, showing that call's refusal in a box when it rejects them.
 */
#include "utility/configfiledialogs.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/filehandle.h"
#include "platform/files.h"
#include "platform/tempfiles.h"
#include "platform/text.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/msgbox.h"
#include "utility/configfiles.h"
#include "utility/paramimport.h"

namespace utility {

namespace {

// The size, in UTF-16 units, of the path buffer handed to the file dialogs.
constexpr size_t kPathUnits = 4096;

// The chosen path, or nothing when the dialog was cancelled or failed.
std::u16string ChooseFile(const ConfigFileOwner& owner, bool service, bool save) {
  std::vector<WCHAR> path(kPathUnits, 0);
  // The default name is put in the buffer first, so the dialog opens with it already filled in.
  plat::CopyBounded(path.data(), path.size(), DefaultConfigFileName(owner.printerName, service));
  // Pairs of description and pattern, each ending in 0, then a final 0.
  static constexpr char16_t kUserFilter[] = u"Config File (*.ccfg)\0*.ccfg\0";
  static constexpr char16_t kServiceFilter[] = u"Config File (*.scfg)\0*.scfg\0";
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner.window;
  ofn.lpstrFilter = service ? kServiceFilter : kUserFilter;
  ofn.lpstrFile = path.data();
  ofn.nMaxFile = DWORD(path.size());
  // The dialog appends this extension when the user types a name without one.
  ofn.lpstrDefExt = service ? u"scfg" : u"ccfg";
  // OFN_OVERWRITEPROMPT asks before an existing file is replaced; only the save dialog acts on it.
  ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
  if (!(save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn))) return {};
  return std::u16string(plat::ViewOf(path.data(), path.size()));
}

int Box(const ConfigFileOwner& owner, const char16_t* text) {
  return MessageBoxW(owner.window, text, owner.appName.c_str(), MB_OK);
}

// Builds the store's mask of the blocks in the mode's file by looking up each listed id in
// kDataBlocks and ORing in its bit; an id with no entry adds nothing, so HoldsData does not check
// it.
uint64_t ImageBits(bool service) {
  uint64_t bits = 0;
  auto add = [&bits](uint16_t id) {
    for (const DataBlockInfo& info : kDataBlocks)
      if (info.id == id) bits |= info.bit;
  };
  if (service)
    for (uint16_t id : kServiceConfigBlocks) add(id);
  else
    for (uint16_t id : kUserConfigBlocks) add(id);
  return bits;
}

// A new file beside the target, written whole and renamed over it.
bool WriteReplacing(const std::filesystem::path& target, const std::vector<uint8_t>& bytes) {
  // A target with no file name part, such as a path ending in a separator, is refused before
  // anything is written.
  return target.has_filename() &&
         plat::ReplaceFileContents(target, {reinterpret_cast<const char*>(bytes.data()), bytes.size()},
                                    plat::kUserFileMode);
}

int Export(const ConfigFileOwner& owner, ParamStore& store, bool service) {
  std::vector<uint8_t> image;
  {
    std::lock_guard hold(store.lock);
    // The check and the copy run under one hold of store.lock, so anyone else who takes that lock
    // cannot change the blocks between them; the image stays empty when a block holds no data.
    if (store.HoldsData(ImageBits(service))) image = BuildConfigImage(store, service);
  }
  // Blocks never read would be saved as zeroes.
  if (image.empty()) {
    Box(owner, kReadFirst);
    return 0;
  }
  const std::u16string path = ChooseFile(owner, service, true);
  if (path.empty()) return 0;
  if (!WriteReplacing(plat::PathFromWide(path), image)) {
    // The box keeps its text; the file and the reason go to standard error.
    const int why = errno;
    std::fprintf(stderr, "Tavrolin UtilityTool: cannot write %s: %s\n", plat::Utf16ToUtf8(path).c_str(),
                 plat::ReplaceFailure(plat::PathFromWide(path), why).c_str());
    Box(owner, kExportFailed);
    return 0;
  }
  return 1;
}

bool Import(const ConfigFileOwner& owner, const ParamCatalog& catalog, ParamStore& store, bool service) {
  const std::u16string path = ChooseFile(owner, service, false);
  if (path.empty()) return false;
  plat::FileHandle file = plat::FileHandle::OpenForRead(plat::PathFromWide(path), plat::Links::kFollow);
  if (!file) return false;
  // A file longer than kConfigReadLimit is read only up to that limit; both image sizes are
  // smaller, so the cut-off bytes never have an image's length.
  std::vector<uint8_t> bytes(kConfigReadLimit);
  const int64_t n = file.Read(bytes.data(), bytes.size());
  file.Close();
  // A failed read gives a negative count, and the import stops silently, as it does for a file
  // that cannot be opened.
  if (n < 0) return false;
  bytes.resize(size_t(n));
  Refusal refusal;
  // The box waits for its answer after the store's lock is released.
  if (ImportConfigBytes(bytes, service, path, catalog, store, owner.appName, &refusal)) return true;
  MessageBoxW(owner.window, refusal.text.c_str(), refusal.caption.c_str(), MB_OK);
  return false;
}

}  // namespace

// Only '/' is replaced; any other character is kept as it is. Example: "A/B" in service mode gives
// "A_B.scfg".
std::u16string DefaultConfigFileName(std::u16string_view printerName, bool service) {
  std::u16string name(printerName);
  for (char16_t& c : name)
    if (c == u'/') c = u'_';
  return name + (service ? u".scfg" : u".ccfg");
}

// The four public entries only fix the mode: false is the user (.ccfg) file and true the service
// (.scfg) file.
int ExportUserConfig(const ConfigFileOwner& owner, ParamStore& store) { return Export(owner, store, false); }
int ExportServiceConfig(const ConfigFileOwner& owner, ParamStore& store) { return Export(owner, store, true); }

bool ImportUserConfig(const ConfigFileOwner& owner, const ParamCatalog& catalog, ParamStore& store) {
  return Import(owner, catalog, store, false);
}
bool ImportServiceConfig(const ConfigFileOwner& owner, const ParamCatalog& catalog, ParamStore& store) {
  return Import(owner, catalog, store, true);
}

}  // namespace utility
