/*
 * Drives configuration export and import through the dialog layer with scripted providers. Each
 * test queues paths for the file dialog and calls the user or service entry point. It then checks
 * the bytes on disk, the recorded dialog and message-box requests, and the ParamStore left behind.
 * SetUp points V350_ROOT at a fresh temporary folder, installs both providers, builds both
 * catalogs and fills store_; TearDown puts the previous providers back.
 */
#include "utility/configfiledialogs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/tempfiles.h"
#include "platform/text.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/msgbox.h"
#include "utility/configfiles.h"
#include "utility/paramimport.h"
#include "utility/tests/storefixture.h"

namespace utility {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
void WriteFile(const fs::path& path, const Bytes& bytes) {
  // The stream opens in the default output mode, so an existing file is truncated before the new
  // bytes go in.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// File dialogs answer from a queue of paths (empty: cancel); boxes are
// recorded and answered OK.
class ConfigFileDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("V350_ROOT", root_.path().c_str(), 1);
    dir_ = root_.path() / "files";
    fs::create_directory(dir_);
    // Every request is recorded. With no queued path the answer stays default-constructed; a
    // queued empty string gives chosen false, which the tests use as Cancel.
    oldFiles_ = plat::ui::SetFileDialogProvider([this](const plat::ui::FileDialogRequest& r) {
      files_.push_back(r);
      plat::ui::FileDialogAnswer a;
      if (answers_.empty()) return a;
      a.path = answers_.front();
      answers_.pop_front();
      a.chosen = !a.path.empty();
      return a;
    });
    // Every box is answered IDOK, so tests judge failures only by the recorded text, caption and
    // type.
    oldBoxes_ = plat::ui::SetMessageBoxProvider([this](const plat::ui::MessageBoxRequest& r) {
      boxes_.push_back(r);
      return IDOK;
    });
    // The bool indexes the array, so catalog_[0] is the user catalog and catalog_[1] the service
    // one, each built for its own mode.
    for (bool service : {false, true}) {
      catalog_[service].BuildParamTables(service, 0, 0);
      catalog_[service].BuildGroupMaps();
    }
    ReadStore(store_);
  }
  void TearDown() override {
    plat::ui::SetFileDialogProvider(oldFiles_);
    plat::ui::SetMessageBoxProvider(oldBoxes_);
    unsetenv("V350_ROOT");
  }
  // Paths are queued in UTF-16, the form the dialog answer carries.
  void Choose(const fs::path& path) { answers_.push_back(plat::Utf8ToUtf16(path.string())); }
  // The result counts as written when it is 1 and as not written when it is 0.
  int Export(bool service) { return (service ? ExportServiceConfig : ExportUserConfig)(owner_, store_); }
  // Import is given the catalog of its own mode; true means the file was taken into the store.
  bool Import(bool service, ParamStore& into) {
    return (service ? ImportServiceConfig : ImportUserConfig)(owner_, catalog_[service], into);
  }
  // Only the original file is left in the folder.
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    // Only the top level of dir_ is listed, so files left beside the chosen one show up here.
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    return out;
  }

  plat::TempFolderGuard root_{"v350-configfiles-"};
  fs::path dir_;
  // The owner's name becomes the suggested file name with its '/' turned into '_', and the last
  // field is the message-box caption.
  ConfigFileOwner owner_{nullptr, u"Card/Printer 1", u"Utility"};
  ParamCatalog catalog_[2];
  ParamStore store_;
  std::deque<std::u16string> answers_;
  std::vector<plat::ui::FileDialogRequest> files_;
  std::vector<plat::ui::MessageBoxRequest> boxes_;
  plat::ui::FileDialogProvider oldFiles_;
  plat::ui::MessageBoxProvider oldBoxes_;
};

