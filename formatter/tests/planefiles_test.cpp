#include <sys/stat.h>

#include <cstring>
#include <set>
#include <thread>

#include "fmfixture.h"
#include "formatter/planefiles.h"
#include "platform/threads.h"

using namespace fmtest;
using namespace fm;

namespace {

class PlaneFiles : public FmTest {
 protected:
  JobRecord& StartPage(WORD width = 16, WORD lines = 8) {
    EXPECT_EQ(ZStartJob(), 1);
    DocBlock doc = MakeDoc();
    EXPECT_EQ(ZStartDoc(&doc, nullptr, 0), 0);
    PageBlock page = MakePage(width, lines);
    EXPECT_EQ(ZStartPage(&page), 1);
    return *LookupJob();
  }
  static int64_t SizeOf(const JobRecord& job, int slot) {
    std::error_code ec;
    auto n = fs::file_size(PlaneFileName(job, slot), ec);
    return ec ? -1 : int64_t(n);
  }
};

TEST_F(PlaneFiles, NamesFoldersAndModes) {
  JobRecord& job = StartPage();
  for (int i = 0; i < kPlaneFileCount; ++i) {
    std::string name = PlaneFileName(job, i);
    char tail[32];
    std::snprintf(tail, sizeof tail, "%s%08x.tmp", kPlaneTags[i], unsigned(GetCurrentThreadId()));
    EXPECT_EQ(name, job.TempFileBase + tail);
    struct stat st{};
    ASSERT_EQ(::stat(name.c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  fs::path folder = fs::path(job.TempFileBase).parent_path();
  EXPECT_EQ(folder.parent_path(), env_.Tmp());
  struct stat st{};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(PlaneFiles, BlackOnlyAndColourRows) {
  JobRecord& job = StartPage(16, 8);
  // Black-only rows fill files 3, 5 and 6 only.
  for (int r = 0; r < 8; ++r) WritePlaneLine(0, 0, 0);
  EXPECT_EQ(job.PlaneRowsWritten, 8u);
  for (int i : {0, 1, 2, 4}) EXPECT_EQ(SizeOf(job, i), 0) << i;
  for (int i : {3, 5, 6}) EXPECT_EQ(SizeOf(job, i), 8 * 16) << i;

  // A colour page: every file of the first set Lines x RowLength, the
  // second set empty, rows in order.
  ZEndPage(0);
  PageBlock page = MakePage(16, 8);
  ASSERT_EQ(ZStartPage(&page), 1);
  for (int r = 0; r < 8; ++r) {
    BYTE* line = ClearLineBuffer();
    ASSERT_NE(line, nullptr);
    for (int p = 0; p < kPlanesPerSet; ++p) std::memset(line + p * 16, r * 10 + p, 16);
    WritePlaneLine(0, job.RowLength, 0);
  }
  for (int i = 0; i < kPlanesPerSet; ++i) EXPECT_EQ(SizeOf(job, i), 8 * 16) << i;
  for (int i = kPlanesPerSet; i < kPlaneFileCount; ++i) EXPECT_EQ(SizeOf(job, i), 0) << i;
  plat::FileHandle& magenta = job.PlaneFiles[1];
  ASSERT_TRUE(magenta.Seek(3 * 16));
  BYTE row[16];
  ASSERT_EQ(magenta.Read(row, 16), 16);
  EXPECT_EQ(row[0], 3 * 10 + 1);
}

// Gathered rows reach the files whole and in order: groups full and
// partial, colour rows then black-only rows, nothing left behind a flush.
TEST_F(PlaneFiles, GatheredRowsReachTheFilesInOrder) {
  JobRecord& job = StartPage(16, 200);
  auto row = [&](int r, bool colour) {
    BYTE* line = ClearLineBuffer(job);
    for (int p = 0; p < kPlanesPerSet; ++p) std::memset(line + p * 16, (r * 7 + p) & 0xFF, 16);
    GatherPlaneLine(job, 0, colour ? job.RowLength : 0, 0);
  };
  for (int r = 0; r < 100; ++r) row(r, true);
  EXPECT_EQ(SizeOf(job, 1) % (64 * 16), 0);  // whole groups so far
  for (int r = 100; r < 137; ++r) row(r, false);
  FlushPlaneLines(job);
  EXPECT_EQ(job.PlaneRowsWritten, 137u);
  for (int i : {0, 1, 2, 4}) EXPECT_EQ(SizeOf(job, i), 100 * 16) << i;
  for (int i : {3, 5, 6}) EXPECT_EQ(SizeOf(job, i), 137 * 16) << i;
  for (int i = kPlanesPerSet; i < kPlaneFileCount; ++i) EXPECT_EQ(SizeOf(job, i), 0) << i;
  for (int i : {1, 3}) {
    plat::FileHandle& file = job.PlaneFiles[i];
    const int rows = i == 3 ? 137 : 100;
    std::vector<BYTE> all(size_t(rows) * 16);
    ASSERT_TRUE(file.Seek(0));
    ASSERT_EQ(file.Read(all.data(), all.size()), int64_t(all.size()));
    for (int r = 0; r < rows; ++r) EXPECT_EQ(all[size_t(r) * 16 + 15], BYTE((r * 7 + i) & 0xFF)) << i << " " << r;
  }
}

// Blank groups of rows (left as gaps in the files) read back as zeros at
// their places, before, between and after inked groups.
TEST_F(PlaneFiles, BlankGroupsReadBackAsZeros) {
  JobRecord& job = StartPage(16, 400);
  // Plane p of row r: ink only in the groups its bit pattern names.
  auto ink = [](int p, int r) { return ((0x5 >> (p % 3)) >> (r / 64)) & 1 ? BYTE(r % 250 + 1) : BYTE(0); };
  const int rows = 4 * 64 + 3;
  for (int r = 0; r < rows; ++r) {
    BYTE* line = ClearLineBuffer(job);
    for (int p = 0; p < kPlanesPerSet; ++p) std::memset(line + p * 16, ink(p, r), 16);
    GatherPlaneLine(job, 0, job.RowLength, 0);
  }
  FlushPlaneLines(job);
  for (int p = 0; p < kPlanesPerSet; ++p) {
    EXPECT_EQ(SizeOf(job, p), rows * 16) << p;
    plat::FileHandle& file = job.PlaneFiles[p];
    std::vector<BYTE> all(size_t(rows) * 16 + 1);
    ASSERT_TRUE(file.Seek(0));
    ASSERT_EQ(file.Read(all.data(), all.size()), int64_t(rows) * 16) << p;
    for (int r = 0; r < rows; ++r)
      for (int x = 0; x < 16; ++x) ASSERT_EQ(all[size_t(r) * 16 + x], ink(p, r)) << p << " " << r << " " << x;
  }
}

// Rows built in place: a plane whose ink bit is clear reads back as zeros
// whatever its staged bytes hold, across groups and at the end of a file.
TEST_F(PlaneFiles, RowsBuiltInPlaceKeepOnlyInkedPlanes) {
  JobRecord& job = StartPage(16, 700);
  // Plane p of row r carries ink in runs of its own length; the last run
  // of every plane is blank.
  auto inked = [](int p, int r) { return r < 600 && (r / (p * 37 + 5)) % 2 == 0; };
  const int rows = 2 * int(kStagedRows) + 100;
  for (int r = 0; r < rows; ++r) {
    BYTE* planes[kPlanesPerSet];
    ASSERT_TRUE(BeginPlaneRow(job, true, 0, planes));
    BYTE ink = 0;
    for (int p = 0; p < kPlanesPerSet; ++p) {
      std::memset(planes[p], inked(p, r) ? r % 250 + 1 : 0xEE, 16);
      if (inked(p, r)) ink |= BYTE(1 << p);
    }
    EXPECT_EQ(EndPlaneRow(job, ink), DWORD(r + 1));
  }
  FlushPlaneLines(job);
  for (int p = 0; p < kPlanesPerSet; ++p) {
    EXPECT_EQ(SizeOf(job, p), rows * 16) << p;
    std::vector<BYTE> all(size_t(rows) * 16);
    ASSERT_TRUE(job.PlaneFiles[p].Seek(0));
    ASSERT_EQ(job.PlaneFiles[p].Read(all.data(), all.size()), int64_t(all.size())) << p;
    for (int r = 0; r < rows; ++r)
      ASSERT_EQ(all[size_t(r) * 16 + 7], inked(p, r) ? BYTE(r % 250 + 1) : 0) << p << " " << r;
  }
}

// Rows as wide as a card's: full groups go out up to aligned file offsets
// and keep the rest, partly written rows included, for the next group or
// the switch to black-only rows. Every byte lands at its place.
TEST_F(PlaneFiles, WideRowsReachTheFilesWholeAcrossGroups) {
  constexpr WORD kWide = 1324;
  JobRecord& job = StartPage(kWide, 900);
  auto inked = [](int p, int r) { return r < 760 && (r / (p * 37 + 5)) % 2 == 0; };
  auto value = [](int p, int r, int x) { return BYTE((r * 131 + x * 7 + p * 29) % 255 + 1); };
  const int colourRows = 3 * int(kStagedRows) + 77, rows = colourRows + 60;
  for (int r = 0; r < rows; ++r) {
    const bool colour = r < colourRows;
    BYTE* planes[kPlanesPerSet];
    ASSERT_TRUE(BeginPlaneRow(job, colour, 0, planes));
    BYTE ink = 0;
    for (int p = 0; p < kPlanesPerSet; ++p) {
      if (!colour && p != 3 && p != 5 && p != 6) continue;
      for (int x = 0; x < kWide; ++x) planes[p][x] = inked(p, r) ? value(p, r, x) : 0xEE;
      if (inked(p, r)) ink |= BYTE(1 << p);
    }
    ASSERT_EQ(EndPlaneRow(job, ink), DWORD(r + 1));
  }
  FlushPlaneLines(job);
  for (int p = 0; p < kPlanesPerSet; ++p) {
    const int written = (p == 3 || p == 5 || p == 6) ? rows : colourRows;
    ASSERT_EQ(SizeOf(job, p), int64_t(written) * kWide) << p;
    std::vector<BYTE> all(size_t(written) * kWide);
    ASSERT_TRUE(job.PlaneFiles[p].Seek(0));
    ASSERT_EQ(job.PlaneFiles[p].Read(all.data(), all.size()), int64_t(all.size())) << p;
    for (int r = 0; r < written; ++r)
      for (int x = 0; x < kWide; ++x)
        ASSERT_EQ(all[size_t(r) * kWide + size_t(x)], inked(p, r) ? value(p, r, x) : 0) << p << " " << r << " " << x;
  }
}

TEST_F(PlaneFiles, AppendBlankRowsTouchesFilesZeroToThree) {
  JobRecord& job = StartPage(16, 8);
  for (int r = 0; r < 10; ++r) WritePlaneLine(0, 1, 0);
  EXPECT_EQ(AppendBlankRows(2), 12u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(SizeOf(job, i), 12 * 16) << i;
  for (int i : {4, 5, 6}) EXPECT_EQ(SizeOf(job, i), 10 * 16) << i;
}

TEST_F(PlaneFiles, CreationFailureClosesLowerSlots) {
  JobRecord& job = StartPage();
  ZEndPage(0);
  ASSERT_TRUE(FilesUnder(env_.Tmp()).empty());
  // Slot 5 cannot be created.
  testhooks::ThreadFaults().PlaneCreateFailAt = 6;
  EXPECT_EQ(MakePlaneFiles(), 0);
  for (int i = 0; i < kPlaneFileCount; ++i) EXPECT_FALSE(job.PlaneFiles[i].IsOpen()) << i;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(SizeOf(job, i), 0) << i;
  for (int i = 5; i < kPlaneFileCount; ++i) EXPECT_EQ(SizeOf(job, i), -1) << i;
  EXPECT_EQ(DeletePlaneFiles(), 1);
  EXPECT_TRUE(FilesUnder(env_.Tmp()).empty());
}

TEST_F(PlaneFiles, AnOpenSlotKeepsItsHandleAndContent) {
  JobRecord& job = StartPage();
  ASSERT_TRUE(job.PlaneFiles[3].WriteAll("abc", 3));
  int fd = job.PlaneFiles[3].Descriptor();
  for (int i = 0; i < kPlaneFileCount; ++i)
    if (i != 3) job.PlaneFiles[i].Close();
  EXPECT_EQ(MakePlaneFiles(), 1);
  EXPECT_EQ(job.PlaneFiles[3].Descriptor(), fd);
  EXPECT_EQ(SizeOf(job, 3), 3);
  for (int i = 0; i < kPlaneFileCount; ++i) EXPECT_TRUE(job.PlaneFiles[i].IsOpen()) << i;
}

TEST_F(PlaneFiles, DeleteWithoutFilesAndWithoutBase) {
  ASSERT_EQ(ZStartJob(), 1);
  EXPECT_EQ(DeletePlaneFiles(), 1);  // nothing was created
  // Without a folder no name is formed and nothing is made.
  EXPECT_EQ(PlaneFileName(*LookupJob(), 0), "");
  EXPECT_EQ(MakePlaneFiles(), 0);
  ZEndJob();
  EXPECT_EQ(DeletePlaneFiles(), 0);  // no job
  EXPECT_EQ(MakePlaneFiles(), 0);
}

TEST_F(PlaneFiles, TwoThreadsWriteDisjointFiles) {
  std::set<std::string> names[2];
  auto run = [&](int k) {
    ZStartJob();
    DocBlock doc = MakeDoc();
    ZStartDoc(&doc, nullptr, 0);
    PageBlock page = MakePage();
    ZStartPage(&page);
    for (int r = 0; r < 4 + k; ++r) WritePlaneLine(0, 1, 0);
    JobRecord* job = LookupJob();
    for (int i = 0; i < kPlaneFileCount; ++i) names[k].insert(PlaneFileName(*job, i));
    EXPECT_EQ(job->PlaneRowsWritten, DWORD(4 + k));
    EXPECT_EQ(fs::file_size(PlaneFileName(*job, 0)), uintmax_t((4 + k) * 16));
    ZEndJob();
  };
  std::thread a(run, 0), b(run, 1);
  a.join();
  b.join();
  for (const auto& n : names[0]) EXPECT_EQ(names[1].count(n), 0u);
  EXPECT_TRUE(FilesUnder(env_.Tmp()).empty());
}

}  // namespace
