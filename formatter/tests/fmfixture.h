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
#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/spooler.h"
#include "platform/tempfiles.h"
#include "platform/text.h"

namespace fmtest {

namespace fs = std::filesystem;

// Makes a unique folder under /tmp and points V350_ROOT and TMPDIR into it for the object's life.
// The destructor restores both variables and deletes the folder.
class Environment {
 public:
  Environment() {
    std::string pattern = "/tmp/fmtest-XXXXXX";
    // mkdtemp rewrites the X's in place, so it needs a writable, NUL-terminated copy of the
    // pattern.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    base_ = ::mkdtemp(buf.data());
    fs::create_directories(base_ / "tmp");
    // The old values are saved before setenv so that the destructor can restore them, or unset
    // variables that were not set before.
    Save("V350_ROOT");
    Save("TMPDIR");
    ::setenv("V350_ROOT", (base_ / "root").c_str(), 1);
    ::setenv("TMPDIR", (base_ / "tmp").c_str(), 1);
    // Called after the variables change, so the machine folders are made under the new root.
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
    // The error_code overload keeps the destructor from throwing.
    fs::remove_all(base_, ec);
  }
  // Not copyable, because each copy's destructor would delete the folder and restore the
  // environment again.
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
  // Each entry holds a variable's name, its old value, and whether it was set at all.
  std::vector<std::pair<std::string, std::pair<std::string, bool>>> saved_;
};

// Every file and link under a folder (folders not listed).
inline std::vector<fs::path> FilesUnder(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  // Error codes stop the walk at the first failure instead of throwing.
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (!it->is_directory(ec) || it->is_symlink(ec)) out.push_back(it->path());
  return out;
}

inline bool FolderEmpty(const fs::path& folder) {
  std::error_code ec;
  // Returns false when the folder is missing, because the error_code overload yields false on
  // error.
  return fs::is_empty(folder, ec);
}

inline fm::DocBlock MakeDoc(WORD sides = 1, WORD copies = 1, SHORT collate = 0) {
  fm::DocBlock d{};
  plat::CopyBounded(d.DocumentName, u"card.doc");
  // Must match the name of the printer the tests add.
  plat::CopyBounded(d.DeviceName, u"V350 Test");
  d.Sides = sides;
  d.Copies = copies;
  d.Collate = collate;
  d.Resolution = 600;
  return d;
}

inline fm::PageBlock MakePage(WORD width = 16, WORD lines = 8) {
  fm::PageBlock p{};
  // Width, printable width and strip stride are all set to the same value.
  p.PrintableWidth = p.Width = p.StripStride = width;
  p.PrintableHeight = p.Lines = lines;
  return p;
}

inline fm::MagneticTrackItem Item(const std::u16string& text, DWORD length = DWORD(-1)) {
  fm::MagneticTrackItem it{};
  // Copies at most 256 UTF-16 units, two bytes each.
  std::memcpy(it.Text, text.data(), std::min<size_t>(text.size(), 256) * 2);
  // The default DWORD(-1) means the text's own length; any other value is stored as given. For
  // example, 256 B's with 300 keep a length of 300.
  it.Length = length == DWORD(-1) ? DWORD(text.size()) : length;
  return it;
}

// A printer on the stand-in machine with one RAW job open on it.
class PrintJob {
 public:
  // Adds port USB001 and a printer on it, opens the printer with use access and starts one RAW
  // document; the destructor ends the document and closes the handle.
  explicit PrintJob(const std::u16string& printer = u"V350 Test", bool userMayManage = true) : printer_(printer) {
    plat::AddSpoolPort(plat::UsbPort(u"USB001"));
    plat::SpoolPrinter p;
    p.name = printer;
    p.port = u"USB001";
    p.driver = u"V350 Card Printer";
    p.userMayManage = userMayManage;
    EXPECT_TRUE(plat::AddSpoolPrinter(p)) << GetLastError();
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
    EXPECT_TRUE(OpenPrinterW(printer.c_str(), &handle_, &defaults)) << GetLastError();
    DOC_INFO_1W doc{const_cast<WCHAR*>(u"card"), nullptr, const_cast<WCHAR*>(u"RAW")};
    id_ = StartDocPrinterW(handle_, 1, reinterpret_cast<BYTE*>(&doc));
    EXPECT_NE(id_, 0u) << GetLastError();
  }
  ~PrintJob() {
    EndDocPrinter(handle_);
    ClosePrinter(handle_);
  }
  PrintJob(const PrintJob&) = delete;
  PrintJob& operator=(const PrintJob&) = delete;
  HANDLE Handle() const { return handle_; }
  std::vector<BYTE> Bytes() const {
    std::vector<BYTE> out;
    EXPECT_TRUE(plat::ReadSpoolJobData(printer_, id_, out));
    return out;
  }
  // Sets a printer data value through a handle with the right to manage.
  void SetData(const std::u16string& key, const std::u16string& name, DWORD type, const void* data, DWORD size) {
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
    HANDLE admin = nullptr;
    ASSERT_TRUE(OpenPrinterW(printer_.c_str(), &admin, &defaults));
    EXPECT_EQ(SetPrinterDataExW(admin, key.c_str(), name.c_str(), type, static_cast<const BYTE*>(data), size), 0u);
    ClosePrinter(admin);
  }
  void SetString(const std::u16string& key, const std::u16string& name, const std::u16string& value) {
    // The size is in bytes and includes the terminating NUL: "ab" gives (2 + 1) * 2 = 6.
    SetData(key, name, REG_SZ, value.c_str(), DWORD((value.size() + 1) * 2));
  }
  bool HasValue(const std::u16string& key, const std::u16string& name) const {
    DWORD type = 0, needed = 0;
    // A size query with no buffer returns ERROR_MORE_DATA only when the value exists.
    return GetPrinterDataExW(handle_, key.c_str(), name.c_str(), &type, nullptr, 0, &needed) == ERROR_MORE_DATA;
  }

 private:
  std::u16string printer_;
  HANDLE handle_ = nullptr;
  DWORD id_ = 0;
};

class FmTest : public ::testing::Test {
 protected:
  // Ends any job left open and resets the fault hooks, colour library folder and halftone mode, so
  // no test leaks state into the next.
  void TearDown() override {
    ZEndJob();
    fm::testhooks::ThreadFaults() = {};
    fm::testhooks::SetColourLibraryFolder({});
    fm::CmsHalftoneMode = 0;
  }
  // Built anew for each test, so every test gets its own folder and environment.
  Environment env_;
};

}  // namespace fmtest
