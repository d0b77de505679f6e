// Bounded I/O on a device descriptor (a device file or a socket-pair
// stand-in), and the tests' stand-ins of a device class, shared by the USB
// and HID device layers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace plat {

// Writes all bytes within timeoutMs (sockets with MSG_NOSIGNAL, as one
// message): length, or -1 (also once the program's end is requested).
int32_t DeviceWriteWithin(int fd, const void* data, size_t length, int timeoutMs);
// Reads one message of at most capacity bytes within timeoutMs: bytes, -1
// on failure, end of file or the program's end (ending.h), -2 on time-out.
int32_t DeviceReadWithin(int fd, void* buffer, size_t capacity, int timeoutMs);

// A SOCK_SEQPACKET pair for a stand-in; false when none can be made.
bool NewStandInPair(int& nearFd, int& farFd);
// A new descriptor on a stand-in's near end; -1 on failure.
int DuplicateStandIn(int nearFd);
// Closes a descriptor.
void CloseStandIn(int fd);

// The socket-pair stand-ins of one device class: while any is added, they
// replace the real devices. Thread-safe.
template <typename Device>
class DeviceStandIns {
 public:
  // path: the member that names a device.
  explicit DeviceStandIns(std::string Device::*path) : path_(path) {}

  // Adds a device; the far end of its pair (the caller closes it), or -1.
  int Add(const Device& device) {
    int nearFd = -1, farFd = -1;
    if (!NewStandInPair(nearFd, farFd)) return -1;
    std::lock_guard<std::mutex> lock(mutex_);
    added_.push_back({device, nearFd});
    inUse_ = true;
    return farFd;
  }

  void SetEnumerationFails(bool fails) {
    std::lock_guard<std::mutex> lock(mutex_);
    enumerationFails_ = fails;
  }

  // Removes every stand-in (closing their near ends): the real devices are
  // back, and their listing works.
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Added& a : added_) CloseStandIn(a.nearFd);
    added_.clear();
    opened_.clear();
    inUse_ = false;
    enumerationFails_ = false;
  }

  enum class Listing { kFails, kStandIns, kReal };
  // kStandIns with a copy of the added devices; kReal when the real devices
  // are to be listed.
  Listing List(std::vector<Device>& devices) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (enumerationFails_) return Listing::kFails;
    if (!inUse_) return Listing::kReal;
    devices.clear();
    for (const Added& a : added_) devices.push_back(a.device);
    return Listing::kStandIns;
  }

  // While stand-ins are in use: a new descriptor on the near end of the one
  // at path, with a copy of it in device; -1 when there is none, when
  // refuses(it) or the descriptor cannot be made. nullopt while the real
  // devices are in use.
  std::optional<int> Open(const std::string& path, Device& device, bool (*refuses)(const Device&) = nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!inUse_) return std::nullopt;
    for (const Added& a : added_) {
      if (a.device.*path_ != path) continue;
      if (refuses && refuses(a.device)) return -1;
      const int fd = DuplicateStandIn(a.nearFd);
      if (fd < 0) return -1;
      opened_[fd] = a.device;
      device = a.device;
      return fd;
    }
    return -1;
  }

  // The stand-in behind a descriptor from Open; false for any other.
  bool Opened(int fd, Device& device) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = opened_.find(fd);
    if (it == opened_.end()) return false;
    device = it->second;
    return true;
  }

  // Closes a device descriptor, forgetting it when it came from Open.
  void Close(int fd) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      opened_.erase(fd);
    }
    CloseStandIn(fd);
  }

 private:
  struct Added {
    Device device;
    int nearFd = -1;
  };

  std::string Device::*path_;
  mutable std::mutex mutex_;
  std::vector<Added> added_;
  std::map<int, Device> opened_;
  bool inUse_ = false;
  bool enumerationFails_ = false;
};

}  // namespace plat
