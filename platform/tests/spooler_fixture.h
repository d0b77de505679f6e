// A fresh stand-in machine per test with one TCP/IP printer on it.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/spooler.h"
#include "platform/tempfiles.h"

// Test fixture that gives each test its own temporary root, named through the environment, holding
// one TCP/IP port and one printer on it. Tests then reach the spooler only through the
// Windows-style calls and the plat helpers.
class SpoolerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stops SetUp before the environment points anywhere if the temporary folder could not be
    // made.
    ASSERT_TRUE(root_.ok());
    ::setenv("V350_ROOT", root_.path().c_str(), 1);
    // The port goes in first because adding a printer whose port does not exist fails with
    // ERROR_UNKNOWN_PORT.
    ASSERT_TRUE(plat::AddSpoolPort(plat::TcpPort(u"IP_10.0.0.7", u"10.0.0.7")));
    plat::SpoolPrinter p;
    p.name = kPrinter;
    p.port = u"IP_10.0.0.7";
    p.driver = u"V350 Card Printer";
    ASSERT_TRUE(plat::AddSpoolPrinter(p));
  }
  // Unsetting the variable leaves nothing behind for the next test's SetUp to inherit.
  void TearDown() override { ::unsetenv("V350_ROOT"); }

  // Uses EXPECT rather than ASSERT because a helper that returns a value cannot use ASSERT. After
  // a failed open, the caller gets whatever h holds, and h starts as null.
  HANDLE Open(DWORD access = PRINTER_ACCESS_USE, const char16_t* name = kPrinter) {
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(name, &h, &defaults)) << GetLastError();
    return h;
  }

  // Writes one RAW job in the given pieces; returns its id.
  static DWORD WriteJob(HANDLE h, const char16_t* document, const std::vector<std::string>& pieces) {
    // The struct fields are non-const pointers, hence the casts. The output file stays null and
    // the datatype is RAW.
    DOC_INFO_1W doc{const_cast<WCHAR*>(document), nullptr, const_cast<WCHAR*>(u"RAW")};
    // StartDocPrinterW answers the new job id, or 0 on failure.
    DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&doc));
    EXPECT_NE(id, 0u) << GetLastError();
    EXPECT_TRUE(StartPagePrinter(h));
    for (const auto& piece : pieces) {
      DWORD written = 0;
      EXPECT_TRUE(WritePrinter(h, piece.data(), DWORD(piece.size()), &written));
      EXPECT_EQ(written, piece.size());
    }
    EXPECT_TRUE(EndPagePrinter(h));
    EXPECT_TRUE(EndDocPrinter(h));
    return id;
  }

  // Reads a level-based answer the Windows way: size first, then the data.
  template <typename Call>
  static std::vector<BYTE> TwoStep(Call call) {
    DWORD needed = 0;
    // The first call passes no buffer and only learns the needed size.
    call(nullptr, 0, &needed);
    // One spare byte keeps data() non-null even when zero bytes are needed.
    std::vector<BYTE> buffer(needed + 1);
    EXPECT_TRUE(call(buffer.data(), needed, &needed)) << GetLastError();
    return buffer;
  }

  // Same text as the driver name.
  static constexpr const char16_t* kPrinter = u"V350 Card Printer";
  // Built before SetUp runs, which is why SetUp can check ok() first.
  plat::TempFolderGuard root_{"v350-spool-"};
};
