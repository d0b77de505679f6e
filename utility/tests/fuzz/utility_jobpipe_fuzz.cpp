// A message on the tool's job pipe, as the server reads it.
#include <cstddef>
#include <cstdint>

#include "utility/jobpipe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const utility::JobMessage m = utility::ParseJobMessage(data, size);
  if (m.fieldCount > m.fields.size()) __builtin_trap();
  if (m.command != utility::JobCommand::UpdateStatus && m.fieldCount != 0) __builtin_trap();
  (void)utility::FormatTemperature(m.fields[4]);
  return 0;
}
