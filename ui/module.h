// The plug-in module: its libraries, the pages' activation context, the
// counts behind DllCanUnloadNow, and the two entry points.
#pragma once
#include <filesystem>
#include <string>

#include "platform/comobject.h"
#include "platform/unidrv/printoemui.h"

namespace ui {

// {ABCE80D7-9F46-11D1-882A-00C04FB961EC}
inline constexpr GUID CLSID_CardUI = {0xABCE80D7, 0x9F46, 0x11D1, {0x88, 0x2A, 0x00, 0xC0, 0x4F, 0xB9, 0x61, 0xEC}};

// Process attach fills it at the first call of an entry point; its
// destructor, run when the module is unloaded, is process detach and frees
// what attach took.
struct ModuleState {
  ModuleState() = default;
  ~ModuleState();
  ModuleState(const ModuleState&) = delete;
  ModuleState& operator=(const ModuleState&) = delete;

  std::filesystem::path folder;   // of the plug-in's own file
  HMODULE resources = nullptr;    // "TavrolinRC.dll"
  std::string resourcesFault;     // why it did not load: "PATH: REASON"
  HMODULE colorAdjust = nullptr;  // "TavrolinCL.dll"
  void* colorAdjustmentN = nullptr;
  void* isCorrectIccProfile = nullptr;
  void* grayAdjustmentN = nullptr;
  plat::ComModule com;  // live objects and server locks
};
ModuleState& Module();

// Process attach: runs once, at the first call of an entry point.
void ProcessAttach();

// The pages' activation context (the resource library's manifest 2), made
// once; INVALID_HANDLE_VALUE when there is none.
HANDLE GetPageActivationContext();

// Activates the pages' context, when there is one, for a scope.
class PageActivation {
 public:
  PageActivation();
  ~PageActivation();
  PageActivation(const PageActivation&) = delete;
  PageActivation& operator=(const PageActivation&) = delete;

 private:
  ULONG_PTR cookie_ = 0;
  bool active_ = false;
};

// Runs dialog template `templateId` of the resource library modally over
// `owner`, in the pages' context. 0 when the template is missing.
INT_PTR RunLibraryDialog(HWND owner, WORD templateId, DLGPROC proc, LPARAM param);

HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
HRESULT CanUnloadNow();

}  // namespace ui
