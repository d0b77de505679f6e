// The host rasteriser's drawing functions.
#include <gtest/gtest.h>

#include "platform/unidrv/raster.h"

namespace {

using namespace plat::unidrv;

TEST(Raster, TernaryRasterOperations) {
  EXPECT_EQ(Rop3Byte(ROP_SRCCOPY, 0x0F, 0x33, 0x55), 0x33);
  EXPECT_EQ(Rop3Byte(ROP_PATCOPY, 0x0F, 0x33, 0x55), 0x0F);
  EXPECT_EQ(Rop3Byte(ROP_SRCAND, 0x0F, 0x33, 0x55), 0x11);
  EXPECT_EQ(Rop3Byte(ROP_SRCINVERT, 0x0F, 0x33, 0x55), 0x66);
  EXPECT_EQ(Rop3Byte(ROP_BLACKNESS, 0x0F, 0x33, 0x55), 0x00);
  // Every code gives its own truth table on the canonical operands.
  for (int rop = 0; rop < 256; ++rop) EXPECT_EQ(Rop3Byte(BYTE(rop), 0xF0, 0xCC, 0xAA), rop) << rop;
}

}  // namespace
