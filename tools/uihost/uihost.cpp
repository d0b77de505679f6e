#include "tools/uihost/uihost.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/errors.h"
#include "platform/filehandle.h"
#include "platform/module.h"
#include "platform/spooler.h"
#include "platform/tempfiles.h"
#include "platform/text.h"
#include "platform/ui/snapshot.h"
#include "platform/unidrv/sheethost.h"
#include "tools/uihost/qualitypage.h"

namespace plat::unidrv {
namespace {

UiHostResult Fail(int code, std::string message) {
  UiHostResult r;
  r.exitCode = code;
  r.message = std::move(message);
  return r;
}

// The stored settings of a queue: the DEVMODE of its PRINTER_INFO_2.
std::vector<BYTE> StoredSettings(std::u16string_view printer) {
  plat::SpoolPrinter p;
  return plat::ReadSpoolPrinter(printer, p) ? p.devMode : std::vector<BYTE>();
}

class UiHostRun {
 public:
  explicit UiHostRun(const UiHostOptions& o) : options_(o), core_(o.core ? o.core : &ownCore_) {}
  UiHostRun(const UiHostRun&) = delete;
  UiHostRun& operator=(const UiHostRun&) = delete;
  ~UiHostRun() {
    Unload();
    if (printer_) ClosePrinter(printer_);
  }

  UiHostResult Run() {
    for (auto step : {&UiHostRun::OpenQueue, &UiHostRun::LoadPlugin, &UiHostRun::Settings, &UiHostRun::Sheets})
      if (!(this->*step)()) break;
    Unload();  // before the result is handed out
    return result_;
  }

 private:
  // The last Release, then the module goes when it agrees.
  void Unload() {
    if (object_) object_->Release();
    object_ = nullptr;
    if (module_ && canUnload_ && canUnload_() == S_OK) {
      plat::FreeModule(module_);
      module_ = nullptr;
      result_.unloaded = true;
    }
  }

  bool Stop(int code, std::string message) {
    result_.exitCode = code;
    result_.message = std::move(message);
    return false;
  }

  // Opened as the core would: with the right to change the settings where
  // it is granted, else for use only with the no-permission flag.
  bool OpenQueue() {
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (options_.noPermission || !OpenPrinterW(options_.printer.c_str(), &printer_, &defaults)) {
      printer_ = nullptr;
      defaults.DesiredAccess = PRINTER_ACCESS_USE;
      if (!OpenPrinterW(options_.printer.c_str(), &printer_, &defaults))
        return Stop(2, "cannot open the printer queue " + plat::Utf16ToUtf8(options_.printer) + ": " +
                           (GetLastError() == ERROR_INVALID_PRINTER_NAME ? "no such queue" : plat::LastErrorReason()));
      result_.noPermission = true;
    }
    return true;
  }

  bool LoadPlugin() {
    std::filesystem::path path = options_.plugin.empty()
                                     ? V350_THIS_MODULE_FOLDER() / plat::ModuleFileName("TavrolinUI.dll")
                                     : options_.plugin;
    module_ = plat::LoadModule(path);
    if (!module_) return Stop(2, "cannot load the UI plug-in " + path.string() + ": " + plat::LastErrorReason());
    auto getClass = reinterpret_cast<PFN_DllGetClassObject>(plat::ModuleSymbol(module_, "DllGetClassObject"));
    canUnload_ = reinterpret_cast<PFN_DllCanUnloadNow>(plat::ModuleSymbol(module_, "DllCanUnloadNow"));
    if (!getClass || !canUnload_) return Stop(2, "the UI plug-in lacks its exports");
    IClassFactory* factory = nullptr;
    if (FAILED(getClass(kUiPluginClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory))) || !factory)
      return Stop(2, "the UI plug-in has no class factory");
    HRESULT hr = factory->CreateInstance(nullptr, IID_IPrintOemUI2, reinterpret_cast<void**>(&object_));
    factory->Release();
    if (FAILED(hr) || !object_) return Stop(2, "the UI plug-in cannot be created");
    DWORD signature = 0, needed = 0;
    if (FAILED(object_->GetInfo(OEMGI_GETSIGNATURE, &signature, sizeof signature, &needed)))
      return Stop(2, "the UI plug-in's GetInfo failed");
    DWORD helpers = 0;
    object_->GetInfo(OEMGI_GETREQUESTEDHELPERINTERFACES, &helpers, sizeof helpers, &needed);
    if (FAILED(object_->PublishDriverInterface(core_->Unknown())))
      return Stop(2, "the UI plug-in's PublishDriverInterface failed");
    return true;
  }

