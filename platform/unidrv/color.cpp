// Lives with the Unidrv stand-in because it needs lcms2 to write the
// standard profile.
#include "platform/color.h"

#include <lcms2.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/tempfiles.h"

namespace {

BOOL CopyOut(const std::string& text, char* buffer, DWORD* size) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD needed = DWORD(text.size() + 1);
  if (!buffer || *size < needed) {
    *size = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, text.c_str(), needed);
  *size = needed;
  return TRUE;
}

}  // namespace

BOOL GetColorDirectoryA(const char*, char* buffer, DWORD* size) {
  plat::EnsureMachineFolders();
  return CopyOut(plat::ColourFolder().string(), buffer, size);
}

BOOL GetStandardColorSpaceProfileA(const char*, DWORD profileId, char* buffer, DWORD* size) {
  if (profileId != LCS_sRGB) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  return CopyOut(plat::kStandardSrgbProfile, buffer, size);
}

namespace plat {

std::string StandardProfilePath(DWORD profileId) {
  char folder[4096];
  char name[512];
  DWORD fs = sizeof(folder), ns = sizeof(name);
  if (!GetColorDirectoryA(nullptr, folder, &fs) || !GetStandardColorSpaceProfileA(nullptr, profileId, name, &ns))
    return {};
  std::string path(name);
  // A bare file name lives in the colour folder.
  if (path.find('/') == std::string::npos) path = std::string(folder) + "/" + path;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    // Made in memory and put in place whole through a file of this call's
    // own: another process or thread may be making it at the same time.
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    if (!srgb) return {};
    cmsUInt32Number bytes = 0;
    std::string profile;
    bool ok = cmsSaveProfileToMem(srgb, nullptr, &bytes) != 0 && bytes > 0;
    if (ok) {
      profile.resize(bytes);
      ok = cmsSaveProfileToMem(srgb, profile.data(), &bytes) != 0;
      profile.resize(bytes);
    }
    cmsCloseProfile(srgb);
    if (!ok || !ReplaceFileContents(path, profile)) return std::filesystem::exists(path, ec) ? path : std::string();
  }
  return path;
}

}  // namespace plat
