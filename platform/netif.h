// The IPv4 addresses of this machine's interfaces that are up.
#pragma once
#include <string>
#include <vector>

namespace plat {

// Dotted addresses, non-loopback first, loopback last.
std::vector<std::string> LocalIPv4Addresses();
namespace testhooks {
// Replaces the list until ClearLocalAddresses.
void SetLocalAddresses(const std::vector<std::string>& addresses);
void ClearLocalAddresses();
}  // namespace testhooks

}  // namespace plat