  OEMDMPARAM Param(DEVMODEW* in, void* privateIn) {
    return OEMDMPARAM{sizeof(OEMDMPARAM), nullptr, printer_, module_, in, Public(), privateIn, Private(), privateSize_};
  }
  DEVMODEW* Public() { return reinterpret_cast<DEVMODEW*>(records_.data()); }
  void* Private() { return records_.data() + sizeof(DEVMODEW); }

  // The plug-in's size and defaults, then the queue's stored settings converted.
  bool Settings() {
    OEMDMPARAM param{};
    param.cbSize = sizeof param;
    param.hPrinter = printer_;
    param.hModule = module_;
    if (FAILED(object_->DevMode(OEMDM_SIZE, &param)) || param.cbBufSize == 0)
      return Stop(2, "the UI plug-in's DevMode gives no settings size");
    privateSize_ = param.cbBufSize;
    records_.assign(sizeof(DEVMODEW) + privateSize_, 0);
    DEVMODEW* pub = Public();
    plat::CopyBounded(pub->dmDeviceName, options_.printer);
    pub->dmSpecVersion = DM_SPECVERSION;
    pub->dmSize = sizeof(DEVMODEW);
    pub->dmDriverExtra = WORD(privateSize_);
    param = Param(pub, nullptr);
    if (FAILED(object_->DevMode(OEMDM_DEFAULT, &param))) return Stop(2, "the UI plug-in's DevMode gives no defaults");
    // A queue without stored settings has the defaults as its settings, and
    // they go through the same conversion as stored ones: the first apply
    // then stores what later runs read back unchanged.
    std::vector<BYTE> stored = StoredSettings(options_.printer);
    if (stored.size() <= sizeof(DEVMODEW)) stored = records_;
    {
      const auto* storedPub = reinterpret_cast<const DEVMODEW*>(stored.data());
      const size_t pubSize = std::min<size_t>(storedPub->dmSize, sizeof(DEVMODEW));
      std::memcpy(pub, stored.data(), pubSize);
      pub->dmSize = sizeof(DEVMODEW);
      pub->dmDriverExtra = WORD(privateSize_);
      std::vector<BYTE> storedPriv(stored.begin() + ptrdiff_t(std::min<size_t>(storedPub->dmSize, stored.size())),
                                   stored.end());
      storedPriv.resize(std::max<size_t>(storedPriv.size(), privateSize_), 0);
      param = Param(pub, storedPriv.data());
      object_->DevMode(OEMDM_CONVERT, &param);
    }
    // Then merged, as the core does before a sheet: the plug-in's validator
    // repairs stored values out of range before a page shows them.
    std::vector<BYTE> in = records_;
    param = Param(reinterpret_cast<DEVMODEW*>(in.data()), in.data() + sizeof(DEVMODEW));
    if (FAILED(object_->DevMode(OEMDM_MERGE, &param))) return Stop(2, "the UI plug-in's DevMode merge failed");
    plat::CopyBounded(pub->dmDeviceName, options_.printer);
    return true;
  }

  // Stores the sheet's records as the queue's settings (and in the file).
  bool Store(SheetRun& run) {
    plat::SpoolPrinter p;
    if (!plat::ReadSpoolPrinter(options_.printer, p)) return Stop(2, "the queue went away");
    p.devMode = records_;
    if (!plat::UpdateSpoolPrinter(p)) return Stop(2, "cannot store the queue's settings");
    run.stored = true;
    if (!options_.settingsFile.empty()) {
      const std::string_view bytes(reinterpret_cast<const char*>(records_.data()), records_.size());
      if (!plat::ReplaceFileContents(options_.settingsFile, bytes, plat::kUserFileMode)) {
        const int why = errno;
        return Stop(2, "cannot write " + options_.settingsFile.string() + ": " +
                           plat::ReplaceFailure(options_.settingsFile, why));
      }
    }
    return true;
  }

