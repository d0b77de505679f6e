// The Card & Ribbon page and its card-size dialog on a document sheet of
// their own: what the page shows and draws for the settings it opens with,
// and what its boxes and dialogs write back.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drivercommon/privatedevmode.h"
#include "platform/module.h"
#include "platform/spooler.h"
#include "platform/text.h"
#include "platform/ui/gdi.h"
#include "platform/ui/prsht.h"
#include "platform/ui/raster.h"
#include "platform/unidrv/corehelper.h"
#include "platform/unidrv/sheethost.h"
#include "testing/monitorpipeserver.h"
#include "testing/uifixture.h"
#include "testing/uitestkit.h"
#include "ui/drawing.h"
#include "ui/module.h"

namespace {

using plat::unidrv::SheetHost;

// Control ids on the Card page and in the card-size dialog.
constexpr int kFront = 111, kBack = 112, kSimplex = 109, kDuplex = 110, kPrintBack = 1458, kSample = 1411,
              kWidth = 1491, kHeight = 1494, kCreate = 1504;
constexpr char16_t kFallbackForm[] = u"CR80-Extra(56.0 x 89.4 mm)";

// Reads a page control's text, check state and enabled state.
plat::ui::ControlState Read(HWND page, int id) {
  plat::ui::ControlState s;
  plat::ui::ReadControl(GetDlgItem(page, id), &s);
  return s;
}
// The sheet's current page window, which the scripts take as the Card page.
HWND CurrentPage(HWND sheet) { return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)); }

// One document sheet of a new queue, opened as the core opens it, with the
// settings `edit` leaves on the plug-in's defaults; the ribbon check off.
class CardSheet {
 public:
  // Adds the queue and opens it with full access. Creates the UI object and fills publicDM and
  // private_ with OEMDM_DEFAULT. Then names the device, clears AutoRbCheck and IsSmEnable and
  // applies edit before INIT. So edit overrides the defaults, and the page opens with the result.
  CardSheet(vtest::UiMachine& machine, const std::u16string& name,
            const std::function<void(DEVMODEW&, dc::PrivateDevMode&)>& edit)
      : name_(name) {
    EXPECT_TRUE(machine.AddPrinter(name));
    PRINTER_DEFAULTSW administer{nullptr, nullptr, PRINTER_ALL_ACCESS};
    EXPECT_TRUE(OpenPrinterW(name.c_str(), &printer_, &administer));
    ui_ = machine.Create(ui::CLSID_CardUI);
    EXPECT_NE(ui_, nullptr);
    // Every later step needs the UI object; the printer stays open for the destructor.
    if (!ui_) return;
    ui_->PublishDriverInterface(core_.Unknown());
    publicDM.dmSize = sizeof publicDM;
    publicDM.dmDriverExtra = WORD(dc::kPrivateDevModeSize);
    publicDM.dmSpecVersion = DM_SPECVERSION;
    private_ = std::make_unique<dc::PrivateDevMode>();
    OEMDMPARAM dm{};
    dm.cbSize = sizeof dm;
    dm.hPrinter = printer_;
    dm.pPublicDMIn = dm.pPublicDMOut = &publicDM;
    dm.pOEMDMOut = private_.get();
    dm.cbBufSize = dc::kPrivateDevModeSize;
    EXPECT_EQ(ui_->DevMode(OEMDM_DEFAULT, &dm), S_OK);
    plat::CopyBounded(publicDM.dmDeviceName, name);
    private_->AutoRbCheck = 0;
    private_->IsSmEnable = 0;
    edit(publicDM, *private_);
    param_.cbSize = sizeof param_;
    param_.hPrinter = printer_;
    param_.pPrinterName = const_cast<WCHAR*>(name_.c_str());
    param_.pPublicDM = &publicDM;
    param_.pOEMDM = private_.get();
    param_.hOEMHeap = reinterpret_cast<HANDLE>(uintptr_t(0x100));
    PROPSHEETUI_INFO info = Info(PROPSHEETUI_REASON_INIT);
    EXPECT_EQ(ui_->DocumentPropertySheets(&info, 0), S_OK);
  }
  // DESTROY is sent before Release, and the printer is closed last.
  ~CardSheet() {
    PROPSHEETUI_INFO info = Info(PROPSHEETUI_REASON_DESTROY);
    if (ui_) {
      ui_->DocumentPropertySheets(&info, 0);
      ui_->Release();
    }
    if (printer_) ClosePrinter(printer_);
  }
  // Plays the script on the Card page, then cancels the sheet.
  void Run(vtest::UiScript& script) {
    vtest::MonitorPipeServer monitor;
    // Appends a sheet Cancel so the run ends with CPSUI_CANCEL; what the page writes is read
    // through publicDM and private_ from inside the script.
    script.SheetButton(PSBTN_CANCEL);
    EXPECT_EQ(host_.Run(), CPSUI_CANCEL);
  }
  dc::PrivateDevMode& Private() { return *private_; }
  HANDLE Printer() const { return printer_; }

