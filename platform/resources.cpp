/*
 * Looks up resources in in-memory tables: a module handle is either a loaded module exporting a
 * table function or a table pointer itself, and a null handle means the table stored by
 * SetProgramResources. FindResourceW scans a table in order for an integer id and a type;
 * LoadResource, LockResource and SizeofResource then just hand back the entry's bytes and size,
 * and LoadStringW copies an RT_STRING entry into the caller's buffer.
 */
#include "platform/resources.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/errors.h"
#include "platform/module.h"
#include "platform/text.h"

namespace {

constexpr DWORD kNameNotFound = 1814;  // ERROR_RESOURCE_NAME_NOT_FOUND
constexpr DWORD kDataNotFound = 1812;  // ERROR_RESOURCE_DATA_NOT_FOUND

// Atomic so a table set on one thread is seen by lookups on others; null until set.
std::atomic<const RESOURCE_TABLE*> g_programTable{nullptr};

bool Valid(const RESOURCE_TABLE* table) {
  // The magic number, plus an entries pointer for a nonempty table, is what tells a table from
  // another pointer.
  return table != nullptr && table->magic == RESOURCE_TABLE_MAGIC && (table->count == 0 || table->entries != nullptr);
}

bool SameType(LPCWSTR a, LPCWSTR b) {
  if (a == nullptr || b == nullptr) return false;
  // Integer types match only by value and never equal a name; names compare without case over at
  // most 256 units.
  if (IS_INTRESOURCE(a) || IS_INTRESOURCE(b)) return a == b;
  return plat::EqualNoCase(plat::ViewOf(a, 256), plat::ViewOf(b, 256));
}

}  // namespace

namespace plat {
HMODULE ResourceModuleOf(const RESOURCE_TABLE* table) { return const_cast<RESOURCE_TABLE*>(table); }

const RESOURCE_TABLE* ResourceTableOf(HMODULE module) {
  if (module == nullptr) return g_programTable.load();
  // Loaded modules are checked first; only other handles are read as table pointers.
  if (IsLoadedModule(module)) {
    auto fn = reinterpret_cast<ResourceDirectoryFn>(ModuleSymbol(module, RESOURCE_DIRECTORY_EXPORT));
    const RESOURCE_TABLE* table = fn != nullptr ? fn() : nullptr;
    return Valid(table) ? table : nullptr;
  }
  auto* table = static_cast<const RESOURCE_TABLE*>(module);
  return Valid(table) ? table : nullptr;
}

void SetProgramResources(const RESOURCE_TABLE* table) { g_programTable.store(table); }

const WCHAR* VersionString(const VERSION_BLOCK* block, const WCHAR* key) {
  if (block == nullptr || key == nullptr) return nullptr;
  for (size_t i = 0; i < block->stringCount; ++i)
    if (block->strings[i].key != nullptr && ViewOf(block->strings[i].key, 256) == ViewOf(key, 256))
      return block->strings[i].value;
  return nullptr;
}
}  // namespace plat

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  const RESOURCE_TABLE* table = plat::ResourceTableOf(module);
  if (table == nullptr) {
    SetLastError(kDataNotFound);
    return nullptr;
  }
  if (name == nullptr || !IS_INTRESOURCE(name) || type == nullptr) {
    SetLastError(kNameNotFound);
    return nullptr;
  }
  const WORD id = static_cast<WORD>(reinterpret_cast<uintptr_t>(name));
  for (size_t i = 0; i < table->count; ++i) {
    const RESOURCE_ENTRY& e = table->entries[i];
    // The first entry in table order with that id and type wins; the language field is ignored.
    if (e.id == id && SameType(e.type, type)) return &e;
  }
  SetLastError(kNameNotFound);
  return nullptr;
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
  if (resource == nullptr || plat::ResourceTableOf(module) == nullptr) return nullptr;
  return const_cast<BYTE*>(resource->bytes);
}

void* LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE module, HRSRC resource) {
  if (resource == nullptr || plat::ResourceTableOf(module) == nullptr) return 0;
  return resource->size;
}

int LoadStringW(HMODULE module, UINT id, WCHAR* buffer, int size) {
  // An id above 0xFFFF cannot be an integer resource name.
  if (buffer == nullptr || size < 0 || id > 0xFFFF) return 0;
  HRSRC r = FindResourceW(module, MAKEINTRESOURCEW(static_cast<WORD>(id)), RT_STRING);
  if (r == nullptr) {
    if (size > 0) buffer[0] = 0;
    return 0;
  }
  const auto* text = reinterpret_cast<const WCHAR*>(r->bytes);
  const int length = static_cast<int>(r->size / sizeof(WCHAR));
  // With size 0 the buffer's own memory receives the text pointer.
  if (size == 0) {
    *reinterpret_cast<const WCHAR**>(buffer) = text;
    return length;
  }
  // Example: a 10-unit string with size 5 copies 4 units, terminates and returns 4.
  const int n = std::min(length, size - 1);
  std::memcpy(buffer, text, static_cast<size_t>(n) * sizeof(WCHAR));
  buffer[n] = 0;
  return n;
}

HMODULE GetModuleHandleW(LPCWSTR name) {
  if (name != nullptr) return plat::LoadedModuleNamed(plat::ViewOf(name, 260));
  return plat::ResourceModuleOf(g_programTable.load());
}
