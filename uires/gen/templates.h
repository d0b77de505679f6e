// Build-time layout of the resource library's dialog templates.
#pragma once
#include <ostream>

namespace uires {

// Lays out every template and writes its controls and dialog records.
void WriteTemplates(std::ostream& o);
// Writes V350_UIRES_DIALOG_ROWS, the table rows of the templates written.
void WriteDialogRows(std::ostream& o);

}  // namespace uires
