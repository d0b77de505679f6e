/*
 * Takes a spooled job's card data stream apart frame by frame and writes each panel's plane as a
 * grey PNG file. DecodePanels walks the frames, keeping the card number and side from end-of-card
 * and return frames, and hands each panel frame's body to DecodeInk, which fills the plane from
 * raw or LZO1X data. WritePanelPictures names each file with FileNameOf and reports one line per
 * picture. ShowJobPanels reads the spool job, decodes it, makes the folder and writes the
 * pictures, and turns each failure into an exit code.
 */
#include "tools/cardpanels.h"

#include <lzo/lzo1x.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/spooler.h"
#include "platform/text.h"
#include "platform/ui/raster.h"

namespace cardpanels {
namespace {

// A frame: lead byte, opcode, two parameter bytes, u32 little-endian body
// length, body.
constexpr size_t kPrefix = 8;
// A panel frame's body starts with this header, little-endian: an 8-byte name at 0, width at 9,
// rows at 11, line offset at 15 and the compression byte at 17; the plane data follows it.
constexpr size_t kPanelHeader = 24;
constexpr uint8_t kEsc = 0x1B;

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Fills panel.Ink with Width x Rows bytes from the data after the header. The caller has already
// checked that length is at least kPanelHeader. Raw data shorter than the plane leaves the
// remaining bytes 0, without ink.
bool DecodeInk(const uint8_t* body, size_t length, Panel& panel, std::string& error) {
  const size_t room = size_t(panel.Width) * size_t(panel.Rows);
  const uint8_t compression = body[17];
  const uint8_t* data = body + kPanelHeader;
  const size_t n = length - kPanelHeader;
  panel.Ink.assign(room, 0);
  if (compression == 0) {
    if (n > room) {
      error = "panel " + panel.Name + " holds " + std::to_string(n) + " bytes, more than its " +
              std::to_string(panel.Width) + " x " + std::to_string(panel.Rows);
      return false;
    }
    std::copy(data, data + n, panel.Ink.begin());
    return true;
  }
  if (compression != 1) {
    error = "panel " + panel.Name + " has the unknown compression " + std::to_string(compression);
    return false;
  }
  // lzo_init runs once, on the first compressed panel. got starts as the plane's size, so the
  // decompressor never writes past panel.Ink.
  static const bool ready = lzo_init() == LZO_E_OK;
  lzo_uint got = room;
  const int rc = ready ? lzo1x_decompress_safe(data, lzo_uint(n), panel.Ink.data(), &got, nullptr) : LZO_E_ERROR;
  if (rc != LZO_E_OK) {
    error = "panel " + panel.Name + " does not decompress to its " + std::to_string(panel.Width) + " x " +
            std::to_string(panel.Rows) + " (LZO error " + std::to_string(rc) + ")";
    return false;
  }
  return true;
}

}  // namespace

bool DecodePanels(const uint8_t* data, size_t size, std::vector<Panel>& panels, std::string& error) {
  panels.clear();
  int card = 1;
  bool back = false;
  size_t pos = 0;
  while (pos < size) {
    // Both tests are needed. The first makes sure the 8-byte prefix is there, so the subtraction
    // in the second cannot wrap; the second makes sure the whole body is there. For 10 bytes left
    // and a body length of 4, 10 - 8 = 2 < 4 reports the frame as cut off.
    if (size - pos < kPrefix || size - pos - kPrefix < U32(data + pos + 4)) {
      error = "the stream ends inside the frame at byte " + std::to_string(pos);
      return false;
    }
    const uint8_t* f = data + pos;
    const size_t length = U32(f + 4);
    const uint8_t* body = f + kPrefix;
    if (f[0] == kEsc && f[1] == 'D') {
      if (length < kPanelHeader) {
        error = "a short panel header at byte " + std::to_string(pos);
        return false;
      }
      Panel panel;
      panel.Card = card;
      panel.Back = back;
      const char* name = reinterpret_cast<const char*>(body);
      // The name is the header's first 8 bytes up to the first NUL, so an 8-character name needs
      // no terminator.
      panel.Name.assign(name, std::find(name, name + 8, '\0'));
      panel.Width = U16(body + 9);
      panel.Rows = U16(body + 11);
      panel.LineOffset = U16(body + 15);
      if (!DecodeInk(body, length, panel, error)) return false;
      panels.push_back(std::move(panel));
    } else if (f[0] == kEsc && f[1] == 'R' && f[3] == 0) {
      back = true;  // the card turns over; a Return 1 only repeats a transfer
    } else if (f[0] == kEsc && f[1] == 'E') {
      ++card;
      back = false;
    }
    // Frames other than panels, returns and end-of-card frames are skipped by their length alone.
    pos += kPrefix + length;
  }
  return true;
}

std::string FileNameOf(const Panel& panel) {
  std::string name;
  for (char c : panel.Name)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') name += c;
  if (name.empty()) name = "panel";
  return "card" + std::to_string(panel.Card) + (panel.Back ? "-back-" : "-front-") + name + ".png";
}

bool WritePanelPictures(const std::vector<Panel>& panels, const std::string& folder, std::string& report,
                        std::string& error) {
  std::vector<std::string> written;
  for (const Panel& panel : panels) {
    const std::string path = (std::filesystem::path(folder) / FileNameOf(panel)).string();
    // Two panels of one name on one side (a repeated panel) keep both.
    std::string unique = path;
    // A repeated name becomes card1-front-K-2.png, then -3 and so on: the path without its ".png",
    // plus the count.
    for (int k = 2; std::find(written.begin(), written.end(), unique) != written.end(); ++k)
      unique = path.substr(0, path.size() - 4) + "-" + std::to_string(k) + ".png";
    // Empty panels are reported but never added to written, so they take no name.
    if (panel.Width == 0 || panel.Rows == 0) {
      report += "card " + std::to_string(panel.Card) + (panel.Back ? " back " : " front ") + panel.Name +
                ": empty panel, no picture\n";
      continue;
    }
    std::vector<uint8_t> rgb(panel.Ink.size() * 3);
    // Ink 255 becomes black (0) and ink 0 white (255), with the same value in all three channels.
    for (size_t i = 0; i < panel.Ink.size(); ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = uint8_t(255 - panel.Ink[i]);
    if (!plat::ui::WritePngFile(unique, panel.Width, panel.Rows, rgb)) {
      error = "cannot write " + unique;
      return false;
    }
    written.push_back(unique);
    report += "card " + std::to_string(panel.Card) + (panel.Back ? " back " : " front ") + panel.Name + " " +
              std::to_string(panel.Width) + "x" + std::to_string(panel.Rows) + "+" + std::to_string(panel.LineOffset) +
              " -> " + unique + "\n";
  }
  return true;
}

// Exit codes: 2 when the job cannot be read or its stream is malformed, 1 when the folder cannot
// be made or a picture cannot be written, 0 otherwise.
int ShowJobPanels(const std::u16string& printer, uint32_t jobId, const std::string& folder) {
  const std::string printerName = plat::Utf16ToUtf8(printer);
  std::vector<BYTE> bytes;
  if (!plat::ReadSpoolJobData(printer, DWORD(jobId), bytes)) {
    std::fprintf(stderr, "v350print: job %u of %s cannot be read (deleted?)\n", unsigned(jobId), printerName.c_str());
    return 2;
  }
  std::vector<Panel> panels;
  std::string error, report;
  if (!DecodePanels(bytes.data(), bytes.size(), panels, error)) {
    std::fprintf(stderr, "v350print: the job's stream is malformed: %s\n", error.c_str());
    return 2;
  }
  std::error_code ec;
  // Passing an error_code keeps create_directories from throwing, both for a folder that already
  // exists and for a failure; is_directory then decides.
  std::filesystem::create_directories(folder, ec);
  if (!std::filesystem::is_directory(folder, ec)) {
    std::fprintf(stderr, "v350print: cannot make the folder %s\n", folder.c_str());
    return 1;
  }
  if (!WritePanelPictures(panels, folder, report, error)) {
    std::fprintf(stderr, "v350print: %s\n", error.c_str());
    return 1;
  }
  std::printf("job %u: %zu panel%s\n%s", unsigned(jobId), panels.size(), panels.size() == 1 ? "" : "s", report.c_str());
  return 0;
}

}  // namespace cardpanels
