/*
 * Holds the plug-in's process-wide state: the resource and colour libraries loaded beside the
 * module, the colour functions looked up in the colour library, and the pages' activation context
 * made from the resource library's manifest. Each entry point runs ProcessAttach first, so the
 * libraries are loaded once, before any class object or dialog uses them. The state lives in a
 * function-local static whose destructor frees everything at unload.
 */
#include "ui/module.h"

#include <mutex>

#include "platform/actctx.h"
#include "platform/debug.h"
#include "platform/errors.h"
#include "platform/module.h"
#include "platform/resources.h"
#include "platform/ui/winuser.h"
#include "ui/cardui.h"

namespace ui {

namespace {

std::once_flag g_attach;
std::mutex g_actCtxMutex;
HANDLE g_actCtx = INVALID_HANDLE_VALUE;
bool g_actCtxMade = false;

HMODULE LoadBeside(const std::filesystem::path& folder, const char* name) {
  const std::filesystem::path path = folder / plat::ModuleFileName(name);
  // A full path of 260 characters or more is refused without trying to load it.
  if (path.native().size() >= 260) return nullptr;
  return plat::LoadModule(path);
}

}  // namespace

ModuleState& Module() {
  static ModuleState state;
  return state;
}

void ProcessAttach() {
  std::call_once(g_attach, [] {
    ModuleState& m = Module();
    m.folder = V350_THIS_MODULE_FOLDER();
    {
      // The context cannot exist yet. With no resource library loaded, GetPageActivationContext
      // returns INVALID_HANDLE_VALUE without marking the context made, so this activation does
      // nothing.
      PageActivation activation;
      m.resources = LoadBeside(m.folder, "TavrolinRC.dll");
      if (!m.resources) {
        m.resourcesFault = plat::LastErrorReason();
        OutputDebugStringA(("ui: cannot load TavrolinRC.dll: " + m.resourcesFault).c_str());
      }
    }
    // The resource library is now loaded, so this request creates its context, and the colour
    // library loads inside it.
    PageActivation activation;
    m.colorAdjust = LoadBeside(m.folder, "TavrolinCL.dll");
    if (m.colorAdjust) {
      m.colorAdjustmentN = plat::ModuleSymbol(m.colorAdjust, "ColorAdjustmentN");
      m.isCorrectIccProfile = plat::ModuleSymbol(m.colorAdjust, "IsCorrectICCProfile");
      m.grayAdjustmentN = plat::ModuleSymbol(m.colorAdjust, "GrayAdjustmentN");
    }
  });
}

ModuleState::~ModuleState() {
  {
    std::lock_guard lock(g_actCtxMutex);
    if (g_actCtx != INVALID_HANDLE_VALUE) ReleaseActCtx(g_actCtx);
    g_actCtx = INVALID_HANDLE_VALUE;
    g_actCtxMade = false;
  }
  // These pointers point into the colour library, so they are cleared before the library is freed.
  colorAdjustmentN = isCorrectIccProfile = grayAdjustmentN = nullptr;
  if (colorAdjust) plat::FreeModule(colorAdjust);
  if (resources) plat::FreeModule(resources);
}

HANDLE GetPageActivationContext() {
  std::lock_guard lock(g_actCtxMutex);
  ModuleState& m = Module();
  // A failed CreateActCtxW also marks the context as made, so creation is not retried. A call made
  // before the resource library loaded marks nothing, so the context can still be built later.
  if (g_actCtxMade || !m.resources) return g_actCtx;
  g_actCtxMade = true;
  const std::u16string path = (m.folder / plat::ModuleFileName("TavrolinRC.dll")).u16string();
  ACTCTXW request{};
  request.cbSize = sizeof request;
  request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  request.lpSource = path.c_str();
  request.lpResourceName = MAKEINTRESOURCEW(2);
  HANDLE made = CreateActCtxW(&request);
  g_actCtx = made ? made : INVALID_HANDLE_VALUE;
  return g_actCtx;
}

INT_PTR RunLibraryDialog(HWND owner, WORD templateId, DLGPROC proc, LPARAM param) {
  HMODULE library = Module().resources;
  HRSRC found = FindResourceW(library, MAKEINTRESOURCEW(templateId), RT_DIALOG);
  if (!found) return 0;
  const auto* dialog = static_cast<const plat::ui::DialogTemplate*>(LockResource(LoadResource(library, found)));
  if (!dialog) return 0;
  // The context stays active for the whole modal loop. The result is whatever the dialog procedure
  // passes to EndDialog.
  PageActivation activation;
  return DialogBoxIndirectParamW(library, dialog, owner, proc, param);
}

PageActivation::PageActivation() {
  HANDLE context = GetPageActivationContext();
  // active_ is set only on a successful activation, so the destructor deactivates only what this
  // object activated.
  if (context != INVALID_HANDLE_VALUE) active_ = ActivateActCtx(context, &cookie_) != FALSE;
}

PageActivation::~PageActivation() {
  if (active_) DeactivateActCtx(0, cookie_);
}

HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  ProcessAttach();
  return plat::GetClassObject<CCardUI>(Module().com, CLSID_CardUI, clsid, riid, ppv);
}

HRESULT CanUnloadNow() {
  ProcessAttach();
  return Module().com.CanUnloadNow();
}

}  // namespace ui
