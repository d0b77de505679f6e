#include "statusmon/statustexts.h"

#include <cstdio>

#include "platform/folders.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace statusmon {

MonitorTextCatalog BuildMonitorTextCatalog() {
  return {
      {107, u"Document Name"},
      {108, u"Status"},
      {109, u"Submitted"},
      {111, u"Owner"},
      {112, u"Printing..."},
      {113, u"Print over"},
      {114, u"Print pause"},
      {115, u"Deleting job..."},
      {116, u"Job deleted"},
      {117, u"Error"},
      {118, u"Card out"},
      {119, u"Outline"},
      {120, u"Waiting..."},
      {121, u"Select a print job please !"},
      {122, u"Pages"},
      {0x450001, u"Connect printer fail. Check the cable connection, and retry after restart printer."},
  };
}

BOOL LookupStatusText(DWORD code, std::u16string& text) {
  char key[16];
  std::snprintf(key, sizeof key, "%X", unsigned(code));
  std::u16string path = plat::Utf8ToUtf16((plat::SystemFolder() / "TavrolinStatusStr.ini").string());
  std::u16string wideKey = plat::Utf8ToUtf16(key);
  WCHAR buffer[260] = {};
  DWORD read = GetPrivateProfileStringW(u"English", wideKey.c_str(), u"", buffer, 260, path.c_str());
  if (read == 0) return FALSE;
  text.assign(buffer, read);
  return TRUE;
}

}  // namespace statusmon