  DEVMODEW publicDM{};

 private:
  // lParamInit points at param_, a member, so it stays valid for both the INIT and the DESTROY
  // calls.
  PROPSHEETUI_INFO Info(WORD reason) {
    PROPSHEETUI_INFO info{};
    info.cbSize = sizeof info;
    info.Version = PROPSHEETUI_INFO_VERSION;
    info.Reason = reason;
    info.hComPropSheet = host_.Handle();
    info.pfnComPropSheet = SheetHost::Callback;
    info.lParamInit = reinterpret_cast<LPARAM>(&param_);
    return info;
  }
  std::u16string name_;
  plat::unidrv::PrintCore core_;
  IPrintOemUI2* ui_ = nullptr;
  HANDLE printer_ = nullptr;
  std::unique_ptr<dc::PrivateDevMode> private_;
  OEMUIPSPARAM param_{};
  SheetHost host_{u"Sheet"};
};

class CardPageModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(machine_.ok());
    ASSERT_TRUE(machine_.Load());
  }
  std::u16string NextQueue() { return u"Card " + plat::Utf8ToUtf16(std::to_string(++queues_)); }
  vtest::UiMachine machine_;
  int queues_ = 0;
};

// ---- Pixel sizes --------------------------------------------------------------------

struct PixelCase {
  SHORT across, down, orientation;
  const char16_t* width;
  const char16_t* height;
};

// dmPrintQuality is the resolution across, dmYResolution the one down, in
// either orientation: the card list's size and the card-size dialog's
// typed pixels both take them.
TEST_F(CardPageModelTest, PixelSizesTakeEachAxisItsOwnResolution) {
  // The width takes dmPrintQuality and the height dmYResolution in either orientation. A 56.0 mm
  // card is 2645.7, shown 2646, at 1200 dpi and 1323 at 600; 89.408 mm is 4224 at 1200 and 2112 at
  // 600.
  const PixelCase cases[] = {
      {1200, 1200, DMORIENT_PORTRAIT, u"2646 pixels", u"4224 pixels"},
      {1200, 1200, DMORIENT_LANDSCAPE, u"2646 pixels", u"4224 pixels"},
      {1200, 600, DMORIENT_LANDSCAPE, u"2646 pixels", u"2112 pixels"},
      {600, 1200, DMORIENT_PORTRAIT, u"1323 pixels", u"4224 pixels"},
  };
  for (const PixelCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.across << " x " << c.down << " orientation " << c.orientation);
    CardSheet sheet(machine_, NextQueue(), [&](DEVMODEW& pub, dc::PrivateDevMode& p) {
      p.Unit = 2;
      pub.dmPrintQuality = c.across;
      pub.dmYResolution = c.down;
      pub.dmOrientation = c.orientation;
    });
    // 2700 and 4224 pixels typed at 1200 dpi are 57.15 and 89.408 mm; a
    // right margin of 120 pixels takes the resolution across.
    const std::u16string form = u"Pixel card " + plat::Utf8ToUtf16(std::to_string(queues_));
    const std::u16string typedWidth = c.across == 1200 ? u"2700" : u"1350";
    const std::u16string typedHeight = c.down == 1200 ? u"4224" : u"2112";
    vtest::UiScript script;
    script
        .Do([&](HWND sheetWindow) {
          HWND page = CurrentPage(sheetWindow);
          EXPECT_EQ(Read(page, kWidth).text, c.width);
          EXPECT_EQ(Read(page, kHeight).text, c.height);
        })
        .Click(kCreate)
        .Type(1510, form)
        .Type(1513, typedWidth)
        .Type(1515, typedHeight)
        .Type(1522, c.across == 1200 ? u"120" : u"60")
        .Click(IDOK)
        .Do([&](HWND sheetWindow) {
          // The paper size is in tenths of a millimetre: 57.15 by 89.408 mm is 571 by 894.
          EXPECT_EQ(sheet.publicDM.dmPaperWidth, 571);
          EXPECT_EQ(sheet.publicDM.dmPaperLength, 894);
          HWND page = CurrentPage(sheetWindow);
          EXPECT_EQ(Read(page, kWidth).text, c.across == 1200 ? u"2700 pixels" : u"1350 pixels");
          std::vector<BYTE> block(512);
          DWORD needed = 0;
          // Form sizes are in thousandths of a millimetre; a right margin of 120 pixels at 1200
          // dpi, or 60 at 600, is 2.54 mm, 2540.
          ASSERT_TRUE(GetFormW(sheet.Printer(), form.c_str(), 1, block.data(), DWORD(block.size()), &needed));
          const auto* form = reinterpret_cast<const FORM_INFO_1W*>(block.data());
          EXPECT_EQ(form->Size.cx, 57150);
          EXPECT_EQ(form->Size.cy, 89408);
          EXPECT_EQ(form->Size.cx - form->ImageableArea.right, 2540);
        });
    sheet.Run(script);
  }
}

