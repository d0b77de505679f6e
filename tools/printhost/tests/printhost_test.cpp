// The print host end to end: what it leaves in the queue, the settings it
// reaches, copies and resolutions.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include <lcms2.h>

#include "drivercommon/privatedevmode.h"
#include "drivercommon/settings.h"
#include "platform/filehandle.h"
#include "platform/folders.h"
#include "platform/spooler.h"
#include "platform/tempfiles.h"
#include "platform/text.h"
#include "testing/bmpwriter.h"
#include "testing/renderfixture.h"
#include "tools/cardstream/cards.h"
#include "tools/cardstream/frames.h"
#include "tools/printhost/printhost_settings.h"

namespace {

using plat::unidrv::HostResult;
using vtest::RenderMachine;

// Libraries for tests that check the format library's real output (cards, panels, temporary
// files); the other tests use the machine's default libraries.
vtest::RenderLibraries Real() {
  vtest::RenderLibraries libs;
  libs.formatLibrary = "libTavrolinFM.so";
  return libs;
}

// Prepended to most descriptions here so these jobs run with the automatic ribbon check and
// compression off.
constexpr const char* kQuick = "set autoribboncheck 0\nset compression 0\n";

TEST(PrintHost, AnyFailureDeletesTheJob) {
  struct Case {
    const char* what;
    std::string description;
    int exitCode;
  };
  const Case cases[] = {
      {"a refused back picture", "set duplex 2\npage\nrect 0 0 2112 1324 ff0000\npage\nimage 0 0 100 100 bad.bmp\n", 1},
      {"a missing picture", "page\nrect 0 0 100 100 ff0000\nimage 0 0 100 100 missing.bmp\n", 1},
      {"a picture that is a folder", "page\nimage 0 0 100 100 folder\n", 1},
  };
  for (const Case& c : cases) {
    RenderMachine m;
    ASSERT_TRUE(m.AddUsbPrinter(u"Card"));
    // bad.bmp starts with the BMP signature but holds no headers, and folder is a directory, so
    // each case reaches the picture reader with a different fault.
    std::ofstream(m.Scratch() / "bad.bmp") << "BM this is no picture";
    std::filesystem::create_directory(m.Scratch() / "folder");
    HostResult r = m.Print(u"Card", kQuick + c.description);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what << ": " << r.message;
    EXPECT_FALSE(r.message.empty()) << c.what;
    // Even the first case, whose bad picture sits on the back page after the front is drawn, must
    // leave no job in the queue.
    EXPECT_EQ(vtest::QueuedJobs(u"Card"), 0u) << c.what << ": " << r.message;
  }
}

// Another job's record damaged (cut short): the written job is not reported
// as deleted, since it is not.
TEST(PrintHost, JobsThatCannotBeReadBackAreNotReportedDeleted) {
  RenderMachine m;
  ASSERT_TRUE(m.AddUsbPrinter(u"Card"));
  const std::string description = kQuick + std::string("page\nrect 0 0 10 10 ff0000\n");
  // The first job is id 1, so the next print becomes job 2, as the message expects.
  ASSERT_EQ(m.Print(u"Card", description).exitCode, 0);
  // The queue's folder is the only one.
  const auto jobs = std::filesystem::directory_iterator(plat::RootFolder() / "spool" / "printers")->path() / "jobs";
  // A record with no newline after its last line; reading the queue's jobs back fails on it.
  std::ofstream(jobs / "99.job") << "v350-spool 1 job\nid=99";
  HostResult r = m.Print(u"Card", description);
  // Exit 2, and the message calls job 2 written rather than deleted, since the host cannot read
  // the queue to delete it.
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.message, "job 2 was written, but the queue's jobs cannot be read back: damaged state file " +
                           (jobs / "99.job").string() + ": cut short (last line has no end) (error 1392)");
}