TEST_F(ConfigFileDialogsTest, ExportThenImportGivesTheSameBytesBack) {
  for (bool service : {false, true}) {
    SCOPED_TRACE(service);
    files_.clear();
    const fs::path path = dir_ / (service ? "a.scfg" : "a.ccfg");
    // 3000 bytes is longer than any image, so a write over the old content without truncation
    // would leave a tail that ReadAll would catch.
    WriteFile(path, Bytes(3000, 0xEE));  // replaced whole
    Choose(path);
    ASSERT_EQ(Export(service), 1);
    EXPECT_EQ(ReadAll(path), BuildConfigImage(store_, service));
    ASSERT_EQ(files_.size(), 1u);
    const plat::ui::FileDialogRequest& r = files_[0];
    EXPECT_TRUE(r.save);
    EXPECT_EQ(r.initialFile, service ? u"Card_Printer 1.scfg" : u"Card_Printer 1.ccfg");
    EXPECT_EQ(r.defaultExtension, service ? u"scfg" : u"ccfg");
    ASSERT_EQ(r.filters.size(), 1u);
    EXPECT_EQ(r.filters[0].first, service ? u"Config File (*.scfg)" : u"Config File (*.ccfg)");
    EXPECT_EQ(r.filters[0].second, service ? u"*.scfg" : u"*.ccfg");
    EXPECT_EQ(r.flags, DWORD(OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT));

    ParamStore other;
    // A second store read the same way, so the import alone must make its image match store_.
    ReadStore(other);
    // A value that the mode's import carries differs before it.
    if (service) other.Block(0x4D02)[2] = other.Block(0x4D02)[3] = 0;
    else other.Block(0x5000)[3] = 60;
    Choose(path);
    ASSERT_TRUE(Import(service, other));
    EXPECT_FALSE(files_.back().save);
    EXPECT_EQ(other.importImage, ReadAll(path));
    EXPECT_EQ(other.importedPath, plat::Utf8ToUtf16(path.string()));
    EXPECT_TRUE(other.configImported);
    // After the import the mode's whole image equals the exported one, not only the value changed
    // above.
    EXPECT_EQ(BuildConfigImage(other, service), BuildConfigImage(store_, service));
  }
  EXPECT_TRUE(boxes_.empty());
  // Exactly a.ccfg and a.scfg remain, so no side file is left behind.
  EXPECT_EQ(Names().size(), 2u);
}

TEST_F(ConfigFileDialogsTest, CancelledDialogsWriteAndChangeNothing) {
  // An empty answer is a cancel, so the export must not touch the folder.
  answers_.push_back(u"");
  EXPECT_EQ(Export(false), 0);
  answers_.push_back(u"");
  ParamStore before;
  // This copy keeps the store's data, so any change made by the cancelled import shows in the
  // image comparison.
  before.CopyDataFrom(store_);
  EXPECT_FALSE(Import(false, store_));
  EXPECT_EQ(files_.size(), 2u);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(Names().empty());
  EXPECT_EQ(BuildConfigImage(store_, false), BuildConfigImage(before, false));
  EXPECT_FALSE(store_.configImported);
}

TEST_F(ConfigFileDialogsTest, AFailedExportSaysSoAndLeavesNoPartialFile) {
  const fs::path kept = dir_ / "kept.ccfg";
  const Bytes old(40, 0x11);
  WriteFile(kept, old);
  fs::create_directory(dir_ / "folder.ccfg");

  // The parent folder does not exist, so the file cannot be opened.
  Choose(dir_ / "missing" / "a.ccfg");  // cannot be created
  EXPECT_EQ(Export(false), 0);
  Choose(dir_ / "folder.ccfg");  // cannot be replaced
  EXPECT_EQ(Export(false), 0);
  EXPECT_TRUE(fs::is_directory(dir_ / "folder.ccfg"));
  // Nor a FIFO or a link: they stay, and standard error says what they are.
  ASSERT_EQ(::mkfifo((dir_ / "fifo.ccfg").c_str(), 0600), 0);
  fs::create_symlink(kept, dir_ / "link.ccfg");
  // Only the FIFO and link attempts are captured, so the messages found below come from them.
  testing::internal::CaptureStderr();
  Choose(dir_ / "fifo.ccfg");
  EXPECT_EQ(Export(false), 0);
  Choose(dir_ / "link.ccfg");
  EXPECT_EQ(Export(false), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(
      err.find("cannot write " + (dir_ / "fifo.ccfg").string() + ": it is a FIFO (named pipe), not a regular file"),
      std::string::npos)
      << err;
  EXPECT_NE(err.find("cannot write " + (dir_ / "link.ccfg").string() + ": it is a symbolic link"), std::string::npos)
      << err;
  // symlink_status checks the FIFO itself; a plain status on a FIFO could also pass, but this also
  // proves it was not replaced.
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir_ / "fifo.ccfg")));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.ccfg"));

  // A write that stops part-way: the earlier file stays as it was.
  Choose(kept);
  struct rlimit saved;
  // The 300-byte file size limit is below the 753-byte user image, so the write fails part-way.
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 300;
  // Without ignoring SIGXFSZ, going past the limit would kill the test process instead of failing
  // the write.
  auto* oldHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int written = Export(false);
  // The limit and handler are restored before any expectation, so test output and later files are
  // not cut short.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(ReadAll(kept), old);

  // Five failed exports: missing folder, directory, FIFO, link and the cut-short write. Each gives
  // the same box.
  ASSERT_EQ(boxes_.size(), 5u);
  for (const auto& box : boxes_) {
    EXPECT_EQ(box.text, kExportFailed);
    EXPECT_EQ(box.caption, u"Utility");
    EXPECT_EQ(box.type, UINT(MB_OK));
  }
  std::vector<std::string> names = Names();
  std::sort(names.begin(), names.end());
  // The sorted listing shows that no temporary or partial file was left.
  EXPECT_EQ(names, (std::vector<std::string>{"fifo.ccfg", "folder.ccfg", "kept.ccfg", "link.ccfg"}));
}

