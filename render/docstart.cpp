// Document start: the attribute mask, the document name and the ribbon
// check against the printer and the status monitor.
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "drivercommon/settings.h"
#include "render/drvlink.h"
#include "platform/spooler.h"
#include "platform/text.h"
#include "render/hooks.h"
#include "render/monitor.h"
#include "render/pageroad.h"

namespace render {

// Bit `ribbon` for ribbons 0 to 28, else 0: ribbon 3 gives 8, while -1 or 29 give 0 and so never
// match SupportedRibbons.
uint64_t RibbonTypeBit(INT ribbon) { return ribbon >= 0 && ribbon <= 28 ? uint64_t(1) << ribbon : 0; }

// Keeps at most 64 characters after the last backslash, colon or slash: "C:\docs\card.bmp" gives
// "card.bmp"; a separator at index 0 is never a cut point.
std::u16string DocumentNameOf(const WCHAR* name) {
  std::u16string_view s = plat::ViewOf(name, 32768);
  size_t cut = 0;
  for (size_t i = 1; i < s.size(); ++i)
    if (s[i] == u'\\' || s[i] == u':' || s[i] == u'/') cut = i + 1;
  s = s.substr(cut);
  return std::u16string(s.substr(0, 64));
}

namespace {

// Sends "command/printer/" to the monitor; true unless it answers FALSE.
bool AskMonitor(const char16_t* command, const std::u16string& printer) {
  return TellMonitor(std::u16string(command) + u"/" + printer + u"/") != FALSE;
}

}  // namespace

BOOL HookStartDoc(SURFOBJ* pso, WCHAR* docName, DWORD jobId) {
  DEVOBJ* pdevobj = DevObjOf(pso);
  RenderPdev* pdev = RecordOf(pdevobj);
  auto unidrv = pdev ? pdev->Unidrv<PFN_DrvStartDoc>(INDEX_DrvStartDoc) : nullptr;
  if (!unidrv) return FALSE;
  try {
    if (pdev->mask.empty()) EnsureMask(pdevobj, pdev);
    JobState& j = pdev->job;
    // A repeated start returns TRUE without reaching unidrv again.
    if (j.flags & kFlagDocStarted) return TRUE;
    if (docName) j.documentName = DocumentNameOf(docName);
    j.pageNumber = 0;
    j.refused = false;
    j.pageRecords.clear();
    j.pageRecords.push_back(PageRecord{});
    j.flags |= kFlagDocStarted;

    dc::PrivateDevMode* P = PrivateOf(pdevobj);
    DEVMODEW* D = pdevobj->pPublicDM;
    if (P && D) {
      // The status query writes into these copies; P and D receive only the fields copied back
      // below.
      DEVMODEW publicCopy = *D;
      auto privateCopy = std::make_unique<dc::PrivateDevMode>(*P);
      HANDLE printer = pdevobj->hPrinter;
      DWORD needed = 0;
      // This call only reports the size; a job that cannot be measured skips the ribbon check.
      GetJobW(printer, jobId, 2, nullptr, 0, &needed);
      if (needed >= sizeof(JOB_INFO_2W)) {
        std::vector<BYTE> buffer(needed);
        auto* job = reinterpret_cast<JOB_INFO_2W*>(buffer.data());
        if (!GetJobW(printer, jobId, 2, buffer.data(), needed, &needed)) job = nullptr;
        std::u16string printerName = job ? std::u16string(plat::ViewOf(job->pPrinterName, 32768))
                                         : std::u16string(plat::ViewOf(D->dmDeviceName));
        if (job) plat::CopyBounded(publicCopy.dmDeviceName, printerName);
        const DEVMODEW* jobDevMode = job && job->pDevMode ? job->pDevMode : D;
        // Cancels the spooled job; the hook then returns FALSE without calling unidrv's StartDoc.
        auto deleteJob = [&] {
          SetJobW(printer, jobId, 0, nullptr, JOB_CONTROL_DELETE);
          j.jobPageTotal = 0;
          return FALSE;
        };
        // Without a duplex unit the printer prints one side: a locked
        // print side follows, as the public record does.
        auto printOneSide = [&] {
          if (privateCopy->DuplexUnit == 0 && P->LockPrintSide != 0) P->LockedDuplex = 1;
        };
        // With AutoRbCheck 1 the printer is queried once; otherwise the query repeats until it
        // fails, the ribbons match, or ShowError's answer is FALSE, which deletes the job.
        for (;;) {
          if (P->AutoRbCheck == 1) {
            INT q = QueryStatus(privateCopy.get(), &publicCopy, printer, printerName.c_str());
            // Only a successful query reporting another ribbon replaces the whole private record,
            // after ReconcileSettings; the duplex, laminator and info fields below follow either
            // way.
            if (q != 0 && privateCopy->Ribbon != P->Ribbon) {
              if (privateCopy->Ribbon == 1) privateCopy->RibbonMode = 1;
              dc::ReconcileSettings(&publicCopy, jobDevMode, privateCopy.get(), P);
              *P = *privateCopy;
            }
            D->dmDuplex = publicCopy.dmDuplex;
            P->DuplexUnit = privateCopy->DuplexUnit;
            printOneSide();
            P->PrinterInfoWord = privateCopy->PrinterInfoWord;
            P->LaminatorCode = privateCopy->LaminatorCode;
            P->LaminatorL = privateCopy->LaminatorL;
            P->LaminatorR = privateCopy->LaminatorR;
            break;
          }
          privateCopy->AutoRbCheck = 1;
          INT q = QueryStatus(privateCopy.get(), &publicCopy, printer, printerName.c_str());
          if (q == 0) break;
          D->dmDuplex = publicCopy.dmDuplex;
          P->DuplexUnit = privateCopy->DuplexUnit;
          printOneSide();
          if (privateCopy->Ribbon == P->Ribbon) break;
          if (!AskMonitor(u"ShowError", printerName)) return deleteJob();
        }
        // An unsupported ribbon asks UnknowRbn; a true answer deletes the job, FALSE lets the
        // document start.
        if ((RibbonTypeBit(privateCopy->Ribbon) & P->SupportedRibbons.Get()) == 0) {
          if (AskMonitor(u"UnknowRbn", printerName)) return deleteJob();
        }
        // 0 when the job record could not be read.
        j.jobPageTotal = job ? INT(job->TotalPages) : 0;
      }
    }
  } catch (...) {
    return FALSE;
  }
  return unidrv(pso, docName, jobId);
}

}  // namespace render