  bool Sheets() {
    CommonUiModule commonUi;
    ScriptPlayer player(options_.script, options_.snapshotFolder);
    core_->SetCurrentDevMode(Public());
    OEMUIOBJ uiobj{sizeof(OEMUIOBJ), nullptr};
    std::u16string name = options_.printer;
    for (SheetKind kind : options_.sheets) {
      const bool document = kind == SheetKind::Document;
      OEMUIPSPARAM param{};
      param.cbSize = sizeof param;
      param.poemuiobj = &uiobj;
      param.hPrinter = printer_;
      param.pPrinterName = name.data();
      param.hModule = module_;
      param.hOEMHeap = &coreHeap_;
      param.pPublicDM = Public();
      param.pOEMDM = Private();
      param.dwFlags = result_.noPermission ? DM_NOPERMISSION : 0;
      SheetHost host(SheetCaption(options_.printer, document));
      PROPSHEETUI_INFO info{sizeof(PROPSHEETUI_INFO), PROPSHEETUI_INFO_VERSION, PSUIINFO_UNICODE,
                            PROPSHEETUI_REASON_INIT, host.Handle(), &SheetHost::Callback, LPARAM(&param), 0, 0};
      auto call = [&](WORD reason, LPARAM lParam) {
        info.Reason = reason;
        return document ? object_->DocumentPropertySheets(&info, lParam)
                        : object_->DevicePropertySheets(&info, lParam);
      };
      SheetRun run;
      run.kind = kind;
      // The sheet edits the records in place; a cancelled one's edits go.
      const std::vector<BYTE> before = records_;
      plat::ClearFileProblem();
      run.init = call(PROPSHEETUI_REASON_INIT, LPARAM(&param));
      // Why the plug-in could not make its pages (its resource library).
      const std::string initProblem = plat::FileProblem();
      const std::string cause = initProblem.empty() ? "" : ": " + initProblem;
      run.pages = host.Pages().size();
      if (FAILED(run.init) || host.Pages().empty()) {
        result_.sheets.push_back(run);
        call(PROPSHEETUI_REASON_DESTROY, 0);
        return Stop(2, std::string("the UI plug-in added no ") + (document ? "document" : "device") + " sheet pages" +
                           cause);
      }
      // The core's own print-quality choice, after the plug-in's pages.
      QualityPage quality(options_.printer, Public());
      if (document) {
        PROPSHEETPAGEW record = quality.Record();
        SheetHost::Callback(host.Handle(), CPSFUNC_ADD_PROPSHEETPAGEW, LPARAM(&record), 0);
      }
      // Pictures named in the pages' templates ("#113") come from the
      // module the pages are made from, as the dialogs' own resources.
      plat::ui::SetDrawingResources(HMODULE(host.Pages().front().Header().hInstance));
      const LRESULT shown = host.Run();
      plat::ui::SetDrawingResources(nullptr);  // the plug-in may unload it
      run.result = shown == CPSUI_OK ? CPSUI_OK : CPSUI_CANCEL;
      SETRESULT_INFO set{sizeof(SETRESULT_INFO), 0, host.Handle(), run.result};
      call(PROPSHEETUI_REASON_SET_RESULT, LPARAM(&set));
      call(PROPSHEETUI_REASON_DESTROY, run.result);
      run.pluginResults = host.Results();
      result_.sheets.push_back(run);
      if (shown < 0) return Stop(2, "the sheet could not be shown (a page template is missing)" + cause);
      if (!player.Error().empty()) return Stop(3, player.Error());
      if (run.result != CPSUI_OK) std::memcpy(records_.data(), before.data(), records_.size());
      if (run.result == CPSUI_OK && !Store(result_.sheets.back())) return false;
    }
    result_.snapshots = player.Snapshots();
    result_.cutTexts = player.CutTexts();
    if (const ScriptStep* next = player.NextStep(); next && !player.Waits()) {
      // The sheets have closed: what their OK stored stays stored.
      const bool stored =
          std::any_of(result_.sheets.begin(), result_.sheets.end(), [](const SheetRun& s) { return s.stored; });
      return Stop(3, std::to_string(player.StepsLeft()) + " script steps were not taken" +
                         (stored ? " (the settings the sheets stored stay stored)" : "") + "; next: line " +
                         std::to_string(next->line) + ": " + next->source);
    }
    return true;
  }

  const UiHostOptions& options_;
  PrintCore ownCore_;
  PrintCore* core_;
  UiHostResult result_;
  HANDLE printer_ = nullptr;
  HMODULE module_ = nullptr;
  PFN_DllCanUnloadNow canUnload_ = nullptr;
  IPrintOemUI2* object_ = nullptr;
  DWORD privateSize_ = 0;
  // The core's heap as the plug-in sees it: an opaque handle (the plug-in
  // allocates from the process heap).
  char coreHeap_ = 0;
  std::vector<BYTE> records_;
};

}  // namespace

UiHostResult RunUiHost(const UiHostOptions& options) {
  if (options.printer.empty()) return Fail(1, "no printer named");
  if (options.sheets.empty()) return Fail(1, "no sheet asked for");
  UiHostRun run(options);
  return run.Run();
}

}  // namespace plat::unidrv
