/*
 * Reads the [PrinterLink] section of the settings file over the built-in defaults, and keeps one
 * copy per process behind a mutex. CurrentLinkSettings loads that copy on first use;
 * SetLinkSettings and ReloadLinkSettings replace it. A value that fails to parse or falls out of
 * its range leaves the default in place. The module credentials are marked unusable when the file
 * can be read by others or when a value is invalid.
 */
#include "printerlink/settings.h"

#include <mutex>
#include <optional>

#include "platform/filehandle.h"
#include "platform/folders.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "printerlink/netproto.h"

namespace printerlink {

namespace {
std::mutex g_mutex;
// Empty until the first CurrentLinkSettings, SetLinkSettings or ReloadLinkSettings; only touched
// with g_mutex held.
std::optional<LinkSettings> g_settings;
}  // namespace

std::filesystem::path LinkSettingsFile() { return plat::SystemFolder() / "PrinterLink.ini"; }

namespace {

constexpr size_t kMaxSettingsFile = 64 * 1024;

// The file's bytes and whether others than its owner may read it.
bool ReadSettingsFile(const std::filesystem::path& file, std::string& bytes, bool& private_) {
  plat::FileHandle handle = plat::FileHandle::OpenForRead(file, plat::Links::kRefuse);
  auto read = handle.ReadToEnd(kMaxSettingsFile);
  if (!read) return false;
  // Private only when no group or other permission bits are set: 0600 is private, 0644 is not.
  private_ = (handle.Permissions() & 077) == 0;
  bytes = std::move(*read);
  return true;
}

void ReadNumber(const std::u16string& text, const char16_t* key, int minimum, int maximum, int& out) {
  const auto value = plat::ProfileValue(text, u"PrinterLink", key);
  if (!value) return;
  const plat::ParsedLong parsed = plat::ParseLong(*value, 0);
  // Any rejection leaves out untouched; for example, TcpPort=70000 keeps 9100.
  if (parsed.consumed == 0 || parsed.overflow || parsed.value < minimum || parsed.value > maximum) return;
  out = parsed.value;
}

}  // namespace

LinkSettings LoadLinkSettings(const std::filesystem::path& file) {
  LinkSettings s;
  std::string bytes;
  bool private_ = false;
  // An unreadable file yields all defaults, with the credentials still usable.
  if (!ReadSettingsFile(file, bytes, private_)) return s;
  const std::u16string text = plat::DecodeTextFileBytes(bytes);

  // ReadNumber writes an int; the 1..65535 range makes the narrowing cast lossless.
  int port = s.tcpPort;
  ReadNumber(text, u"TcpPort", 1, 65535, port);
  s.tcpPort = uint16_t(port);
  port = s.udpPort;
  ReadNumber(text, u"UdpPort", 1, 65535, port);
  s.udpPort = uint16_t(port);
  for (int i = 0; i < 2; ++i) {
    int vid = s.hidVendorId[i];
    ReadNumber(text, i == 0 ? u"HidVendorId1" : u"HidVendorId2", 0, 0xFFFF, vid);
    s.hidVendorId[i] = uint16_t(vid);
  }

  const auto user = plat::ProfileValue(text, u"PrinterLink", u"ModuleUser");
  const auto password = plat::ProfileValue(text, u"PrinterLink", u"ModulePassword");
  // With neither key present the credentials stay the defaults and remain usable, whatever the
  // file's permissions.
  if (user || password) {
    // Credentials kept in a file others can read are not used.
    if (!private_) s.credentialsUsable = false;
    auto take = [&](const std::optional<std::u16string>& value, std::string& out) {
      if (!value) return;
      // Any character outside printable ASCII marks the credentials unusable, yet the value is
      // still stored.
      for (char16_t c : *value)
        if (c < 0x20 || c > 0x7E) s.credentialsUsable = false;
      out = plat::Utf16ToUtf8(*value);
      if (!IsValidCredential(out)) s.credentialsUsable = false;
    };
    take(user, s.moduleUser);
    take(password, s.modulePassword);
  }

  // All timings allow 0 up to 600000 ms.
  constexpr int kMaxMs = 600000;
  ReadNumber(text, u"PingCount", 0, 100, s.pingCount);
  ReadNumber(text, u"PingTimeoutMs", 0, kMaxMs, s.pingTimeoutMs);
  ReadNumber(text, u"ConnectWaitMs", 0, kMaxMs, s.connectWaitMs);
  ReadNumber(text, u"UsbWriteMs", 0, kMaxMs, s.usbWriteMs);
  ReadNumber(text, u"UsbReadMs", 0, kMaxMs, s.usbReadMs);
  ReadNumber(text, u"UsbStatusMs", 0, kMaxMs, s.usbStatusMs);
  ReadNumber(text, u"TcpSendMs", 0, kMaxMs, s.tcpSendMs);
  ReadNumber(text, u"TcpReplyMs", 0, kMaxMs, s.tcpReplyMs);
  ReadNumber(text, u"TcpPollMs", 0, kMaxMs, s.tcpPollMs);
  ReadNumber(text, u"TcpQuietMs", 0, kMaxMs, s.tcpQuietMs);
  ReadNumber(text, u"UsbQuietMs", 0, kMaxMs, s.usbQuietMs);
  ReadNumber(text, u"HidWriteMs", 0, kMaxMs, s.hidWriteMs);
  ReadNumber(text, u"HidReadMs", 0, kMaxMs, s.hidReadMs);
  ReadNumber(text, u"UdpReceiveMs", 0, kMaxMs, s.udpReceiveMs);
  ReadNumber(text, u"DiscoveryQuietMs", 0, kMaxMs, s.discoveryQuietMs);
  ReadNumber(text, u"DiscoveryTotalMs", 0, kMaxMs, s.discoveryTotalMs);
  ReadNumber(text, u"DiscoveryStartMs", 0, kMaxMs, s.discoveryStartMs);
  ReadNumber(text, u"LocalAddressPauseMs", 0, kMaxMs, s.localAddressPauseMs);
  return s;
}

LinkSettings CurrentLinkSettings() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The first caller loads the file while holding the lock; each caller gets a copy.
  if (!g_settings) g_settings = LoadLinkSettings(LinkSettingsFile());
  return *g_settings;
}

void SetLinkSettings(const LinkSettings& settings) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_settings = settings;
}

void ReloadLinkSettings() {
  // The file is read before the lock is taken, so other callers are not held up by the file read.
  LinkSettings loaded = LoadLinkSettings(LinkSettingsFile());
  std::lock_guard<std::mutex> lock(g_mutex);
  g_settings = std::move(loaded);
}

}  // namespace printerlink
