/*
 * Writes a spooled job's decoded panels as grey PNG files and explains jobs that cannot be read.
 * ShowJobPanels reads the job's bytes from the spooler, decodes them with
 * cardstream::DecodePanels, makes the folder and hands the panels to WritePanelPictures, which
 * prepares every file before committing any. UnreadableJob is called only after the read fails,
 * and lists the queue's job ids to tell a missing job from another failure.
 */
#include "tools/printhost/cardpanels.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/errors.h"
#include "platform/spooler.h"
#include "platform/tempfiles.h"
#include "platform/text.h"
#include "platform/ui/raster.h"

namespace cardpanels {

std::string FileNameOf(const Panel& panel) {
  std::string name;
  // Other characters are dropped, so "Yellow (K)" becomes "YellowK".
  for (char c : panel.Name)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') name += c;
  if (name.empty()) name = "panel";
  return "card" + std::to_string(panel.Card) + (panel.Back ? "-back-" : "-front-") + name + ".png";
}

bool WritePanelPictures(const std::vector<Panel>& panels, const std::string& folder, std::string& report,
                        std::string& error) {
  // All or none: every picture is written beside its name first, and only
  // when all are there do they take their names.
  std::vector<std::string> written;
  std::vector<plat::FileReplacement> pending;
  std::string lines;
  for (const Panel& panel : panels) {
    const std::string path = (std::filesystem::path(folder) / FileNameOf(panel)).string();
    // Two panels of one name on one side (a repeated panel) keep both.
    std::string unique = path;
    // Only names taken in this run are checked; the second "card1-front-Black.png" becomes
    // "card1-front-Black-2.png", the suffix going before the 4-character ".png".
    for (int k = 2; std::find(written.begin(), written.end(), unique) != written.end(); ++k)
      unique = path.substr(0, path.size() - 4) + "-" + std::to_string(k) + ".png";
    // An empty panel is reported but gets no file and takes no name.
    if (panel.Width == 0 || panel.Rows == 0) {
      lines += "card " + std::to_string(panel.Card) + (panel.Back ? " back " : " front ") + panel.Name +
               ": empty panel, no picture\n";
      continue;
    }
    std::vector<uint8_t> rgb(panel.Ink.size() * 3);
    // Ink 0 becomes white (255) and ink 255 black, the grey repeated in R, G and B.
    for (size_t i = 0; i < panel.Ink.size(); ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = uint8_t(255 - panel.Ink[i]);
    std::string png;
    // Cleared first, so a failure that sets no errno gives a message without a system reason.
    errno = 0;
    pending.emplace_back();
    if (!plat::ui::EncodePng(int(panel.Width), int(panel.Rows), rgb, &png) ||
        !pending.back().Prepare(unique, png, plat::kUserFileMode)) {
      const int why = errno;
      error = "cannot write " + unique + (why ? ": " + plat::ReplaceFailure(unique, why) : std::string());
      return false;
    }
    written.push_back(unique);
    lines += "card " + std::to_string(panel.Card) + (panel.Back ? " back " : " front ") + panel.Name + " " +
             std::to_string(panel.Width) + "x" + std::to_string(panel.Rows) + "+" + std::to_string(panel.LineOffset) +
             " -> " + unique + "\n";
  }
  // Nothing is committed until every picture has been encoded and prepared.
  for (plat::FileReplacement& file : pending) {
    if (!file.Commit()) {
      const int why = errno;
      error = "cannot write " + file.path().string() + ": " + plat::ReplaceFailure(file.path(), why);
      return false;
    }
  }
  // The report gains its lines only when every file was committed.
  report += lines;
  return true;
}

std::string UnreadableJob(const std::u16string& printer, uint32_t jobId) {
  // Taken before OpenPrinterW and EnumJobsW change the thread's last error.
  const std::string why = plat::LastErrorReason();  // of the read
  const std::string name = plat::Utf16ToUtf8(printer), job = "job " + std::to_string(jobId);
  HANDLE h = nullptr;
  if (!OpenPrinterW(printer.c_str(), &h, nullptr)) {
    if (GetLastError() == ERROR_INVALID_PRINTER_NAME) return job + " of " + name + " cannot be read: no such queue";
    return job + " of " + name + " cannot be read: " + why;
  }
  DWORD needed = 0, count = 0;
  std::vector<BYTE> buffer;
  // The first call, with no buffer, asks for all jobs at level 1 and learns the size; the second
  // fills JOB_INFO_1W records.
  bool listed = EnumJobsW(h, 0, 0xFFFFFFFFu, 1, nullptr, 0, &needed, &count) != 0;
  if (!listed && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    buffer.resize(needed);
    listed = EnumJobsW(h, 0, 0xFFFFFFFFu, 1, buffer.data(), needed, &needed, &count) != 0;
  }
  ClosePrinter(h);
  std::vector<DWORD> ids;
  for (DWORD i = 0; listed && i < count; ++i)
    ids.push_back(reinterpret_cast<const JOB_INFO_1W*>(buffer.data())[i].JobId);
  // When the jobs cannot be listed, or the job is among them, the queue holds it or cannot say, so
  // the read's own reason is given.
  if (!listed || std::find(ids.begin(), ids.end(), jobId) != ids.end())
    return job + " of " + name + " cannot be read: " + why;
  // For example: no job 7 on 'Cards' (its jobs: 3, 5).
  std::string text = "no " + job + " on '" + name + "' (";
  if (ids.empty()) return text + "it has no jobs)";
  text += "its jobs: ";
  for (size_t i = 0; i < ids.size(); ++i) text += (i ? ", " : "") + std::to_string(ids[i]);
  return text + ")";
}

// Exit code 2 when the job cannot be read or decoded, 1 when the folder or a file cannot be made,
// 0 on success.
int ShowJobPanels(const std::u16string& printer, uint32_t jobId, const std::string& folder) {
  std::vector<BYTE> bytes;
  if (!plat::ReadSpoolJobData(printer, DWORD(jobId), bytes)) {
    std::fprintf(stderr, "v350print: %s\n", UnreadableJob(printer, jobId).c_str());
    return 2;
  }
  std::vector<Panel> panels;
  std::string error, report;
  if (!cardstream::DecodePanels(bytes.data(), bytes.size(), panels, error)) {
    std::fprintf(stderr, "v350print: the job's stream is malformed: %s\n", error.c_str());
    return 2;
  }
  std::error_code made, ec;
  std::filesystem::create_directories(folder, made);
  if (!std::filesystem::is_directory(folder, ec)) {
    // The creation error is preferred, then the check's error; with neither, the path exists but
    // is not a folder.
    const std::error_code why = made ? made : ec ? ec : std::make_error_code(std::errc::not_a_directory);
    std::fprintf(stderr, "v350print: cannot make the folder %s: %s\n", folder.c_str(), why.message().c_str());
    return 1;
  }
  if (!WritePanelPictures(panels, folder, report, error)) {
    std::fprintf(stderr, "v350print: %s\n", error.c_str());
    return 1;
  }
  // "panel" takes an "s" for any count but 1, zero included.
  std::printf("job %u: %zu panel%s\n%s", unsigned(jobId), panels.size(), panels.size() == 1 ? "" : "s", report.c_str());
  return 0;
}

}  // namespace cardpanels
