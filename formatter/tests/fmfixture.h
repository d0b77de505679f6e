// A fresh stand-in machine and temporary folder per test, and records to
// drive the job interface with.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "formatter/job.h"
#include "formatter/jobinterface.h"
#include "formatter/testhooks.h"
#include "platform/folders.h"
#include "platform/tempfiles.h"
#include "platform/text.h"

namespace fmtest {

namespace fs = std::filesystem;

class Environment {
 public:
  Environment() {
    std::string pattern = "/tmp/fmtest-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    base_ = ::mkdtemp(buf.data());
    fs::create_directories(base_ / "tmp");
    Save("V350_ROOT");
    Save("TMPDIR");
    ::setenv("V350_ROOT", (base_ / "root").c_str(), 1);
    ::setenv("TMPDIR", (base_ / "tmp").c_str(), 1);
    plat::EnsureMachineFolders();
  }
  ~Environment() {
    for (auto& [name, value] : saved_) {
      if (value.second)
        ::setenv(name.c_str(), value.first.c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;
  fs::path Base() const { return base_; }
  fs::path Tmp() const { return base_ / "tmp"; }

 private:
  void Save(const char* name) {
    const char* v = std::getenv(name);
    saved_.push_back({name, {v ? v : "", v != nullptr}});
  }
  fs::path base_;
  std::vector<std::pair<std::string, std::pair<std::string, bool>>> saved_;
};

// Every file and link under a folder (folders not listed).
inline std::vector<fs::path> FilesUnder(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (!it->is_directory(ec) || it->is_symlink(ec)) out.push_back(it->path());
  return out;
}

inline bool FolderEmpty(const fs::path& folder) {
  std::error_code ec;
  return fs::is_empty(folder, ec);
}

inline fm::DocBlock MakeDoc(WORD sides = 1, WORD copies = 1, SHORT collate = 0) {
  fm::DocBlock d{};
  plat::CopyBounded(d.DocumentName, u"card.doc");
  plat::CopyBounded(d.DeviceName, u"V350 Test");
  d.Sides = sides;
  d.Copies = copies;
  d.Collate = collate;
  d.Resolution = 600;
  return d;
}

inline fm::PageBlock MakePage(WORD width = 16, WORD lines = 8) {
  fm::PageBlock p{};
  p.PrintableWidth = p.Width = p.StripStride = width;
  p.PrintableHeight = p.Lines = lines;
  return p;
}

inline fm::MagneticTrackItem Item(const std::u16string& text, DWORD length = DWORD(-1)) {
  fm::MagneticTrackItem it{};
  std::memcpy(it.Text, text.data(), std::min<size_t>(text.size(), 256) * 2);
  it.Length = length == DWORD(-1) ? DWORD(text.size()) : length;
  return it;
}

class FmTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ZEndJob();
    fm::testhooks::ThreadFaults() = {};
    fm::testhooks::SetColourLibraryFolder({});
    fm::CmsHalftoneMode = 0;
  }
  Environment env_;
};

}  // namespace fmtest
