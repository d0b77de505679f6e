#include "formatter/protectedarea.h"

#include <cstring>

#include "formatter/bitmapreader.h"
#include "platform/filehandle.h"
#include "platform/text.h"

namespace fm {

namespace {

// Millimetres to 600-dpi pixels.
int Px(double mm) { return int(mm / 25.4 * 600 + 0.5); }

// The 54.0 x 85.6 mm card centred in the raster.
int CardLeft() { return (int(kProtectWidth) - Px(54.0)) / 2; }
int CardTop() { return (int(kProtectHeight) - Px(85.6)) / 2; }

// Provides the buffer: 1 when it can be drawn into.
int ProvideBuffer(BYTE** mask, DWORD* size) {
  if (!*mask) {
    BYTE* buffer = static_cast<BYTE*>(AllocZeroed(kProtectSize));
    if (!buffer) return 0;
    *mask = buffer;
    *size = kProtectSize;
    return 1;
  }
  if (*size < kProtectSize) {
    *size = kProtectSize;
    return 0;
  }
  return 1;
}

}  // namespace

ProtectRect IsoProtectArea(int area) {
  switch (area) {
    case 0: {  // magnetic stripe band, full height
      const int left = CardLeft() + Px(4.0);
      return {0, int(kProtectHeight) - 1, left, left + Px(12.6) - 1};
    }
    case 1: {  // chip contacts
      const int top = CardTop() + Px(8.5), left = CardLeft() + Px(23.5);
      return {top, top + Px(13.0) - 1, left, left + Px(12.0) - 1};
    }
    default: {  // the chip on the card turned by 180 degrees
      const int top = CardTop() + Px(64.1), left = CardLeft() + Px(18.5);
      return {top, top + Px(13.0) - 1, left, left + Px(12.0) - 1};
    }
  }
}

int ProtectedAreaMaskFor(const SideSettings& side, const PageBlock& page, BYTE** mask, DWORD* size) {
  if (!mask || !size) return 0;
  if (side.ProtectMode == 0) {
    *size = 0;
    return 1;
  }
  switch (side.ProtectArea) {
    case 0:
    case 1:
    case 2: {
      if (!ProvideBuffer(mask, size)) return 0;
      const ProtectRect r = IsoProtectArea(side.ProtectArea);
      for (int row = r.top; row <= r.bottom; ++row)
        std::memset(*mask + size_t(row) * kProtectWidth + size_t(r.left), 255, size_t(r.right - r.left + 1));
      return 1;
    }
    case 3: {
      if (side.ProtectBitmapPath[0] == 0) {
        *size = 0;
        return 1;
      }
      const bool own = *mask == nullptr;
      if (!ProvideBuffer(mask, size)) return 0;
      // A terminated copy of the path.
      WCHAR path[261] = {};
      std::memcpy(path, side.ProtectBitmapPath, sizeof side.ProtectBitmapPath);
      const int turn = page.Orientation == 1 ? !page.Rotate180 : page.Rotate180;
      // A protection the settings ask for and that cannot be read fails the
      // job: the card is never made without it.
      BitmapReader reader;
      std::string why;
      if (!reader.LoadNamedFileFitted(path, *mask, kProtectWidth, kProtectHeight, turn, &why)) {
        plat::SetFileProblem("cannot read the protected-area bitmap", plat::Utf16ToUtf8(plat::ViewOf(path)), why);
        if (own) {
          FreeMemory(*mask);
          *mask = nullptr;
          *size = 0;
        }
        return 0;
      }
      return 1;
    }
    default:
      return 1;
  }
}

int ProtectedAreaMask(JobRecord& job, BYTE** mask, DWORD* size) {
  return ProtectedAreaMaskFor(CurrentSettings(job), job.Page, mask, size);
}

int ProtectedAreaMask(BYTE** mask, DWORD* size) {
  JobRecord* job = LookupJob();
  return job ? ProtectedAreaMask(*job, mask, size) : 0;
}

}  // namespace fm
