#include "tools/printhost/printhost.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <lcms2.h>

#include "drivercommon/monitorpipe.h"
#include "drivercommon/printerstatus.h"
#include "drivercommon/privatedevmode.h"
#include "platform/comobject.h"
#include "platform/errors.h"
#include "platform/filehandle.h"
#include "platform/largebuffer.h"
#include "platform/module.h"
#include "platform/pipes.h"
#include "platform/spooler.h"
#include "platform/text.h"
#include "platform/unidrv/engine.h"
#include "platform/unidrv/raster.h"
#include "tools/printhost/hostsession.h"
#include "tools/printhost/printhost_settings.h"

namespace plat::unidrv {
namespace {

inline constexpr GUID kRenderClsid = {0x6D6ABF26, 0x9F38, 0x11D1, {0x88, 0x2A, 0x00, 0xC0, 0x4F, 0xB9, 0x61, 0xEC}};

// The ribbon codes the driver knows.
bool KnownRibbon(SHORT code) { return code >= 0 && code <= 28; }

// The plug-in falls back without a word when it cannot use the user's
// profile (ColorManagement 260): a missing file takes the built-in profile,
// one it cannot make an RGB transform with none.
std::string UserProfileWarning(const dc::PrivateDevMode& p) {
  if (p.ColorManagement != 260) return {};
  const std::string path = plat::Utf16ToUtf8(plat::ViewOf(p.IccProfilePath));
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec))
    return "the colour profile '" + path + "' is no file: the card prints with the built-in profile";
  cmsHPROFILE in = cmsCreate_sRGBProfile();
  cmsHPROFILE out = cmsOpenProfileFromFile(path.c_str(), "r");
  cmsHTRANSFORM t = in && out ? cmsCreateTransform(in, TYPE_BGR_8, out, TYPE_BGR_8, INTENT_PERCEPTUAL, 0) : nullptr;
  if (t) cmsDeleteTransform(t);
  if (out) cmsCloseProfile(out);
  if (in) cmsCloseProfile(in);
  if (t) return {};
  return "the colour profile '" + path + "' is no RGB profile the driver can use: the card prints without colour management";
}

// Why the last spooler call failed: the file or folder and the system's
// reason where the spooler tells them, else the error's text.
std::string SpoolerCause() {
  if (GetLastError() == ERROR_INVALID_PRINTER_NAME) return ": no such queue";
  return ": " + plat::LastErrorReason();
}

// Why a call into the plug-in failed, where a file or folder was the cause
// (the format library's plane files in the temporary folder): the path and
// the system's reason. Cleared before the call.
std::string FileCause() {
  std::string problem = plat::FileProblem();
  return problem.empty() ? problem : ": " + problem;
}

HostResult Fail(int code, std::string message) {
  HostResult r;
  r.exitCode = code;
  r.message = std::move(message);
  return r;
}

// ---- the host's driver interface ----