// ---- Rotation boxes and sample pictures ------------------------------------------------

// The picture `draw` leaves on a white surface of the sample button's size.
std::vector<uint8_t> Picture(const RECT& box, const std::function<void(HDC)>& draw) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP surface = CreateCompatibleBitmap(dc, box.right, box.bottom);
  HGDIOBJ old = SelectObject(dc, surface);
  draw(dc);
  SelectObject(dc, old);
  DeleteDC(dc);
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  plat::ui::ReadBitmapRgb(surface, &w, &h, &rgb);
  plat::ui::DeleteRasterObject(surface);
  return rgb;
}

struct SideCase {
  SHORT duplex, useBack, rotate, orientation;
  bool front, back;  // the rotation boxes at start
  WORD sample;       // the resource library's picture
};

// Both tables of the boxes and both sample tables, row by row where they
// differ: one-sided by UseBack and Rotate, two-sided by Rotate, UseBack and
// orientation.
TEST_F(CardPageModelTest, RotationBoxesAndSamplePictureFollowTheSidesTables) {
  constexpr SHORT L = DMORIENT_LANDSCAPE, P = DMORIENT_PORTRAIT;
  // One-sided, the box of the side in use (front for UseBack 0 or 2, back for 1 or 3) is checked
  // for Rotate 1 or 3 and neither for 0 or 4. Two-sided, Rotate 3 checks both boxes and Rotate 4
  // neither.
  const SideCase cases[] = {
      {1, 1, 1, L, false, true, 1122},  {1, 3, 3, P, false, true, 1127},  {1, 1, 0, P, false, false, 1128},
      {1, 3, 4, L, false, false, 1121}, {1, 0, 3, L, true, false, 1120},  {1, 2, 1, P, true, false, 1126},
      {1, 2, 0, L, false, false, 1119}, {1, 0, 4, P, false, false, 1124},
      {2, 0, 0, L, false, false, 1191}, {2, 1, 0, P, false, true, 1192},  {2, 2, 0, L, false, false, 1201},
      {2, 3, 0, P, false, true, 1208},  {2, 0, 1, L, true, false, 1194},  {2, 1, 1, P, true, false, 1198},
      {2, 2, 1, L, false, true, 1202},  {2, 3, 1, P, false, true, 1208},  {2, 0, 2, L, false, true, 1196},
      {2, 1, 2, P, false, true, 1192},  {2, 3, 2, L, true, false, 1204},  {2, 2, 2, P, true, false, 1206},
      {2, 0, 3, P, true, true, 1197},   {2, 2, 3, L, true, true, 1203},   {3, 1, 3, L, true, true, 1195},
      {2, 3, 3, P, true, true, 1205},   {2, 0, 4, P, false, false, 1199}, {3, 1, 4, L, false, false, 1191},
      {2, 2, 4, L, false, false, 1201}, {2, 3, 4, P, false, false, 1207},
  };
  // The resource library is loaded separately to draw the expected picture, and freed after the
  // loop.
  HMODULE rc = plat::LoadModule(machine_.DriverFolder() / "libTavrolinRC.so");
  ASSERT_NE(rc, nullptr);
  for (const SideCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "duplex " << c.duplex << " UseBack " << c.useBack << " Rotate " << c.rotate
                                    << " orientation " << c.orientation);
    CardSheet sheet(machine_, NextQueue(), [&](DEVMODEW& pub, dc::PrivateDevMode& p) {
      pub.dmDuplex = c.duplex;
      pub.dmOrientation = c.orientation;
      p.UseBack = c.useBack;
      p.Rotate = c.rotate;
    });
    vtest::UiScript script;
    script.Do([&](HWND sheetWindow) {
      HWND page = CurrentPage(sheetWindow);
      EXPECT_EQ(Read(page, kFront).check == BST_CHECKED, c.front);
      EXPECT_EQ(Read(page, kBack).check == BST_CHECKED, c.back);
      RECT box{};
      GetClientRect(GetDlgItem(page, kSample), &box);
      ASSERT_GT(box.right, 0);
      // Paints the sample through the page's owner-draw handler, then compares it with the library
      // bitmap centred in a box of the same size.
      const std::vector<uint8_t> drawn = Picture(box, [&](HDC dc) {
        DRAWITEMSTRUCT item{};
        item.CtlType = ODT_BUTTON;
        item.CtlID = kSample;
        item.hwndItem = GetDlgItem(page, kSample);
        item.hDC = dc;
        item.rcItem = box;
        SendMessageW(page, WM_DRAWITEM, kSample, LPARAM(&item));
      });
      const std::vector<uint8_t> expected =
          Picture(box, [&](HDC dc) { EXPECT_TRUE(ui::DrawLibraryBitmapCentred(dc, rc, c.sample, box)); });
      EXPECT_TRUE(drawn == expected) << "not picture " << c.sample;
    });
    sheet.Run(script);
  }
  plat::FreeModule(rc);
}

