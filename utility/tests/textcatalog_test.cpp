/*
 * Checks the built catalogue against fixed expectations: how many texts it holds, how many ids
 * fall from 104 to 540, which ids in and beside that range stay absent, and the exact text of
 * chosen ids, shared texts and status codes among them. The last test shows that Insert keeps the
 * first text for an id and that BuildTextCatalog empties the catalogue before it fills it.
 */
#include "utility/textcatalog.h"

#include <gtest/gtest.h>

namespace utility {
namespace {

std::u16string TextOf(const TextCatalog& c, uint32_t id) {
  const std::u16string_view* t = c.Find(id);
  return t ? std::u16string(*t) : u"<none>";
}

TEST(TextCatalog, HoldsEveryTextOnceWithGaps) {
  TextCatalog c;
  BuildTextCatalog(c);
  EXPECT_EQ(c.size(), 370u);
  size_t inRange = 0;
  for (const auto& [id, text] : c.entries()) {
    EXPECT_FALSE(text.empty()) << id;
    if (id >= 104 && id <= 540) ++inRange;
  }
  EXPECT_EQ(inRange, 361u);
  // Of the 370 texts, 361 lie from 104 to 540, so 9 lie outside that range, such as the
  // status-code ids checked below; these ids, inside and just outside the range, have no text.
  for (uint32_t gap : {103u, 139u, 160u, 184u, 189u, 192u, 201u, 204u, 209u, 219u, 228u, 264u, 364u, 471u, 541u})
    EXPECT_EQ(c.Find(gap), nullptr) << gap;
}

TEST(TextCatalog, ExactTexts) {
  TextCatalog c;
  BuildTextCatalog(c);
  const struct {
    uint32_t id;
    std::u16string text;
  } cases[] = {
      {104, u"Printer Info"},
      {267, u"The connection is interrupted. Check the cable and printer, then try again later. "},
      {352, u"SPI Error Code\u3002"},
      {334, u"Set Yellow color's balance setting(\u00B164)."},
      {381, u"Set the LCD Light \"On\" or \"Off\"."},
      {444, u"No.%d's Print Counts"},
      {105, u"Print Count"},
      {438, u"Print Count"},
      {230, u"Card Type"},
      {247, u"Card Type"},
      {357, u"The connection status of 3 In 1 Encoder."},
      {430, u"The connection status of 3 In 1 Encoder."},
      {540, u"Card Out Nipped Setting."},
      {0x450002, u"No support printer present."},
      {0x570003, u"The printer's interface is busy."},
      {0x45008006, u"No Contact-IC Card present."},
      {0x45008007, u"No Contactless-IC Card present."},
      {0x45008008, u"Fan failure"},
      {0x45008009, u"External Box failure"},
      {0x4500800A, u"FPGA failure"},
      {0x4500800B, u"Sub CPU failure"},
      {0x4500A001, u"RFID module failure"},
  };
  for (const auto& k : cases) EXPECT_EQ(TextOf(c, k.id), k.text) << k.id;
}

TEST(TextCatalog, InsertionNeverReplacesAndBuildStartsOver) {
  TextCatalog c;
  EXPECT_TRUE(c.Insert(104, u"Mine"));
  EXPECT_FALSE(c.Insert(104, u"Other"));
  EXPECT_EQ(TextOf(c, 104), u"Mine");
  c.Insert(9999, u"Stray");
  // The build clears first, so the earlier 104 and the stray 9999 are both gone before the
  // built-in texts go in.
  BuildTextCatalog(c);
  EXPECT_EQ(TextOf(c, 104), u"Printer Info");
  EXPECT_EQ(c.Find(9999), nullptr);
}

}  // namespace
}  // namespace utility