TEST_F(ConfigFileDialogsTest, BlocksNeverReadAreNotExported) {
  // After a mode switch the copies are cleared: the file would hold zeroes.
  store_.validMask &= ~kBit4800;
  // Clearing the bit makes the user export refuse before any file dialog opens, which is why
  // files_ stays empty.
  EXPECT_EQ(Export(false), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, kReadFirst);
  EXPECT_EQ(boxes_[0].caption, u"Utility");
  EXPECT_TRUE(files_.empty());
  // The service file holds no 0x4800.
  Choose(dir_ / "a.scfg");
  // The service export does not need that block, so the same store still exports.
  EXPECT_EQ(Export(true), 1);
}

TEST_F(ConfigFileDialogsTest, RefusedImportsChangeNothing) {
  const Bytes good = BuildConfigImage(store_, false);
  Bytes otherId = good;
  // Byte 12 follows the 11 id characters at bytes 1 to 11, where a zero must be.
  otherId[12] = 'X';  // the id goes on past its 11 characters
  Bytes longer = good;
  longer.push_back(0);
  Bytes huge = good;
  // The image padded with zeros to 5000 bytes, which must be refused.
  huge.resize(5000);
  ASSERT_EQ(mkfifo((dir_ / "pipe.ccfg").c_str(), 0600), 0);
  fs::create_directory(dir_ / "folder.ccfg");
  // Each case names a file in dir_. bytes are written there first, message is the expected box,
  // and unread is a valid bit cleared from the target.
  const struct {
    const char* name;
    Bytes bytes;              // empty: not written
    const char16_t* message;  // nullptr: silent
    uint64_t unread = 0;
  } cases[] = {
      {"754.ccfg", longer, kImportRefused},
      {"service.ccfg", BuildConfigImage(store_, true), kImportRefused},
      {"id.ccfg", otherId, kImportRefused},
      {"huge.ccfg", huge, kImportRefused},
      {"unread.ccfg", good, kReadFirst, kBit4300},
      {"missing.ccfg", {}, nullptr},
      {"folder.ccfg", {}, nullptr},
      {"pipe.ccfg", {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.bytes.empty()) WriteFile(dir_ / c.name, c.bytes);
    ParamStore target;
    ReadStore(target);
    // The target is given a pending earlier import and a changed value, so a refusal must leave
    // all of it as it was.
    target.Block(0x5000)[3] = 60;
    // For the unread case the import must ask for a read first, even though the file is good.
    target.validMask &= ~c.unread;
    target.configImported = true;
    target.importedPath = u"earlier.ccfg";
    target.importImage = {1, 2, 3};
    target.importWriteMask = kBit5000;
    ParamStore before;
    before.CopyDataFrom(target);
    boxes_.clear();
    Choose(dir_ / c.name);
    // Every case is refused. The first five say so in a box, while missing, directory and FIFO
    // paths fail silently.
    EXPECT_FALSE(Import(false, target));
    if (c.message) {
      ASSERT_EQ(boxes_.size(), 1u);
      EXPECT_EQ(boxes_[0].text, c.message);
      EXPECT_EQ(boxes_[0].caption, u"Utility");
    } else {
      EXPECT_TRUE(boxes_.empty());
    }
    // Each import field is checked one by one, so a refusal that only partly resets the earlier
    // import still fails.
    EXPECT_EQ(BuildConfigImage(target, false), BuildConfigImage(before, false));
    EXPECT_TRUE(target.configImported);
    EXPECT_EQ(target.importedPath, u"earlier.ccfg");
    EXPECT_EQ(target.importImage, before.importImage);
    EXPECT_EQ(target.importWriteMask, kBit5000);
  }
}

}  // namespace
}  // namespace utility
