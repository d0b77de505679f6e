/*
 * Tests OemDevModeDispatch on whole DEVMODE buffers laid out as FullDevMode builds them. It covers
 * the size query, refused calls, defaults with and without a spooler printer, conversion of
 * smaller or foreign private parts, and merges of both the public and private parts. Param ties an
 * input and an output buffer into one OEMDMPARAM. Each check compares whole-buffer snapshots or
 * single fields against records filled by DefaultPrivateDevMode, so the tests also depend on those
 * defaults.
 */
#include "drivercommon/devmodecallback.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drivercommon/publicsettings.h"
#include "drivercommon/settings.h"
#include "drivercommon/tests/machine.h"
#include "platform/errors.h"
#include "platform/spooler.h"
#include "platform/text.h"

namespace dc {
namespace {

// A DEVMODE as the spooler keeps it: the 220-byte public part and, right
// after it, a private part of exactly `privateSize` bytes.
class FullDevMode {
 public:
  // Zero-filled so untouched bytes compare predictably; a `privateSize` below
  // sizeof(PrivateDevMode) models an older or shorter private part that the dispatcher must not
  // read or write past.
  explicit FullDevMode(size_t privateSize = sizeof(PrivateDevMode))
      : size_(sizeof(DEVMODEW) + privateSize), bytes_(new BYTE[size_]) {
    std::memset(bytes_.get(), 0, size_);
  }
  DEVMODEW* pub() { return reinterpret_cast<DEVMODEW*>(bytes_.get()); }
  PrivateDevMode* priv() { return reinterpret_cast<PrivateDevMode*>(bytes_.get() + sizeof(DEVMODEW)); }
  BYTE* privateBytes() { return bytes_.get() + sizeof(DEVMODEW); }
  // A byte copy of the whole buffer, public and private parts together, so one comparison proves
  // that nothing at all was written.
  std::vector<BYTE> Snapshot() const { return {bytes_.get(), bytes_.get() + size_}; }
  // Defaults everywhere (private part of full size only).
  void Defaults() {
    DefaultPublicDevMode(nullptr, pub());
    DefaultPrivateDevMode(nullptr, priv());
  }

