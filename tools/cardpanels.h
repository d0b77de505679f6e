// A job's card data stream taken apart into its panels, and each panel
// written as a picture: one PNG file per panel and card, ink dark on white.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cardpanels {

struct Panel {
  int Card = 1;            // from 1, in stream order
  bool Back = false;       // after the card was turned over
  std::string Name;        // as the panel header gives it ("Yellow", ...)
  int Width = 0;
  int Rows = 0;
  int LineOffset = 0;
  std::vector<uint8_t> Ink;  // Width x Rows, 0 = none, 255 = full
};

// The panels of every card in the stream, LZO1X data decompressed. False
// with a message for a stream that ends inside a frame, a short panel
// header, an unknown compression or data that does not fit the panel.
bool DecodePanels(const uint8_t* data, size_t size, std::vector<Panel>& panels, std::string& error);

// "card1-front-Yellow.png": the panel name reduced to letters, digits, '-'
// and '_'.
std::string FileNameOf(const Panel& panel);

// Writes each panel into folder (which must exist) as FileNameOf(panel),
// grey 255 - ink. One line per file in report; false with a message on the
// first file that cannot be written.
bool WritePanelPictures(const std::vector<Panel>& panels, const std::string& folder, std::string& report,
                        std::string& error);

// v350print --show-job PRINTER ID --panels FOLDER: reads the job from the
// spooler, makes the folder when missing and writes its panels; prints a
// line per file (errors to standard error). The program's exit code.
int ShowJobPanels(const std::u16string& printer, uint32_t jobId, const std::string& folder);

}  // namespace cardpanels
