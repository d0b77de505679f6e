/*
 * Embeds the file named by V350_PROGRAM_ICON into read-only data, with a byte length the assembler
 * works out from the two labels, and returns it as icon-group row 128 in language 1033.
 */
#include "uires/programicon.h"

asm(".pushsection .rodata.v350programicon,\"a\"\n"
    ".balign 16\n"
    ".globl v350_program_icon\n"
    ".hidden v350_program_icon\n"
    "v350_program_icon:\n"
    ".incbin \"" V350_PROGRAM_ICON "\"\n"
    "v350_program_icon_end:\n"
    ".globl v350_program_icon_size\n"
    ".hidden v350_program_icon_size\n"
    ".balign 4\n"
    "v350_program_icon_size:\n"
    ".long v350_program_icon_end - v350_program_icon\n"
    ".popsection\n");
// Both symbols are marked hidden, so they link only inside this module.
extern "C" const BYTE v350_program_icon[];
extern "C" const DWORD v350_program_icon_size;

namespace uires {
RESOURCE_ENTRY ProgramIconEntry() { return {RT_GROUP_ICON, 128, 1033, v350_program_icon, v350_program_icon_size}; }
}  // namespace uires
