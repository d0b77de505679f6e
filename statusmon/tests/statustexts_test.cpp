/*
 * Tests the status text lookup from TavrolinStatusStr.ini in the system folder under a temporary
 * V350_ROOT, and the built-in text catalog.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "platform/folders.h"
#include "platform/tempfiles.h"
#include "statusmon/statustexts.h"

using namespace statusmon;

TEST(StatusTexts, LookupByUpperCaseHexKey) {
  plat::TempFolderGuard root("v350-texts-");
  setenv("V350_ROOT", root.path().c_str(), 1);
  std::u16string text = u"unchanged";
  // With no file, the lookup fails and leaves the output string as it was.
  EXPECT_FALSE(LookupStatusText(0x4D000201, text));  // no file
  EXPECT_EQ(text, u"unchanged");

  ASSERT_TRUE(plat::EnsureMachineFolders());
  {
    std::ofstream f(plat::SystemFolder() / "TavrolinStatusStr.ini");
    f << "[English]\r\n4d000201=Idle\r\n450001=Cannot reach\r\n57000405=\r\n45000202=" << std::string(300, 'y')
      << "\r\n";
  }
  EXPECT_TRUE(LookupStatusText(0x4D000201, text));  // key written in lower case
  EXPECT_EQ(text, u"Idle");
  EXPECT_TRUE(LookupStatusText(0x450001, text));
  EXPECT_EQ(text, u"Cannot reach");
  text = u"kept";
  EXPECT_FALSE(LookupStatusText(0x57000405, text));  // empty value
  EXPECT_FALSE(LookupStatusText(0x45000000, text));  // missing key
  EXPECT_EQ(text, u"kept");
  // A 300-character value comes back cut to 259 characters.
  EXPECT_TRUE(LookupStatusText(0x45000202, text));
  EXPECT_EQ(text.size(), 259u);
  // Removed so later tests do not see the deleted temporary root.
  unsetenv("V350_ROOT");
}

TEST(StatusTexts, Catalog) {
  // The catalog is keyed both by small ids such as 107 and by status codes such as 0x450001.
  auto catalog = BuildMonitorTextCatalog();
  EXPECT_EQ(catalog.at(107), u"Document Name");
  EXPECT_EQ(catalog.at(121), u"Select a print job please !");
  EXPECT_EQ(catalog.at(0x450001),
            u"Connect printer fail. Check the cable connection, and retry after restart printer.");
}
