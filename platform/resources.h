// Module resources. A module carries one read-only table of resources; a
// resource module handle (HMODULE) names such a table and is made with
// plat::ResourceModuleOf. Lookup by integer id and type name (case-
// insensitive), language ignored; the bytes live as long as the module.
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

// Finds an integer-named resource of a named type; nullptr (last error
// ERROR_RESOURCE_NAME_NOT_FOUND, or ERROR_RESOURCE_DATA_NOT_FOUND for a
// handle that names no table) when there is none. String names are not
// supported.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
// The resource's bytes, or nullptr.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
void* LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);

namespace plat {
// The resource module handle of a table (nullptr for nullptr).
HMODULE ResourceModuleOf(const RESOURCE_TABLE* table);
}  // namespace plat
