/*
 * Builds the dialog's fixed English texts by id: the job list's column headers, the job-state
 * words, a selection prompt, and one connection-failure message keyed under a status code.
 */
#include "statusmon/statustexts.h"

namespace statusmon {

MonitorTextCatalog BuildMonitorTextCatalog() {
  return {
      {107, u"Document Name"},
      {108, u"Status"},
      {109, u"Submitted"},
      {111, u"Owner"},
      {112, u"Printing..."},
      {113, u"Print over"},
      {114, u"Print pause"},
      {115, u"Deleting job..."},
      {116, u"Job deleted"},
      {117, u"Error"},
      {118, u"Card out"},
      {119, u"Outline"},
      {120, u"Waiting..."},
      {121, u"Select a print job please !"},
      {122, u"Pages"},
      {0x450001, u"Connect printer fail. Check the cable connection, and retry after restart printer."},
  };
}


}  // namespace statusmon
