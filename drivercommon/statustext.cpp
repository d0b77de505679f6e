/*
 * Reads a status code's text from the shared ini file, using the code in upper-case hexadecimal as
 * the key, so code 255 looks up "FF".
 */
#include "drivercommon/statustext.h"

#include <cstdio>

#include "platform/folders.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace dc {

BOOL LookupStatusText(DWORD code, std::u16string& text) {
  char key[16];
  std::snprintf(key, sizeof key, "%X", unsigned(code));
  const std::u16string path = plat::Utf8ToUtf16((plat::SystemFolder() / "TavrolinStatusStr.ini").string());
  const std::u16string wideKey = plat::Utf8ToUtf16(key);
  WCHAR buffer[260] = {};
  const DWORD read = GetPrivateProfileStringW(u"English", wideKey.c_str(), u"", buffer, 260, path.c_str());
  // An empty or missing value reads as 0 characters.
  if (read == 0) return FALSE;
  text.assign(buffer, read);
  return TRUE;
}

}  // namespace dc