 private:
  size_t size_;
  std::unique_ptr<BYTE[]> bytes_;
};

// Points both public and private parts at the two buffers and offers exactly the full private
// size; with `withPrivate` false the private pointers are null, so only the public parts take
// part.
OEMDMPARAM Param(FullDevMode& in, FullDevMode& out, bool withPrivate = true) {
  OEMDMPARAM p{};
  p.cbSize = sizeof p;
  p.pPublicDMIn = in.pub();
  p.pPublicDMOut = out.pub();
  p.pOEMDMIn = withPrivate ? in.priv() : nullptr;
  p.pOEMDMOut = withPrivate ? out.priv() : nullptr;
  p.cbBufSize = sizeof(PrivateDevMode);
  return p;
}

TEST(OemDevModeDispatch, SizeAndBadCalls) {
  OEMDMPARAM p{};
  p.cbBufSize = 7;
  // The size query ignores the incoming 7 and reports the full private size, 29440 bytes.
  EXPECT_EQ(OemDevModeDispatch(OEMDM_SIZE, &p), S_OK);
  EXPECT_EQ(p.cbBufSize, 29440u);

  SetLastError(0);
  EXPECT_EQ(OemDevModeDispatch(OEMDM_SIZE, nullptr), E_FAIL);
  EXPECT_EQ(GetLastError(), 87u);
  SetLastError(0);
  // Modes 5 and 0 are not among the handled modes, so they fail just as a null parameter block
  // does.
  EXPECT_EQ(OemDevModeDispatch(5, &p), E_FAIL);
  EXPECT_EQ(GetLastError(), 87u);
  EXPECT_EQ(OemDevModeDispatch(0, &p), E_FAIL);

  // A short buffer is refused and the private out stays as it was.
  FullDevMode in, out;
  in.Defaults();
  // The 0x5A fill makes any write into the private out visible in the snapshot comparison below.
  std::memset(out.privateBytes(), 0x5A, sizeof(PrivateDevMode));
  const auto before = out.Snapshot();
  for (DWORD mode : {OEMDM_DEFAULT, OEMDM_CONVERT, OEMDM_MERGE}) {
    OEMDMPARAM q = Param(in, out);
    // One byte short of the record must be refused for every mode that writes a private record.
    q.cbBufSize = sizeof(PrivateDevMode) - 1;
    SetLastError(0);
    EXPECT_EQ(OemDevModeDispatch(mode, &q), E_FAIL) << mode;
    EXPECT_EQ(GetLastError(), 122u);
    EXPECT_EQ(out.Snapshot(), before);
  }
}

TEST(OemDevModeDispatch, DefaultsWithAndWithoutPrinter) {
  test::FreshMachine machine;
  FullDevMode in, out;
  OEMDMPARAM p{};
  p.pPublicDMIn = in.pub();
  p.pOEMDMOut = out.priv();
  // A buffer larger than needed is accepted, and cbBufSize is rewritten to the record's own size.
  p.cbBufSize = 40000;
  EXPECT_EQ(OemDevModeDispatch(OEMDM_DEFAULT, &p), S_OK);
  EXPECT_EQ(p.cbBufSize, 29440u);
  PrivateDevMode expected;
  DefaultPrivateDevMode(nullptr, &expected);
  EXPECT_EQ(std::memcmp(out.priv(), &expected, sizeof expected), 0);
  // With no printer handle the public input gets no paper dimensions, only the default form name.
  EXPECT_EQ(in.pub()->dmPaperWidth, 0);
  EXPECT_EQ(in.pub()->dmPaperLength, 0);
  EXPECT_EQ(std::u16string(in.pub()->dmFormName), kDefaultFormName);

  // Sets up a printer on a USB port in the simulated spooler so that the default path can read the
  // printer's form list.
  ASSERT_TRUE(plat::AddSpoolPort(plat::UsbPort(u"USB001")));
  plat::SpoolPrinter printer;
  printer.name = u"V350";
  printer.port = u"USB001";
  printer.driver = u"V350";
  ASSERT_TRUE(plat::AddSpoolPrinter(printer));
  ASSERT_TRUE(OpenPrinterW(u"V350", &p.hPrinter, nullptr));
  EXPECT_EQ(OemDevModeDispatch(OEMDM_DEFAULT, &p), S_OK);
  EXPECT_EQ(in.pub()->dmPaperSize, 12);  // the card form's position + 1
  EXPECT_EQ(in.pub()->dmPaperWidth, 560);
  EXPECT_EQ(in.pub()->dmPaperLength, 894);
  ClosePrinter(p.hPrinter);
}

TEST(OemDevModeDispatch, ConvertSmallerAndForeignRecords) {
  // An older record of 20000 bytes: copied up to its size, header rewritten.
  FullDevMode small(20000), out;
  // The 0x11 fill marks every copied byte; the header claims 20000 bytes and version 100.
  std::memset(small.privateBytes(), 0x11, 20000);
  small.priv()->Header = {20000, kPrivateDevModeSignature, 100};
  out.Defaults();
  const auto smallBefore = small.Snapshot();
  OEMDMPARAM p{};
  p.pOEMDMIn = small.priv();
  p.pOEMDMOut = out.priv();
  p.cbBufSize = sizeof(PrivateDevMode);
  EXPECT_EQ(OemDevModeDispatch(OEMDM_CONVERT, &p), S_OK);
  EXPECT_EQ(out.priv()->Header.dwSize, 29440u);
  EXPECT_EQ(out.priv()->Header.dwVersion, 21200u);
  // Bytes from 12 onward come from the input, while the first 12 bytes, the three header DWORDs,
  // carry the current size and version instead.
  for (size_t i = 12; i < 20000; ++i) ASSERT_EQ(out.privateBytes()[i], 0x11) << i;
  PrivateDevMode defaults;
  DefaultPrivateDevMode(nullptr, &defaults);
  // Past the input's 20000 bytes the output keeps the defaults it held, so a short record is
  // completed from the defaults rather than from zeros.
  EXPECT_EQ(std::memcmp(out.privateBytes() + 20000, reinterpret_cast<BYTE*>(&defaults) + 20000, 29440 - 20000), 0);
  // Conversion reads the input without writing back into it.
  EXPECT_EQ(small.Snapshot(), smallBefore);

  // A foreign record leaves the defaults.
  FullDevMode foreign;
  std::memset(foreign.privateBytes(), 0x22, sizeof(PrivateDevMode));
  // The 0x33 fill under a valid header shows that a foreign input replaces the whole output with
  // defaults.
  std::memset(out.privateBytes(), 0x33, sizeof(PrivateDevMode));
  out.priv()->Header = {29440, kPrivateDevModeSignature, 21200};
  p.pOEMDMIn = foreign.priv();
  EXPECT_EQ(OemDevModeDispatch(OEMDM_CONVERT, &p), S_OK);
  EXPECT_EQ(std::memcmp(out.priv(), &defaults, sizeof defaults), 0);
  // With null inputs, conversion reports 0.
  EXPECT_EQ(ConvertPrivateDevMode(nullptr, nullptr, out.priv()), 0);
}

TEST(OemDevModeDispatch, MergeLeavesTheInputsAlone) {
  // Runs each combination of a short or a full input size with a valid or a foreign signature.
  for (size_t size : {size_t(20000), sizeof(PrivateDevMode)}) {
    for (bool foreignIn : {false, true}) {
      SCOPED_TRACE(::testing::Message() << size << (foreignIn ? " foreign" : ""));
      FullDevMode in(size), out;
      DefaultPublicDevMode(nullptr, in.pub());
      std::memset(in.privateBytes(), 0x44, size);
      in.priv()->Header = {DWORD(size), foreignIn ? 0x12345678u : kPrivateDevModeSignature, 21200};
      out.Defaults();
      // Ribbon 10 in the output shows whether the foreign case resets it to the default of 0.
      out.priv()->Ribbon = 10;
      const auto inBefore = in.Snapshot();
      OEMDMPARAM p = Param(in, out);
      ASSERT_EQ(OemDevModeDispatch(OEMDM_MERGE, &p), S_OK);
      // Only the public in's dmFields may change (the paper-size flags).
      auto inAfter = in.Snapshot();
      // Only the private bytes are compared here; the public input may still gain paper-size
      // flags.
      EXPECT_EQ(std::memcmp(inAfter.data() + sizeof(DEVMODEW), inBefore.data() + sizeof(DEVMODEW), size), 0);
      if (foreignIn) {
        PrivateDevMode defaults;
        DefaultPrivateDevMode(nullptr, &defaults);
        EXPECT_EQ(out.priv()->Ribbon, 0);
        EXPECT_EQ(out.priv()->Graphic[0].BlackKOnly, defaults.Graphic[0].BlackKOnly);
      } else {
        // Copied and validated: 0x4444 is out of range for the checked fields.
        EXPECT_EQ(out.priv()->Duplex, 2);
        EXPECT_EQ(out.priv()->Graphic[0].Brightness, 0);
        // Ribbon is not among the validator's checked fields, so the 0x4444 fill passes through
        // unchanged.
        EXPECT_EQ(out.priv()->Ribbon, 0x4444);
      }
      EXPECT_EQ(out.priv()->Header.dwSignature, kPrivateDevModeSignature);
    }
  }
}

TEST(OemDevModeDispatch, MergeOfThePublicParts) {
  FullDevMode in, out;
  in.Defaults();
  out.Defaults();
  DEVMODEW& pin = *in.pub();
  DEVMODEW& pout = *out.pub();

  // Copies under their flags; collate always off.
  pin.dmCopies = 5;
  pin.dmCollate = 1;
  pin.dmDuplex = 2;
  // DM_COPIES is not set, so the first merge must keep the output's copy count of 1.
  pin.dmFields = DM_COLLATE | DM_DUPLEX;
  pout.dmCopies = 1;
  pout.dmFields = DM_COLLATE;
  pout.dmCollate = 1;
  // The output's vertical resolution becomes the private Resolution, 1200.
  pout.dmYResolution = 1200;
  OEMDMPARAM p = Param(in, out);
  ASSERT_EQ(OemDevModeDispatch(OEMDM_MERGE, &p), S_OK);
  EXPECT_EQ(pout.dmCopies, 1);
  EXPECT_EQ(pout.dmDuplex, 2);
  EXPECT_TRUE(pout.dmFields & DM_DUPLEX);
  EXPECT_FALSE(pout.dmFields & DM_COLLATE);
  EXPECT_EQ(pout.dmCollate, 0);
  EXPECT_EQ(out.priv()->Resolution, 1200);
  // Once DM_COPIES is flagged, the 5 copies pass through and the flag appears on the output.
  pin.dmFields |= DM_COPIES;
  ASSERT_EQ(OemDevModeDispatch(OEMDM_MERGE, &p), S_OK);
  EXPECT_EQ(pout.dmCopies, 5);
  EXPECT_TRUE(pout.dmFields & DM_COPIES);

  // Locked orientation wins whatever the application asked.
  in.priv()->LockOrientation = 1;
  in.priv()->LockedOrientation = 2;
  pin.dmOrientation = 1;
  pin.dmFields |= DM_ORIENTATION;
  // Both convert and merge apply the lock, so orientation 1 asked by the application ends as the
  // locked 2.
  for (DWORD mode : {OEMDM_CONVERT, OEMDM_MERGE}) {
    ASSERT_EQ(OemDevModeDispatch(mode, &p), S_OK);
    EXPECT_EQ(pout.dmOrientation, 2) << mode;
  }
}

TEST(OemDevModeDispatch, UserCardSize) {
  struct Case {
    INT storedWidth, storedLength;
    SHORT width, length;      // asked on the public out
    SHORT wantWidth, wantLength;
  } cases[] = {
      {550, 900, 610, 856, 550, 900},  // out of range: the stored size
      {700, 900, 610, 856, 540, 856},  // the stored size is bad too
      {550, 900, 580, 940, 580, 940},  // in range: stored
  };
  // Each case starts from fresh defaults, then stores a user size and asks for a user-size paper
  // on the public input.
  for (const auto& c : cases) {
    FullDevMode in, out;
    in.Defaults();
    out.Defaults();
    in.priv()->UserCardWidth = c.storedWidth;
    in.priv()->UserCardLength = c.storedLength;
    in.pub()->dmPaperSize = kUserPaperIndex;
    in.pub()->dmPaperWidth = c.width;
    in.pub()->dmPaperLength = c.length;
    in.pub()->dmFields = DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH;
    OEMDMPARAM p = Param(in, out);
    // Convert keeps the stored size as it is; a merge would validate it first.
    ASSERT_EQ(OemDevModeDispatch(OEMDM_CONVERT, &p), S_OK);
    EXPECT_EQ(out.pub()->dmPaperSize, kUserPaperIndex);
    EXPECT_EQ(out.pub()->dmPaperWidth, c.wantWidth) << c.width;
    EXPECT_EQ(out.pub()->dmPaperLength, c.wantLength);
    EXPECT_EQ(out.priv()->UserCardWidth, c.wantWidth);
    EXPECT_EQ(out.priv()->UserCardLength, c.wantLength);
    EXPECT_EQ(std::u16string(out.pub()->dmFormName), u"User Defined");
    EXPECT_TRUE(out.pub()->dmFields & DM_PAPERWIDTH);
  }
  // A 12-character form name is kept.
  FullDevMode in, out;
  in.Defaults();
  out.Defaults();
  // Paper size 0 with a form name selects by name rather than by index.
  in.pub()->dmPaperSize = 0;
  std::memset(in.pub()->dmFormName, 0, sizeof in.pub()->dmFormName);
  plat::CopyBounded(in.pub()->dmFormName, u"Twelve chars");
  in.pub()->dmFields = DM_PAPERSIZE | DM_FORMNAME;
  OEMDMPARAM p = Param(in, out);
  ASSERT_EQ(OemDevModeDispatch(OEMDM_MERGE, &p), S_OK);
  EXPECT_EQ(std::u16string(out.pub()->dmFormName), u"Twelve chars");
  EXPECT_EQ(out.pub()->dmPaperWidth, 540);
}

TEST(OemDevModeDispatch, PaperFlagsFollowTheUserSize) {
  FullDevMode in, out;
  in.Defaults();
  out.Defaults();
  in.pub()->dmPaperSize = kUserPaperIndex;
  in.pub()->dmPaperWidth = 560;
  in.pub()->dmFields = DM_FORMNAME | DM_PAPERSIZE;
  out.pub()->dmPaperWidth = 540;
  // Without private parts the merge still rewrites the flags of the public input, replacing
  // DM_FORMNAME with the width, length and size flags.
  OEMDMPARAM p = Param(in, out, false);
  ASSERT_EQ(OemDevModeDispatch(OEMDM_MERGE, &p), S_OK);
  // The public in was edited: user size by width and length, not by name.
  EXPECT_EQ(in.pub()->dmFields & (DM_FORMNAME | DM_PAPERWIDTH | DM_PAPERLENGTH | DM_PAPERSIZE),
            DM_PAPERWIDTH | DM_PAPERLENGTH | DM_PAPERSIZE);
  // The asked width 560 replaces the output's 540 and is flagged.
  EXPECT_EQ(out.pub()->dmPaperWidth, 560);
  EXPECT_TRUE(out.pub()->dmFields & DM_PAPERWIDTH);
}

}  // namespace
}  // namespace dc
