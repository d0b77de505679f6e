// The built library as the render plug-in meets it: loaded by absolute path,
// nine names bound, jobs driven and the library unloaded.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

#include "drivercommon/fmlibrary.h"
#include "drivercommon/records.h"
#include "fmfixture.h"
#include "platform/module.h"

using namespace fmtest;

namespace {

// The library file in the build's bin folder, always as an absolute path.
fs::path LibraryPath() { return fs::path(V350_TEST_BIN_DIR) / plat::ModuleFileName("TavrolinFM.dll"); }

// The defined global symbols of the file's dynamic symbol table.
std::set<std::string> ExportedSymbols(const fs::path& path) {
  // Reads the file as a 64-bit ELF and returns an empty set if it is shorter than the header. Each
  // dynamic symbol section names its string table in sh_link, and each symbol's st_name is an
  // offset into that table. Only defined global or weak symbols are kept.
  std::ifstream in(path, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), {});
  std::set<std::string> out;
  if (file.size() < sizeof(Elf64_Ehdr)) return out;
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(file.data());
  for (int i = 0; i < eh->e_shnum; ++i) {
    const auto* sh = reinterpret_cast<const Elf64_Shdr*>(file.data() + eh->e_shoff + size_t(i) * eh->e_shentsize);
    if (sh->sh_type != SHT_DYNSYM) continue;
    const auto* strtab =
        reinterpret_cast<const Elf64_Shdr*>(file.data() + eh->e_shoff + size_t(sh->sh_link) * eh->e_shentsize);
    size_t count = sh->sh_size / sizeof(Elf64_Sym);
    for (size_t k = 0; k < count; ++k) {
      const auto* sym = reinterpret_cast<const Elf64_Sym*>(file.data() + sh->sh_offset + k * sizeof(Elf64_Sym));
      int bind = ELF64_ST_BIND(sym->st_info);
      if (sym->st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
      out.insert(file.data() + strtab->sh_offset + sym->st_name);
    }
  }
  return out;
}

// The built library from the build's bin folder.
struct Library : dc::FormatLibrary {
  bool Load() { return FormatLibrary::Load(LibraryPath()); }
};

bool StillLoaded() {
  // RTLD_NOLOAD gives a handle only if the library is already mapped, and never loads it. dlclose
  // drops the reference that call took.
  void* h = ::dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h) ::dlclose(h);
  return h != nullptr;
}

// The export table must equal kExportNames exactly. Internal functions, including the mangled
// LookupJob, must not resolve.
TEST(FormatLibrary, ExportsExactlyTheNineNames) {
  std::set<std::string> expect;
  for (const char* n : fm::kExportNames) expect.insert(n);
  EXPECT_EQ(ExportedSymbols(LibraryPath()), expect);

  Library lib;
  ASSERT_TRUE(lib.Load());
  EXPECT_EQ(plat::ModuleSymbol(lib.module, "UnsharpMaskImg"), nullptr);
  EXPECT_EQ(plat::ModuleSymbol(lib.module, "_ZN2fm9LookupJobEv"), nullptr);
  lib.Unload();
  EXPECT_FALSE(StillLoaded());
}

// A full job through the bound names. After EndJob no record remains, so a second EndJob returns
// 0.
TEST(FormatLibrary, DrivesAJobAndUnloads) {
  Environment env;
  Library lib;
  ASSERT_TRUE(lib.Load());
  EXPECT_EQ(lib.ZGetLastError(), 0);
  EXPECT_EQ(lib.ZStartJob(), 1);
  fm::DocBlock doc = MakeDoc();
  EXPECT_EQ(lib.ZStartDoc(&doc, nullptr, 0), 0);
  fm::PageBlock page = MakePage();
  EXPECT_EQ(lib.ZStartPage(&page), 1);
  std::vector<BYTE> pixels(3 * 16 * 8), attributes(16 * 8, 0xF0);
  EXPECT_EQ(lib.ZOutputStrip(pixels.data(), 0, 8, attributes.data(), 0), 1);
  EXPECT_EQ(lib.ZEndPage(1), 544);  // a black page: prologue, three colour panels, transfer, end of card
  EXPECT_EQ(lib.ZEndDoc(), 0);
  EXPECT_EQ(lib.ZAbortJob(), 1);
  EXPECT_EQ(lib.ZEndJob(), 1);
  EXPECT_EQ(lib.ZEndJob(), 0);
  lib.Unload();
  EXPECT_TRUE(FolderEmpty(env.Tmp()));
}

// Two threads each hold an open page, 14 files apiece. Unloading must remove every file and unmap
// the library while the other thread is still alive.
TEST(FormatLibrary, UnloadWithOpenJobsLeavesNothing) {
  Environment env;
  Library lib;
  ASSERT_TRUE(lib.Load());
  fm::DocBlock doc = MakeDoc(1, 3, 1);
  fm::PageBlock page = MakePage();
  // This thread inside a page.
  ASSERT_EQ(lib.ZStartJob(), 1);
  lib.ZStartDoc(&doc, nullptr, 0);
  ASSERT_EQ(lib.ZStartPage(&page), 1);
  // Another thread inside a page, still alive while the library goes.
  std::mutex m;
  std::condition_variable cv;
  bool started = false, release = false;
  std::thread other([&] {
    lib.ZStartJob();
    lib.ZStartDoc(&doc, nullptr, 0);
    lib.ZStartPage(&page);
    // The other thread reports its page is open, then waits until the library is gone before it
    // exits.
    std::unique_lock lock(m);
    started = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return started; });
  }
  // Two open pages at 14 files each.
  EXPECT_EQ(FilesUnder(env.Tmp()).size(), 28u);
  lib.Unload();
  EXPECT_FALSE(StillLoaded());
  EXPECT_TRUE(FolderEmpty(env.Tmp()));
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  other.join();

  // A fresh load has no records.
  ASSERT_TRUE(lib.Load());
  EXPECT_EQ(lib.ZGetLastError(), 0);
  EXPECT_EQ(lib.ZEndJob(), 0);
  lib.Unload();
}

}  // namespace
