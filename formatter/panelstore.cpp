/*
 * Reads and deletes the printer data that a document's panel images and overlay folder are stored
 * under, and turns a BMP panel image into a grey byte mask. Each key starts from
 * UsableDocumentName; a key or value name too long for its fixed buffer becomes empty, and every
 * reader and deleter refuses an empty one. Handles opened here are closed by PrinterGuard, while
 * ReadPanelImagePath uses a handle the caller owns. EndDocumentPanelData reads the overlay folder
 * before deleting the key, because the folder's path is stored in that key.
 */
#include "formatter/panelstore.h"

#include <string>
#include <vector>

#include "formatter/settings.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/foldertree.h"
#include "platform/image.h"
#include "platform/spooler.h"
#include "platform/tempfiles.h"
#include "platform/text.h"

namespace fm {

const char16_t* const kPanelTags[4] = {u"H_1", u"I_1", u"S_1", u"F_1"};

namespace {

// Sizes count UTF-16 units, and a key or value name must be shorter than its buffer so that the
// terminator fits.
constexpr size_t kKeyBuffer = 260;     // units with the terminator
constexpr size_t kValueBuffer = 16;
constexpr size_t kDocumentNameUnits = 258;
constexpr size_t kDeviceNameUnits = 512;

// The key of the document; empty when it would not fit its buffer.
std::u16string CardDataKey(const std::u16string& name) {
  std::u16string key = u"ZQ_Data\\" + name;
  // "ZQ_Data\" takes 8 units, so names of up to 251 units fit (8 + 251 = 259 < 260). A 257-unit
  // name, which UsableDocumentName accepts, gives an empty key.
  return key.size() < kKeyBuffer ? key : std::u16string();
}

std::u16string PanelValueName(DWORD page, const char16_t* tag) {
  // Page 3 with tag "S_1" gives "3_S_1". The longest form, "-2147483648_F_1", has 15 units and
  // still fits. A null tag leaves "3_".
  std::u16string name = plat::Utf8ToUtf16(std::to_string(INT(page))) + u"_" + (tag ? tag : u"");
  return name.size() < kValueBuffer ? name : std::u16string();
}

int ReadStringValue(HANDLE printer, const std::u16string& key, const std::u16string& valueName, std::u16string& out) {
  if (printer == INVALID_HANDLE_VALUE || key.empty() || valueName.empty()) return 0;
  DWORD type = 0;
  DWORD size = 0;
  // The first call only asks for the size. Any result other than ERROR_MORE_DATA, including an
  // empty value, fails.
  if (GetPrinterDataExW(printer, key.c_str(), valueName.c_str(), &type, nullptr, 0, &size) != ERROR_MORE_DATA ||
      size == 0)
    return 0;
  std::vector<BYTE> data(size);
  DWORD got = 0;
  if (GetPrinterDataExW(printer, key.c_str(), valueName.c_str(), &type, data.data(), size, &got) != ERROR_SUCCESS)
    return 0;
  // An odd byte count drops the last half unit; the text ends at its first
  // NUL or at the end of the data.
  const size_t units = std::min<size_t>(got, size) / 2;
  std::u16string text(units, u'\0');
  // Units are built low byte first, whatever the host's byte order.
  for (size_t i = 0; i < units; ++i) text[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
  out = text.substr(0, text.find(u'\0'));
  return 1;
}

// Owns a handle from OpenCardDataPrinter and closes it only when valid. Copying is deleted so the
// handle is closed once.
class PrinterGuard {
 public:
  explicit PrinterGuard(const WCHAR* deviceName) : handle_(OpenCardDataPrinter(deviceName)) {}
  ~PrinterGuard() {
    if (handle_ != INVALID_HANDLE_VALUE) ClosePrinter(handle_);
  }
  PrinterGuard(const PrinterGuard&) = delete;
  PrinterGuard& operator=(const PrinterGuard&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

std::u16string UsableDocumentName(const WCHAR* documentName) {
  if (!documentName) return {};
  size_t n = plat::WcsLen(documentName, kDocumentNameUnits);
  // A count equal to the limit means no terminator was found within 258 units. A backslash would
  // add a level to the key path.
  if (n == 0 || n >= kDocumentNameUnits) return {};
  std::u16string name(documentName, n);
  return name.find(u'\\') == std::u16string::npos ? name : std::u16string();
}

HANDLE OpenCardDataPrinter(const WCHAR* printerName) {
  if (!printerName || plat::WcsLen(printerName, kDeviceNameUnits) >= kDeviceNameUnits) return INVALID_HANDLE_VALUE;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
  HANDLE h = nullptr;
  // Both failure forms map to INVALID_HANDLE_VALUE, so callers test a single value.
  if (!OpenPrinterW(printerName, &h, &defaults) || !h) return INVALID_HANDLE_VALUE;
  return h;
}

int ReadPanelImagePath(HANDLE printer, const WCHAR* documentName, std::u16string& out, DWORD page,
                       const char16_t* tag) {
  std::u16string name = UsableDocumentName(documentName);
  // The handle belongs to the caller and is not closed here.
  if (name.empty()) return 0;
  return ReadStringValue(printer, CardDataKey(name), PanelValueName(page, tag), out);
}

int ReadOverlayDir(const WCHAR* deviceName, const WCHAR* documentName, std::u16string& out) {
  std::u16string name = UsableDocumentName(documentName);
  if (name.empty()) return 0;
  PrinterGuard printer(deviceName);
  if (printer.get() == INVALID_HANDLE_VALUE) return 0;
  return ReadStringValue(printer.get(), CardDataKey(name), u"Overlayer_Dir", out);
}

int DeleteCardDataKey(const WCHAR* deviceName, const WCHAR* documentName) {
  std::u16string key = CardDataKey(UsableDocumentName(documentName));
  // An unusable name still yields the non-empty key "ZQ_Data\", so only the name test keeps that
  // key from being deleted.
  if (key.empty() || UsableDocumentName(documentName).empty()) return 0;
  PrinterGuard printer(deviceName);
  if (printer.get() == INVALID_HANDLE_VALUE) return 0;
  return DeletePrinterKeyW(printer.get(), key.c_str()) == ERROR_SUCCESS ? 1 : 0;
}

int DeletePanelImageValue(const WCHAR* deviceName, const WCHAR* documentName, DWORD page, const char16_t* tag) {
  std::u16string name = UsableDocumentName(documentName);
  std::u16string key = CardDataKey(name);
  std::u16string value = PanelValueName(page, tag);
  // The name, key and value name are all checked, since each can be empty on its own.
  if (name.empty() || key.empty() || value.empty()) return 0;
  PrinterGuard printer(deviceName);
  if (printer.get() == INVALID_HANDLE_VALUE) return 0;
  return DeletePrinterDataExW(printer.get(), key.c_str(), value.c_str()) == ERROR_SUCCESS ? 1 : 0;
}

int RemoveFolderTree(const std::u16string& text) {
  if (text.empty()) return 0;
  const std::filesystem::path path = plat::PathFromWide(text);
  // A folder or a link to one; a plain file is left alone.
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  // symlink_status does not follow a link. A status error or a plain file returns 0, and the
  // removal stays beneath AllowedRoot.
  if (ec || (!std::filesystem::is_directory(status) && !std::filesystem::is_symlink(status))) return 0;
  return plat::RemoveTreeBeneath(AllowedRoot(), path) ? 1 : 0;
}

std::filesystem::path AllowedRoot() {
  std::filesystem::path setting = ReadPathSetting(kSettingsKey, kAllowedRootValue);
  // A relative setting is ignored in favour of the temporary folder.
  if (!setting.empty() && setting.is_absolute()) return setting;
  return plat::TempFolder();
}

void EndDocumentPanelData(const JobRecord& job) {
  if (UsableDocumentName(job.Doc.DocumentName).empty()) return;
  std::u16string folder;
  // Results are ignored. When no folder is read, RemoveFolderTree gets an empty path and returns 0
  // without acting.
  ReadOverlayDir(job.Doc.DeviceName, job.Doc.DocumentName, folder);
  DeleteCardDataKey(job.Doc.DeviceName, job.Doc.DocumentName);
  RemoveFolderTree(folder);
}

int LoadGreyImage(const std::u16string& path, BYTE* buffer, INT tw, INT th, int invert) {
  if (!buffer || tw <= 0 || th <= 0 || path.empty()) return 0;
  plat::Image image;
  if (!plat::LoadBmpFile(plat::PathFromWide(path), image)) return 0;
  const int W = image.Width;
  const int H = image.Height;
  enum { kSame, kAnticlockwise, kClockwise } turn;
  // A 400x300 image into a 300x400 target turns anticlockwise. A square image or a square target
  // falls through to clockwise.
  if ((W > H && tw > th) || (W < H && tw < th))
    turn = kSame;
  else if (W > H && tw < th)
    turn = kAnticlockwise;
  else
    turn = kClockwise;
  const int iw = turn == kSame ? W : H;  // the turned image's size
  const int ih = turn == kSame ? H : W;
  // Centred: a gap where the image is shorter, a cut where it is longer.
  const int offX = iw < tw ? (tw - iw) / 2 : 0;
  const int cutX = iw > tw ? (iw - tw) / 2 : 0;
  const int offY = ih < th ? (th - ih) / 2 : 0;
  const int cutY = ih > th ? (ih - th) / 2 : 0;
  const int cols = std::min(iw - cutX, tw - offX);
  const int rows = std::min(ih - cutY, th - offY);
  for (int y = 0; y < rows; ++y) {
    const int ty = cutY + y;
    BYTE* out = buffer + size_t(offY + y) * size_t(tw) + size_t(offX);
    for (int x = 0; x < cols; ++x) {
      const int tx = cutX + x;
      uint32_t px;
      if (turn == kSame)
        px = image.At(tx, ty);
      else if (turn == kAnticlockwise)
        px = image.At(W - 1 - ty, tx);
      else
        px = image.At(ty, H - 1 - tx);
      const uint32_t r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
      // The weights sum to 1024, so white stays 255: (1024 * 255) >> 10 = 255.
      const BYTE grey = BYTE((306 * r + 601 * g + 117 * b) >> 10);
      out[x] = invert ? BYTE(255 - grey) : grey;
    }
  }
  return 1;
}

}  // namespace fm
