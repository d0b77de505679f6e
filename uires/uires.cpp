// The driver UI's resource library: templates, strings, pictures, icons,
// the manifest and the version block, all compiled in. Its one export
// returns the resource directory.
#include "platform/export.h"
#include "platform/resources.h"
#include "platform/ui/dlgtemplate.h"

// Every picture, generated at build time.
asm(".pushsection .rodata.v350uires,\"a\"\n"
    ".balign 16\n"
    ".globl v350_uires_blob\n"
    ".hidden v350_uires_blob\n"
    "v350_uires_blob:\n"
    ".incbin \"" V350_UIRES_BLOB "\"\n"
    ".popsection\n");
// The symbol defined by the asm block above, which places the build-time file in read-only data at
// a 16-byte boundary; it is marked hidden, so it is not exported from the library.
extern "C" const BYTE v350_uires_blob[];

namespace {

const LPCWSTR kPng = u"PNG";

#include "uires_entries.inc"

// The length excludes the literal's closing null. For example, u"mm" takes 3 char16_t, or 6 bytes,
// and is recorded as 4. Every string row uses language 1033.
#define V350_STRING(id, text) {RT_STRING, id, 1033, reinterpret_cast<const BYTE*>(text), sizeof(text) - sizeof(char16_t)}

// The manifest is stored as bytes, and its entry length, sizeof kManifest - 1, leaves out the
// terminating null.
const char kManifest[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\r\n"
    "  <dependency>\r\n"
    "    <dependentAssembly>\r\n"
    "      <assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\" "
    "processorArchitecture=\"amd64\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>\r\n"
    "    </dependentAssembly>\r\n"
    "  </dependency>\r\n"
    "</assembly>\r\n";

// These name/value pairs go into the version block next to the fixed part; the count stored with
// them is taken from the array.
const VERSION_STRING kVersionStrings[] = {
    {u"FileDescription", u"Card Printer Driver Resource"},
    {u"FileVersion", u"2.120.0.0"},
    {u"ProductVersion", u"2.120.0.0"},
    {u"OriginalFilename", u"TavrolinRC.dll"},
};
// The major version sits in the high 16 bits and the minor in the low: (2 << 16) | 120 =
// 0x00020078, which matches "2.120". The low DWORD of 0 gives the last two parts, ".0.0".
constexpr DWORD kVersionMS = (2u << 16) | 120u, kVersionLS = 0;
// The same pair of DWORDs is stored twice, once as the file version and once as the product
// version. The string table and its count follow the fixed part.
const VERSION_BLOCK kVersion = {
    {0xFEEF04BD, 0x00010000, kVersionMS, kVersionLS, kVersionMS, kVersionLS, 0x3F, 0, 0x40004, 2, 0, 0, 0},
    kVersionStrings,
    sizeof kVersionStrings / sizeof kVersionStrings[0]};

// The dialog and picture rows from the generated include come first, then the strings, the
// manifest and the version block. In a string, "&&" shows a single ampersand on a control label.
const RESOURCE_ENTRY kEntries[] = {
    V350_UIRES_DIALOG_ROWS V350_UIRES_PICTURE_ROWS
    V350_STRING(100, u"Card && Ribbon"),
    V350_STRING(101, u"Graphics"),
    V350_STRING(102, u"Graphics(Back)"),
    V350_STRING(103, u"Encoding"),
    V350_STRING(104, u"Maintenance"),
    V350_STRING(105, u"Utility"),
    V350_STRING(106, u"Resource DLL"),
    V350_STRING(108, u"UniresDLL"),
    V350_STRING(115, u"Inch"),
    V350_STRING(116, u"mm"),
    V350_STRING(117, u"Pixel"),
    V350_STRING(118, u"警告"),
    V350_STRING(124, u"请在指定区域内设定对象区域的左侧位置、上侧位置、宽度和高度"),
    V350_STRING(130, u"Printer Driver"),
    V350_STRING(141, u"Version:"),
    {RT_MANIFEST, 2, 1033, reinterpret_cast<const BYTE*>(kManifest), sizeof kManifest - 1},
    {RT_VERSION, 1, 1033, reinterpret_cast<const BYTE*>(&kVersion), sizeof kVersion},
};

// The count is computed from the array, so adding a row to kEntries needs no other change.
const RESOURCE_TABLE kTable = {RESOURCE_TABLE_MAGIC, kEntries, sizeof kEntries / sizeof kEntries[0]};

}  // namespace

// Returns the address of a static table that lasts as long as the library does; the caller owns
// nothing and frees nothing.
V350_EXPORT const RESOURCE_TABLE* V350ResourceDirectory() { return &kTable; }
