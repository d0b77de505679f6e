/*
 * Tests the driver's form handling against a spooler kept under a temporary machine root. Each
 * fixture test gets a port, one queue, an admin handle and two user forms, then checks paper-name
 * listing, name-to-index and index-to-form lookups, devmode form checks and defaults, paper
 * extents, printer info and printable area. The FreshMachine member is built before SetUp runs, so
 * every spooler call lands in the fresh root. TearDown closes the handle before that member is
 * destroyed. Paper names come in 64-character slots, and user forms take the indices after the
 * card form in the order they are added.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "drivercommon/publicsettings.h"
#include "drivercommon/settings.h"
#include "drivercommon/tests/machine.h"
#include "platform/debug.h"
#include "platform/devcaps.h"
#include "platform/errors.h"
#include "platform/spooler.h"
#include "platform/text.h"

namespace dc {
namespace {

constexpr char16_t kPrinter[] = u"V350 Card Printer";
constexpr INT kCardFormIndex = 12;  // after the 11 built-in forms

// A machine with one queue (which brings the default card form) and two
// more forms: one that fits the card extents and one that does not.
class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plat::AddSpoolPort(plat::UsbPort(u"USB001")));
    plat::SpoolPrinter printer;
    printer.name = kPrinter;
    printer.port = u"USB001";
    printer.driver = u"V350";
    ASSERT_TRUE(plat::AddSpoolPrinter(printer));
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(kPrinter, &printer_, &admin));
    // Sizes are in thousandths of a millimetre. Card A1's 54000 x 85600 lies inside the extents
    // checked at the end of PaperNamesAndExtents, while Card A2's width of 70000 exceeds the 60000
    // maximum, so Card A2 is never listed as a paper name.
    AddForm(u"Card A1", 54000, 85600);
    AddForm(u"Card A2", 70000, 85600);
  }
  void TearDown() override { ClosePrinter(printer_); }
  // The imageable area is the whole form. The name is copied into a local string because
  // FORM_INFO_1W takes a non-const pointer.
  void AddForm(const char16_t* name, LONG cx, LONG cy) {
    std::u16string n = name;
    FORM_INFO_1W form{FORM_USER, n.data(), {cx, cy}, {0, 0, cx, cy}};
    // ASSERT in a void helper returns only from AddForm, but the test is still marked failed.
    ASSERT_TRUE(AddFormW(printer_, 1, reinterpret_cast<BYTE*>(&form)));
  }
  test::FreshMachine machine_;
  HANDLE printer_ = nullptr;
};

TEST_F(FormsTest, PaperNamesHoldTheFormsWithinTheExtentsOnly) {
  // Each bound is inclusive; one thousandth beyond any of them is out.
  const struct {
    const char16_t* name;
    LONG cx, cy;
    bool listed;
  } forms[] = {{u"Min", 50000, 80000, true},       {u"Max", 60000, 95000, true},
               {u"Narrow", 49999, 85600, false},   {u"Wide", 60001, 85600, false},
               {u"Short", 54000, 79999, false},    {u"Long", 54000, 95001, false}};
  for (const auto& f : forms) AddForm(f.name, f.cx, f.cy);
  // A name longer than a slot fills it without a terminator.
  const std::u16string longName(70, u'N');
  AddForm(longName.c_str(), 55000, 86000);

  const INT count = DeviceCapabilitiesW(kPrinter, nullptr, DC_PAPERNAMES, nullptr, nullptr);
  // Each name fills a 64-WCHAR slot. The extra zeroed element leaves a terminator after the last
  // slot, since a full slot carries none of its own.
  std::vector<WCHAR> names(size_t(count) * 64 + 1, u'\0');
  ASSERT_EQ(DeviceCapabilitiesW(kPrinter, nullptr, DC_PAPERNAMES, names.data(), nullptr), count);
  std::vector<std::u16string> listed;
  // Each slot is read with a bound of 64, so the long name, which has no terminator, does not run
  // into the next slot.
  for (INT i = 0; i < count; ++i) listed.emplace_back(plat::ViewOf(names.data() + size_t(i) * 64, 64));
  for (const auto& f : forms)
    EXPECT_EQ(std::count(listed.begin(), listed.end(), f.name), f.listed ? 1 : 0) << plat::Utf16ToUtf8(f.name);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), longName.substr(0, 64)), 1);
  EXPECT_EQ(count, 5);  // the default card, "Card A1", "Min", "Max" and the long name
}

TEST_F(FormsTest, FormNameToPaperIndex) {
  FormRecord form;
  // The 0xAB fill shows that every checked field was written by the call.
  std::memset(&form, 0xAB, sizeof form);
  EXPECT_EQ(FormNameToPaperIndex(printer_, kDefaultFormName, 26, &form), kCardFormIndex);
  EXPECT_EQ(form.Width, 56000);
  EXPECT_EQ(form.Length, 89400);
  EXPECT_EQ(form.ImageableRight, 56000);
  EXPECT_EQ(form.ImageableBottom, 89400);
  EXPECT_EQ(form.Flags, FORM_PRINTER);
  // 26 characters do not fit the 32-unit name: 31 and a terminator.
  EXPECT_EQ(std::u16string(form.Name), u"CR80-Extra(56.0 x 89.4 mm)");
  EXPECT_EQ(FormNameToPaperIndex(printer_, u"Card A1", 7, nullptr), kCardFormIndex + 1);
  // The length counts: a prefix is not the form.
  EXPECT_EQ(FormNameToPaperIndex(printer_, u"Card A1", 6, nullptr), kUserPaperIndex);

  // An unknown name, a null handle and an invalid handle all fall back to the user-paper index.
  // The record then gets the 54000 x 85600 size and an empty name.
  for (HANDLE printer : {printer_, static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    std::memset(&form, 0xAB, sizeof form);
    const char16_t* name = printer == printer_ ? u"No Such Card" : kDefaultFormName;
    EXPECT_EQ(FormNameToPaperIndex(printer, name, std::u16string_view(name).size(), &form), kUserPaperIndex);
    EXPECT_EQ(form.Width, 54000);
    EXPECT_EQ(form.Length, 85600);
    EXPECT_EQ(form.ImageableRight, 54000);
    EXPECT_EQ(form.Name[0], 0);
  }
  // A null name with a nonzero length falls back the same way.
  EXPECT_EQ(FormNameToPaperIndex(printer_, nullptr, 3, &form), kUserPaperIndex);
}

TEST_F(FormsTest, PaperIndexToFormName) {
  WCHAR name[kPaperNameLength];
  FORM_INFO_1W form{};
  // The user-paper index needs no handle and answers "User Defined". Index 0 also returns 1
  // without a handle.
  EXPECT_EQ(PaperIndexToFormName(nullptr, name, kUserPaperIndex, nullptr), 1);
  EXPECT_EQ(std::u16string(name), u"User Defined");
  EXPECT_EQ(PaperIndexToFormName(nullptr, name, 0, &form), 1);

  EXPECT_EQ(PaperIndexToFormName(printer_, name, kCardFormIndex, &form), 1);
  EXPECT_EQ(std::u16string(name), kDefaultFormName);
  // pName points into the caller's name buffer, not into a copy.
  EXPECT_EQ(form.pName, name);
  EXPECT_EQ(form.Size.cx, 56000);
  // Without a form copy the name is copied, but the answer is 0.
  EXPECT_EQ(PaperIndexToFormName(printer_, name, 9, nullptr), 0);
  // Index 9 is a built-in form.
  EXPECT_EQ(std::u16string(name), u"A4");

  // Two user forms follow the card form, so card + 3 is past the end. That index, a negative
  // index, and a built-in index with no handle all return 0.
  EXPECT_EQ(PaperIndexToFormName(printer_, name, kCardFormIndex + 3, &form), 0);
  EXPECT_EQ(PaperIndexToFormName(printer_, name, -3, &form), 0);
  EXPECT_EQ(PaperIndexToFormName(nullptr, name, 1, &form), 0);
}

TEST_F(FormsTest, CheckFormAvailableKeepsPaperNamesAndResetsOthers) {
  DEVMODEW dm{};
  dm.dmPaperSize = SHORT(kCardFormIndex + 1);  // "Card A1" fits the extents
  plat::CopyBounded(dm.dmFormName, u"Card A1");
  dm.dmPaperWidth = 540;
  // A listable form is left as it is, including the width of 540 set by the caller.
  EXPECT_EQ(CheckFormAvailable(printer_, &dm), 1);
  EXPECT_EQ(dm.dmPaperSize, kCardFormIndex + 1);
  EXPECT_EQ(std::u16string(dm.dmFormName), u"Card A1");

  // "Card A2" differs in its last character and is no paper name.
  dm.dmPaperSize = SHORT(kCardFormIndex + 2);
  // A form that is not listable is replaced by the default card form. Its size is converted to
  // tenths of a millimetre: 56000 becomes 560 and 89400 becomes 894.
  EXPECT_EQ(CheckFormAvailable(printer_, &dm), 1);
  EXPECT_EQ(dm.dmPaperSize, kCardFormIndex);
  EXPECT_EQ(std::u16string(dm.dmFormName), kDefaultFormName);
  EXPECT_EQ(dm.dmPaperWidth, 560);
  EXPECT_EQ(dm.dmPaperLength, 894);

  dm.dmPaperSize = 99;
  // Index 99 names no form, and a null handle fails as well.
  EXPECT_EQ(CheckFormAvailable(printer_, &dm), 0);
  EXPECT_EQ(CheckFormAvailable(nullptr, &dm), 0);
}

TEST_F(FormsTest, PaperNamesAndExtents) {
  const INT count = DeviceCapabilitiesW(kPrinter, nullptr, DC_PAPERNAMES, nullptr, nullptr);
  // Only SetUp's forms exist here: the default card and Card A1 are listed, and Card A2 is not. An
  // unknown printer gives -1.
  ASSERT_EQ(count, 2);
  std::vector<WCHAR> names(size_t(count) * 64);
  EXPECT_EQ(DeviceCapabilitiesW(kPrinter, nullptr, DC_PAPERNAMES, names.data(), nullptr), 2);
  EXPECT_EQ(std::u16string(names.data()), kDefaultFormName);
  EXPECT_EQ(std::u16string(names.data() + 64), u"Card A1");
  EXPECT_EQ(DeviceCapabilitiesW(u"nobody", nullptr, DC_PAPERNAMES, nullptr, nullptr), -1);

  DWORD max = 0, min = 0;
  ASSERT_TRUE(GetPaperExtents(printer_, &max, &min));
  // Extents are packed as MAKELONG(width, length) in tenths of a millimetre. They match the
  // inclusive bounds 50000..60000 by 80000..95000 that the cases probe one thousandth beyond.
  EXPECT_EQ(max, MAKELONG(600, 950));
  EXPECT_EQ(min, MAKELONG(500, 800));
  EXPECT_FALSE(GetPaperExtents(nullptr, &max, &min));

  struct Case {
    INT width, length, within;
  } cases[] = {{50000, 80000, 1}, {60000, 95000, 1}, {49999, 85600, 0}, {60001, 85600, 0},
               {54000, 79999, 0}, {54000, 95001, 0}};
  for (const auto& c : cases) {
    FormRecord form{};
    form.Width = c.width;
    form.Length = c.length;
    EXPECT_EQ(IsSizeWithinExtents(&form, printer_), c.within) << c.width << " x " << c.length;
  }
}

TEST_F(FormsTest, SetDevModeFormAndDefaults) {
  DEVMODEW dm{};
  DEVMODEW* p = &dm;
  const std::u16string longName(40, u'N');
  // The 40-character name is cut to 31 characters. Because it names no form, the user-paper index
  // is set with a size of 540 x 856 tenths.
  EXPECT_EQ(SetDevModeForm(printer_, longName.c_str(), &p), 1);
  EXPECT_EQ(std::u16string(dm.dmFormName), longName.substr(0, 31));
  EXPECT_EQ(dm.dmPaperSize, kUserPaperIndex);
  EXPECT_EQ(dm.dmPaperWidth, 540);
  EXPECT_EQ(dm.dmPaperLength, 856);
  EXPECT_EQ(SetDevModeForm(nullptr, u"A4", &p), 0);
  EXPECT_EQ(SetDevModeForm(printer_, u"A4", nullptr), 0);

  DEVMODEW d{};
  d.dmPaperSize = 77;
  // Without a handle, the paper size of 77 and the width of 0 are kept while the name and the
  // other fields are written. With a handle, the card form's index and size are set.
  DefaultPublicDevMode(nullptr, &d);
  EXPECT_EQ(d.dmFields, 0x0281BD03u);
  EXPECT_EQ(d.dmPaperSize, 77);
  EXPECT_EQ(d.dmPaperWidth, 0);
  EXPECT_EQ(d.dmOrientation, 2);
  EXPECT_EQ(d.dmICMMethod, 3u);
  EXPECT_EQ(std::u16string(d.dmFormName), kDefaultFormName);
  DefaultPublicDevMode(printer_, &d);
  EXPECT_EQ(d.dmPaperSize, kCardFormIndex);
  EXPECT_EQ(d.dmPaperWidth, 560);
  EXPECT_EQ(d.dmPaperLength, 894);
}

TEST_F(FormsTest, PrinterInfoAndItsFailureLine) {
  PrinterInfo2Ptr info = GetPrinterInfo2(printer_);
  ASSERT_TRUE(info);
  EXPECT_EQ(std::u16string(info->pPrinterName), kPrinter);
  // The capture collects debug output so that the exact failure line can be compared.
  plat::DebugCapture capture;
  EXPECT_FALSE(GetPrinterInfo2(nullptr));
  EXPECT_EQ(capture.Text(), "Registry_GetHL fail, level:2, error code is 6\r\n");
}

TEST(GetPrintableArea, OrientationsAndResolutions) {
  PrivateDevMode record;
  DefaultPrivateDevMode(nullptr, &record);
  struct Case {
    SHORT resolution;
    INT orientation, width, height;
  } cases[] = {{600, 1, 1324, 2112},  {600, 2, 2112, 1324}, {1200, 1, 1324, 4224},
               {1200, 2, 4224, 1324}, {599, 2, 0, 1324},    {-1200, 1, 1324, 0}};
  for (const auto& c : cases) {
    record.Resolution = c.resolution;
    PrintableArea area{-1, -1, {-1, -1, -1, -1}};
    EXPECT_EQ(GetPrintableArea(&record, 0, c.orientation, &area), 0);
    EXPECT_EQ(area.Width, c.width);
    EXPECT_EQ(area.Height, c.height);
    for (SHORT m : area.Margins) EXPECT_EQ(m, 0);
  }
  // Orientation 3 leaves the area exactly as it was passed in.
  for (SHORT resolution : {600, 1200}) {
    record.Resolution = resolution;
    PrintableArea area{7, 8, {1, 2, 3, 4}};
    GetPrintableArea(&record, 0, 3, &area);
    EXPECT_EQ(area.Width, 7);
    EXPECT_EQ(area.Margins[3], 4);
  }
}

}  // namespace
}  // namespace dc
