#include "printerlink/settings.h"

#include <mutex>
#include <optional>

#include "platform/folders.h"

namespace {
std::mutex g_mutex;
std::optional<LinkSettings> g_settings;
}  // namespace

std::filesystem::path LinkSettingsFile() { return plat::SystemFolder() / "PrinterLink.ini"; }

LinkSettings LoadLinkSettings(const std::filesystem::path& file) {
  LinkSettings settings;
  (void)file;
  return settings;
}

LinkSettings CurrentLinkSettings() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_settings) g_settings = LoadLinkSettings(LinkSettingsFile());
  return *g_settings;
}

void SetLinkSettings(const LinkSettings& settings) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_settings = settings;
}

void ReloadLinkSettings() {
  LinkSettings loaded = LoadLinkSettings(LinkSettingsFile());
  std::lock_guard<std::mutex> lock(g_mutex);
  g_settings = std::move(loaded);
}
