/*
 * Checks how LoadLinkSettings fills a LinkSettings: the defaults when the file is missing or is a
 * FIFO, reading keys whatever the case of the section and key names, dropping values that are out
 * of range or not numbers, and when credentials count as usable. Write puts each case's text and
 * permission mode on the same file under the test root, so the mode drives the credential check.
 */
#include "printerlink/settings.h"

#include <sys/stat.h>

#include <fstream>

#include "fixture.h"
#include "platform/debug.h"

using namespace printerlink;

namespace {

class SettingsTest : public LinkTest {
 protected:
  // Every call overwrites the same PrinterLink.ini. The temporary stream closes at the end of its
  // statement, so the text is on disk before chmod sets the mode.
  std::filesystem::path Write(const std::string& text, mode_t mode) {
    const auto file = root_.path() / "PrinterLink.ini";
    std::ofstream(file) << text;
    chmod(file.c_str(), mode);
    return file;
  }
};

TEST_F(SettingsTest, DefaultsWithoutAFile) {
  const LinkSettings s = LoadLinkSettings(root_.path() / "missing.ini");
  EXPECT_EQ(s.tcpPort, 9100);
  EXPECT_EQ(s.udpPort, 1901);
  EXPECT_EQ(s.moduleUser, "tewsk");
  EXPECT_EQ(s.modulePassword, "tewsk");
  EXPECT_TRUE(s.credentialsUsable);
  EXPECT_EQ(s.pingCount, 4);
  EXPECT_EQ(s.pingTimeoutMs, 500);
  EXPECT_EQ(s.tcpReplyMs, 5000);
  EXPECT_EQ(s.hidReadMs, 5000);
  EXPECT_EQ(s.discoveryQuietMs, 1000);
  EXPECT_EQ(LinkSettingsFile().filename(), "PrinterLink.ini");
  // A FIFO in the file's place (no writer) gives the defaults at once.
  const auto fifo = root_.path() / "fifo.ini";
  // A read-only open of a FIFO with no writer would block, so this passes only if the loader
  // returns the defaults instead of waiting.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(LoadLinkSettings(fifo).tcpPort, 9100);
}

TEST_F(SettingsTest, ReadsKeysAndIgnoresValuesOutOfRange) {
  // The values 70000, -1 and abc are each rejected, so their defaults stay; the hex value is
  // accepted.
  const auto file = Write(
      "[printerlink]\ntcpport=9200\nUdpPort=70000\nHidVendorId1=0x1A2B\nHidVendorId2=-1\n"
      "TcpReplyMs=250\nPingCount=abc\n",
      0644);
  const LinkSettings s = LoadLinkSettings(file);
  EXPECT_EQ(s.tcpPort, 9200);
  EXPECT_EQ(s.udpPort, 1901);
  EXPECT_EQ(s.hidVendorId[0], 0x1A2B);
  EXPECT_EQ(s.hidVendorId[1], LinkSettings{}.hidVendorId[1]);
  EXPECT_EQ(s.tcpReplyMs, 250);
  EXPECT_EQ(s.pingCount, 4);
  EXPECT_TRUE(s.credentialsUsable);  // no credentials in a readable file
}

TEST_F(SettingsTest, CredentialsNeedAPrivateFileAndAValidForm) {
  struct Case {
    const char* text;
    mode_t mode;
    bool usable;
  };
  // Mode 0644 or 0640 lets others read the file, which makes credentials unusable. The last two
  // cases fail on their values even at 0600.
  const Case cases[] = {
      {"[PrinterLink]\nModuleUser=admin\nModulePassword=pw123\n", 0600, true},
      {"[PrinterLink]\nModuleUser=admin\nModulePassword=pw123\n", 0644, false},
      {"[PrinterLink]\nModulePassword=pw123\n", 0640, false},
      {"[PrinterLink]\nModuleUser=administrator\n", 0600, false},
      {"[PrinterLink]\nModulePassword=p\xC3\xA9\n", 0600, false},
  };
  for (const Case& c : cases) {
    const LinkSettings s = LoadLinkSettings(Write(c.text, c.mode));
    EXPECT_EQ(s.credentialsUsable, c.usable) << c.text << " mode " << std::oct << c.mode;
  }
  // The loop checks only the flag, so this confirms that the first case's values are actually
  // loaded.
  const LinkSettings s = LoadLinkSettings(Write(cases[0].text, 0600));
  EXPECT_EQ(s.moduleUser, "admin");
  EXPECT_EQ(s.modulePassword, "pw123");
}

}  // namespace
