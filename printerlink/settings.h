// The library's settings. Defaults are the printer's own values; a machine
// can override them in the settings file <system folder>/PrinterLink.ini,
// section [PrinterLink] (see the README). Tests set them in-process.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace printerlink {

struct LinkSettings {
  uint16_t tcpPort = 9100;
  uint16_t udpPort = 1901;
  // The network module's credentials: never logged or shown. False when
  // the configured values are invalid or kept in a file others can read;
  // module requests are then not sent.
  std::string moduleUser = "tewsk";
  std::string modulePassword = "tewsk";
  bool credentialsUsable = true;
  uint16_t hidVendorId[2] = {0xF350, 0xF351};

  int pingCount = 4;
  int pingTimeoutMs = 500;
  int connectWaitMs = 5000;  // per select round; two rounds
  int usbWriteMs = 1000;
  int usbReadMs = 1000;
  int usbStatusMs = 5000;
  int tcpSendMs = 5000;
  int tcpReplyMs = 5000;
  int tcpPollMs = 200;
  int tcpQuietMs = 200;  // a gap that ends a reply read by what came
  int usbQuietMs = 200;
  int hidWriteMs = 1000;
  int hidReadMs = 5000;
  int udpReceiveMs = 500;      // before the first discovery
  int discoveryQuietMs = 1000;  // silence that ends a discovery; then the receive time-out
  int discoveryTotalMs = 5000;
  int discoveryStartMs = 3000;
  int localAddressPauseMs = 100;
};

// The current settings (loaded from the settings file on first use).
LinkSettings CurrentLinkSettings();
// Replaces the settings for this process.
void SetLinkSettings(const LinkSettings& settings);
// Reads the settings file again (defaults for what it does not set).
void ReloadLinkSettings();
// Reads one settings file into the defaults.
LinkSettings LoadLinkSettings(const std::filesystem::path& file);
std::filesystem::path LinkSettingsFile();

}  // namespace printerlink
