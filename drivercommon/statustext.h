// The status-text file that the status monitor and the utility tool share.
#pragma once
#include <string>

#include "platform/types.h"

namespace dc {

// TRUE and the text when "TavrolinStatusStr.ini" in the system folder
// holds a non-empty value for the code (section "English", key the code in
// upper-case hexadecimal; keys compare without case); FALSE with text
// unchanged otherwise.
BOOL LookupStatusText(DWORD code, std::u16string& text);

}  // namespace dc
