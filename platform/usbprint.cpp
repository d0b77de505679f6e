#include "platform/usbprint.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "platform/deviceio.h"

namespace plat {
namespace {

struct StandIn {
  UsbStandIn device;
  int nearFd = -1;
};

std::mutex g_mutex;
std::vector<StandIn> g_standIns;
bool g_useStandIns = false;
bool g_enumerationFails = false;
std::map<int, size_t> g_openStandIns;  // handle -> stand-in index

}  // namespace

bool EnumerateUsbPrinterInterfaces(std::vector<UsbPrinterInterface>& out) {
  out.clear();
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_enumerationFails) return false;
  if (g_useStandIns) {
    for (const StandIn& s : g_standIns)
      out.push_back({s.device.devicePath, s.device.hasPortNumber, s.device.portNumber});
    return true;
  }
  for (int n = 0; n < 16; ++n) {
    const std::string path = "/dev/usb/lp" + std::to_string(n);
    if (access(path.c_str(), F_OK) == 0) out.push_back({path, true, DWORD(n + 1)});
  }
  return true;
}

int64_t OpenUsbPrinter(const std::string& devicePath) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_useStandIns) {
    for (size_t i = 0; i < g_standIns.size(); ++i) {
      if (g_standIns[i].device.devicePath != devicePath) continue;
      const int fd = fcntl(g_standIns[i].nearFd, F_DUPFD_CLOEXEC, 0);
      if (fd < 0) return -1;
      g_openStandIns[fd] = i;
      return fd;
    }
    return -1;
  }
  const int fd = open(devicePath.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  return fd < 0 ? -1 : fd;
}

void CloseUsbPrinter(int64_t handle) {
  if (handle < 0) return;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_openStandIns.erase(int(handle));
  }
  close(int(handle));
}

int32_t UsbPrinterWrite(int64_t handle, const BYTE* data, size_t length, int timeoutMs) {
  if (handle < 0) return -1;
  return DeviceWriteWithin(int(handle), data, length, timeoutMs);
}

int32_t UsbPrinterRead(int64_t handle, BYTE* buffer, size_t capacity, int timeoutMs) {
  if (handle < 0) return -1;
  return DeviceReadWithin(int(handle), buffer, capacity, timeoutMs);
}

int32_t UsbPrinterVendorStatus(int64_t handle, BYTE* buffer, size_t capacity, int timeoutMs) {
  if (handle < 0 || !buffer) return -1;
  UsbStandIn device;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto it = g_openStandIns.find(int(handle));
    if (it == g_openStandIns.end()) return -1;  // usblp has no vendor request
    device = g_standIns[it->second].device;
  }
  if (device.vendorDelayMs > 0) {
    const int wait = device.vendorDelayMs < timeoutMs ? device.vendorDelayMs : timeoutMs;
    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    if (device.vendorDelayMs > timeoutMs) return -1;
  }
  if (device.vendorFails || !device.vendorStatus) return -1;
  const std::vector<BYTE> block = device.vendorStatus();
  const size_t n = block.size() < capacity ? block.size() : capacity;
  for (size_t i = 0; i < n; ++i) buffer[i] = block[i];
  return int32_t(n);
}

int AddUsbStandIn(const UsbStandIn& device) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return -1;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_standIns.push_back({device, fds[0]});
  g_useStandIns = true;
  return fds[1];
}

void SetUsbEnumerationFails(bool fails) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_enumerationFails = fails;
}

void ClearUsbStandIns() {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (StandIn& s : g_standIns) close(s.nearFd);
  g_standIns.clear();
  g_openStandIns.clear();
  g_useStandIns = false;
  g_enumerationFails = false;
}

}  // namespace plat
