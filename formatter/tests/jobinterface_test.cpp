/*
 * Checks the Z* job exports, which act on a record kept per calling thread and read through
 * LookupJob (null when the thread has no job). The tests drive sequences of calls through a state
 * table. They check refusals that only set LastError, page numbering and side settings, track-item
 * copies, injected faults, the temporary folder and its files, grey writers in CMS mode, binding
 * of the colour library, and the separation of records between threads. Every sequence ends with
 * ZEndJob, and no temporary files may remain.
 */
#include <functional>
#include <memory>
#include <regex>
#include <thread>

#include "fmfixture.h"
#include "formatter/colourlib.h"
#include "formatter/greywriter.h"
#include "formatter/planefiles.h"
#include "platform/debug.h"
#include "platform/filehandle.h"
#include "platform/module.h"

using namespace fmtest;
using namespace fm;

namespace {

enum Call { StartJob, StartDoc, StartPage, OutputStrip, EndPage, EndDoc, EndJob, AbortJob_, GetLastError_ };

// state is the expected JobState after the call. -1 means LookupJob must return null.
struct Step {
  Call call;
  INT result;
  WORD lastError;
  int state;  // -1: no job
};

// Sends a strip of rows 0 to 8 of a 16-wide page, with 3 zero bytes per pixel and zero attributes.
// -1 comes only from a value outside the switch.
INT Do(Call c, DocBlock& doc, PageBlock& page) {
  BYTE pixels[3 * 16 * 8] = {};
  BYTE attributes[16 * 8] = {};
  switch (c) {
    case StartJob: return ZStartJob();
    case StartDoc: return ZStartDoc(&doc, nullptr, 0);
    case StartPage: return ZStartPage(&page);
    case OutputStrip: return ZOutputStrip(pixels, 0, 8, attributes, 0);
    case EndPage: return ZEndPage(0);
    case EndDoc: return ZEndDoc();
    case EndJob: return ZEndJob();
    case AbortJob_: return ZAbortJob();
    case GetLastError_: return ZGetLastError();
  }
  return -1;
}

class JobInterface : public FmTest {};

// JobState goes 0 after StartJob, 1 after StartDoc, 2 after StartPage, 3 after a strip, 4 after
// EndPage and 5 after EndDoc. StartDoc returns 0 even when accepted. EndPage returns a count: 544
// after strips, 32 for an empty page. A refused call sets LastError to 1, which stays until the
// next StartJob. EndPage, EndDoc and EndJob are accepted out of order, and AbortJob keeps the
// state.
TEST_F(JobInterface, StateTable) {
  struct Sequence {
    const char* what;
    std::vector<Step> steps;
  } sequences[] = {
      {"no job: every export 0",
       {{GetLastError_, 0, 0, -1}, {StartDoc, 0, 0, -1}, {StartPage, 0, 0, -1}, {OutputStrip, 0, 0, -1},
        {EndPage, 0, 0, -1}, {EndDoc, 0, 0, -1}, {AbortJob_, 0, 0, -1}, {EndJob, 0, 0, -1}}},
      {"normal job",
       {{StartJob, 1, 0, 0}, {StartDoc, 0, 0, 1}, {StartPage, 1, 0, 2}, {OutputStrip, 1, 0, 3},
        {OutputStrip, 1, 0, 3}, {EndPage, 544, 0, 4}, {StartPage, 1, 0, 2}, {EndPage, 32, 0, 4}, {EndDoc, 0, 0, 5},
        {EndJob, 1, 0, -1}, {GetLastError_, 0, 0, -1}}},
      {"StartDoc twice", {{StartJob, 1, 0, 0}, {StartDoc, 0, 0, 1}, {StartDoc, 0, 1, 1}, {GetLastError_, 1, 1, 1}}},
      {"StartPage before StartDoc", {{StartJob, 1, 0, 0}, {StartPage, 0, 1, 0}}},
      {"StartPage twice", {{StartJob, 1, 0, 0}, {StartDoc, 0, 0, 1}, {StartPage, 1, 0, 2}, {StartPage, 0, 1, 2}}},
      {"strip before a page and after EndPage",
       {{StartJob, 1, 0, 0}, {OutputStrip, 0, 1, 0}, {StartDoc, 0, 1, 1}, {StartPage, 1, 1, 2}, {EndPage, 32, 1, 4},
        {OutputStrip, 0, 1, 4}}},
      {"EndPage without a page", {{StartJob, 1, 0, 0}, {StartDoc, 0, 0, 1}, {EndPage, 32, 0, 4}, {EndDoc, 0, 0, 5}}},
      {"EndDoc inside a page", {{StartJob, 1, 0, 0}, {StartDoc, 0, 0, 1}, {StartPage, 1, 0, 2}, {OutputStrip, 1, 0, 3},
                                {EndDoc, 0, 0, 5}, {EndJob, 1, 0, -1}}},
      {"EndDoc and EndJob in any state", {{StartJob, 1, 0, 0}, {EndDoc, 0, 0, 5}, {StartPage, 0, 1, 5}, {EndJob, 1, 0, -1}}},
      {"EndJob without EndDoc", {{StartJob, 1, 0, 0}, {StartDoc, 0, 0, 1}, {StartPage, 1, 0, 2}, {EndJob, 1, 0, -1}}},
      {"AbortJob keeps the state",
       {{StartJob, 1, 0, 0}, {AbortJob_, 1, 0, 0}, {StartDoc, 0, 0, 1}, {StartPage, 1, 0, 2}, {AbortJob_, 1, 0, 2},
        {OutputStrip, 0, 0, 2}, {AbortJob_, 1, 0, 2}}},
      {"StartJob again resets state and error",
       {{StartJob, 1, 0, 0}, {StartPage, 0, 1, 0}, {StartDoc, 0, 1, 1}, {StartPage, 1, 1, 2}, {StartJob, 1, 0, 0},
        {StartDoc, 0, 0, 1}}},
      {"after EndJob a fresh record", {{StartJob, 1, 0, 0}, {StartPage, 0, 1, 0}, {EndJob, 1, 0, -1}, {StartJob, 1, 0, 0}}},
  };
  for (const Sequence& seq : sequences) {
    SCOPED_TRACE(seq.what);
    DocBlock doc = MakeDoc();
    PageBlock page = MakePage();
    for (size_t i = 0; i < seq.steps.size(); ++i) {
      const Step& s = seq.steps[i];
      SCOPED_TRACE(testing::Message() << "step " << i);
      EXPECT_EQ(Do(s.call, doc, page), s.result);
      JobRecord* job = LookupJob();
      if (s.state < 0) {
        EXPECT_EQ(job, nullptr);
        continue;
      }
      ASSERT_NE(job, nullptr);
      EXPECT_EQ(job->JobState, s.state);
      EXPECT_EQ(job->LastError, s.lastError);
    }
    // Ends any job that is left, so the next sequence starts with no record and the temporary
    // files are gone.
    ZEndJob();
    EXPECT_TRUE(FilesUnder(env_.Tmp()).empty());
  }
}

// A refused StartDoc keeps the first document's Copies and printer handle. A refused StartPage
// keeps the page number and the page block.
TEST_F(JobInterface, RefusedCallsChangeNothingButLastError) {
  ZStartJob();
  DocBlock doc = MakeDoc(2, 3, 1);
  ZStartDoc(&doc, reinterpret_cast<HANDLE>(0), 0);
  PageBlock page = MakePage();
  ASSERT_EQ(ZStartPage(&page), 1);
  JobRecord& job = *LookupJob();
  DocBlock other = MakeDoc(1, 9, 0);
  EXPECT_EQ(ZStartDoc(&other, reinterpret_cast<HANDLE>(0x1234), 0), 0);
  EXPECT_EQ(job.Doc.Copies, 3);
  EXPECT_EQ(job.PrinterHandle, nullptr);
  PageBlock page2 = MakePage(32, 4);
  EXPECT_EQ(ZStartPage(&page2), 0);
  EXPECT_EQ(job.PageNumber, 1);
  EXPECT_EQ(job.Page.Width, 16);
}

// Pages count from 1. PageSide is 0 on odd pages and 1 on even ones. Each page resets
// FirstColourRow to -1 and RowLength to the width of 16. After page 5, the front settings hold
// page 5's brightness and the back settings hold page 4's.
TEST_F(JobInterface, PagesSidesAndSettings) {
  ZStartJob();
  DocBlock doc = MakeDoc(2);
  ZStartDoc(&doc, nullptr, 0);
  JobRecord& job = *LookupJob();
  for (int n = 1; n <= 5; ++n) {
    PageBlock page = MakePage();
    page.Settings.Brightness = SHORT(n);
    ASSERT_EQ(ZStartPage(&page), 1);
    EXPECT_EQ(job.PageNumber, n);
    EXPECT_EQ(PageSide(job), n % 2 == 0 ? 1 : 0);
    EXPECT_EQ(CurrentSettings(job).Brightness, n);
    EXPECT_EQ(job.FirstColourRow, -1);
    EXPECT_EQ(job.RowLength, 16);
    ZEndPage(n == 5);
  }
  EXPECT_EQ(job.FrontSettings.Brightness, 5);
  EXPECT_EQ(job.BackSettings.Brightness, 4);
}

// Copies are made at StartPage, so the caller may free its arrays at once. Only slots whose
// TrackIndex second argument matches the page's side keep items. A count without an array becomes
// 0.
TEST_F(JobInterface, TrackItemCopies) {
  ZStartJob();
  DocBlock doc = MakeDoc(2);
  ZStartDoc(&doc, nullptr, 0);
  JobRecord& job = *LookupJob();

  // The caller frees its arrays right after ZStartPage; both sides filled.
  auto front = std::make_unique<MagneticTrackItem[]>(2);
  front[0] = Item(u"ABC");
  front[1] = Item(u"DE");
  auto stray = std::make_unique<MagneticTrackItem[]>(1);
  stray[0] = Item(u"X");
  PageBlock page = MakePage();
  page.TrackItems[TrackIndex(1, 0)] = front.get();
  page.TrackItemCount[TrackIndex(1, 0)] = 2;
  page.TrackItems[TrackIndex(0, 1)] = stray.get();
  page.TrackItemCount[TrackIndex(0, 1)] = 1;
  page.TrackItemCount[TrackIndex(2, 0)] = 7;  // a count without an array
  ASSERT_EQ(ZStartPage(&page), 1);
  front.reset();
  stray.reset();
  const MagneticTrackItem* copy = job.Page.TrackItems[TrackIndex(1, 0)];
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(job.Page.TrackItemCount[TrackIndex(1, 0)], 2u);
  EXPECT_EQ(plat::ViewOf(copy[1].Text), u"DE");
  EXPECT_EQ(job.Page.TrackItems[TrackIndex(0, 1)], nullptr);
  EXPECT_EQ(job.Page.TrackItemCount[TrackIndex(0, 1)], 0u);
  EXPECT_EQ(job.Page.TrackItems[TrackIndex(2, 0)], nullptr);
  EXPECT_EQ(job.Page.TrackItemCount[TrackIndex(2, 0)], 0u);
  ZEndPage(0);
  // EndPage drops the copies from all six slots.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(job.Page.TrackItems[i], nullptr);

  // A back page without items for its side gets no copies.
  PageBlock back = MakePage();
  MagneticTrackItem frontOnly[1] = {Item(u"F")};
  back.TrackItems[TrackIndex(0, 0)] = frontOnly;
  back.TrackItemCount[TrackIndex(0, 0)] = 1;
  ASSERT_EQ(ZStartPage(&back), 1);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(job.Page.TrackItems[i], nullptr);
    EXPECT_EQ(job.Page.TrackItemCount[i], 0u);
  }
}

