/*
 * These tests cover the protected-area mask of a card side. Side() builds settings from a mode and
 * an area, and a PageBlock supplies orientation and Rotate180. ProtectedAreaMaskFor() fills a
 * kProtectWidth x kProtectHeight byte raster in which protected pixels are 255. Inked() reduces
 * that raster to a bounding box and a count so each case can be checked against exact numbers.
 * Further tests cover outputs left alone, caller-supplied buffers, allocation failure, user
 * bitmaps that fail or turn with the page, and the job-level wrapper that picks front or back
 * settings.
 */
#include "formatter/protectedarea.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "testing/bmpwriter.h"
#include "formatter/testhooks.h"
#include "platform/filehandle.h"
#include "platform/tempfiles.h"
#include "platform/text.h"

namespace {

using namespace fm;

// The edges are inclusive row and column indices of the 255 pixels, and count is how many there
// are.
struct Box {
  int top, bottom, left, right;
  size_t count;
};

// Bounding box and count of the 255 bytes of a raster.
Box Inked(const BYTE* mask) {
  // Starting from INT32_MAX and -1 lets the first hit set all four edges. A raster with no 255
  // byte keeps these values and a count of 0.
  Box b{INT32_MAX, -1, INT32_MAX, -1, 0};
  for (int y = 0; y < int(kProtectHeight); ++y)
    for (int x = 0; x < int(kProtectWidth); ++x)
      if (mask[size_t(y) * kProtectWidth + x] == 255) {
        b.top = std::min(b.top, y);
        b.bottom = std::max(b.bottom, y);
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x);
        ++b.count;
      }
  return b;
}

SideSettings Side(SHORT mode, SHORT area) {
  SideSettings s{};
  s.ProtectMode = mode;
  s.ProtectArea = area;
  return s;
}

TEST(ProtectedAreaTest, IsoAreasOnAFreshBufferNeverMove) {
  struct Case {
    SHORT area;
    Box want;
  };
  // The counts follow from the boxes. Area 0 spans rows 0..2111 and columns 118..415, giving 298 x
  // 2112 pixels. Areas 1 and 2 are 307 rows by 283 columns.
  const Case cases[] = {
      {0, {0, 2111, 118, 415, 298u * 2112}},
      {1, {246, 552, 579, 861, 283u * 307}},
      {2, {1559, 1865, 461, 743, 283u * 307}},
  };
  // Each area is checked under both orientations and both rotations against one expected box, so
  // the fixed areas must not move with the page.
  for (const Case& c : cases)
    for (BYTE orientation : {1, 2})
      for (INT rotate : {0, 1}) {
        PageBlock page{};
        page.Orientation = orientation;
        page.Rotate180 = rotate;
        BYTE* mask = nullptr;
        DWORD size = 0;
        EXPECT_EQ(ProtectedAreaMaskFor(Side(1, c.area), page, &mask, &size), 1);
        ASSERT_NE(mask, nullptr);
        EXPECT_EQ(size, kProtectSize);
        const Box got = Inked(mask);
        EXPECT_EQ(got.count, c.want.count) << c.area;
        EXPECT_EQ(std::tie(got.top, got.bottom, got.left, got.right),
                  std::tie(c.want.top, c.want.bottom, c.want.left, c.want.right))
            << c.area;
        // Because the nonzero count must equal the 255 count, every byte outside the area has to
        // be 0.
        size_t nonzero = 0;
        for (DWORD i = 0; i < size; ++i) nonzero += mask[i] != 0;
        EXPECT_EQ(nonzero, c.want.count);
        FreeMemory(mask);
      }
}

