/*
 * Binds the colour library by loading it from an absolute folder and resolving each entry by name
 * on every call. When the module or the symbol is missing, a wrapper returns -1. The folder comes
 * from a mutex-guarded test override or, when that is empty, from the format library's own folder.
 * Instances are made and destroyed through the create and destroy functions.
 */
#include "formatter/colourlib.h"

#include <mutex>
#include <new>

#include "formatter/testhooks.h"
#include "platform/module.h"

namespace fm {

bool ColourLibrary::Load(const std::filesystem::path& folder) {
  // A second Load first frees the module that the earlier Load loaded.
  Release();
  if (folder.empty() || !folder.is_absolute()) return false;
  module_ = plat::LoadModule(folder / plat::ModuleFileName(kName));
  // Mapped once for the process: each job's load and free only count.
  if (module_) plat::KeepModuleLoaded(module_);
  return module_ != nullptr;
}

void ColourLibrary::Release() {
  if (module_) plat::FreeModule(module_);
  module_ = nullptr;
}

// Nothing is cached: each wrapper call looks its symbol up again.
void* ColourLibrary::Entry(const char* name) const { return module_ ? plat::ModuleSymbol(module_, name) : nullptr; }

namespace {
template <typename Fn, typename... Args>
INT CallEntry(void* entry, Args... args) {
  // The symbol is called with the wrapper's exact signature; a nullptr entry gives -1 without any
  // call.
  return entry ? reinterpret_cast<Fn>(entry)(args...) : -1;
}
}  // namespace

INT ColourLibrary::EndNXKCMS(INT a) { return CallEntry<INT (*)(INT)>(Entry("EndNXKCMS"), a); }
INT ColourLibrary::StartNXKCMS() { return CallEntry<INT (*)()>(Entry("StartNXKCMS")); }
INT ColourLibrary::StartColorAdjust() { return CallEntry<INT (*)()>(Entry("StartColorAdjust")); }
INT ColourLibrary::InitNXKCMS() { return CallEntry<INT (*)()>(Entry("InitNXKCMS")); }
INT ColourLibrary::CreateNXKCMS() { return CallEntry<INT (*)()>(Entry("CreateNXKCMS")); }
INT ColourLibrary::StartAdjustJob() { return CallEntry<INT (*)()>(Entry("StartAdjustJob")); }
INT ColourLibrary::NXKCMS(INT a, INT b, INT c, INT d, INT e) {
  return CallEntry<INT (*)(INT, INT, INT, INT, INT)>(Entry("NXKCMS"), a, b, c, d, e);
}
// These two never reach the library and always return 0.
INT ColourLibrary::Stub3(INT, INT, INT) { return 0; }
INT ColourLibrary::Stub4(INT, INT, INT, INT) { return 0; }

namespace {
std::mutex g_folderMutex;
std::filesystem::path g_folderOverride;
}  // namespace

std::filesystem::path ColourLibraryFolder() {
  {
    std::lock_guard lock(g_folderMutex);
    // An empty override means no override; the lock ends before the default folder is fetched.
    if (!g_folderOverride.empty()) return g_folderOverride;
  }
  return V350_THIS_MODULE_FOLDER();
}

ColourLibrary* CreateColourLibrary() {
  // An armed allocation test hook makes creation fail the way a real allocation failure does, with
  // nullptr.
  if (testhooks::Hit(testhooks::ThreadFaults().AllocFailAt)) return nullptr;
  return new (std::nothrow) ColourLibrary();
}

// Deleting runs the destructor, which releases the module; nullptr is accepted.
void DestroyColourLibrary(ColourLibrary* lib) { delete lib; }

namespace testhooks {

void SetColourLibraryFolder(const std::filesystem::path& folder) {
  std::lock_guard lock(g_folderMutex);
  // Setting an empty path restores the default folder.
  g_folderOverride = folder;
}

std::filesystem::path ColourLibraryFolder() { return fm::ColourLibraryFolder(); }

}  // namespace testhooks

}  // namespace fm