TEST_F(JobInterface, FaultsGiveLastErrorTwoAndThree) {
  ZStartJob();
  DocBlock doc = MakeDoc();
  ZStartDoc(&doc, nullptr, 0);
  JobRecord& job = *LookupJob();
  PageBlock page = MakePage();
  // Collects debug output for the check at the end.
  plat::DebugCapture capture;

  // Plane files cannot be made.
  testhooks::ThreadFaults().PlaneCreateFailAt = 9;
  // Plane file creation fails, giving LastError 2. The state moves to kPageOpen but the page
  // number stays 0, and the files already made are removed.
  EXPECT_EQ(ZStartPage(&page), 0);
  EXPECT_EQ(ZGetLastError(), 2);
  EXPECT_EQ(job.PageNumber, 0);
  EXPECT_EQ(job.JobState, kPageOpen);
  EXPECT_TRUE(FilesUnder(env_.Tmp()).empty());
  // Ends the page so the next StartPage is accepted.
  ZEndPage(0);

  // The line buffer cannot be allocated.
  testhooks::ThreadFaults().AllocFailAt = 1;
  EXPECT_EQ(ZStartPage(&page), 0);
  EXPECT_EQ(ZGetLastError(), 3);
  EXPECT_EQ(job.PageNumber, 0);
  EXPECT_TRUE(FilesUnder(env_.Tmp()).empty());
  ZEndPage(0);

  // A track item copy cannot be allocated: the copies made so far go.
  MagneticTrackItem items[2] = {Item(u"1"), Item(u"2")};
  page.TrackItems[TrackIndex(0, 0)] = items;
  page.TrackItemCount[TrackIndex(0, 0)] = 1;
  page.TrackItems[TrackIndex(1, 0)] = items + 1;
  page.TrackItemCount[TrackIndex(1, 0)] = 1;
  // The first allocation, for the first item copy, succeeds and the second fails. This leaves the
  // state at kPageEnded with no page counted.
  testhooks::ThreadFaults().AllocFailAt = 2;
  EXPECT_EQ(ZStartPage(&page), 0);
  EXPECT_EQ(ZGetLastError(), 3);
  EXPECT_EQ(job.PageNumber, 0);
  EXPECT_EQ(job.JobState, kPageEnded);

  // No page opened, so no debug line yet; then one per opened page.
  EXPECT_EQ(capture.Text().find("FM: Using CMS"), std::string::npos);
  ASSERT_EQ(ZStartPage(&page), 1);
  ZEndPage(0);
  ASSERT_EQ(ZStartPage(&page), 1);
  std::string text = capture.Text();
  size_t count = 0;
  for (size_t at = text.find("FM: Using CMS to halftone: Off"); at != std::string::npos;
       at = text.find("FM: Using CMS to halftone: Off", at + 1))
    ++count;
  // Failed pages print nothing. Each of the two opened pages prints one line.
  EXPECT_EQ(count, 2u);
}

