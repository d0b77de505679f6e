// Fault points and overrides that tests set. Nothing in the library sets
// them; each fault counts calls on the calling thread only.
#pragma once
#include <filesystem>

namespace fm::testhooks {

struct Faults {
  // The n-th call (1-based) from now fails; 0 means never.
  int AllocFailAt = 0;
  int SpoolAppendFailAt = 0;
  int PlaneCreateFailAt = 0;
};
Faults& ThreadFaults();

// True on the calling thread: strips are separated by the plain loops only,
// for tests that compare the wide paths with them.
bool& PlainSeparation();

// True when the fault point's counter reaches its mark (and clears it).
bool Hit(int& counter);

// The folder the colour library is loaded from instead of the module's own.
void SetColourLibraryFolder(const std::filesystem::path& folder);
std::filesystem::path ColourLibraryFolder();

}  // namespace fm::testhooks
