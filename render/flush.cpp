// Page start, document end, library binding and the page flush.
#include <cstring>
#include <memory>
#include <vector>

#include "drivercommon/tonefilter.h"
#include "platform/debug.h"
#include "platform/errors.h"
#include "platform/filehandle.h"
#include "platform/module.h"
#include "platform/spooler.h"
#include "platform/text.h"
#include "platform/users.h"
#include "render/hooks.h"
#include "render/pageroad.h"
#include "render/textcapture.h"

namespace render {
namespace {

bool ValidModule(HMODULE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

std::filesystem::path Sibling(const char* specName) {
  return V350_THIS_MODULE_FOLDER() / plat::ModuleFileName(specName);
}

template <typename F>
F Entry(HMODULE module, const char* name) {
  return reinterpret_cast<F>(plat::ModuleSymbol(module, name));
}

// A sibling library that cannot be loaded: the file and the loader's
// reason, for the caller whose call fails and for the debugger.
HMODULE LoadSibling(const char* specName) {
  const std::filesystem::path path = Sibling(specName);
  HMODULE m = plat::LoadModule(path);
  if (!m) {
    const std::string why = plat::LastErrorReason();
    plat::SetFileProblem("cannot load", path, why);
    OutputDebugStringA(("render: cannot load " + path.string() + ": " + why).c_str());
  }
  return m;
}

bool Pending(const RenderPdev* pdev) { return !pdev->page.empty(); }

// Sends the pending page: binds the libraries on page 1, sharpens,
// flushes. False when a library cannot be bound or the format library
// refused this page or an earlier one.
bool SendPending(DEVOBJ* pdevobj, RenderPdev* pdev, int last) {
  JobState& j = pdev->job;
  if (j.refused) return false;
  if (j.pageNumber == 1 && (!BindFormatDll(pdev) || !BindColorDll(pdev))) return false;
  const dc::PrivateDevMode* p = PrivateOf(pdevobj);
  if (p && pdevobj->pPublicDM) {
    const fm::SideSettings& side = PageSideOf(p, pdevobj->pPublicDM, j.pageNumber);
    if (side.Sharpness != 0 && j.linesCollected) {
      // The filter writes every byte of its output; the buffer is kept for
      // the job's next page.
      WorkBuffer& out = j.sharpened;
      out.resize(pdev->page.size());
      dc::ToneSharpenFilter filter;
      if (filter.Sharpen(5.0f, float(side.Sharpness) / 10.0f, pdev->page.data(), pdev->page.size(), j.bandWidth,
                         INT(j.linesCollected), out.data(), out.size(), pdev->page.size(), j.bandBits))
        pdev->page.swap(out);
    }
  }
  FlushPage(pdevobj, last);
  return !j.refused;
}

// Ends the format library's document and job when they were started and
// not ended.
void EndFormatJob(RenderPdev* pdev) {
  JobState& j = pdev->job;
  if (!(j.flags & kFlagJobStarted)) return;
  if (j.ZEndDoc) j.ZEndDoc();
  if (j.ZEndJob) j.ZEndJob();
  j.flags &= ~kFlagJobStarted;
}

}  // namespace

const fm::SideSettings& PageSideOf(const dc::PrivateDevMode* p, const DEVMODEW* d, DWORD pageNumber) {
  bool front = dc::OneSidedJob(p, d) || (pageNumber & 1) != 0;
  return p->Graphic[front ? 0 : 1];
}

int BindFormatDll(RenderPdev* pdev) {
  JobState& j = pdev->job;
  if (j.fmModule) return 1;
  HMODULE m = LoadSibling("TavrolinFM.dll");
  if (!m) return 0;
  // Mapped once for the process: each job's load and free only count.
  plat::KeepModuleLoaded(m);
  j.fmModule = m;
  // A missing name stays null; the callers check each entry before use.
  fm::BindFormatExports(m, j);
  return 1;
}

int BindColorDll(RenderPdev* pdev) {
  JobState& j = pdev->job;
  if (!ValidModule(j.clModule)) {
    j.clModule = LoadSibling("TavrolinCL.dll");
    if (!j.clModule) return 0;
    plat::KeepModuleLoaded(j.clModule);
  }
  j.ColorAdjustmentN = Entry<ColorAdjustmentNFn>(j.clModule, "ColorAdjustmentN");
  j.GrayAdjustmentN = plat::ModuleSymbol(j.clModule, "GrayAdjustmentN");
  j.GrayAdjustmentTRC = plat::ModuleSymbol(j.clModule, "GrayAdjustmentTRC");
  j.StartRGBProfile = plat::ModuleSymbol(j.clModule, "StartRGBProfile");
  j.ApplyRGBProfile = plat::ModuleSymbol(j.clModule, "ApplyRGBProfile");
  j.EndRGBProfile = plat::ModuleSymbol(j.clModule, "EndRGBProfile");
  return 1;
}

void BuildDocBlock(JobParamBlock* jpb, DEVOBJ* pdevobj) {
  RenderPdev* pdev = RecordOf(pdevobj);
  const dc::PrivateDevMode* p = PrivateOf(pdevobj);
  const DEVMODEW* d = pdevobj->pPublicDM;
  fm::DocBlock& b = jpb->doc;
  plat::CopyBounded(b.DocumentName, 65, pdev->job.documentName);
  WCHAR user[256] = {};
  DWORD size = 256;
  if (GetUserNameW(user, &size)) plat::CopyBounded(b.UserName, 256, plat::ViewOf(user));
  b.Sides = WORD(p->LockPrintSide != 0 ? p->LockedDuplex : d->dmDuplex);
  b.ColorJob = p->Duplex == 2 ? 1 : 0;
  b.Copies = WORD(d->dmCopies);
  b.Collate = d->dmCollate;
  b.UseBack = p->UseBack;
  b.JobPageTotal = pdev->job.jobPageTotal;
  b.Ribbon = p->Ribbon;
  b.RibbonMode = p->RibbonMode;
  b.RibbonHVal = p->RibbonHVal;
  b.CardType = p->CardType;
  b.IsMnlEjectCrd = 0;
  DWORD needed = 0;
  GetPrinterW(pdevobj->hPrinter, 2, nullptr, 0, &needed);
  if (needed >= sizeof(PRINTER_INFO_2W)) {
    std::vector<BYTE> buffer(needed);
    if (GetPrinterW(pdevobj->hPrinter, 2, buffer.data(), needed, &needed)) {
      auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
      if (plat::ViewOf(info->pDriverName, 4096) == u"VARNEL XT-845") b.IsMnlEjectCrd = p->IsMnlEjectCrd;
    }
  }
  b.LaminatorL = p->LaminatorL;
  b.LaminatorR = p->LaminatorR;
  b.LaminatorCode = p->LaminatorCode;
  b.Resolution = p->Resolution;
  plat::CopyBounded(b.DeviceName, 64, plat::ViewOf(d->dmDeviceName));
  b.CompressData = p->CompressData;
  b.ColorOrder = p->ColorOrder;
  jpb->side = PageSideOf(p, d, pdev->job.pageNumber);
}

int FlushPage(DEVOBJ* pdevobj, int last) {
  RenderPdev* pdev = RecordOf(pdevobj);
  JobState& j = pdev->job;
  auto jpb = std::make_unique<JobParamBlock>();
  if (pdev->page.empty()) return 0;
  RestoreMarkers(pdev, pdev->page.data(), pdev->page.size(), j.linesCollected);
  BuildDocBlock(jpb.get(), pdevobj);
  bool startedHere = false;
  BYTE* data;
  DWORD length;
  if (j.pageNumber == 1) {
    if (!j.ZStartJob) return 0;
    j.ZStartJob();
    if (!j.ZStartDoc) return 0;
    auto doc = std::make_unique<fm::DocBlock>(jpb->doc);
    j.ZStartDoc(doc.get(), pdevobj->hPrinter, 0);
    j.flags |= kFlagJobStarted;
    startedHere = true;
    j.pageOffset = j.bytesCollected;
    data = pdev->page.data();
    length = std::min<DWORD>(j.bytesCollected, DWORD(pdev->page.size()));
  } else {
    DWORD offset = std::min<DWORD>(j.pageOffset, DWORD(pdev->page.size()));
    data = pdev->page.data() + offset;
    length = std::min<DWORD>(j.bytesCollected, DWORD(pdev->page.size())) - std::min(offset, j.bytesCollected);
    j.pageOffset = j.bytesCollected;
  }
  // The renderer reads and writes the mask; a page it ended leaves the mask
  // filled with 0xF0.
  pdev->maskClear = false;
  StripResult r = RenderPageStrips(pdevobj, data, length, *jpb, last);
  if (r.ended) pdev->maskClear = true;
  // A refused page leaves the card incomplete; the job must not go on.
  if (r.refused) j.refused = true;
  if (!r.rendered || r.refused) {
    if (!r.ended && j.ZEndPage) j.ZEndPage(last);
    if (startedHere) EndFormatJob(pdev);
    return 0;
  }
  if (last == 1) {
    if (j.ZEndDoc) j.ZEndDoc();
    if (j.ZEndJob) {
      j.ZEndJob();
      j.flags = 0;
    }
    j.flags &= ~kFlagJobStarted;
  }
  return 1;
}

BOOL HookStartPage(SURFOBJ* pso) {
  DEVOBJ* pdevobj = DevObjOf(pso);
  RenderPdev* pdev = RecordOf(pdevobj);
  auto unidrv = pdev ? pdev->Unidrv<PFN_DrvStartPage>(INDEX_DrvStartPage) : nullptr;
  if (!unidrv) return FALSE;
  try {
    if (pso->pvBits && pso->cjBits) std::memset(pso->pvBits, 0xFF, pso->cjBits);
    JobState& j = pdev->job;
    if (Pending(pdev) && !SendPending(pdevobj, pdev, 0)) return FALSE;
    if (j.pageNumber != 0) {
      // Every later page starts from a clean record.
      EnsureMask(pdevobj, pdev);
      if (pdev->maskClear) j.maskOffset = 0;
      else ClearMask(pdev);
      ResetCapture(pdev);
      j.firstBandSeen = false;
      ReleasePageBuffer(pdev);
      j.linesCollected = 0;
      j.bytesCollected = 0;
      j.pageOffset = 0;
    }
    StartNewPage(pdevobj, pdev);
  } catch (...) {
    return FALSE;
  }
  return unidrv(pso);
}

BOOL HookEndDoc(SURFOBJ* pso, FLONG flags) {
  DEVOBJ* pdevobj = DevObjOf(pso);
  RenderPdev* pdev = RecordOf(pdevobj);
  auto unidrv = pdev ? pdev->Unidrv<PFN_DrvEndDoc>(INDEX_DrvEndDoc) : nullptr;
  if (!unidrv) return FALSE;
  JobState& j = pdev->job;
  bool sent = !j.refused;
  try {
    if (sent && Pending(pdev)) sent = SendPending(pdevobj, pdev, 1);
  } catch (...) {
    sent = false;
  }
  // The job is always closed.
  EndFormatJob(pdev);
  j.flags = 0;
  j.refused = false;
  std::vector<PageRecord>().swap(j.pageRecords);
  FreeLibraries(pdev);
  ReleaseIccTransform(j);
  for (auto* v : {&j.card, &j.upright, &j.strip, &j.attributes, &j.sharpened}) WorkBuffer().swap(*v);
  FreePageBuffer(pdev);
  ResetCapture(pdev);
  j.linesCollected = 0;
  j.bytesCollected = 0;
  j.pageOffset = 0;
  j.firstBandSeen = false;
  FreeMask(pdev);
  j.maskOffset = 0;
  if (!sent) return FALSE;
  return unidrv(pso, flags);
}

}  // namespace render
