// The page context's settings access, the side rule, the working copies and
// the feature collection, on the plug-in's code linked in.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

#include "platform/errors.h"
#include "platform/text.h"
#include "ui/features.h"
#include "ui/settings.h"
#include "platform/unidrv/corehelper.h"
#include "testing/corehooks.h"
#include "testing/monitorpipeserver.h"
#include "testing/uifixture.h"

namespace {

using plat::unidrv::PrintCore;
using ui::PageContext;
using Pairs = vtest::CoreHooks::Pairs;

// Every pair SetOptions took, in order.
Pairs AllPairs(const vtest::CoreHooks& hooks) {
  // Flattens each SetOptions call's pairs in call order, so a test can compare the whole sequence
  // however the calls batched it.
  Pairs all;
  for (const Pairs& p : hooks.setOptions) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A page context wired to a zeroed private record and to a public DEVMODE set to landscape,
// simplex and colour. The members are initialised in declaration order (record, dm, ctx) before
// the constructor body runs, so the pointers it stores are valid.
struct Sheet {
  Sheet() {
    // The context carries its own copy of the field table, and the copy's size is taken from the
    // destination array.
    std::memcpy(ctx->fieldTable, ui::kDevModeFields, sizeof ctx->fieldTable);
    ctx->privateDM = record.get();
    ctx->publicDM = &dm;
    dm.dmOrientation = DMORIENT_LANDSCAPE;
    dm.dmDuplex = DMDUP_SIMPLEX;
    dm.dmColor = DMCOLOR_COLOR;
  }
  std::unique_ptr<dc::PrivateDevMode> record = std::make_unique<dc::PrivateDevMode>();
  DEVMODEW dm{};
  std::unique_ptr<PageContext> ctx = std::make_unique<PageContext>();
};

// Pins the record's layout by name, size and offset. For example, Graphic takes 13096 bytes from
// offset 24, so it ends at 13120.
TEST(FieldTable, NamesTheRecordsFields) {
  EXPECT_STREQ(ui::kDevModeFields[0].name, "PaperSize");
  const struct {
    const char* name;
    INT size, offset;
  } expected[] = {{"Graphic", 13096, 24},     {"AdjumentmentEdge", 2, 13130}, {"Balance", 8, 13138},
                  {"Password", 40, 13148},    {"RibbonHVal", 1, 13191},       {"IsRbTypeSycn", 4, 13196},
                  {"IsMnlEjectCrd", 4, 13208}};
  for (const auto& e : expected) {
    bool found = false;
    // Scans the whole table, so a name that is missing shows up through `found` rather than as a
    // bad lookup.
    for (const ui::DevModeField& f : ui::kDevModeFields)
      if (std::strcmp(f.name, e.name) == 0) {
        found = true;
        EXPECT_EQ(f.size, e.size) << e.name;
        EXPECT_EQ(f.offset, e.offset) << e.name;
      }
    EXPECT_TRUE(found) << e.name;
  }
}

TEST(PrivateFields, ReadAndWriteByName) {
  Sheet s;
  s.record->Ribbon = 3;
  SHORT ribbon = 0;
  EXPECT_EQ(ui::GetPrivateField(s.ctx.get(), "Ribbon", &ribbon, 2), S_OK);
  EXPECT_EQ(ribbon, 3);
  INT wide = 77;
  // The size must match exactly: a 4-byte buffer for the 2-byte Ribbon field is refused even
  // though it is larger, and the output keeps its 77.
  EXPECT_EQ(ui::GetPrivateField(s.ctx.get(), "Ribbon", &wide, 4), ui::kInsufficientBuffer);
  EXPECT_EQ(wide, 77);
  // Field names are matched with case, so "ribbon" is unknown.
  EXPECT_EQ(ui::GetPrivateField(s.ctx.get(), "ribbon", &ribbon, 2), E_INVALIDARG);

  const SHORT two = 2;
  EXPECT_EQ(ui::SetPrivateField(s.ctx.get(), "CardType", &two, 2), S_OK);
  EXPECT_EQ(s.record->CardType, 2);
  EXPECT_EQ(ui::SetPrivateField(s.ctx.get(), "CardType", &two, 4), ui::kInsufficientBuffer);
  // Set compares 30 characters.
  const SHORT one = 1;
  EXPECT_EQ(ui::SetPrivateField(s.ctx.get(), "UseBack", &one, 2), S_OK);
  EXPECT_EQ(ui::SetPrivateField(s.ctx.get(), "Unknown", &one, 2), E_INVALIDARG);

  // Without a record both fail and nothing is touched.
  s.ctx->privateDM = nullptr;
  EXPECT_EQ(ui::SetPrivateField(s.ctx.get(), "Ribbon", &two, 2), E_FAIL);
  EXPECT_EQ(ui::GetPrivateField(s.ctx.get(), "Ribbon", &ribbon, 2), E_FAIL);
}

// Reading repairs values that are out of range in the DEVMODE itself: copies 0 becomes 1, scale 24
// becomes 100, orientation 0 becomes 2 and duplex 4 becomes 1. Values in range pass through
// unchanged, and the field check after the call confirms the write-back.
TEST(PublicFields, ReadRepairsAndWrites) {
  Sheet s;
  struct Case {
    DWORD flag;
    SHORT DEVMODEW::*field;
    SHORT stored, read;
  };
  const Case cases[] = {
      {DM_COPIES, &DEVMODEW::dmCopies, 0, 1},           {DM_COPIES, &DEVMODEW::dmCopies, 999, 999},
      {DM_SCALE, &DEVMODEW::dmScale, 24, 100},          {DM_SCALE, &DEVMODEW::dmScale, 400, 400},
      {DM_ORIENTATION, &DEVMODEW::dmOrientation, 0, 2}, {DM_ORIENTATION, &DEVMODEW::dmOrientation, 1, 1},
      {DM_DUPLEX, &DEVMODEW::dmDuplex, 4, 1},           {DM_DUPLEX, &DEVMODEW::dmDuplex, 3, 3},
      {DM_PAPERSIZE, &DEVMODEW::dmPaperSize, 256, 256}, {DM_COLOR, &DEVMODEW::dmColor, 9, 9},
  };
  for (const Case& c : cases) {
    s.dm.*c.field = c.stored;
    // The -5 sentinel shows that the output was written.
    SHORT value = -5;
    EXPECT_EQ(ui::GetPublicField(s.ctx.get(), c.flag, &value), S_OK);
    EXPECT_EQ(value, c.read) << c.flag << " " << c.stored;
    EXPECT_EQ(s.dm.*c.field, c.read);
  }
  SHORT untouched = -5;
  // Media type is not read: the call succeeds but leaves the output at -5.
  EXPECT_EQ(ui::GetPublicField(s.ctx.get(), DM_MEDIATYPE, &untouched), S_OK);
  EXPECT_EQ(untouched, -5);

  // Index 2 is stored as 258, that is, 256 above the index given.
  EXPECT_EQ(ui::SetPublicField(s.ctx.get(), DM_MEDIATYPE, 2), S_OK);
  EXPECT_EQ(s.dm.dmMediaType, 258u);
  EXPECT_EQ(ui::SetPublicField(s.ctx.get(), DM_COLLATE, 1), S_OK);
  EXPECT_EQ(s.dm.dmCollate, 1);
  // Colour cannot be set through this form, so the call fails.
  EXPECT_EQ(ui::SetPublicField(s.ctx.get(), DM_COLOR, 1), E_FAIL);
  // After this call dmFields holds exactly the three form bits.
  EXPECT_EQ(ui::SetPublicField(s.ctx.get(), ui::kFormFieldsFlag, 0), S_OK);
  EXPECT_EQ(s.dm.dmFields, DM_FORMNAME | DM_PAPERLENGTH | DM_PAPERWIDTH);
  // The name is cut to 31 characters so that it fits the 32-character dmFormName with its
  // terminator.
  EXPECT_EQ(ui::SetPublicField(s.ctx.get(), DM_FORMNAME, u"A card form name longer than thirty-two chars"), S_OK);
  EXPECT_EQ(std::u16string(s.dm.dmFormName), u"A card form name longer than th");
  // The string form is refused for orientation.
  EXPECT_EQ(ui::SetPublicField(s.ctx.get(), DM_ORIENTATION, u"x"), E_FAIL);
}

// Returns 1 only when every character is a digit. "12a4" returns 0 with 1200, as if the characters
// from the non-digit onward were zeros. "-1" returns 0 with 0, and empty text returns 1 with 0.
TEST(ParseDigitText, ReadsWholeNumbers) {
  struct Case {
    std::u16string text;
    INT result, value;
  };
  const Case cases[] = {
      {u"", 1, 0},
      {u"0", 1, 0},
      {u"1234", 1, 1234},
      {u"007", 1, 7},
      {u"12a4", 0, 1200},
      {u"-1", 0, 0},
      {u"2147483647", 1, 2147483647},
      // Beyond 32 bits the value saturates instead of wrapping.
      {u"2147483648", 1, 2147483647},
      {u"99999999999999999999", 1, 2147483647},
      {u"00000000000000000012", 1, 12},
  };
  for (const Case& c : cases) {
    // The -1 sentinel shows that every case writes the value, including the ones that fail.
    INT value = -1;
    EXPECT_EQ(ui::ParseDigitText(c.text.c_str(), c.text.size(), &value), c.result) << plat::Utf16ToUtf8(c.text);
    EXPECT_EQ(value, c.value) << plat::Utf16ToUtf8(c.text);
  }
}

// SideBlockIndex picks the Graphic block for page 2 (Graphics) or page 3 (Graphics(Back)). In each
// listed case the back page gets the other block from the front page. For example, duplex 1 with
// UseBack 1 gives index 1 to Graphics, while duplex 2 with UseBack 1 gives it index 0.
TEST(SideRule, PicksTheBlockOfEachPage) {
  struct Case {
    SHORT duplex, useBack;
    INT graphics, graphicsBack;
  };
  const Case cases[] = {
      {1, 0, 0, 1}, {1, 1, 1, 0}, {1, 2, 0, 1}, {1, 3, 1, 0}, {2, 0, 0, 1}, {2, 1, 0, 1}, {2, 2, 1, 0}, {3, 3, 1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui::SideBlockIndex(c.duplex, c.useBack, 2), c.graphics) << c.duplex << c.useBack;
    EXPECT_EQ(ui::SideBlockIndex(c.duplex, c.useBack, 3), c.graphicsBack) << c.duplex << c.useBack;
  }
  Sheet s;
  s.record->UseBack = 1;
  s.record->Graphic[1].Brightness = 9;
  // The change made through Block() reaches the record only when WriteSideBlock is called.
  ui::SideAccess side = ui::ReadSideBlock(s.ctx.get(), 2);
  EXPECT_EQ(side.index, 1);
  EXPECT_EQ(side.Block().Brightness, 9);
  side.Block().Brightness = 4;
  EXPECT_EQ(ui::WriteSideBlock(s.ctx.get(), side), S_OK);
  EXPECT_EQ(s.record->Graphic[1].Brightness, 4);
  // Without a record the read reports failure and Block() comes back zeroed, not holding the
  // earlier 4.
  s.ctx->privateDM = nullptr;
  side = ui::ReadSideBlock(s.ctx.get(), 2);
  EXPECT_TRUE(FAILED(side.readResult));
  EXPECT_EQ(side.Block().Brightness, 0);
}

// Copies are kept per thread. The second thread sees none until it calls Begin, Size counts both
// threads' copies, and End removes only the calling thread's copy.
TEST(WorkingCopies, OnePerThread) {
  ui::WorkingCopyMap<int> map;
  map.Begin(1) = 10;
  std::thread other([&] {
    EXPECT_EQ(map.Current(), nullptr);
    map.Begin(2);
    EXPECT_EQ(*map.Current(), 2);
    EXPECT_EQ(map.Size(), 2u);
    map.End();
  });
  other.join();
  ASSERT_NE(map.Current(), nullptr);
  EXPECT_EQ(*map.Current(), 10);
  map.End();
  EXPECT_EQ(map.Size(), 0u);
}

TEST(Features, AcquireListsTheCoresFeaturesOnce) {
  std::vector<plat::unidrv::CoreFeature> features = plat::unidrv::StandInFeatures();
  features.push_back({"MediaKind", {"Thick", "Thin"}, 0});
  features[2].current = 2;  // Duplex: HORIZONTAL
  PrintCore core(features);
  vtest::CoreHooks hooks;
  core.SetHooks(&hooks);
  ui::FeatureCollection collection;
  ASSERT_EQ(collection.Acquire(nullptr, &core), S_OK);
  EXPECT_EQ(collection.Acquire(nullptr, &core), S_OK);
  EXPECT_EQ(hooks.Count("EnumFeatures"), 1u);
  EXPECT_EQ(collection.Count(), 5u);
  EXPECT_EQ(collection.KindOneCount(), 2u);
  EXPECT_EQ(collection.KindTwoCount(), 1u);
  // A feature the plug-in has no name for keeps its options but gets an empty display name.
  const ui::FeatureRecord* unknown = collection.Find("MediaKind");
  ASSERT_NE(unknown, nullptr);
  EXPECT_TRUE(unknown->displayName.text.empty());
  EXPECT_EQ(unknown->options.size(), 2u);
  EXPECT_EQ(collection.Find("Duplex")->current, 2u);
  // A name without a module is the bare resource number.
  const ui::FeatureRecord* resdll = collection.Find("RESDLL");
  EXPECT_TRUE(resdll->displayName.isId);
  EXPECT_EQ(resdll->displayName.stringId, 106u);
  EXPECT_EQ(resdll->options[0].displayName.stringId, 108u);
  // Find matches names with case.
  EXPECT_EQ(collection.Find("duplex"), nullptr);

  // GetOption's E_FAIL gives the first option; another failure clears all.
  features = plat::unidrv::StandInFeatures();
  features[2].current = 1;  // Duplex: VERTICAL
  PrintCore failing(features);
  vtest::CoreHooks failures;
  failing.SetHooks(&failures);
  // With GetOption failing with E_FAIL, Duplex falls back to option 0 although the core holds 1.
  failures.failures["GetOption"] = E_FAIL;
  ui::FeatureCollection first;
  EXPECT_EQ(first.Acquire(nullptr, &failing), S_OK);
  EXPECT_EQ(first.Find("Duplex")->current, 0u);
  // Any other failure is passed on, and the collection stays empty.
  failures.failures["GetOption"] = E_OUTOFMEMORY;
  ui::FeatureCollection none;
  EXPECT_EQ(none.Acquire(nullptr, &failing), E_OUTOFMEMORY);
  EXPECT_EQ(none.Count(), 0u);
}

// SyncOptions sends Duplex, Orientation and ColorMode in that order. Duplex 1 gives NONE and 2 or
// 3 give VERTICAL. Orientation 2 gives LANDSCAPE_CC90 and 1 gives PORTRAIT. ColorMode 2 gives
// Mono, while 0 or 1 give Color.
TEST(Features, OptionPairs) {
  PrintCore core;
  vtest::CoreHooks hooks;
  core.SetHooks(&hooks);
  ui::FeatureCollection collection;
  ASSERT_EQ(collection.Acquire(nullptr, &core), S_OK);
  Sheet s;
  s.ctx->features = &collection;
  struct Case {
    SHORT duplex, orientation, colorMode;
    const char *duplexOption, *orientationOption, *colorOption;
  };
  const Case cases[] = {
      {1, 2, 1, "NONE", "LANDSCAPE_CC90", "Color"},
      {3, 1, 2, "VERTICAL", "PORTRAIT", "Mono"},
      {2, 2, 0, "VERTICAL", "LANDSCAPE_CC90", "Color"},
  };
  for (const Case& c : cases) {
    s.dm.dmDuplex = c.duplex;
    s.dm.dmOrientation = c.orientation;
    s.record->ColorMode = c.colorMode;
    hooks.setOptions.clear();
    EXPECT_EQ(ui::SyncOptions(&core, s.ctx.get()), S_OK);
    const Pairs expected = {
        {"Duplex", c.duplexOption}, {"Orientation", c.orientationOption}, {"ColorMode", c.colorOption}};
    EXPECT_EQ(AllPairs(hooks), expected);
  }
  // An index outside the feature fails the whole sync.
  s.record->ColorMode = 5;
  hooks.setOptions.clear();
  EXPECT_EQ(ui::SyncOptions(&core, s.ctx.get()), E_FAIL);
  // The bad index is caught before any pair is sent, so the sync is all or nothing.
  EXPECT_TRUE(hooks.setOptions.empty());
  // A null core is rejected with E_INVALIDARG.
  EXPECT_EQ(ui::SyncOptions(nullptr, s.ctx.get()), E_INVALIDARG);

  // A core without the features gets the fixed pairs (and, knowing none of
  // them, refuses them; the sync hands its answer on).
  PrintCore bare(std::vector<plat::unidrv::CoreFeature>{});
  vtest::CoreHooks bareHooks;
  bare.SetHooks(&bareHooks);
  ui::FeatureCollection empty;
  s.ctx->features = &empty;
  s.record->ColorMode = 1;
  EXPECT_EQ(ui::SyncOptions(&bare, s.ctx.get()), E_INVALIDARG);
  // With no features known, landscape maps to LANDSCAPE rather than LANDSCAPE_CC90.
  const Pairs fixed = {{"Duplex", "NONE"}, {"Orientation", "LANDSCAPE"}, {"ColorMode", "Color"}};
  EXPECT_EQ(AllPairs(bareHooks), fixed);
}

// Stands in for the sheet callback, treating the sheet handle as a vector. Only CPSFUNC_SET_RESULT
// results are recorded, and every call returns 1.
LONG_PTR RecordResult(HANDLE sheet, UINT function, LPARAM, LPARAM result) {
  if (function == CPSFUNC_SET_RESULT) static_cast<std::vector<LPARAM>*>(sheet)->push_back(result);
  return 1;
}

TEST(Apply, SyncsKeepsThePaperAndTellsTheMonitor) {
  vtest::UiMachine machine;  // a fresh root for the monitor's pipe
  PrintCore core;
  vtest::CoreHooks hooks;
  core.SetHooks(&hooks);
  ui::FeatureCollection collection;
  ASSERT_EQ(collection.Acquire(nullptr, &core), S_OK);
  Sheet s;
  std::vector<LPARAM> results;
  s.ctx->features = &collection;
  s.ctx->coreHelper = &core;
  s.ctx->hComPropSheet = &results;
  s.ctx->pfnComPropSheet = RecordResult;
  plat::CopyBounded(s.ctx->printerName, u"Front Desk");
  s.dm.dmPaperSize = 256;
  s.dm.dmPaperWidth = 540;
  plat::CopyBounded(s.dm.dmFormName, u"CR80");
  core.SetCurrentDevMode(&s.dm);
  // The hook changes the paper size, the width and the first character of the form name. The
  // checks after the apply show that all three are put back.
  hooks.changeDevMode = [](DEVMODEW* dm) {
    dm->dmPaperSize = 9;
    dm->dmPaperWidth = 2100;
    dm->dmFormName[0] = u'A';
  };
  // With IsSmEnable set, the apply sends the monitor a ShowSM message naming printerName.
  s.record->IsSmEnable = 1;

  vtest::MonitorPipeServer monitor;
  EXPECT_EQ(ui::ApplySettings(nullptr, s.ctx.get()), 1);
  EXPECT_EQ(AllPairs(hooks).size(), 3u);
  // The core's change of the paper is undone.
  EXPECT_EQ(s.dm.dmPaperSize, 256);
  EXPECT_EQ(s.dm.dmPaperWidth, 540);
  EXPECT_EQ(std::u16string(s.dm.dmFormName), u"CR80");
  EXPECT_EQ(results, std::vector<LPARAM>{CPSUI_OK});

  // With the sync switched off nothing reaches the core; without a record
  // the monitor is hidden and the sheet gets no result; without the queue's
  // name (no PRINTER_INFO_2) the DEVMODE's device name stands in.
  hooks.setOptions.clear();
  s.ctx->optionSyncOff = 1;
  s.ctx->privateDM = nullptr;
  s.ctx->printerName[0] = 0;
  plat::CopyBounded(s.dm.dmDeviceName, u"Desk");
  EXPECT_EQ(ui::ApplySettings(nullptr, s.ctx.get()), 1);
  EXPECT_TRUE(hooks.setOptions.empty());
  EXPECT_EQ(results.size(), 1u);
  // The two messages are ShowSM from the first apply, which uses printerName, and UnshowSM from
  // the record-less apply, which falls back to dmDeviceName.
  ASSERT_TRUE(monitor.WaitForMessages(2));
  EXPECT_EQ(monitor.Messages(), (std::vector<std::u16string>{u"ShowSM/Front Desk/", u"UnshowSM/Desk/"}));
  // A null context returns 0.
  EXPECT_EQ(ui::ApplySettings(nullptr, nullptr), 0);
}

TEST(Features, LoadStringAllocChecksItsArguments) {
  WCHAR* text = nullptr;
  // A null module or a null output pointer is rejected before any loading.
  EXPECT_EQ(ui::LoadStringAlloc(nullptr, nullptr, 1, &text), E_INVALIDARG);
  EXPECT_EQ(ui::LoadStringAlloc(reinterpret_cast<HANDLE>(1), nullptr, 1, nullptr), E_INVALIDARG);
  // For id 65000 the load fails, and `text` stays null.
  EXPECT_TRUE(FAILED(ui::LoadStringAlloc(reinterpret_cast<HANDLE>(1), nullptr, 65000, &text)));
  EXPECT_EQ(text, nullptr);
  ui::DisplayName name;
  EXPECT_TRUE(FAILED(ui::LoadDisplayName(nullptr, ui::FeatureDisplayEntry("Duplex"), &name)));
}

}  // namespace
