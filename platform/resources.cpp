#include "platform/resources.h"

#include "platform/errors.h"
#include "platform/text.h"

namespace {

constexpr DWORD kNameNotFound = 1814;  // ERROR_RESOURCE_NAME_NOT_FOUND
constexpr DWORD kDataNotFound = 1812;  // ERROR_RESOURCE_DATA_NOT_FOUND

const RESOURCE_TABLE* TableOf(HMODULE module) {
  auto* table = static_cast<const RESOURCE_TABLE*>(module);
  return table != nullptr && table->magic == RESOURCE_TABLE_MAGIC ? table : nullptr;
}

}  // namespace

namespace plat {
HMODULE ResourceModuleOf(const RESOURCE_TABLE* table) { return const_cast<RESOURCE_TABLE*>(table); }
}  // namespace plat

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  const RESOURCE_TABLE* table = TableOf(module);
  if (table == nullptr) {
    SetLastError(kDataNotFound);
    return nullptr;
  }
  if (name == nullptr || !IS_INTRESOURCE(name) || type == nullptr || IS_INTRESOURCE(type)) {
    SetLastError(kNameNotFound);
    return nullptr;
  }
  const WORD id = static_cast<WORD>(reinterpret_cast<uintptr_t>(name));
  const std::u16string_view wanted = plat::ViewOf(type, 256);
  for (size_t i = 0; i < table->count; ++i) {
    const RESOURCE_ENTRY& e = table->entries[i];
    if (e.id == id && e.type != nullptr && plat::EqualNoCase(plat::ViewOf(e.type, 256), wanted)) return &e;
  }
  SetLastError(kNameNotFound);
  return nullptr;
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
  if (resource == nullptr || TableOf(module) == nullptr) return nullptr;
  return const_cast<BYTE*>(resource->bytes);
}

void* LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE module, HRSRC resource) {
  if (resource == nullptr || TableOf(module) == nullptr) return 0;
  return resource->size;
}
