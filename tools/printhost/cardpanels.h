// A job's panels written as pictures: one PNG file per panel and card, ink
// dark on white.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/cardstream/cards.h"

namespace cardpanels {

using cardstream::Panel;

// "card1-front-Yellow.png": the panel name reduced to letters, digits, '-'
// and '_'.
std::string FileNameOf(const Panel& panel);

// Writes each panel into folder (which must exist) as FileNameOf(panel),
// grey 255 - ink. One line per file in report; false with a message on the
// first file that cannot be written.
bool WritePanelPictures(const std::vector<Panel>& panels, const std::string& folder, std::string& report,
                        std::string& error);

// Why job jobId of a queue cannot be read, for a message: the ids the queue
// has when it has no such job, else the queue's or the system's reason.
std::string UnreadableJob(const std::u16string& printer, uint32_t jobId);

// v350print --show-job PRINTER ID --panels FOLDER: reads the job from the
// spooler, makes the folder when missing and writes its panels; prints a
// line per file (errors to standard error). The program's exit code.
int ShowJobPanels(const std::u16string& printer, uint32_t jobId, const std::string& folder);

}  // namespace cardpanels
