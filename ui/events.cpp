// DeviceCapabilities, DriverEvent and PrinterEvent.
#include <cstring>
#include <string>

#include "drivercommon/debuglog.h"
#include "drivercommon/monitorpipe.h"
#include "drivercommon/systemhelpers.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/filehandle.h"
#include "platform/folders.h"
#include "platform/foldertree.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "platform/text.h"
#include "ui/cardui.h"

namespace ui {

namespace {

// The machine-wide Run key: a value stored here starts the status monitor at each logon.
constexpr WCHAR kRunKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr WCHAR kRunValue[] = u"QVV350";
constexpr const char* kStatusMonitor = "TavrolinSM.exe";
constexpr const char* kStatusTexts = "TavrolinStatusStr.ini";

// Width goes in the low word and length in the high word: kExtent(500, 800) is 800 * 65536 + 500.
constexpr DWORD kExtent(WORD width, WORD length) { return MAKELONG(width, length); }

// Only the first DWORD is written, and nothing at all for a null buffer.
void WriteFirstDword(void* output, DWORD value) {
  if (output) std::memcpy(output, &value, sizeof value);
}

std::filesystem::path InSystemFolder(const char* specName) {
  return plat::SystemFolder() / plat::ModuleFileName(specName);
}

void RegisterStatusMonitor() {
  const std::u16string path = plat::Utf8ToUtf16(InSystemFolder(kStatusMonitor).string());
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return;
  // The byte count includes the terminator, as REG_SZ data needs.
  RegSetValueExW(key, kRunValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                 DWORD((path.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(key);
}

void AddPortMonitor() {
  std::u16string name = u"QUARVELIN V350 TCP/IP Port Monitor";
  std::u16string file = u"TavrolinTCPPORTMON.dll";
  std::u16string environment;
  // Processor classes 0 and 1 each pick an environment name; any other class leaves it empty, and
  // null is passed instead.
  const INT processor = dc::GetProcessorClass();
  if (processor == 0) environment = u"Windows NT x86";
  if (processor == 1) environment = u"Windows x64";
  MONITOR_INFO_2W info{name.data(), environment.empty() ? nullptr : environment.data(), file.data()};
  AddMonitorW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
}

// Deletes the entries named "V350..." of the configuration folder, each by
// its own name (links removed, folders never entered), then the folder when
// it is left empty. Nothing happens unless the folder is a real folder.
void DeleteConfigFiles() {
  const std::filesystem::path publicFolder = plat::PublicFolder();
  plat::FileHandle parent = plat::OpenFolderBeneath(publicFolder, "VARNEL");
  plat::FileHandle config = plat::OpenFolderBeneath(publicFolder, "VARNEL/Config");
  if (!parent || !config) return;
  bool found = false;
  // Only names that begin with "V350", in any letter case, are deleted; a name shorter than four
  // characters is compared whole.
  for (const std::string& name : plat::FolderEntryNames(config)) {
    if (plat::CompareNoCase(std::string_view(name).substr(0, 4), "V350") != 0) continue;
    found = true;
    plat::DeleteFileIn(config, name);
  }
  // The handle used for the deletions is closed, and the folder is opened again, before checking
  // whether it is empty and can be removed.
  config.Close();
  if (found && plat::FolderEntryNames(plat::OpenFolderBeneath(publicFolder, "VARNEL/Config")).empty())
    plat::RemoveEmptyFolderIn(parent, "Config");
}

void UnregisterStatusMonitor() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueW(key, kRunValue);
  RegCloseKey(key);
}

}  // namespace

HRESULT DeviceCapabilities(WORD capability, void* output, DWORD coreResult, DWORD* result) {
  const DWORD kNone = DWORD(-1);
  DWORD answer = 0;
  HRESULT hr = S_OK;
  switch (capability) {
    case DC_FIELDS: answer = 0x0281BD03; break;
    case DC_PAPERS:
    // A core result of -1 for paper counts and sizes is answered as 0.
    case DC_PAPERSIZE: answer = coreResult == kNone ? 0 : coreResult; break;
    case DC_MINEXTENT: answer = kExtent(500, 800); break;
    case DC_MAXEXTENT: answer = kExtent(600, 950); break;
    case DC_BINS:
    case DC_BINNAMES:
    case DC_FILEDEPENDENCIES:
    case DC_BINADJUST:
    case DC_EMF_COMPLIANT:
    case DC_DATATYPE_PRODUCED:
    // These capabilities all answer -1.
    case DC_MANUFACTURER: answer = kNone; break;
    case DC_DUPLEX:
    case DC_ENUMRESOLUTIONS:
    case DC_PAPERNAMES:
    // These pass on the core's own answer unchanged.
    case DC_MEDIAREADY: answer = coreResult; break;
    case DC_SIZE: answer = sizeof(DEVMODEW); break;
    case DC_EXTRA: answer = dc::kPrivateDevModeSize; break;
    case DC_VERSION: answer = 0x401; break;
    case DC_DRIVER: answer = dc::kPrivateDevModeVersion; break;
    case DC_TRUETYPE:
    case DC_PRINTRATEUNIT:
    case DC_COLORDEVICE: answer = 1; break;
    case DC_ORIENTATION: answer = 90; break;
    case DC_COPIES: answer = 250; break;
    case DC_NUP:
      answer = 1;
      WriteFirstDword(output, 1);
      // S_DEVCAPS_NUP is returned only when the low byte of the Windows version class is 1 or
      // above; the answer is 1 either way.
      if ((dc::GetWindowsVersionClass() & 0xFF) >= 1) hr = S_DEVCAPS_NUP;
      break;
    case DC_MEDIATYPES:
      answer = 1;
      WriteFirstDword(output, 0);
      break;
    default: answer = 0; break;
  }
  // For the name lists, the resource library is only loaded and freed again. When it cannot be
  // loaded, the call returns S_OK and leaves *result as it was.
  if (output && (capability == DC_BINNAMES || capability == DC_PAPERNAMES || capability == DC_MEDIAREADY)) {
    HMODULE resources = plat::LoadModule(Module().folder / plat::ModuleFileName("TavrolinRC.dll"));
    if (!resources) return S_OK;
    plat::FreeModule(resources);
  }
  if (result) *result = answer;
  return hr;
}

HRESULT DriverEvent(DWORD event) {
  if (event == DRIVER_EVENT_INITIALIZE) {
    RegisterStatusMonitor();
    AddPortMonitor();
  } else if (event == DRIVER_EVENT_DELETE) {
    // Removal order: the configuration files and the Run value go first. The monitor is then told
    // to exit and given two seconds before its executable and string file are deleted.
    DeleteConfigFiles();
    UnregisterStatusMonitor();
    dc::SendMonitorMessage(u"ExitStatus", FALSE);
    plat::ClockSleep(2000);
    plat::DeleteFileAt(InSystemFolder(kStatusMonitor));
    plat::DeleteFileAt(InSystemFolder(kStatusTexts));
  }
  return S_OK;
}

HRESULT PrinterEvent(INT event) {
  // The debug log is deleted both when the printer is deleted and when its cached copy is.
  if (event == PRINTER_EVENT_DELETE || event == PRINTER_EVENT_CACHE_DELETE) dc::DeleteDebugLog();
  return S_OK;
}

}  // namespace ui
