/*
 * Checks the byte layout of configuration images built from a ParamStore and what CheckConfigImage
 * accepts. An image is one mode letter, a 16-byte id field, the mode's blocks at 32 bytes each in
 * list order, then 512 zero bytes. For example, 753 bytes is 17 header bytes, 224 bytes of blocks
 * and the 512 zero bytes.
 */
#include "utility/configfiles.h"

#include <gtest/gtest.h>

#include <string>

namespace utility {
namespace {

void FillBlocks(ParamStore& s) {
  for (const auto& info : kDataBlocks)
    for (size_t i = 0; i < info.size; ++i) s.Block(info.id)[i] = uint8_t(info.id + i * 7);
}

TEST(ConfigFiles, ImagesHoldTheBlocksInFileOrder) {
  ParamStore s;
  FillBlocks(s);
  for (bool service : {false, true}) {
    const std::vector<uint8_t> image = BuildConfigImage(s, service);
    ASSERT_EQ(image.size(), service ? 721u : 753u);
    EXPECT_EQ(image[0], service ? 'S' : 'C');
    // The explicit length 16 keeps the id's trailing zeros in the comparison.
    EXPECT_EQ(std::string(image.begin() + 1, image.begin() + 17), std::string("VARNEL V350\0\0\0\0\0", 16));
    const auto& ids = service ? std::vector<uint16_t>(kServiceConfigBlocks.begin(), kServiceConfigBlocks.end())
                              : std::vector<uint16_t>(kUserConfigBlocks.begin(), kUserConfigBlocks.end());
    for (size_t k = 0; k < ids.size(); ++k) {
      EXPECT_EQ(std::vector<uint8_t>(image.begin() + 17 + 32 * k, image.begin() + 49 + 32 * k),
                std::vector<uint8_t>(s.Block(ids[k]), s.Block(ids[k]) + 32))
          << std::hex << ids[k];
      // ImageBlock returns a pointer into the image itself, at the same offset the loop checked.
      EXPECT_EQ(ImageBlock(image, service, ids[k]), image.data() + 17 + 32 * k);
    }
    EXPECT_TRUE(std::all_of(image.end() - 512, image.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(CheckConfigImage(image, service));
    // A block the image does not hold gives nullptr.
    EXPECT_EQ(ImageBlock(image, service, 0x4F00), nullptr);
  }
}

TEST(ConfigFiles, CheckRefusesOtherFiles) {
  ParamStore s;
  FillBlocks(s);
  const std::vector<uint8_t> user = BuildConfigImage(s, false);
  const std::vector<uint8_t> service = BuildConfigImage(s, true);
  // The vector is taken by value, so each case gets its own changed copy.
  const auto with = [](std::vector<uint8_t> v, size_t at, uint8_t b) {
    v[at] = b;
    return v;
  };
  std::vector<uint8_t> longer = user;
  longer.push_back(0);
  std::vector<uint8_t> noZero = user;
  // Bytes 12 to 16 all set, so the 16-byte id field has no zero left in it.
  for (size_t i = 12; i < 17; ++i) noZero[i] = 'X';
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    bool service, ok;
  } cases[] = {
      {"754 bytes", longer, false, false},
      {"service file in user mode", service, false, false},
      {"user file in service mode", user, true, false},
      {"wrong letter", with(user, 0, 'S'), false, false},
      {"id followed by a byte", with(user, 12, 'X'), false, false},
      {"id with no zero in 16 bytes", noZero, false, false},
      {"bytes after the ending zero are not checked", with(user, 13, 'X'), false, true},
      {"trailing bytes are not checked", with(user, 752, 0xFF), false, true},
      {"other model", with(user, 11, '1'), false, false},
      {"empty", {}, false, false},
  };
  // Each case is checked against the mode it names, so a right file in the wrong mode fails.
  for (const auto& c : cases) EXPECT_EQ(CheckConfigImage(c.bytes, c.service), c.ok) << c.what;
}

}  // namespace
}  // namespace utility