// StartJob stores this module's base. StartDoc makes the job folder and a TempFileBase whose last
// path part is that base as eight hex digits. One page creates 14 files. EndDoc removes them
// without an EndPage, and EndJob removes the folder as well.
TEST_F(JobInterface, TempFileBaseAndFolderLifetime) {
  ZStartJob();
  JobRecord& job = *LookupJob();
  EXPECT_EQ(job.ModuleHandle, V350_THIS_MODULE_BASE());
  DocBlock doc = MakeDoc();
  ZStartDoc(&doc, nullptr, 0);
  char hex[16];
  // Keeps the low 32 bits, so a base of 0x7f12345678 gives "12345678".
  std::snprintf(hex, sizeof hex, "%08x", unsigned(uintptr_t(job.ModuleHandle) & 0xFFFFFFFFu));
  EXPECT_TRUE(std::regex_match(job.TempFileBase, std::regex(".*/[0-9a-f]{8}")));
  EXPECT_EQ(job.TempFileBase.substr(job.TempFileBase.size() - 8), hex);
  fs::path folder = job.JobFolder;
  EXPECT_TRUE(fs::is_directory(folder));
  PageBlock page = MakePage();
  ZStartPage(&page);
  EXPECT_EQ(FilesUnder(env_.Tmp()).size(), 14u);
  ZEndDoc();  // without ZEndPage
  EXPECT_TRUE(FilesUnder(env_.Tmp()).empty());
  ZEndJob();
  EXPECT_TRUE(FolderEmpty(env_.Tmp()));
}