TEST(PrintHost, OutOfRangeSettingsAreRefusedBeforeAJob) {
  // Values the driver's settings check would reset, and bitmaps the format
  // library would skip, are refused: the card would print without them.
  const std::pair<const char*, const char*> cases[] = {
      {"set copies 0", "copies must be 1 to 250"},     {"set copies 251", "copies must be 1 to 250"},
      {"set copies -3", "copies must be 1 to 250"},    {"set copies 10000", "copies must be 1 to 250"},
      {"set resolution 300", "600 or 1200"},           {"set blackmode 70000", "does not fit"},
      {"set front.ribbon 1", "not a side setting"},    {"set Layers[4].Coverage 1", "unknown setting"},
      {"set HalftoneMethod 5", "HalftoneMethod must be 0 to 4"},
      {"set back.HalftoneMethod -1", "HalftoneMethod must be 0 to 4"},
      {"set duplex 0", "duplex must be 1 to 3"},       {"set duplex 4", "duplex must be 1 to 3"},
      {"set colorflag 3", "colorflag must be 1 to 2"}, {"set TwiceTransfer 3", "TwiceTransfer must be 0 to 2"},
      {"set LaminatorCode 300", "LaminatorCode must be 0 to 3"},
      {"set ProtectArea 4", "ProtectArea must be 0 to 3"},
      {"set Brightness 101", "Brightness must be -100 to 100"},
      {"set NoBlackAreaOn 0 2 0", "NoBlackAreaOn must be 0 to 1"},
      {"set front.BlackArea 0 0 2113 1324", "left 0 to 2111, top 0 to 1323, width 0 to 2112, height 0 to 1324"},
      {"set resolution 1200\nset NoBlackArea[2] 0 1324 10 10", "top 0 to 1323, width 0 to 4224"},
      {"set ProtectBitmapPath missing.bmp", "missing.bmp: No such file or directory"},
      {"set ProtectBitmapPath short.bmp", "short.bmp: cut short: "},
      {"set back.Layers[1].BitmapPath folder", "folder: not a regular file"},
      {"set Layers[0].BitmapPath rle.bmp", "rle.bmp: compressed (compression 1)"},
      {"set ProtectBitmapPath deep.bmp", "deep.bmp: 32 bits per pixel, read as blank"},
  };
  // Every refused case runs against this one printer; the queue staying at 0 after each shows none
  // of them got as far as a job.
  RenderMachine m;
  ASSERT_TRUE(m.AddUsbPrinter(u"Card"));
  const std::vector<uint32_t> black(64 * 32, 0);
  vtest::BmpOptions cut;
  cut.CutEnd = 10;
  // Cut 10 bytes short, so the header reads but the pixels run out ("cut short").
  ASSERT_TRUE(vtest::WriteBmp(m.Scratch() / "short.bmp", 64, 32, black, cut));
  vtest::BmpOptions rle;
  rle.Bits = 8;
  rle.Palette = {0, 0xFFFFFF};
  rle.Compression = 1;
  ASSERT_TRUE(vtest::WriteBmp(m.Scratch() / "rle.bmp", 64, 32, std::vector<uint32_t>(64 * 32, 0), rle));
  vtest::BmpOptions deep;
  deep.Bits = 32;
  // A 32-bit bitmap is refused as a setting's bitmap, though ReadBmp turns 32 bits into 24 for
  // page images.
  ASSERT_TRUE(vtest::WriteBmp(m.Scratch() / "deep.bmp", 64, 32, black, deep));
  std::filesystem::create_directory(m.Scratch() / "folder");
  for (auto& [setting, message] : cases) {
    HostResult r = m.Print(u"Card", kQuick + std::string(setting) + "\npage\nrect 0 0 10 10 ff0000\n");
    EXPECT_EQ(r.exitCode, 1) << setting;
    EXPECT_NE(r.message.find(message), std::string::npos) << setting << " -> " << r.message;
    EXPECT_EQ(vtest::QueuedJobs(u"Card"), 0u) << setting;
  }
  // Each range's accepted bounds print: a range tightened by one fails here.
  const char* const accepted[] = {
      "set HalftoneMethod 4",
      "set back.HalftoneMethod 0",
      "set TwiceTransfer 2",
      "set ProtectArea 3",
      "set duplex 3",
      "set duplex 1",
      "set UseBack 3",
      "set Rotate 4",
      "set colorflag 2",
      "set LaminatorCode 3",
      "set Brightness -100",
      "set Contrast 100",
      "set NoBlackAreaOn 1 1 1",
      "set copies 1",
      "set front.BlackArea 0 0 2112 1324",
      "set NoBlackArea[0] 2111 1323 1 1",
      "set resolution 1200\nset NoBlackArea[2] 0 0 4224 1324",
  };
  // Accepted bounds must print with exit 0. Worked: at 600 dpi the last dot is 2111 1323, so
  // NoBlackArea[0] 2111 1323 1 1 fits, while front.BlackArea with width 2113 was refused above. At
  // 1200 the width limit is 4224.
  for (const char* setting : accepted) {
    HostResult r = m.Print(u"Card", kQuick + std::string(setting) + "\npage\nrect 0 0 10 10 ff0000\n");
    EXPECT_EQ(r.exitCode, 0) << setting << " -> " << r.message;
  }
}

// A spooler whose state cannot be used (a read-only or full disk; here its
// lock is a folder): the message names the file and the system's reason.
TEST(PrintHost, AQueueThatCannotBeOpenedNamesTheFileAndTheReason) {
  RenderMachine m;
  ASSERT_TRUE(m.AddUsbPrinter(u"Card"));
  const auto lock = plat::RootFolder() / "spool" / "lock";
  // The spool's lock file is replaced by a folder of that name, so opening the queue fails with
  // the system's "Is a directory".
  std::filesystem::remove(lock);
  ASSERT_TRUE(std::filesystem::create_directory(lock));
  HostResult r = m.Print(u"Card", kQuick + std::string("page\nrect 0 0 10 10 ff0000\n"));
  EXPECT_EQ(r.exitCode, 2);
  // Exit 2, with the queue's name, the lock's full path and the system's reason in the message.
  EXPECT_EQ(r.message, "cannot open the printer queue Card: " + lock.string() + ": Is a directory (error 5)");
}