struct ClickCase {
  SHORT duplex, useBack, rotate;
  int clicked;
  SHORT written;
};

// A click on a rotation box writes Rotate by the boxes' table.
TEST_F(CardPageModelTest, ARotationBoxClickWritesRotateByTheBoxes) {
  // One-sided, a click moves Rotate from 0 to 1 and from 1 to 4. Two-sided, UseBack 0 with Rotate
  // 1 checks only the front box, so a click on the back checks both, written as 3.
  const ClickCase cases[] = {
      {1, 0, 0, kFront, 1}, {1, 1, 0, kBack, 1}, {1, 1, 1, kBack, 4}, {1, 2, 1, kFront, 4},
      {2, 0, 1, kBack, 3},  {2, 2, 1, kFront, 3}, {2, 2, 3, kBack, 2}, {2, 0, 3, kFront, 2},
      {2, 3, 3, kFront, 1}, {2, 1, 2, kBack, 4}, {2, 1, 3, kBack, 1}, {2, 3, 3, kBack, 2},
  };
  for (const ClickCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "duplex " << c.duplex << " UseBack " << c.useBack << " Rotate " << c.rotate
                                    << " box " << c.clicked);
    CardSheet sheet(machine_, NextQueue(), [&](DEVMODEW& pub, dc::PrivateDevMode& p) {
      pub.dmDuplex = c.duplex;
      pub.dmOrientation = DMORIENT_LANDSCAPE;
      p.UseBack = c.useBack;
      p.Rotate = c.rotate;
    });
    vtest::UiScript script;
    script.Click(c.clicked).Do([&](HWND) { EXPECT_EQ(sheet.Private().Rotate, c.written); });
    sheet.Run(script);
  }
}

// Out of range on two sides no picture is drawn at all.
TEST_F(CardPageModelTest, TwoSidedWithoutATableRowDrawsNoSample) {
  // Rotate 5 has no two-sided row, so the drawn surface must match one nothing was drawn on.
  CardSheet sheet(machine_, NextQueue(), [](DEVMODEW& pub, dc::PrivateDevMode& p) {
    pub.dmDuplex = 2;
    p.Rotate = 5;
  });
  vtest::UiScript script;
  script.Do([&](HWND sheetWindow) {
    HWND page = CurrentPage(sheetWindow);
    RECT box{};
    GetClientRect(GetDlgItem(page, kSample), &box);
    const auto draw = [&](HDC dc) {
      DRAWITEMSTRUCT item{};
      item.CtlType = ODT_BUTTON;
      item.CtlID = kSample;
      item.hDC = dc;
      item.rcItem = box;
      SendMessageW(page, WM_DRAWITEM, kSample, LPARAM(&item));
    };
    EXPECT_TRUE(Picture(box, draw) == Picture(box, [](HDC) {}));
  });
  sheet.Run(script);
}

// ---- Print side -------------------------------------------------------------------------

// A printer that reports no duplex unit: two-sided settings become one-sided
// and "Duplex" cannot be chosen.
TEST_F(CardPageModelTest, APrinterWithoutADuplexUnitPrintsOneSided) {
  // With DuplexUnit 0, both duplex fields drop to one-sided, the lock's duplex becomes 1 and
  // Duplex is disabled, while print-back stays enabled.
  CardSheet sheet(machine_, NextQueue(), [](DEVMODEW& pub, dc::PrivateDevMode& p) {
    pub.dmDuplex = 2;
    p.Duplex = 1;
    p.DuplexUnit = 0;
    p.LockPrintSide = 1;
    p.LockedDuplex = 2;
  });
  vtest::UiScript script;
  script.Do([&](HWND sheetWindow) {
    HWND page = CurrentPage(sheetWindow);
    EXPECT_EQ(sheet.publicDM.dmDuplex, 1);
    EXPECT_EQ(sheet.Private().Duplex, 0);
    EXPECT_EQ(sheet.Private().LockedDuplex, 1);
    EXPECT_FALSE(Read(page, kDuplex).enabled);
    EXPECT_EQ(Read(page, kSimplex).check, UINT(BST_CHECKED));
    EXPECT_TRUE(Read(page, kPrintBack).enabled);
  });
  sheet.Run(script);
}