TEST(ProtectedAreaTest, NoAreaLeavesThePointerAlone) {
  PageBlock page{};
  BYTE sentinel = 7;
  for (SHORT area : {0, 1, 2, 3, 9}) {
    BYTE* mask = &sentinel;
    DWORD size = 55;
    // Mode 0 returns 1 and reports size 0 for any area number, even 9, without touching the
    // pointer.
    EXPECT_EQ(ProtectedAreaMaskFor(Side(0, area), page, &mask, &size), 1);
    EXPECT_EQ(mask, &sentinel);
    EXPECT_EQ(size, 0u);
  }
  // Area 3 with an empty path behaves the same.
  BYTE* mask = &sentinel;
  DWORD size = 55;
  // The zero-initialised settings give area 3 an empty bitmap path.
  EXPECT_EQ(ProtectedAreaMaskFor(Side(1, 3), page, &mask, &size), 1);
  EXPECT_EQ(mask, &sentinel);
  EXPECT_EQ(size, 0u);
  // An unknown area writes nothing.
  mask = nullptr;
  size = 12;
  EXPECT_EQ(ProtectedAreaMaskFor(Side(1, 4), page, &mask, &size), 1);
  EXPECT_EQ(mask, nullptr);
  EXPECT_EQ(size, 12u);
  // A null pointer or size output is rejected with 0.
  EXPECT_EQ(ProtectedAreaMaskFor(Side(1, 0), page, nullptr, &size), 0);
  EXPECT_EQ(ProtectedAreaMaskFor(Side(1, 0), page, &mask, nullptr), 0);
}

TEST(ProtectedAreaTest, GivenBuffers) {
  PageBlock page{};
  std::vector<BYTE> shortBuffer(kProtectSize - 1, 9);
  BYTE* mask = shortBuffer.data();
  DWORD size = kProtectSize - 1;
  // A buffer one byte short is refused: size comes back as the needed kProtectSize and the buffer
  // keeps its 9s.
  EXPECT_EQ(ProtectedAreaMaskFor(Side(1, 1), page, &mask, &size), 0);
  EXPECT_EQ(size, kProtectSize);
  EXPECT_EQ(mask, shortBuffer.data());
  EXPECT_TRUE(std::all_of(shortBuffer.begin(), shortBuffer.end(), [](BYTE b) { return b == 9; }));

  std::vector<BYTE> old(kProtectSize + 10, 9);
  mask = old.data();
  size = DWORD(old.size());
  // A larger buffer is used in place. Only the 283 x 307 area bytes change, and the rest keep
  // their 9s.
  EXPECT_EQ(ProtectedAreaMaskFor(Side(1, 1), page, &mask, &size), 1);
  EXPECT_EQ(size, old.size());
  size_t nines = 0;
  for (BYTE b : old) nines += b == 9;
  EXPECT_EQ(nines, old.size() - 283u * 307);
  // (row 246, column 579) is the area's top-left corner.
  EXPECT_EQ(old[size_t(246) * kProtectWidth + 579], 255);
}

TEST(ProtectedAreaTest, FailedAllocationWritesNothing) {
  PageBlock page{};
  BYTE* mask = nullptr;
  DWORD size = 3;
  // The first allocation of this thread fails. The hook is reset straight after the call so later
  // allocations on the thread succeed.
  testhooks::ThreadFaults().AllocFailAt = 1;
  EXPECT_EQ(ProtectedAreaMaskFor(Side(1, 0), page, &mask, &size), 0);
  testhooks::ThreadFaults().AllocFailAt = 0;
  EXPECT_EQ(mask, nullptr);
  EXPECT_EQ(size, 3u);
}

class UserBitmapTest : public ::testing::Test {
 protected:
  SideSettings UserSide(const std::string& file) {
    SideSettings s = Side(1, 3);
    // The path is converted to UTF-16 and copied into the settings' fixed field.
    plat::CopyBounded(s.ProtectBitmapPath, plat::Utf8ToUtf16((dir_.path() / file).string()));
    return s;
  }
  plat::TempFolderGuard dir_{"fm2-protect-"};
};

