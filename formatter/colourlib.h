// The binding of the outside colour library "hv470cl.dll". It is loaded
// only by absolute path from the format library's own folder.
#pragma once
#include <filesystem>

#include "platform/types.h"

namespace fm {

class ColourLibrary {
 public:
  ColourLibrary() = default;
  ~ColourLibrary() { Release(); }
  ColourLibrary(const ColourLibrary&) = delete;
  ColourLibrary& operator=(const ColourLibrary&) = delete;

  // Loads "<folder>/<platform file name of hv470cl.dll>". An empty or
  // relative folder loads nothing. False when nothing was loaded.
  bool Load(const std::filesystem::path& folder);
  void Release();
  bool Loaded() const { return module_ != nullptr; }

  // Each wrapper returns the entry's result, or -1 when the entry is missing.
  INT EndNXKCMS(INT a);
  INT StartNXKCMS();
  INT StartColorAdjust();
  INT InitNXKCMS();
  INT CreateNXKCMS();
  INT StartAdjustJob();
  INT NXKCMS(INT a, INT b, INT c, INT d, INT e);
  static INT Stub3(INT a, INT b, INT c);
  static INT Stub4(INT a, INT b, INT c, INT d);

  static constexpr const char* kName = "hv470cl.dll";

 private:
  void* Entry(const char* name) const;
  HMODULE module_ = nullptr;
};

// The folder the colour library is taken from: the test override, else the
// format library's own folder (empty when unknown).
std::filesystem::path ColourLibraryFolder();

ColourLibrary* CreateColourLibrary();
void DestroyColourLibrary(ColourLibrary* lib);

}  // namespace fm