// "Print to Back Side of Card" moves the turn to the back box and back,
// keeping a front-and-back turn as a back turn.
TEST_F(CardPageModelTest, PrintToBackSideMovesTheTurnBetweenTheBoxes) {
  // UseBack 2 with Rotate 3 starts with only the front box enabled and checked. Print-back sets
  // UseBack 3 and Rotate 1 with the back box checked, and the second click sets UseBack 2 and
  // keeps Rotate 1.
  CardSheet sheet(machine_, NextQueue(), [](DEVMODEW& pub, dc::PrivateDevMode& p) {
    pub.dmDuplex = 1;
    p.UseBack = 2;
    p.Rotate = 3;
  });
  vtest::UiScript script;
  script.Do([&](HWND sheetWindow) {
        HWND page = CurrentPage(sheetWindow);
        EXPECT_EQ(Read(page, kFront).check, UINT(BST_CHECKED));
        EXPECT_TRUE(Read(page, kFront).enabled);
        EXPECT_FALSE(Read(page, kBack).enabled);
      })
      .Click(kPrintBack)
      .Do([&](HWND sheetWindow) {
        HWND page = CurrentPage(sheetWindow);
        EXPECT_EQ(sheet.Private().UseBack, 3);
        EXPECT_EQ(sheet.Private().Rotate, 1);
        EXPECT_FALSE(Read(page, kFront).enabled);
        EXPECT_EQ(Read(page, kFront).check, UINT(BST_UNCHECKED));
        EXPECT_TRUE(Read(page, kBack).enabled);
        EXPECT_EQ(Read(page, kBack).check, UINT(BST_CHECKED));
      })
      .Click(kPrintBack)
      .Do([&](HWND sheetWindow) {
        HWND page = CurrentPage(sheetWindow);
        EXPECT_EQ(sheet.Private().UseBack, 2);
        EXPECT_EQ(sheet.Private().Rotate, 1);
        EXPECT_TRUE(Read(page, kFront).enabled);
        EXPECT_EQ(Read(page, kFront).check, UINT(BST_CHECKED));
        EXPECT_FALSE(Read(page, kBack).enabled);
        EXPECT_EQ(Read(page, kBack).check, UINT(BST_UNCHECKED));
      });
  sheet.Run(script);
}

// ---- Card form fallback -------------------------------------------------------------

// A paper size without a form falls back to the driver's card, selected,
// shown and applied at once.
TEST_F(CardPageModelTest, APaperSizeWithoutAFormFallsBackToTheDefaultCard) {
  // Paper size 999 with an unknown form name falls back to the driver's card at once: 560 by 894
  // tenths of a millimetre, shown as 56.0 mm and 89.4 mm since Unit 1 is millimetres.
  CardSheet sheet(machine_, NextQueue(), [](DEVMODEW& pub, dc::PrivateDevMode& p) {
    p.Unit = 1;
    pub.dmPaperSize = 999;
    std::memset(pub.dmFormName, 0, sizeof pub.dmFormName);
    plat::CopyBounded(pub.dmFormName, u"Gone");
    pub.dmPaperWidth = 500;
    pub.dmPaperLength = 800;
  });
  vtest::UiScript script;
  script.Do([&](HWND sheetWindow) {
    HWND page = CurrentPage(sheetWindow);
    EXPECT_EQ(std::u16string(plat::ViewOf(sheet.publicDM.dmFormName)), kFallbackForm);
    EXPECT_EQ(sheet.publicDM.dmPaperWidth, 560);
    EXPECT_EQ(sheet.publicDM.dmPaperLength, 894);
    EXPECT_NE(sheet.publicDM.dmPaperSize, 999);
    EXPECT_EQ(Read(page, 1041).text, kFallbackForm);
    EXPECT_EQ(Read(page, kWidth).text, u"56.0 mm");
    EXPECT_EQ(Read(page, kHeight).text, u"89.4 mm");
  });
  sheet.Run(script);
}

}  // namespace