// A spool with no room for the job's record or its data: the message names
// the spooler's file and the system's reason, and the job is gone.
TEST(PrintHost, AFullSpoolIsNamedWithTheReason) {
  const std::string page = "page\nrect 0 0 100 100 ff0000\n";
  struct Case {
    const char* what;
    std::string description;
    // A refused name of "1.data" faults only the data file, so the job's record is written and
    // must then be deleted.
    const char* refused;  // the first file name refused in the job's folder ("": all)
    std::string head, tail;
    uint64_t room = 0;    // bytes the refused file takes first (0: none)
  };
  const Case cases[] = {
      {"no room for the job's record", page, "",
       "StartDocPrinter failed: ", "1.job: No space left on device (error 112)"},
      {"one copy", page, "1.data", "EndDoc failed: cannot write ", "1.data: No space left on device"},
      {"three copies", "set copies 3\n" + page, "1.data", "EndDoc failed: cannot write ",
       "1.data: No space left on device"},
      // The disk fills during the first side's panels, and the second side
      // still starts: the end says why.
      {"two sides, three copies, full part-way", "set duplex 2\nset copies 3\n" + page + page, "1.data",
       "EndDoc failed: cannot write ", "1.data: No space left on device", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RenderMachine m(Real());
    ASSERT_TRUE(m.AddUsbPrinter(u"Card"));
    // Each case builds a fresh machine whose first job is id 1, so job 1's data path gives the
    // jobs folder the fault must cover.
    const std::filesystem::path jobs = plat::SpoolJobDataPath(u"Card", 1).parent_path();
    // Writes beneath the folder fail with ENOSPC. In the last case the data file takes 1 byte
    // first, so the fault strikes part-way through the first side.
    plat::SetWriteFaultBeneath(jobs, ENOSPC, c.refused, c.room);
    HostResult r = m.Print(u"Card", kQuick + c.description);
    // The fault is cleared before the checks, so counting the queue and the next case's setup are
    // not hit by it.
    plat::SetWriteFaultBeneath({}, 0);
    EXPECT_EQ(r.exitCode, 2) << r.message;
    // The message names the spooler's file by its full path under the jobs folder and ends with
    // the system's reason.
    EXPECT_TRUE(r.message.starts_with(c.head + jobs.string() + "/") && r.message.ends_with(c.tail)) << r.message;
    EXPECT_EQ(vtest::QueuedJobs(u"Card"), 0u) << r.message;
  }
}

// The format library keeps its plane files in the temporary folder. One
// that is full (writes there fail as on a full disk) or missing fails the
// job, and the message names the file or folder and the system's reason.
TEST(PrintHost, AFullTemporaryFolderIsNamedWithTheReason) {
  RenderMachine m(Real());
  ASSERT_TRUE(m.AddUsbPrinter(u"Card"));
  const std::filesystem::path temp = m.Scratch() / "temp", missing = m.Scratch() / "missing";
  ASSERT_TRUE(std::filesystem::create_directory(temp));
  // TMPDIR is saved here and restored after the loop, so later tests in the process see the
  // original value.
  const char* saved = std::getenv("TMPDIR");
  const std::string savedTemp = saved ? saved : "";
  const std::string page = "page\nrect 0 0 100 100 ff0000\n";
  struct Case {
    std::filesystem::path folder;
    std::string pages;
    std::string head, tail;  // the message's start and end
  };
  // With one page the plane file fails at EndDoc. With two it fails as the second page starts. The
  // missing folder fails when the library tries to make its own folder in it.
  const Case cases[] = {
      {temp, page, "EndDoc failed: cannot write " + (temp / "vrnfm-").string(), ": No space left on device"},
      {temp, page + page, "StartPage failed: cannot write " + (temp / "vrnfm-").string(), ": No space left on device"},
      {missing, page, "EndDoc failed: cannot make a folder in " + missing.string() + ": No such file or directory",
       ""},
  };
  // Only temp is faulted; the missing folder fails on its own.
  plat::SetWriteFaultBeneath(temp, ENOSPC);
  for (const Case& c : cases) {
    ::setenv("TMPDIR", c.folder.c_str(), 1);
    HostResult r = m.Print(u"Card", kQuick + c.pages);
    EXPECT_EQ(r.exitCode, 2) << r.message;
    EXPECT_TRUE(r.message.starts_with(c.head) && r.message.ends_with(c.tail)) << r.message;
    EXPECT_EQ(vtest::QueuedJobs(u"Card"), 0u) << r.message;
  }
  plat::SetWriteFaultBeneath({}, 0);
  if (saved)
    ::setenv("TMPDIR", savedTemp.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  // Nothing of the job stays behind.
  EXPECT_TRUE(std::filesystem::is_empty(temp));
  // Once the fault is gone and TMPDIR restored, the same machine prints again, so the failed jobs
  // left nothing in the way.
  EXPECT_EQ(m.Print(u"Card", kQuick + page).exitCode, 0);
}

// The cards of a job, each as its frames' bytes.
std::vector<std::vector<uint8_t>> Cards(const std::vector<BYTE>& job) {
  // Only frame bodies are kept, so comparing cards compares what each frame carries.
  std::vector<std::vector<uint8_t>> cards;
  for (const auto& card : cardstream::SplitCards(cardstream::ReadFrames(job)).Cards) {
    std::vector<uint8_t> bytes;
    for (const auto& f : card) bytes.insert(bytes.end(), f.Body.begin(), f.Body.end());
    cards.push_back(std::move(bytes));
  }
  return cards;
}

// Extra copies are replayed from the format library's spool copy in the
// temporary folder. A spool copy that cannot be written (a full folder
// that still takes the plane files) fails the job, naming the file and the
// reason, instead of printing one card of three.
TEST(PrintHost, ASpoolCopyThatCannotBeWrittenFailsTheJob) {
  RenderMachine m(Real());
  ASSERT_TRUE(m.AddUsbPrinter(u"Card"));
  const std::filesystem::path temp = m.Scratch() / "temp";
  ASSERT_TRUE(std::filesystem::create_directory(temp));
  const char* saved = std::getenv("TMPDIR");
  const std::string savedTemp = saved ? saved : "";
  ::setenv("TMPDIR", temp.c_str(), 1);
  const std::string page = "page\nrect 0 0 100 100 ff0000\n";
  // The card fails as the next page starts, or the last at the end.
  const std::pair<std::string, std::string> cases[] = {{page, "EndDoc failed: "}, {page + page, "StartPage failed: "}};
  // The fault strikes only files whose names start with "vrn", as the path checks below expect;
  // the job still gets as far as the spool copy.
  plat::SetWriteFaultBeneath(temp, ENOSPC, "vrn");
  for (const auto& [pages, head] : cases) {
    HostResult r = m.Print(u"Card", kQuick + std::string("set copies 3\n") + pages);
    EXPECT_EQ(r.exitCode, 2) << r.message;
    // "<head>cannot write <temp>/vrnfm-XXXXXX/vrnNNNNNNNN.tmp: <reason>"
    const std::string write = head + "cannot write ", reason = ": No space left on device";
    ASSERT_TRUE(r.message.starts_with(write) && r.message.ends_with(reason)) << r.message;
    // The text between the fixed head and the reason is the refused file's path. It must lie in a
    // "vrnfm-" folder directly in temp and be a "vrn*.tmp" file.
    const std::filesystem::path file = r.message.substr(write.size(), r.message.size() - write.size() - reason.size());
    EXPECT_EQ(file.parent_path().parent_path(), temp) << r.message;
    EXPECT_TRUE(file.parent_path().filename().string().starts_with("vrnfm-")) << r.message;
    EXPECT_TRUE(file.filename().string().starts_with("vrn") && file.extension() == ".tmp") << r.message;
    EXPECT_EQ(vtest::QueuedJobs(u"Card"), 0u) << r.message;
  }
  plat::SetWriteFaultBeneath({}, 0);
  // After both failures temp is empty, so a failed job removes its temporary folder and files.
  EXPECT_TRUE(std::filesystem::is_empty(temp));
  // TMPDIR is restored only after this print, so the three-copy job still uses temp and must make
  // three cards there.
  HostResult r = m.Print(u"Card", kQuick + std::string("set copies 3\n") + page);
  if (saved)
    ::setenv("TMPDIR", savedTemp.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  ASSERT_EQ(r.exitCode, 0) << r.message;
  EXPECT_EQ(Cards(m.JobBytes(u"Card", r.jobId)).size(), 3u);
}

TEST(PrintHost, CollatedCopiesPlayTheDocumentOncePerCopy) {
  const std::string pages = "page\nrect 100 100 400 200 ff0000\npage\nrect 900 500 300 300 0000ff\n";
  for (int collate : {0, 1}) {
    RenderMachine m(Real());
    ASSERT_TRUE(m.AddUsbPrinter(u"Card"));
    HostResult r =
        m.Print(u"Card", kQuick + std::string("set copies 3\nset collate ") + std::to_string(collate) + "\n" + pages);
    ASSERT_EQ(r.exitCode, 0) << r.message;
    auto cards = Cards(m.JobBytes(u"Card", r.jobId));
    // Two pages times three copies give six cards in either order.
    ASSERT_EQ(cards.size(), 6u) << "collate " << collate;
    // The two pages must make different cards, or the order check below would pass for any order.
    ASSERT_NE(cards[0], cards[3]);
    // Collated: 1 2 1 2 1 2; else 1 1 1 2 2 2.
    const int order[2][6] = {{0, 0, 0, 3, 3, 3}, {0, 3, 0, 3, 0, 3}};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(cards[i], cards[order[collate][i]]) << "collate " << collate << " card " << i;
  }
}

// The share of a panel's dots that carry ink.
double InkedShare(const std::vector<BYTE>& job, const std::string& panel) {
  // Only the first frame that holds data for the named panel is used. Its share is the count of
  // nonzero bytes over all its bytes. -1 means no such panel.
  for (const auto& f : cardstream::ReadFrames(job).Frames) {
    cardstream::PanelInfo info;
    if (cardstream::ReadPanel(f, info) && info.Name == panel && !info.Data.empty()) {
      size_t inked = 0;
      for (BYTE v : info.Data) inked += v != 0;
      return double(inked) / double(info.Data.size());
    }
  }
  return -1;
}

TEST(PrintHost, OneDescriptionPrintsTheSameCardAtBothResolutions) {
  const std::string page = "page\nrect 100 100 400 200 ff0000\ntext 700 600 24 0000ff \"CARD 42\"\n"
                           "line 100 1000 1900 1000 00ff00 width 4\nline 1000 100 1000 1300 00ffff width 3\n";
  for (const char* orientation : {"landscape", "portrait"}) {
    double share[2][2] = {};
    for (int high : {0, 1}) {
      RenderMachine m(Real());
      ASSERT_TRUE(m.AddUsbPrinter(u"Card"));
      HostResult r = m.Print(u"Card", kQuick + std::string("set orientation ") + orientation +
                                          "\nset resolution " + (high ? "1200" : "600") + "\n" + page);
      ASSERT_EQ(r.exitCode, 0) << r.message;
      auto job = m.JobBytes(u"Card", r.jobId);
      share[high][0] = InkedShare(job, "Yellow");
      share[high][1] = InkedShare(job, "Cyan");
    }
    // Each panel must carry some ink (over 0.1%) for the ratio to mean anything. The 1200 dpi
    // share must then be within 2% of the 600 dpi share.
    for (int panel : {0, 1}) {
      EXPECT_GT(share[0][panel], 0.001) << orientation;
      EXPECT_NEAR(share[1][panel] / share[0][panel], 1.0, 0.02) << orientation << " panel " << panel;
    }
  }
}

TEST(PrintHost, UnknownRibbonCodesPrintWithAWarning) {
  // Codes 99, 29 and -1 print with exactly one warning naming the code; 1 prints with none.
  for (const char* code : {"99", "29", "-1", "1"}) {
    RenderMachine m;
    ASSERT_TRUE(m.AddUsbPrinter(u"Card"));
    HostResult r = m.Print(u"Card", kQuick + std::string("set ribbon ") + code + "\npage\nrect 0 0 10 10 ff0000\n");
    EXPECT_EQ(r.exitCode, 0) << code << ": " << r.message;
    if (std::string(code) == "1") {
      EXPECT_TRUE(r.warnings.empty());
    } else {
      ASSERT_EQ(r.warnings.size(), 1u) << code;
      EXPECT_NE(r.warnings[0].find(std::string("ribbon code ") + code), std::string::npos) << r.warnings[0];
    }
  }
}

// A user profile the plug-in cannot use prints without colour management, a
// missing one with the built-in profile: either with a word.
TEST(PrintHost, UnusableUserProfilesPrintWithAWarning) {
  plat::TempFolderGuard folder("v350-profiles-");
  ASSERT_TRUE(folder.ok());
  auto save = [&](const char* name, cmsHPROFILE profile) {
    const std::string path = (folder.path() / name).string();
    EXPECT_TRUE(profile && cmsSaveProfileToFile(profile, path.c_str()));
    if (profile) cmsCloseProfile(profile);
    return path;
  };
  // Each profile is written out with lcms. The sRGB one is usable. The grey, Lab and half-cut ones
  // are refused by the plug-in, and the missing file and the folder fall back to the built-in
  // profile.
  const std::string rgb = save("rgb.icc", cmsCreate_sRGBProfile());
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  const std::string grey = save("grey.icm", cmsCreateGrayProfile(cmsD50_xyY(), gamma));
  cmsFreeToneCurve(gamma);
  const std::string lab = save("lab.icc", cmsCreateLab4Profile(nullptr));
  const std::string cut = (folder.path() / "cut.icc").string();
  {
    std::ifstream in(rgb, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    // Only the first half of the sRGB profile's bytes, a file that exists but cannot be read as a
    // whole profile.
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }
  const std::pair<std::string, const char*> cases[] = {
      {rgb, nullptr},
      {grey, "without colour management"},
      {lab, "without colour management"},
      {cut, "without colour management"},
      {(folder.path() / "none.icc").string(), "with the built-in profile"},
      {folder.path().string(), "with the built-in profile"},
  };
  for (const auto& [path, word] : cases) {
    RenderMachine m;
    ASSERT_TRUE(m.AddUsbPrinter(u"Card"));
    // The path is quoted in the set line so the folder's full path passes as one value.
    HostResult r = m.Print(u"Card", kQuick + std::string("set colormanagement 260\nset iccprofile \"") + path +
                                        "\"\npage\nrect 0 0 10 10 ff0000\n");
    EXPECT_EQ(r.exitCode, 0) << path << ": " << r.message;
    if (!word) {
      EXPECT_TRUE(r.warnings.empty()) << path;
    } else {
      ASSERT_EQ(r.warnings.size(), 1u) << path;
      EXPECT_NE(r.warnings[0].find(word), std::string::npos) << r.warnings[0];
      // The one warning must name the profile's path as well as say how the job printed.
      EXPECT_NE(r.warnings[0].find(path), std::string::npos) << r.warnings[0];
    }
  }
}

TEST(PrintHost, SettingsReachTheRecordsFieldsByName) {
  using Check = std::function<bool(const dc::PrivateDevMode&)>;
  const std::pair<const char*, Check> cases[] = {
      {"set TwiceTransfer 1", [](auto& p) { return p.Graphic[0].TwiceTransfer == 1 && p.Graphic[1].TwiceTransfer == 1; }},
      {"set back.Layers[2].Coverage 40",
       [](auto& p) { return p.Graphic[1].Layers[2].Coverage == 40 && p.Graphic[0].Layers[2].Coverage == 0; }},
      {"set front.Layers[0].BitmapPath h.bmp",
       [](auto& p) { return plat::ViewOf(p.Graphic[0].Layers[0].BitmapPath).ends_with(u"/cards/h.bmp"); }},
      {"set front.HalftoneMethod 3", [](auto& p) { return p.Graphic[0].HalftoneMethod == 3; }},
      {"set NoBlackArea[1] 10 20 300 400",
       [](auto& p) { return p.Graphic[1].NoBlackArea[1].Left == 10 && p.Graphic[1].NoBlackArea[1].Height == 400; }},
      {"set NoBlackAreaOn 0 1 0", [](auto& p) { return p.Graphic[0].NoBlackAreaOn[1] == 1; }},
      {"set BlackArea 1 2 3 4", [](auto& p) { return p.Graphic[0].BlackArea.Width == 3; }},
      {"set ProtectBitmapPath /abs/p.bmp",
       [](auto& p) { return plat::ViewOf(p.Graphic[1].ProtectBitmapPath).ends_with(u"/abs/p.bmp"); }},
      {"set LaminatorCode 3", [](auto& p) { return p.LaminatorCode == 3; }},
      {"set SupportedRibbons 0x10000002", [](auto& p) { return p.SupportedRibbons.Get() == 0x10000002u; }},
      {"set trackprefix 2 ~X", [](auto& p) { return p.Encoding.TrackPrefixLen[1] == 2; }},
      {"set Coercivity 1", [](auto& p) { return p.Encoding.Coercivity == 1; }},
  };
  plat::TempFolderGuard folder;
  const std::filesystem::path cards = folder.path() / "cards", abs = folder.path() / "abs";
  std::filesystem::create_directories(cards);
  std::filesystem::create_directories(abs);
  ASSERT_TRUE(vtest::WriteBmp(cards / "h.bmp", 8, 8, std::vector<uint32_t>(64, 0)));
  ASSERT_TRUE(vtest::WriteBmp(abs / "p.bmp", 8, 8, std::vector<uint32_t>(64, 0)));
  // No print is made: each statement is parsed and applied straight to a zeroed buffer laid out as
  // the public record followed by the private one.
  for (auto& [statement, check] : cases) {
    plat::unidrv::PageDescription d;
    std::string error;
    std::string text = statement;
    // Only "/abs" is replaced, so "/abs/p.bmp" becomes "<folder>/abs/p.bmp", an absolute path to
    // the bitmap written above.
    if (const size_t at = text.find("/abs/"); at != std::string::npos) text.replace(at, 4, abs.string());
    ASSERT_TRUE(plat::unidrv::ParsePageDescription(text + "\npage\n", &d, &error)) << error;
    std::vector<BYTE> record(sizeof(DEVMODEW) + sizeof(dc::PrivateDevMode), 0);
    plat::unidrv::JobRecords r;
    r.pub = reinterpret_cast<DEVMODEW*>(record.data());
    r.priv = reinterpret_cast<dc::PrivateDevMode*>(record.data() + sizeof(DEVMODEW));
    // The range checks depend on the resolution, as the 1200 dpi cases of the range test show, so
    // it is set as a stored record would have it.
    r.pub->dmYResolution = 600;
    // A relative bitmap name like h.bmp resolves against this folder, which is why the check looks
    // for "/cards/h.bmp".
    r.folder = cards;
    ASSERT_TRUE(plat::unidrv::ApplySettings(d.settings, r, &error)) << statement << ": " << error;
    EXPECT_TRUE(check(*r.priv)) << statement;
  }
}

TEST(PrintHost, SideSettingsReachTheFormatLibrarysPages) {
  RenderMachine m;
  ASSERT_TRUE(m.AddUsbPrinter(u"Card"));
  ASSERT_NE(m.Recorder(), nullptr);
  HostResult r = m.Print(u"Card", kQuick + std::string("set duplex 2\nset back.Layers[1].Coverage 40\n"
                                                      "set TwiceTransfer 1\npage\npage\n"));
  ASSERT_EQ(r.exitCode, 0) << r.message;
  // The recorder holds each page block the format library was given, front first.
  const auto& pages = m.Recorder()->pages;
  ASSERT_EQ(pages.size(), 2u);
  // The back-only coverage leaves the front at 0 and reaches the back page; the unprefixed
  // TwiceTransfer reaches the back too.
  EXPECT_EQ(pages[0].block.Settings.Layers[1].Coverage, 0);
  EXPECT_EQ(pages[1].block.Settings.Layers[1].Coverage, 40);
  EXPECT_EQ(pages[1].block.Settings.TwiceTransfer, 1);
}

// A locked print side overrides the document's duplex setting: the job prints
// as one with the locked setting would, each card with its stripe text, every
// side turned as that setting turns it, and collated copies padded by it.
TEST(PrintHost, ALockedPrintSidePrintsAsItsSettingWould) {
  const std::string card = "page\nrect 0 0 300 200 ff0000\ntext 120 1150 10 000000 \"~%AAAA?\"\n";
  const std::string documents[] = {
      card + "page\nrect 0 0 300 200 ff0000\ntext 120 1150 10 000000 \"~%BBBB?\"\n",
      "set copies 2\nset collate 1\n" + card,
  };
  // (duplex 0 is refused, so a locked 0 has no unlocked job to compare with.)
  for (const std::string& document : documents)
    for (int locked : {1, 2, 3}) {
      std::vector<BYTE> jobs[2];
      for (int lock : {0, 1}) {
        RenderMachine m(Real());
        ASSERT_TRUE(m.AddUsbPrinter(u"Card"));
        // The unlocked job asks for the locked value itself. The locked job asks for a different
        // one: 2 when locked to 1, else 1. For locked 3 the locked job asks 1 but must match an
        // unlocked duplex 3 job.
        const int asked = lock ? (locked == 1 ? 2 : 1) : locked;
        HostResult r =
            m.Print(u"Card", std::string(kQuick) + "set orientation portrait\nset compression 1\n" + "set duplex " +
                                 std::to_string(asked) + "\nset LockPrintSide " + std::to_string(lock) +
                                 "\nset LockedDuplex " + std::to_string(locked) + "\n" + document);
        ASSERT_EQ(r.exitCode, 0) << r.message;
        jobs[lock] = m.JobBytes(u"Card", r.jobId);
      }
      const auto cards = Cards(jobs[1]), expected = Cards(jobs[0]);
      ASSERT_EQ(cards.size(), expected.size()) << "locked to " << locked << ":\n" << document;
      // Card by card the locked job must equal the unlocked one, stripe text, sides and padding
      // included.
      for (size_t i = 0; i < cards.size(); ++i)
        EXPECT_TRUE(cards[i] == expected[i]) << "locked to " << locked << ": card " << i + 1 << " differs";
    }
}

}  // namespace

namespace {

// The queue's stored settings: a public part of `publicSize` bytes (an older
// version's is shorter) with three copies, then a private record of a thin
// card without the ribbon check.
void StoreSettings(const std::u16string& printer, WORD publicSize) {
  DEVMODEW pub{};
  pub.dmSpecVersion = DM_SPECVERSION;
  // Only the first publicSize bytes of the public part are stored, and the private record follows
  // straight after them, so its offset moves with the size.
  pub.dmSize = publicSize;
  pub.dmDriverExtra = WORD(sizeof(dc::PrivateDevMode));
  pub.dmFields = DM_ORIENTATION | DM_COPIES | DM_DUPLEX;
  pub.dmOrientation = DMORIENT_LANDSCAPE;
  pub.dmCopies = 3;
  pub.dmDuplex = DMDUP_SIMPLEX;
  pub.dmYResolution = 600;
  dc::PrivateDevMode priv;
  dc::DefaultPrivateDevMode(nullptr, &priv);
  // CardType 1 is the value the frame check below looks for; the copies come only from the stored
  // public part, since the description sets none.
  priv.CardType = 1;
  priv.AutoRbCheck = 0;
  plat::SpoolPrinter p;
  ASSERT_TRUE(plat::ReadSpoolPrinter(printer, p));
  const auto* pubBytes = reinterpret_cast<const BYTE*>(&pub);
  const auto* privBytes = reinterpret_cast<const BYTE*>(&priv);
  p.devMode.assign(pubBytes, pubBytes + publicSize);
  p.devMode.insert(p.devMode.end(), privBytes, privBytes + sizeof priv);
  ASSERT_TRUE(plat::UpdateSpoolPrinter(p));
}

TEST(PrintHost, StoredSettingsWithAShorterPublicPartAreTheQueuesSettings) {
  // One size is the full public part, the other ends just before dmICMMethod.
  for (WORD publicSize : {WORD(sizeof(DEVMODEW)), WORD(offsetof(DEVMODEW, dmICMMethod))}) {
    SCOPED_TRACE(publicSize);
    RenderMachine m(Real());
    ASSERT_TRUE(m.AddUsbPrinter(u"Card"));
    StoreSettings(u"Card", publicSize);
    HostResult r = m.Print(u"Card", "page\nrect 100 100 400 200 ff0000\n");
    ASSERT_EQ(r.exitCode, 0) << r.message;
    const auto frames = cardstream::ReadFrames(m.JobBytes(u"Card", r.jobId));
    const auto cards = cardstream::SplitCards(frames).Cards;
    // Three cards show the stored copies were read from the shorter public part too.
    EXPECT_EQ(cards.size(), 3u);
    ASSERT_FALSE(cards.empty());
    bool thin = false;
    // A card is thin if one of its frames has opcode 0x80 and a third body byte of 1, the CardType
    // stored above.
    for (const auto& f : cards[0]) thin = thin || (f.Opcode == 0x80 && f.Body.size() > 2 && f.Body[2] == 1);
    EXPECT_TRUE(thin) << "the card parameters name a thin card";
  }
}

}  // namespace

namespace {

// The queue's settings as the sheets store them (the protected-area dialog,
// the watermark sheet's H page on YMCKH): full paths to the user's bitmaps.
void StoreSheetSettings(const std::u16string& printer, const std::function<void(dc::PrivateDevMode&)>& edit) {
  DEVMODEW pub{};
  pub.dmSpecVersion = DM_SPECVERSION;
  pub.dmSize = sizeof pub;
  pub.dmDriverExtra = WORD(sizeof(dc::PrivateDevMode));
  pub.dmFields = DM_ORIENTATION | DM_COPIES | DM_DUPLEX;
  pub.dmOrientation = DMORIENT_LANDSCAPE;
  pub.dmCopies = 1;
  pub.dmDuplex = DMDUP_VERTICAL;
  // Unlike StoreSettings, the full public part is stored, with both resolution fields at 600 and
  // vertical duplex.
  pub.dmPrintQuality = pub.dmYResolution = 600;
  auto priv = std::make_unique<dc::PrivateDevMode>();
  dc::DefaultPrivateDevMode(nullptr, priv.get());
  priv->AutoRbCheck = 0;
  priv->CompressData = 0;
  // The caller's change comes last, after the defaults and the two settings turned off, so it can
  // override any of them.
  edit(*priv);
  plat::SpoolPrinter p;
  ASSERT_TRUE(plat::ReadSpoolPrinter(printer, p));
  const auto* pubBytes = reinterpret_cast<const BYTE*>(&pub);
  const auto* privBytes = reinterpret_cast<const BYTE*>(priv.get());
  p.devMode.assign(pubBytes, pubBytes + sizeof pub);
  p.devMode.insert(p.devMode.end(), privBytes, privBytes + sizeof *priv);
  ASSERT_TRUE(plat::UpdateSpoolPrinter(p));
}

// A stored bitmap that is gone is refused before a job, as a `set` line's
// is; one the job does not read (an unused mode, the back of a one-page
// job, another ribbon's layer) is not.
TEST(PrintHost, StoredBitmapsThatAreGoneAreRefusedBeforeAJob) {
  struct Case {
    const char* what;
    std::function<void(dc::PrivateDevMode&, const std::u16string& path)> edit;
    const char* pages;
    const char* refused;  // nullptr: it prints
    // The YMCFK case with the automatic check on is still refused up front, but its job never
    // reads the layer, so the swap test after the checks is skipped for it.
    bool read = true;     // the job reads it (the printer's ribbon may not take the layer)
  };
  auto protect = [](fm::SideSettings& s, const std::u16string& path) {
    s.ProtectMode = 1;
    s.ProtectArea = 3;
    plat::CopyBounded(s.ProtectBitmapPath, path);
  };
  auto layer = [](dc::PrivateDevMode& p, int side, const std::u16string& path) {
    p.Ribbon = 5;
    p.Graphic[side].UseWatermark = 1;
    p.Graphic[side].Layers[0].Coverage = 2;
    p.Graphic[side].Layers[0].Value = 255;
    plat::CopyBounded(p.Graphic[side].Layers[0].BitmapPath, path);
  };
  const char* one = "page\nrect 0 0 100 100 ff0000\n";
  const char* two = "page\nrect 0 0 100 100 ff0000\npage\nrect 0 0 100 100 00ff00\n";
  const Case cases[] = {
      {"protected area", [&](auto& p, auto& path) { protect(p.Graphic[0], path); }, one, "front.ProtectBitmapPath"},
      {"H layer", [&](auto& p, auto& path) { layer(p, 0, path); }, one, "front.Layers[0].BitmapPath"},
      {"back protected area, two pages", [&](auto& p, auto& path) { protect(p.Graphic[1], path); }, two,
       "back.ProtectBitmapPath"},
      {"back H layer, two pages", [&](auto& p, auto& path) { layer(p, 1, path); }, two, "back.Layers[0].BitmapPath"},
      {"H layer on YMCFK with the automatic check on (the printer may hold YMCKH)",
       [&](auto& p, auto& path) {
         layer(p, 0, path);
         p.Ribbon = 6;
         p.AutoRbCheck = 1;
       },
       one, "front.Layers[0].BitmapPath", false},
      {"back protected area, one page", [&](auto& p, auto& path) { protect(p.Graphic[1], path); }, one, nullptr},
      {"protection off",
       [&](auto& p, auto& path) {
         protect(p.Graphic[0], path);
         p.Graphic[0].ProtectMode = 0;
       },
       one, nullptr},
      {"H layer on YMCFK",
       [&](auto& p, auto& path) {
         layer(p, 0, path);
         p.Ribbon = 6;
       },
       one, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RenderMachine m(Real());
    ASSERT_TRUE(m.AddUsbPrinter(u"Card"));
    const auto mask = m.Scratch() / "mask.bmp";
    vtest::BmpOptions mono;
    mono.Bits = 1;
    mono.Palette = {0, 0xFFFFFF};
    // A full-card 1-bit bitmap, 2112 by 1324, written fresh for each case.
    ASSERT_TRUE(vtest::WriteBmp(mask, 2112, 1324, std::vector<uint32_t>(2112 * 1324, 0), mono));
    StoreSheetSettings(u"Card", [&](dc::PrivateDevMode& p) { c.edit(p, plat::Utf8ToUtf16(mask.string())); });
    // Found, it prints; gone, the job is refused unless it does not read it.
    HostResult kept = m.Print(u"Card", c.pages);
    // With the bitmap present every case prints, so the first job is in the queue before the
    // refused one.
    EXPECT_EQ(kept.exitCode, 0) << kept.message;
    std::filesystem::remove(mask);
    HostResult r = m.Print(u"Card", c.pages);
    if (!c.refused) {
      EXPECT_EQ(r.exitCode, 0) << r.message;
      continue;
    }
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.message, std::string("the queue's settings: bad value for ") + c.refused + ": " + mask.string() +
                             ": No such file or directory");
    // The refused job left nothing behind: only the first job remains.
    EXPECT_EQ(vtest::QueuedJobs(u"Card"), 1u) << "only the first job";
    if (!c.read) continue;
    // Found at the check and changed before the format library reads it:
    // the job fails with the file and the reason, never printing without it.
    const std::string reading = std::string(c.refused).find("Protect") != std::string::npos
                                    ? "cannot read the protected-area bitmap "
                                    : "cannot read the layer bitmap ";
    // Both changes first remove the bitmap. The second then writes a 17-byte text file, too short
    // for the BMP headers, as its reason says.
    const std::pair<std::function<void()>, std::string> swaps[] = {
        {[&] { std::filesystem::remove(mask); }, "No such file or directory"},
        {[&] { std::ofstream(mask) << "BM but no picture"; }, "cut short: 17 bytes, less than the BMP headers"},
    };
    for (const auto& [swap, reason] : swaps) {
      // The bitmap is written again before each swap so the checks before the job pass.
      std::filesystem::remove(mask);
      ASSERT_TRUE(vtest::WriteBmp(mask, 2112, 1324, std::vector<uint32_t>(2112 * 1324, 0), mono));
      // afterChecks runs once the checks have passed and before the format library reads the
      // bitmap; the init-capture binds this swap's action.
      m.afterChecks = [&, &change = swap] {
        std::filesystem::remove(mask);
        change();
      };
      HostResult swapped = m.Print(u"Card", c.pages);
      // The hook is cleared so the next print is not swapped.
      m.afterChecks = nullptr;
      EXPECT_EQ(swapped.exitCode, 2) << reason;
      EXPECT_EQ(swapped.message, "EndDoc failed: " + reading + mask.string() + ": " + reason);
      // Exit 2, and the queue still holds only the first job, so a job that fails here is deleted.
      EXPECT_EQ(vtest::QueuedJobs(u"Card"), 1u) << reason;
    }
    std::filesystem::remove(mask);
  }
}

}  // namespace

