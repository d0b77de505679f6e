// Module resources. A module carries one read-only table of resources; a
// resource module handle (HMODULE) names such a table and is made with
// plat::ResourceModuleOf, or is a module from plat::LoadModule that exports
// the table through RESOURCE_DIRECTORY_EXPORT. Lookup by integer id and type
// (an integer type such as RT_DIALOG, or a name compared case-insensitively),
// language ignored; the bytes live as long as the module.
//
// Forms of the entries: RT_DIALOG points at a plat::ui::DialogTemplate;
// RT_STRING holds the UTF-16 text without terminator; RT_BITMAP a packed DIB
// (BITMAPINFOHEADER, colour table, bottom-up rows); RT_GROUP_ICON a packed
// 24- or 32-bit DIB of the icon's one image; "PNG" a PNG file; RT_MANIFEST
// UTF-8 XML; RT_VERSION points at a VERSION_BLOCK.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/types.h"

using LPCWSTR = const WCHAR*;
using HGLOBAL = HANDLE;

struct RESOURCE_ENTRY {
  const WCHAR* type;  // type name, e.g. u"DAT"
  WORD id;
  WORD language;
  const BYTE* bytes;
  DWORD size;
};

struct RESOURCE_TABLE {
  DWORD magic;  // RESOURCE_TABLE_MAGIC
  const RESOURCE_ENTRY* entries;
  size_t count;
};
constexpr DWORD RESOURCE_TABLE_MAGIC = MakeFourCC('R', 'S', 'R', 'C');

using HRSRC = const RESOURCE_ENTRY*;

inline LPCWSTR MAKEINTRESOURCEW(WORD id) { return reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(id)); }
inline bool IS_INTRESOURCE(LPCWSTR name) { return (reinterpret_cast<uintptr_t>(name) >> 16) == 0; }

inline const LPCWSTR RT_BITMAP = MAKEINTRESOURCEW(2);
inline const LPCWSTR RT_ICON = MAKEINTRESOURCEW(3);
inline const LPCWSTR RT_DIALOG = MAKEINTRESOURCEW(5);
inline const LPCWSTR RT_STRING = MAKEINTRESOURCEW(6);
inline const LPCWSTR RT_GROUP_ICON = MAKEINTRESOURCEW(14);
inline const LPCWSTR RT_VERSION = MAKEINTRESOURCEW(16);
inline const LPCWSTR RT_MANIFEST = MAKEINTRESOURCEW(24);

// The fixed part of a version block.
struct VS_FIXEDFILEINFO {
  DWORD dwSignature;  // 0xFEEF04BD
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS, dwFileVersionLS;
  DWORD dwProductVersionMS, dwProductVersionLS;
  DWORD dwFileFlagsMask, dwFileFlags, dwFileOS, dwFileType, dwFileSubtype;
  DWORD dwFileDateMS, dwFileDateLS;
};
struct VERSION_STRING {
  const WCHAR* key;  // "FileDescription", "FileVersion", ...
  const WCHAR* value;
};
struct VERSION_BLOCK {
  VS_FIXEDFILEINFO fixed;
  const VERSION_STRING* strings;
  size_t stringCount;
};

// A resource module's one export: extern "C" const RESOURCE_TABLE* NAME(void).
#define RESOURCE_DIRECTORY_EXPORT "V350ResourceDirectory"
using ResourceDirectoryFn = const RESOURCE_TABLE* (*)();

// Finds an integer-named resource of a type; nullptr (last error
// ERROR_RESOURCE_NAME_NOT_FOUND, or ERROR_RESOURCE_DATA_NOT_FOUND for a
// handle that names no table) when there is none. String names are not
// supported.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
// The resource's bytes, or nullptr.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
void* LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);

// Loads string id into buffer (truncated, always terminated) and returns its
// length; with size 0 stores a pointer to the read-only text in *buffer.
// 0 when there is none.
int LoadStringW(HMODULE module, UINT id, WCHAR* buffer, int size);
// The program's own resources for nullptr (see plat::SetProgramResources);
// else a loaded module by its system name (plat::LoadedModuleNamed).
HMODULE GetModuleHandleW(LPCWSTR name);

namespace plat {
// The resource module handle of a table (nullptr for nullptr).
HMODULE ResourceModuleOf(const RESOURCE_TABLE* table);
// The table a handle names (a table or a loaded module exporting one), or
// nullptr.
const RESOURCE_TABLE* ResourceTableOf(HMODULE module);
// A program's built-in resources, found through a null module handle.
void SetProgramResources(const RESOURCE_TABLE* table);
// A version block's string value, or nullptr.
const WCHAR* VersionString(const VERSION_BLOCK* block, const WCHAR* key);
}  // namespace plat