// With TMPDIR missing, StartDoc still reaches kDocOpen but leaves TempFileBase empty and records
// the error text. Pages then fail with LastError 2, and the missing folder is not created.
TEST_F(JobInterface, NoTemporaryFolderMeansNoPages) {
  ::setenv("TMPDIR", (env_.Base() / "missing").c_str(), 1);
  ZStartJob();
  DocBlock doc = MakeDoc();
  // Clears earlier problems, so the checked text can only come from StartDoc.
  plat::ClearFileProblem();
  EXPECT_EQ(ZStartDoc(&doc, nullptr, 0), 0);
  EXPECT_EQ(LookupJob()->TempFileBase, "");
  EXPECT_EQ(plat::FileProblem(),
            "cannot make a folder in " + (env_.Base() / "missing").string() + ": No such file or directory");
  EXPECT_EQ(LookupJob()->JobState, kDocOpen);
  PageBlock page = MakePage();
  EXPECT_EQ(ZStartPage(&page), 0);
  EXPECT_EQ(ZGetLastError(), 2);
  EXPECT_EQ(ZEndJob(), 1);
  EXPECT_FALSE(fs::exists(env_.Base() / "missing"));
}

// CmsHalftoneMode is global. With mode 2, a colour page opens four grey writers, and plane 0 then
// holds only its 36-byte header. AbortJob closes and clears every writer, and a mono page opens
// just writer 0.
TEST_F(JobInterface, GreyWritersInCmsMode) {
  CmsHalftoneMode = 2;
  ZStartJob();
  DocBlock doc = MakeDoc();
  ZStartDoc(&doc, nullptr, 0);
  JobRecord& job = *LookupJob();
  PageBlock page = MakePage();
  page.ColorPage = 1;
  ASSERT_EQ(ZStartPage(&page), 1);
  for (int i = 0; i < 4; ++i) ASSERT_NE(job.GreyPlaneWriters[i], nullptr);
  EXPECT_EQ(fs::file_size(PlaneFileName(job, 0)), 36u);
  ZOutputStrip(nullptr, 0, 0, nullptr, 0);
  EXPECT_EQ(ZAbortJob(), 1);
  for (auto* w : job.GreyPlaneWriters) EXPECT_EQ(w, nullptr);
  // A mono page: one writer.
  ZEndPage(0);
  page.ColorPage = 0;
  ASSERT_EQ(ZStartPage(&page), 1);
  EXPECT_NE(job.GreyPlaneWriters[0], nullptr);
  EXPECT_EQ(job.GreyPlaneWriters[1], nullptr);
  // Restores the mode, so later tests and the last page run without CMS.
  CmsHalftoneMode = 0;
  ZEndPage(0);
  ASSERT_EQ(ZStartPage(&page), 1);
}

