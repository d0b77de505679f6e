// Colour management folders: the colour directory and the standard sRGB
// profile in it (written from lcms2's built-in sRGB when it is missing).
#pragma once
#include <string>

#include "platform/types.h"

constexpr DWORD LCS_sRGB = 0x73524742;  // 'sRGB'

// The colour folder (ANSI/UTF-8 path). *size in bytes with the terminator.
BOOL GetColorDirectoryA(const char* machine, char* buffer, DWORD* size);
// The file name of the standard profile for the colour space.
BOOL GetStandardColorSpaceProfileA(const char* machine, DWORD profileId, char* buffer, DWORD* size);

namespace plat {
inline constexpr char kStandardSrgbProfile[] = "sRGB Color Space Profile.icm";
// The full path of the standard profile, written when it is missing; empty
// when there is none for the colour space.
std::string StandardProfilePath(DWORD profileId);
}  // namespace plat