// A bitmap the settings name and that cannot be read (or reads as blank)
// fails the mask with the file and the reason: a card never prints without
// the protection its settings ask for.
TEST_F(UserBitmapTest, AFileThatCannotBeReadFailsTheMask) {
  std::filesystem::create_directory(dir_.path() / "folder");
  // The text is 17 bytes long, which matches the size quoted in the expected reason.
  std::ofstream(dir_.path() / "text.bmp") << "BM but no picture";
  vtest::BmpOptions deep;
  deep.Bits = 32;
  ASSERT_TRUE(vtest::WriteBmp(dir_.path() / "deep.bmp", 4, 4, std::vector<uint32_t>(16, 0), deep));
  const std::pair<const char*, const char*> cases[] = {
      {"none.bmp", "No such file or directory"},
      {"folder", "not a regular file"},
      {"text.bmp", "cut short: 17 bytes, less than the BMP headers"},
      {"deep.bmp", "32 bits per pixel, read as blank (1, 8 and 24 bits are read)"},
  };
  for (const auto& [file, reason] : cases) {
    PageBlock page{};
    BYTE* mask = nullptr;
    DWORD size = 0;
    // Clearing the problem first makes the message checked below come from this call alone.
    plat::ClearFileProblem();
    EXPECT_EQ(ProtectedAreaMaskFor(UserSide(file), page, &mask, &size), 0) << file;
    EXPECT_EQ(mask, nullptr) << file;
    EXPECT_EQ(plat::FileProblem(),
              "cannot read the protected-area bitmap " + (dir_.path() / file).string() + ": " + reason);
    FreeMemory(mask);
  }
}

TEST_F(UserBitmapTest, TurnsWithRotateInvertedOnPortraitPages) {
  // A portrait 1-bit picture, black in its top half, white below.
  std::vector<uint32_t> pixels(100 * 200, 1);
  // Pixels with value 0 select palette entry 0, black, so exactly 100 x 100 pixels are inked.
  std::fill(pixels.begin(), pixels.begin() + 100 * 100, 0);
  vtest::BmpOptions options;
  options.Bits = 1;
  options.Palette = {0x000000, 0xFFFFFF};
  ASSERT_TRUE(vtest::WriteBmp(dir_.path() / "user.bmp", 100, 200, pixels, options));
  // Centred: rows 956..1155, columns 612..711.
  struct Case {
    BYTE orientation;
    INT rotate;
    bool blackOnTop;
  };
  for (const Case& c : {Case{1, 0, false}, Case{1, 1, true}, Case{2, 0, true}, Case{2, 1, false}}) {
    PageBlock page{};
    page.Orientation = c.orientation;
    page.Rotate180 = c.rotate;
    BYTE* mask = nullptr;
    DWORD size = 0;
    EXPECT_EQ(ProtectedAreaMaskFor(UserSide("user.bmp"), page, &mask, &size), 1);
    ASSERT_NE(mask, nullptr);
    const Box b = Inked(mask);
    EXPECT_EQ(b.count, 100u * 100);
    EXPECT_EQ(b.left, 612);
    EXPECT_EQ(b.right, 711);
    // Black lands on top, at row 956 rather than 1056, for orientation 1 with rotate 1 and for
    // orientation 2 with rotate 0.
    EXPECT_EQ(b.top, c.blackOnTop ? 956 : 1056) << int(c.orientation) << c.rotate;
    FreeMemory(mask);
  }
}

TEST(ProtectedAreaTest, JobSideRule) {
  JobRecord job;
  job.Doc.Sides = 2;
  job.FrontSettings = Side(1, 0);
  job.BackSettings = Side(0, 0);
  BYTE* mask = nullptr;
  DWORD size = 1;
  // With two sides, page 2 takes the back settings and page 3 the front.
  job.PageNumber = 2;  // back: no area
  EXPECT_EQ(ProtectedAreaMask(job, &mask, &size), 1);
  EXPECT_EQ(size, 0u);
  job.PageNumber = 3;
  EXPECT_EQ(ProtectedAreaMask(job, &mask, &size), 1);
  EXPECT_EQ(size, kProtectSize);
  FreeMemory(mask);
  // Without a job of the calling thread: nothing.
  mask = nullptr;
  // This overload looks up the calling thread's job; there is none here, so it returns 0 and
  // leaves the pointer alone.
  EXPECT_EQ(ProtectedAreaMask(&mask, &size), 0);
  EXPECT_EQ(mask, nullptr);
}

}  // namespace