class ColourLibraryTest : public FmTest {
 protected:
  // Counts the debug lines the loaded library prints when its EndNXKCMS is called with 0.
  static size_t Calls(const std::string& text) {
    size_t n = 0;
    for (size_t at = text.find("hv470cl: EndNXKCMS(0)"); at != std::string::npos;
         at = text.find("hv470cl: EndNXKCMS(0)", at + 1))
      ++n;
    return n;
  }
  // Whether a job still holds a reference to the library (once loaded, it
  // stays mapped for the process).
  static bool Loaded() { return plat::LoadedModuleNamed(u"hv470cl.dll") != nullptr; }
};

// With no library in the folder, StartJob, StartPage, AbortJob and EndJob all still succeed.
TEST_F(ColourLibraryTest, AbsentLibraryJobRuns) {
  testhooks::SetColourLibraryFolder(env_.Base());
  EXPECT_EQ(ZStartJob(), 1);
  DocBlock doc = MakeDoc();
  ZStartDoc(&doc, nullptr, 0);
  PageBlock page = MakePage();
  EXPECT_EQ(ZStartPage(&page), 1);
  EXPECT_EQ(ZAbortJob(), 1);
  EXPECT_EQ(ZEndJob(), 1);
}

// EndNXKCMS runs only when an abort happens with a page open: through AbortJob in state 2, or
// through EndDoc in state 3. Aborts in states 0 and 1 and EndJob in state 5 do not call it. EndJob
// also releases the library.
TEST_F(ColourLibraryTest, EndCalledExactlyWhenAbortActs) {
  testhooks::SetColourLibraryFolder(V350_TEST_BIN_DIR);
  plat::DebugCapture capture;
  ZStartJob();
  ASSERT_TRUE(Loaded());
  ZAbortJob();  // state 0
  DocBlock doc = MakeDoc();
  ZStartDoc(&doc, nullptr, 0);
  ZAbortJob();  // state 1
  EXPECT_EQ(Calls(capture.Text()), 0u);
  PageBlock page = MakePage();
  ZStartPage(&page);
  ZAbortJob();  // state 2
  EXPECT_EQ(Calls(capture.Text()), 1u);
  ZOutputStrip(nullptr, 0, 0, nullptr, 0);
  ZEndDoc();  // state 3: aborts
  EXPECT_EQ(Calls(capture.Text()), 2u);
  ZEndJob();  // state 5: no abort
  EXPECT_EQ(Calls(capture.Text()), 2u);
  EXPECT_FALSE(Loaded());
}

