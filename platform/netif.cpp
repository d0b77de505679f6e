/*
 * Lists the dotted IPv4 addresses of interfaces that are up, read with getifaddrs, with loopback
 * addresses moved behind all others. A test override in g_override, guarded by g_mutex, replaces
 * the whole result until it is cleared.
 */
#include "platform/netif.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <mutex>
#include <optional>

namespace plat {
namespace {
std::mutex g_mutex;
std::optional<std::vector<std::string>> g_override;
}  // namespace

std::vector<std::string> LocalIPv4Addresses() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_override) return *g_override;
  }
  std::vector<std::string> outer, loopback;
  ifaddrs* list = nullptr;
  // A failed getifaddrs gives an empty list.
  if (getifaddrs(&list) != 0) return {};
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
    char text[INET_ADDRSTRLEN];
    const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
    if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) continue;
    ((i->ifa_flags & IFF_LOOPBACK) ? loopback : outer).push_back(text);
  }
  freeifaddrs(list);
  // Loopback goes last; interface order is kept within each group.
  outer.insert(outer.end(), loopback.begin(), loopback.end());
  return outer;
}

void testhooks::SetLocalAddresses(const std::vector<std::string>& addresses) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_override = addresses;
}

void testhooks::ClearLocalAddresses() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_override.reset();
}

}  // namespace plat
