// The IPv4 addresses of this machine's interfaces that are up.
#pragma once
#include <string>
#include <vector>

namespace plat {

// Dotted addresses, non-loopback first, loopback last.
std::vector<std::string> LocalIPv4Addresses();
// Tests replace the list until they clear it.
void SetLocalAddressesForTest(const std::vector<std::string>& addresses);
void ClearLocalAddressesForTest();

}  // namespace plat