// The wrapper returns -1 for the missing entry, and the abort does not call the library at all.
TEST_F(ColourLibraryTest, LibraryWithoutEndEntryIsNotCalled) {
  testhooks::SetColourLibraryFolder(V350_TEST_NOEND_DIR);
  plat::DebugCapture capture;
  ZStartJob();
  ASSERT_TRUE(LookupJob()->ColourLib && LookupJob()->ColourLib->Loaded());
  EXPECT_EQ(LookupJob()->ColourLib->EndNXKCMS(0), -1);
  DocBlock doc = MakeDoc();
  ZStartDoc(&doc, nullptr, 0);
  PageBlock page = MakePage();
  ZStartPage(&page);
  EXPECT_EQ(ZAbortJob(), 1);
  EXPECT_EQ(capture.Text().find("hv470cl:"), std::string::npos);
}

// The second StartJob releases the first binding, so a single EndJob unloads the library.
TEST_F(ColourLibraryTest, SecondStartJobLeavesOneBinding) {
  testhooks::SetColourLibraryFolder(V350_TEST_BIN_DIR);
  ZStartJob();
  ZStartJob();
  ASSERT_TRUE(Loaded());
  ZEndJob();
  EXPECT_FALSE(Loaded());
}

// A relative or empty folder loads nothing, and an unloaded wrapper returns -1. Once loaded by
// absolute path, each call reaches the library and is logged in order.
TEST_F(ColourLibraryTest, RelativeFolderLoadsNothing) {
  ColourLibrary lib;
  EXPECT_FALSE(lib.Load("bin"));
  EXPECT_FALSE(lib.Load(""));
  EXPECT_EQ(lib.EndNXKCMS(0), -1);
  EXPECT_EQ(lib.NXKCMS(1, 2, 3, 4, 5), -1);
  EXPECT_EQ(ColourLibrary::Stub3(1, 2, 3), 0);
  EXPECT_EQ(ColourLibrary::Stub4(1, 2, 3, 4), 0);
  ASSERT_TRUE(lib.Load(V350_TEST_BIN_DIR));
  plat::DebugCapture capture;
  EXPECT_EQ(lib.NXKCMS(1, 2, 3, 4, 5), 0);
  EXPECT_EQ(lib.StartNXKCMS(), 0);
  EXPECT_EQ(capture.Text(), "hv470cl: NXKCMS(1,2,3,4,5)\nhv470cl: StartNXKCMS()\n");
}

// A new thread sees no record, and its refusals set only its own LastError. SetSinkMode and
// ResetByteCount do nothing on a thread without a job.
TEST_F(JobInterface, TwoThreadsKeepTheirOwnRecords) {
  ZStartJob();
  DocBlock doc = MakeDoc();
  ZStartDoc(&doc, nullptr, 0);
  std::thread([] {
    EXPECT_EQ(LookupJob(), nullptr);
    EXPECT_EQ(ZGetLastError(), 0);
    ZStartJob();
    ZStartPage(nullptr);
    PageBlock page = MakePage();
    EXPECT_EQ(ZStartPage(&page), 0);
    EXPECT_EQ(ZGetLastError(), 1);
    EXPECT_EQ(ZEndJob(), 1);
  }).join();
  ASSERT_NE(LookupJob(), nullptr);
  EXPECT_EQ(LookupJob()->JobState, kDocOpen);
  EXPECT_EQ(ZGetLastError(), 0);
  SetSinkMode(4);
  EXPECT_EQ(LookupJob()->SinkMode, 4);
  std::thread([] {
    SetSinkMode(2);  // no job here: nothing
    ResetByteCount();
  }).join();
  EXPECT_EQ(LookupJob()->SinkMode, 4);
}

}  // namespace