// Lives as long as the run that hands it out.
class HostDriver final : public plat::ComObject<IPrintOemDriverUni, IID_IPrintOemDriverUni, plat::ComLifetime::Held> {
 public:
  HRESULT DrvGetDriverSetting(void*, const char*, void*, DWORD, DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT DrvWriteSpoolBuf(DEVOBJ* pdevobj, void* buffer, DWORD size, DWORD* written) override {
    DWORD n = 0;
    BOOL ok = pdevobj && WritePrinter(pdevobj->hPrinter, buffer, size, &n);
    if (written) *written = n;
    return ok ? S_OK : E_FAIL;
  }
  HRESULT DrvXMoveTo(DEVOBJ*, INT, DWORD, INT*) override { return E_NOTIMPL; }
  HRESULT DrvYMoveTo(DEVOBJ*, INT, DWORD, INT*) override { return E_NOTIMPL; }
  HRESULT DrvGetStandardVariable(DEVOBJ*, DWORD, void*, DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT DrvGetGPDData(DEVOBJ*, DWORD, void*, void*, DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT DrvUniTextOut(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*,
                        MIX) override {
    return E_NOTIMPL;
  }
  HRESULT DrvWriteAbortBuf(DEVOBJ*, void*, DWORD, DWORD) override { return E_NOTIMPL; }
};

// ---- the loaded plug-in ----

struct Plugin {
  HMODULE module = nullptr;
  PFN_DllCanUnloadNow canUnload = nullptr;
  IPrintOemUni2* object = nullptr;
  ~Plugin() {
    if (object) object->Release();
    object = nullptr;
    // Unloaded only when the module agrees.
    if (module && (!canUnload || canUnload() == S_OK)) plat::FreeModule(module);
  }
};

struct PrinterHandle {
  HANDLE h = nullptr;
  ~PrinterHandle() {
    if (h) ClosePrinter(h);
  }
};

// The form's physical page in dots: the short side at 600 dpi, the long
// side at the job's resolution.
SIZEL PhysicalPage(HANDLE printer, const DEVMODEW& pub) {
  LONG w = 54000, l = 85600;  // thousandths of a millimetre
  // One call where the form fits the first buffer.
  std::vector<BYTE> buffer(sizeof(FORM_INFO_1W) + 512);
  DWORD needed = 0;
  bool got = GetFormW(printer, pub.dmFormName, 1, buffer.data(), DWORD(buffer.size()), &needed);
  if (!got && needed > buffer.size()) {
    buffer.assign(needed, 0);
    got = GetFormW(printer, pub.dmFormName, 1, buffer.data(), needed, &needed);
  }
  if (got) {
    auto* f = reinterpret_cast<FORM_INFO_1W*>(buffer.data());
    w = std::min(f->Size.cx, f->Size.cy);
    l = std::max(f->Size.cx, f->Size.cy);
  }
  LONG dpiLong = pub.dmYResolution >= 1200 ? 1200 : kDpi;
  LONG shortDots = LONG((int64_t(w) * kDpi + 12700) / 25400);
  LONG longDots = LONG((int64_t(l) * dpiLong + 12700) / 25400);
  return pub.dmOrientation == DMORIENT_PORTRAIT ? SIZEL{shortDots, longDots} : SIZEL{longDots, shortDots};
}

// The stored settings of a queue: the DEVMODE of its PRINTER_INFO_2.
std::vector<BYTE> StoredDevMode(HANDLE queue) {
  std::vector<BYTE> stored;
  // One call where the record fits the first buffer (its settings are a
  // few tens of kilobytes).
  std::vector<BYTE> buffer(size_t(64) << 10);
  DWORD needed = 0;
  bool got = GetPrinterW(queue, 2, buffer.data(), DWORD(buffer.size()), &needed);
  if (!got && needed > buffer.size()) {
    buffer.assign(needed, 0);
    got = GetPrinterW(queue, 2, buffer.data(), needed, &needed);
  }
  if (got) {
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
    // An older version's public part is shorter; its fields are the same.
    if (info->pDevMode && info->pDevMode->dmSize >= offsetof(DEVMODEW, dmFields) + sizeof(DWORD)) {
      const BYTE* b = reinterpret_cast<const BYTE*>(info->pDevMode);
      stored.assign(b, b + info->pDevMode->dmSize + info->pDevMode->dmDriverExtra);
    }
  }
  return stored;
}

// One run of the host, step by step; each step fills what the next needs.
// A job that was started and not completed is deleted, whatever ends the run.
class HostRun {
 public:
  explicit HostRun(const HostOptions& options) : options_(options) {}
  HostRun(const HostRun&) = delete;
  HostRun& operator=(const HostRun&) = delete;
  ~HostRun() {
    if (jobOpen_) AbortPrinter(printer_.h);
    if (pdevEnabled_) {
      oem_->DisablePDEV(&devobj_);
      oem_->DisableDriver();
    }
  }

  HostResult Run() {
    HostResult r;
    for (auto step : {&HostRun::OpenQueue, &HostRun::LoadPlugin, &HostRun::JobSettings, &HostRun::EnableDevice,
                      &HostRun::PrintDocument, &HostRun::CompleteJob, &HostRun::Deliver}) {
      r = (this->*step)();
      if (r.exitCode != 0) break;
    }
    r.jobId = jobId_;
    r.warnings = warnings_;
    return r;
  }

 private:
  HostResult OpenQueue() {
    if (options_.description.pages.empty()) return Fail(1, "the description has no page");
    if (!OpenPrinterW(options_.printer.c_str(), &query_.h, nullptr))
      return Fail(2, "cannot open the printer queue " + plat::Utf16ToUtf8(options_.printer) + SpoolerCause());
    stored_ = StoredDevMode(query_.h);
    return {};
  }

  HostResult LoadPlugin() {
    std::filesystem::path path = options_.plugin.empty()
                                     ? V350_THIS_MODULE_FOLDER() / plat::ModuleFileName("TavrolinUNI.dll")
                                     : options_.plugin;
    plugin_.module = plat::LoadModule(path);
    if (!plugin_.module)
      return Fail(2, "cannot load the render plug-in " + path.string() + ": " + plat::LastErrorReason());
    // The spooler keeps a driver in use loaded from job to job; so does the
    // host, for the rest of the process: later jobs find it mapped and set up.
    plat::KeepModuleLoaded(plugin_.module);
    auto getClass = reinterpret_cast<PFN_DllGetClassObject>(plat::ModuleSymbol(plugin_.module, "DllGetClassObject"));
    plugin_.canUnload = reinterpret_cast<PFN_DllCanUnloadNow>(plat::ModuleSymbol(plugin_.module, "DllCanUnloadNow"));
    if (!getClass || !plugin_.canUnload) return Fail(2, "the render plug-in lacks its exports");
    IClassFactory* factory = nullptr;
    if (FAILED(getClass(kRenderClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory))) || !factory)
      return Fail(2, "the render plug-in has no class factory");
    HRESULT hr = factory->CreateInstance(nullptr, IID_IPrintOemUni2, reinterpret_cast<void**>(&plugin_.object));
    factory->Release();
    if (FAILED(hr) || !plugin_.object) return Fail(2, "the render plug-in cannot be created");
    oem_ = plugin_.object;
    if (FAILED(oem_->PublishDriverInterface(&driver_))) return Fail(2, "PublishDriverInterface failed");
    DWORD signature = 0, needed = 0;
    if (FAILED(oem_->GetInfo(OEMGI_GETSIGNATURE, &signature, sizeof(signature), &needed)))
      return Fail(2, "GetInfo failed");
    oem_->GetImplementedMethod("ImageProcessing");
    return {};
  }

  OEMDMPARAM Param(DEVMODEW* in, void* privateIn) {
    return OEMDMPARAM{sizeof(OEMDMPARAM), nullptr, query_.h, plugin_.module, in, Public(), privateIn, Private(),
                      privateSize_};
  }
  DEVMODEW* Public() { return reinterpret_cast<DEVMODEW*>(job_.data()); }
  const DEVMODEW* Public() const { return reinterpret_cast<const DEVMODEW*>(job_.data()); }
  void* Private() { return job_.data() + sizeof(DEVMODEW); }

  // The plug-in's defaults, then the queue's stored record converted.
  HostResult DefaultSettings() {
    OEMDMPARAM param{};
    param.cbSize = sizeof(param);
    if (FAILED(oem_->DevMode(OEMDM_SIZE, &param)) || param.cbBufSize < sizeof(dc::PrivateDevMode))
      return Fail(2, "the plug-in's DevMode gives no settings size");
    privateSize_ = param.cbBufSize;
    job_.assign(sizeof(DEVMODEW) + privateSize_, 0);
    DEVMODEW* pub = Public();
    plat::CopyBounded(pub->dmDeviceName, options_.printer);
    pub->dmSpecVersion = DM_SPECVERSION;
    pub->dmSize = sizeof(DEVMODEW);
    pub->dmDriverExtra = WORD(privateSize_);
    param = Param(pub, nullptr);
    if (FAILED(oem_->DevMode(OEMDM_DEFAULT, &param))) return Fail(2, "the plug-in's DevMode gives no defaults");
    if (stored_.size() > sizeof(DEVMODEW)) {
      const auto* storedPub = reinterpret_cast<const DEVMODEW*>(stored_.data());
      const size_t pubSize = std::min<size_t>(storedPub->dmSize, sizeof(DEVMODEW));
      std::memcpy(pub, storedPub, offsetof(DEVMODEW, dmDriverExtra));
      pub->dmSize = sizeof(DEVMODEW);
      pub->dmDriverExtra = WORD(privateSize_);
      std::memcpy(reinterpret_cast<BYTE*>(pub) + offsetof(DEVMODEW, dmFields),
                  stored_.data() + offsetof(DEVMODEW, dmFields), pubSize - offsetof(DEVMODEW, dmFields));
      std::vector<BYTE> storedPriv(stored_.begin() + ptrdiff_t(storedPub->dmSize), stored_.end());
      storedPriv.resize(std::max<size_t>(storedPriv.size(), privateSize_), 0);
      param = Param(pub, storedPriv.data());
      oem_->DevMode(OEMDM_CONVERT, &param);
    }
    plat::CopyBounded(pub->dmDeviceName, options_.printer);
    return {};
  }

  // The description's settings merged in by the plug-in, as the UI would.
  HostResult JobSettings() {
    HostResult r = DefaultSettings();
    if (r.exitCode) return r;
    DEVMODEW* pub = Public();
    std::vector<BYTE> wanted = job_;
    records_.pub = reinterpret_cast<DEVMODEW*>(wanted.data());
    records_.priv = reinterpret_cast<dc::PrivateDevMode*>(wanted.data() + sizeof(DEVMODEW));
    records_.document = options_.documentName;
    records_.folder = options_.pictureFolder;
    std::string error;
    if (!ApplySettings(options_.description.settings, records_, &error)) return Fail(1, error);
    // The merge takes the resolution from the public record it writes.
    pub->dmYResolution = records_.pub->dmYResolution;
    pub->dmPrintQuality = records_.pub->dmPrintQuality;
    OEMDMPARAM param = Param(records_.pub, wanted.data() + sizeof(DEVMODEW));
    if (FAILED(oem_->DevMode(OEMDM_MERGE, &param))) return Fail(2, "the plug-in's DevMode merge failed");
    pub->dmYResolution = records_.pub->dmYResolution;
    pub->dmPrintQuality = records_.pub->dmPrintQuality;
    // The driver leaves collating to the print processor, which plays the
    // document once per copy.
    if (records_.pub->dmCollate == DMCOLLATE_TRUE && records_.pub->dmCopies > 1 && pub->dmCollate != DMCOLLATE_TRUE) {
      plays_ = std::clamp<long long>(pub->dmCopies, kMinCopies, kMaxCopies);
      pub->dmCopies = 1;
    }
    SHORT ribbon = static_cast<const dc::PrivateDevMode*>(Private())->Ribbon;
    if (!KnownRibbon(ribbon))
      warnings_.push_back("ribbon code " + std::to_string(ribbon) + " is not a ribbon of the driver (0 to 28)");
    if (std::string w = UserProfileWarning(*static_cast<const dc::PrivateDevMode*>(Private())); !w.empty())
      warnings_.push_back(std::move(w));
    records_.pub = nullptr;
    records_.priv = nullptr;
    // The queue's stored bitmaps are checked as the `set` lines' are: one the
    // format library cannot read would leave its mask out without a word.
    const auto* priv = static_cast<const dc::PrivateDevMode*>(Private());
    const bool back = PageSequence().size() >= 2 && !dc::OneSidedJob(priv, Public());
    if (std::string why = CheckJobBitmaps(*priv, back); !why.empty())
      return Fail(1, "the queue's settings: bad value for " + why);
    if (options_.afterChecks) options_.afterChecks();
    return {};
  }

  HostResult EnableDevice() {
    DEVMODEW* pub = Public();
    PRINTER_DEFAULTSW defaults{nullptr, pub, PRINTER_ACCESS_USE};
    if (!OpenPrinterW(options_.printer.c_str(), &printer_.h, &defaults))
      return Fail(2, "cannot open the printer queue " + plat::Utf16ToUtf8(options_.printer) + SpoolerCause());
    oem_->EnableDriver(PRINTER_OEMINTF_VERSION, sizeof(hooks_), &hooks_);
    phys_ = PhysicalPage(printer_.h, *pub);
    LONG longDots = pub->dmYResolution >= 1200 ? 2 : 1;
    dots_ = pub->dmOrientation == DMORIENT_PORTRAIT ? SIZEL{1, longDots} : SIZEL{longDots, 1};
    GDIINFO gdi{};
    gdi.ulVersion = 0x5000;
    gdi.cBitsPixel = 24;
    gdi.cPlanes = 1;
    gdi.ulHorzRes = ULONG(phys_.cx);
    gdi.ulVertRes = ULONG(phys_.cy);
    gdi.ulLogPixelsX = kDpi;
    gdi.ulLogPixelsY = ULONG(pub->dmYResolution > 0 ? pub->dmYResolution : kDpi);
    gdi.szlPhysSize = phys_;
    DEVINFO devinfo{};
    devobj_.dwSize = sizeof(devobj_);
    devobj_.hPrinter = printer_.h;
    devobj_.pPublicDM = pub;
    devobj_.pOEMDM = Private();
    printerName_ = options_.printer;
    DRVENABLEDATA unidrv = UnidrvEnableData();
    PDEVOEM pdevOem = nullptr;
    if (FAILED(oem_->EnablePDEV(&devobj_, printerName_.data(), 0, nullptr, sizeof(gdi), &gdi, sizeof(devinfo),
                                &devinfo, &unidrv, &pdevOem)) ||
        !pdevOem)
      return Fail(2, "EnablePDEV failed");
    devobj_.pdevOEM = pdevOem;
    pdevEnabled_ = true;
    return {};
  }

  // The pages in the order they print: the document once per play; a
  // two-sided odd document gets a blank back before the next play. A locked
  // print side decides the sides, as it does for the driver.
  std::vector<const std::vector<PageObject>*> PageSequence() const {
    static const std::vector<PageObject> blank;
    const auto& pages = options_.description.pages;
    const auto* priv = reinterpret_cast<const dc::PrivateDevMode*>(job_.data() + sizeof(DEVMODEW));
    const bool twoSided = !dc::OneSidedJob(priv, Public());
    bool pad = plays_ > 1 && pages.size() % 2 == 1 && twoSided;
    std::vector<const std::vector<PageObject>*> sequence;
    for (long long play = 0; play < plays_; ++play) {
      for (const auto& page : pages) sequence.push_back(&page);
      if (pad && play + 1 < plays_) sequence.push_back(&blank);
    }
    return sequence;
  }

  HostResult PrintDocument() {
    document_ = records_.document.empty() ? options_.documentName : records_.document;
    DOC_INFO_1W doc{document_.data(), nullptr, nullptr};
    if (options_.interrupt) options_.interrupt->jobOpen = true;
    if (Interrupted()) return InterruptedRun();
    jobId_ = StartDocPrinterW(printer_.h, 1, reinterpret_cast<BYTE*>(&doc));
    if (!jobId_) return Fail(2, "StartDocPrinter failed" + SpoolerCause());
    jobOpen_ = true;
    auto sequence = PageSequence();
    // The spooler knows the page count before the driver starts the document.
    for (size_t i = 0; i < sequence.size(); ++i) {
      StartPagePrinter(printer_.h);
      EndPagePrinter(printer_.h);
    }
    HostSession session(oem_, &devobj_, hooks_.pdrvfn, hooks_.c, phys_, dots_, records_.bandHeight,
                        options_.pictureFolder);
    auto startDoc = session.Fn<PFN_DrvStartDoc>(INDEX_DrvStartDoc);
    auto startPage = session.Fn<PFN_DrvStartPage>(INDEX_DrvStartPage);
    auto endDoc = session.Fn<PFN_DrvEndDoc>(INDEX_DrvEndDoc);
    const SHORT settingsRibbon = static_cast<const dc::PrivateDevMode*>(Private())->Ribbon;
    if (options_.interrupt) options_.interrupt->startingJob = printer_.h;
    if (Interrupted()) {
      TakeStartingJob();
      return InterruptedRun();
    }
    const BOOL started = startDoc(session.Surface(), document_.data(), jobId_);
    TakeStartingJob();
    if (!started) return Fail(2, RibbonCheckFailure(settingsRibbon));
    // The automatic check takes whatever the printer reports, also a code
    // no ribbon has (a printer without a ribbon in it).
    const SHORT adopted = static_cast<const dc::PrivateDevMode*>(Private())->Ribbon;
    if (adopted != settingsRibbon && !KnownRibbon(adopted))
      warnings_.push_back("the printer reports ribbon code " + std::to_string(adopted) +
                          ", which is not a ribbon of the driver (0 to 28); the job carries it");
    HostResult r;
    // A page the format library refused while StartPage still succeeded
    // fails the document at its end: the reason met then is kept for it.
    std::string earlier;
    for (const auto* page : sequence) {
      if (Interrupted()) {
        r = InterruptedRun();
        break;
      }
      // The page before goes to the format library here.
      plat::ClearFileProblem();
      if (!startPage(session.Surface())) {
        r = Fail(2, "StartPage failed" + FileCause());
        break;
      }
      if (earlier.empty()) earlier = FileCause();
      if (!session.PlayPage(*page)) {
        r = Fail(session.Error().rfind("line ", 0) == 0 ? 1 : 2, session.Error());
        break;
      }
    }
    // So does the last page here.
    plat::ClearFileProblem();
    if (!endDoc(session.Surface(), 0) && r.exitCode == 0) {
      const std::string cause = FileCause();
      r = Fail(2, "EndDoc failed" + (cause.empty() ? earlier : cause));
    }
    if (r.exitCode == 0 && Interrupted()) r = InterruptedRun();
    return r;
  }

  bool Interrupted() const { return options_.interrupt && options_.interrupt->requested; }

  // Ends the window in which a stop deletes the job from the asking thread.
  // When the asker took it, it is deleting the job and ending the process:
  // nothing more may be done here.
  void TakeStartingJob() {
    if (!options_.interrupt || options_.interrupt->startingJob.exchange(nullptr)) return;
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  static HostResult InterruptedRun() { return Fail(2, "interrupted: the job was deleted"); }

  // Why document start deleted the job, with the ways out: the plug-in
  // deletes it when the printer's ribbon differs from the job's and no status
  // monitor lets the user go on, or when the driver does not support the
  // ribbon (the job's, or the printer's that the automatic check took).
  std::string RibbonCheckFailure(SHORT settingsRibbon) {
    const std::string head = "the job was deleted at document start (ribbon check): ";
    auto probe = *static_cast<const dc::PrivateDevMode*>(Private());
    const SHORT taken = probe.Ribbon;
    const std::string asks = "asks for ribbon " + std::to_string(settingsRibbon);
    const std::string job = "the job " + asks;
    const std::string unsupported = ", which the driver does not support (SupportedRibbons)";
    // With the automatic check on, only an unsupported ribbon deletes the job.
    if (probe.AutoRbCheck == 1 && taken != settingsRibbon)
      return head + "the printer reports ribbon " + std::to_string(taken) +
             " (the automatic ribbon check took it for the job, which " + asks + ")" + unsupported;
    if (probe.AutoRbCheck == 1) return head + job + unsupported;
    const SHORT asked = settingsRibbon;
    probe.AutoRbCheck = 1;
    DEVMODEW pub = *Public();
    if (dc::QueryPrinterStatus(&probe, &pub, query_.h, options_.printer.c_str()) != 1)
      return head + job + " and the printer's ribbon could not be read";
    if (probe.Ribbon != asked) {
      const std::string mismatch = head + "the printer reports ribbon " + std::to_string(probe.Ribbon) + ", " + job;
      const std::string reprint = "Print with 'set ribbon " + std::to_string(probe.Ribbon) + "'";
      // A monitor that serves its pipe was asked: its box was cancelled.
      if (WaitNamedPipeW(dc::kMonitorPipeName, 0))
        return mismatch + "; the status monitor did not answer OK. " + reprint +
               ", or change the printer's ribbon and answer OK there";
      return mismatch + ". " + reprint + ", or start TavrolinSM to be asked whether to print anyway";
    }
    return head + job + unsupported;
  }

  HostResult CompleteJob() {
    const bool ended = EndDocPrinter(printer_.h);
    jobOpen_ = false;
    if (options_.interrupt) options_.interrupt->jobOpen = false;
    if (!ended) return Fail(2, "EndDocPrinter failed" + SpoolerCause() + "; the job was deleted");
    // A deleted job is an error.
    DWORD size = 0;
    if (!GetJobW(printer_.h, jobId_, 2, nullptr, 0, &size) && size == 0) {
      const DWORD why = GetLastError();
      if (why != ERROR_INVALID_PARAMETER)
        return Fail(2, "job " + std::to_string(jobId_) +
                           " was written, but the queue's jobs cannot be read back: " + plat::LastErrorReason());
      return Fail(2, "the job was deleted");
    }
    return {};
  }

  HostResult Deliver() {
    if (!options_.deliver) return {};
    if (Interrupted()) return Fail(3, "interrupted before delivery; the job is kept");
    bool sent = false;
    std::string why;
    size_t bytes = 0;
    if (!DeliverJob(options_.printer, jobId_, &why, &sent, &bytes)) return Fail(3, why);
    HostResult r;
    if (sent) r.destination = why, r.deliveredBytes = bytes;
    return r;
  }

  const HostOptions& options_;
  PrinterHandle query_;
  std::vector<BYTE> stored_;
  HostDriver driver_;  // outlives the plug-in, which holds it
  Plugin plugin_;
  IPrintOemUni2* oem_ = nullptr;
  DWORD privateSize_ = 0;
  std::vector<BYTE> job_;  // the job's DEVMODE: public and private parts
  JobRecords records_;
  long long plays_ = 1;
  std::vector<std::string> warnings_;
  PrinterHandle printer_;
  DRVENABLEDATA hooks_{};
  SIZEL phys_{};
  SIZEL dots_{1, 1};
  DEVOBJ devobj_{};
  std::u16string printerName_;
  bool pdevEnabled_ = false;
  std::u16string document_;
  DWORD jobId_ = 0;
  bool jobOpen_ = false;
};

}  // namespace

HostResult RunPrintHost(const HostOptions& options) {
  // Nothing thrown leaves the host; the run's job is deleted on the way out.
  try {
    HostRun run(options);
    return run.Run();
  } catch (const std::exception& e) {
    return Fail(1, std::string("the print host stopped: ") + e.what());
  } catch (...) {
    return Fail(1, "the print host stopped on an unknown error");
  }
}

bool AbortStartingJob(HostInterrupt& interrupt) {
  HANDLE printer = interrupt.startingJob.exchange(nullptr);
  if (!printer) return false;
  AbortPrinter(printer);
  return true;
}

}  // namespace plat::unidrv
