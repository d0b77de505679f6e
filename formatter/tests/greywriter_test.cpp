/*
 * Checks the grey-plane writer's output: a 36-byte header of nine big-endian DWORDs, buffered and
 * direct byte puts, counting when a flush fails, and the run-length packets made from one row.
 * Each test gets a fresh file. A writer is created on that file, fed data and then closed. Close
 * returns the byte count, header included, and the tests compare it with what Contents reads back.
 */
#include <vector>

#include "fmfixture.h"
#include "formatter/greywriter.h"

using namespace fmtest;
using namespace fm;

namespace {

class GreyWriter : public FmTest {
 protected:
  void SetUp() override { file_ = plat::FileHandle::CreateNew(env_.Tmp() / "grey.tmp"); }
  std::vector<BYTE> Contents() {
    // Sized from the file and read from offset 0, so the result includes any bytes written before
    // the header.
    std::vector<BYTE> out(size_t(file_.Size()));
    file_.Seek(0);
    file_.Read(out.data(), out.size());
    return out;
  }
  static DWORD BE(const std::vector<BYTE>& v, size_t at) {
    // For example, bytes 00 00 03 20 give 800.
    return DWORD(v[at]) << 24 | DWORD(v[at + 1]) << 16 | DWORD(v[at + 2]) << 8 | v[at + 3];
  }
  // The packets one row becomes, past the header.
  std::vector<BYTE> Rle(const std::vector<BYTE>& row) {
    GreyPlaneWriter* w = CreateGreyPlaneWriter(1, 1, 1, &file_);
    EXPECT_EQ(WriteGreyPlaneRle(w, row.data(), DWORD(row.size())), 1);
    CloseGreyPlaneWriter(w);
    std::vector<BYTE> all = Contents();
    return std::vector<BYTE>(all.begin() + 36, all.end());
  }
  plat::FileHandle file_;
};

TEST_F(GreyWriter, EmptyWriterHeader) {
  GreyPlaneWriter* w = CreateGreyPlaneWriter(800, 600, 4, &file_);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(CloseGreyPlaneWriter(w), 36u);
  std::vector<BYTE> v = Contents();
  ASSERT_EQ(v.size(), 36u);
  // Word 0 stays 36. Word 1 is the total count, 36 here and 14036 in the next test.
  const DWORD expect[9] = {36, 36, 1, 800, 600, MakeFourCC('G', 'R', 'A', 'Y'), 1, 4, 4};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(BE(v, 4 * size_t(i)), expect[i]) << i;
  // Closing a null writer gives 0, and a handle that was never opened gives no writer.
  EXPECT_EQ(CloseGreyPlaneWriter(nullptr), 0u);
  plat::FileHandle closed;
  EXPECT_EQ(CreateGreyPlaneWriter(1, 1, 1, &closed), nullptr);
}

TEST_F(GreyWriter, BufferedPutsAndLargePuts) {
  ASSERT_TRUE(file_.WriteAll("PRE", 3));  // the header goes where the position stands
  GreyPlaneWriter* w = CreateGreyPlaneWriter(1, 1, 1, &file_);
  std::vector<BYTE> expect;
  // 39 puts of 128 bytes and one of 8, each small enough to buffer. Byte values wrap at 256.
  for (int i = 0; i < 5000;) {
    BYTE chunk[128];
    int n = std::min(128, 5000 - i);
    for (int k = 0; k < n; ++k) chunk[k] = BYTE(i + k);
    ASSERT_EQ(PutGreyPlaneBytes(w, chunk, DWORD(n)), 1);
    expect.insert(expect.end(), chunk, chunk + n);
    i += n;
  }
  // A put larger than the buffer goes out directly, after the buffered bytes.
  std::vector<BYTE> big(9000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = BYTE(i * 7);
  ASSERT_EQ(PutGreyPlaneBytes(w, big.data(), DWORD(big.size())), 1);
  expect.insert(expect.end(), big.begin(), big.end());
  // The count is 5000 + 9000 data bytes plus the header. The 3 prefix bytes are not counted.
  EXPECT_EQ(CloseGreyPlaneWriter(w), 36u + 14000u);
  std::vector<BYTE> v = Contents();
  ASSERT_EQ(v.size(), 3u + 36u + 14000u);
  // The header begins after "PRE", so word 1 sits at offset 3 + 4.
  EXPECT_EQ(BE(v, 3 + 4), 14036u);
  EXPECT_EQ(std::vector<BYTE>(v.begin() + 39, v.end()), expect);
}

TEST_F(GreyWriter, FailedFlushKeepsCountedBytes) {
  file_.Close();
  plat::FileHandle readOnly = plat::FileHandle::OpenExisting(env_.Tmp() / "grey.tmp", false);
  GreyPlaneWriter* w = CreateGreyPlaneWriter(1, 1, 1, &readOnly);
  ASSERT_NE(w, nullptr);
  std::vector<BYTE> data(3000, 1);
  // The first 3000 bytes fit in the buffer, so nothing is written yet.
  EXPECT_EQ(PutGreyPlaneBytes(w, data.data(), 3000), 1);
  EXPECT_EQ(PutGreyPlaneBytes(w, data.data(), 3000), 0);  // the flush fails
  // All 6000 bytes are still counted, although none reached the file.
  EXPECT_EQ(CloseGreyPlaneWriter(w), 36u + 6000u);
}

// A packet is a control byte, then bytes. Control n-1 (0..127) starts a literal of n bytes.
// 0x80|(n-1) repeats one byte n times, up to 128. For example, 300 nines become 128 + 128 + 44,
// and 0xAB is 0x80|43. Three equal bytes make a run, but a pair stays inside a literal.
TEST_F(GreyWriter, RunLengthPackets) {
  std::vector<BYTE> distinct(200);
  for (int i = 0; i < 200; ++i) distinct[size_t(i)] = BYTE(i);
  std::vector<BYTE> expectDistinct = {0x7F};
  expectDistinct.insert(expectDistinct.end(), distinct.begin(), distinct.begin() + 128);
  expectDistinct.push_back(0x47);
  expectDistinct.insert(expectDistinct.end(), distinct.begin() + 128, distinct.end());
  std::vector<BYTE> run(129, 'v');
  run.push_back('w');
  struct Case {
    const char* what;
    std::vector<BYTE> row, packets;
  } cases[] = {
      {"200 distinct", distinct, expectDistinct},
      {"129 equal then other", run, {0xFF, 'v', 0x01, 'v', 'w'}},
      {"literal then run", {'a', 'b', 'c', 'c', 'c'}, {0x01, 'a', 'b', 0x82, 'c'}},
      {"pair stays in literal", {'a', 'c', 'c', 'b'}, {0x03, 'a', 'c', 'c', 'b'}},
      {"one byte", {'z'}, {0x00, 'z'}},
      {"run of 300", std::vector<BYTE>(300, 9), {0xFF, 9, 0xFF, 9, 0xAB, 9}},
  };
  // Rle reads the whole file from offset 36, so each case needs the file removed and created
  // again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    file_.Close();
    fs::remove(env_.Tmp() / "grey.tmp");
    file_ = plat::FileHandle::CreateNew(env_.Tmp() / "grey.tmp");
    EXPECT_EQ(Rle(c.row), c.packets);
  }
  EXPECT_EQ(WriteGreyPlaneRle(nullptr, distinct.data(), 1), 0);
}

}  // namespace
