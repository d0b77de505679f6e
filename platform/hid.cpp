#include "platform/hid.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/deviceio.h"

namespace plat {

// Walks the short items, tracking the global report size, count and id, with push and pop on a
// 16-deep stack. Each Input, Output or Feature main item adds size*count bits to that id's total
// for its kind, and long items are skipped whole. Example: Report Size 8, Report Count 64, then
// Input with no report id gives 512 bits under id 0, so the input length is (512+7)/8+1 = 65.
bool ReadHidReportLengths(const BYTE* descriptor, size_t size, HidCaps& caps) {
  // A null descriptor is accepted only with size 0, which gives all lengths 0.
  if (!descriptor && size) return false;
  struct Globals {
    uint32_t reportSize = 0, reportCount = 0, reportId = 0;
  };
  Globals g;
  Globals stack[16];
  size_t depth = 0;
  // Bits per report id and kind (input, output, feature).
  static constexpr size_t kIds = 256;
  // Indexed by kind, then report id; id 0 collects reports when the descriptor sets no id.
  uint64_t bits[3][kIds] = {};
  
  size_t at = 0;
  while (at < size) {
    const BYTE prefix = descriptor[at++];
    if (prefix == 0xFE) {  // long item: size, tag, data
      // A long item has two header bytes, data size then tag, before its data.
      if (size - at < 2) return false;
      const size_t n = descriptor[at];
      at += 2;
      if (size - at < n) return false;
      at += n;
      continue;
    }
    // Size code 3 means four data bytes; the value is assembled little-endian.
    size_t n = prefix & 3;
    if (n == 3) n = 4;
    if (size - at < n) return false;
    uint32_t value = 0;
    for (size_t i = 0; i < n; ++i) value |= uint32_t(descriptor[at + i]) << (8 * i);
    at += n;
    // Type 0 is main and 1 is global; local items are ignored. Example: prefix 0x81 gives tag 8,
    // type 0 and one data byte, which is an Input item.
    const int type = (prefix >> 2) & 3;
    const int tag = prefix >> 4;
    if (type == 0) {  // main
      int kind = -1;
      if (tag == 0x8) kind = 0;
      if (tag == 0x9) kind = 1;
      if (tag == 0xB) kind = 2;
      if (kind >= 0) {
        bits[kind][g.reportId] += uint64_t(g.reportSize) * g.reportCount;
        // Capping each total at 2^24 bits keeps the sums and the byte count below far from
        // overflowing.
        if (bits[kind][g.reportId] > (uint64_t(1) << 24)) return false;
      }
    } else if (type == 1) {  // global
      switch (tag) {
        case 0x7: g.reportSize = value; break;
        case 0x8:
          // Report id 0 is reserved, and ids must fit the 256-entry table.
          if (value == 0 || value >= kIds) return false;
          g.reportId = value;
          break;
        case 0x9: g.reportCount = value; break;
        case 0xA:
          if (depth == 16) return false;
          stack[depth++] = g;
          break;
        case 0xB:
          if (depth == 0) return false;
          g = stack[--depth];
          break;
        default: break;
      }
    }
  }

  uint16_t lengths[3] = {};
  for (int kind = 0; kind < 3; ++kind) {
    uint64_t longest = 0;
    for (size_t id = 0; id < kIds; ++id)
      if (bits[kind][id] > longest) longest = bits[kind][id];
    if (longest == 0) continue;
    // Takes the longest report over all ids, rounds it up to bytes and adds one for the report id
    // byte; a kind with no bits stays 0.
    const uint64_t bytes = (longest + 7) / 8 + 1;
    if (bytes > 0xFFFF) return false;
    lengths[kind] = uint16_t(bytes);
  }
  caps.inputReportLength = lengths[0];
  caps.outputReportLength = lengths[1];
  caps.featureReportLength = lengths[2];
  return true;
}

namespace {

DeviceStandIns<HidStandIn> g_standIns(&HidStandIn::path);

// Removes the "#VID_..." tag added by enumeration, leaving the /dev/hidraw path.
std::string HidrawPath(const std::string& path) {
  const size_t hash = path.find('#');
  return hash == std::string::npos ? path : path.substr(0, hash);
}

}  // namespace

bool EnumerateHidInterfaces(std::vector<std::string>& paths) {
  paths.clear();
  std::vector<HidStandIn> standIns;
  switch (g_standIns.List(standIns)) {
    case DeviceStandIns<HidStandIn>::Listing::kFails: return false;
    case DeviceStandIns<HidStandIn>::Listing::kStandIns:
      for (const HidStandIn& s : standIns) paths.push_back(s.path);
      return true;
    case DeviceStandIns<HidStandIn>::Listing::kReal: break;
  }
  for (int n = 0; n < 64; ++n) {
    const std::string dev = "/dev/hidraw" + std::to_string(n);
    // The non-blocking open keeps probing from hanging; missing or unopenable nodes are skipped.
    const int fd = open(dev.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    hidraw_devinfo info{};
    if (ioctl(fd, HIDIOCGRAWINFO, &info) == 0) {
      char ids[32];
      // The ids pass through uint16_t so they print as four hex digits, not sign-extended.
      std::snprintf(ids, sizeof ids, "#VID_%04X&PID_%04X", unsigned(uint16_t(info.vendor)),
                    unsigned(uint16_t(info.product)));
      paths.push_back(dev + ids);
    }
    close(fd);
  }
  return true;
}

int64_t OpenHidDevice(const std::string& path, HidCaps& caps) {
  HidStandIn device;
  if (const auto standIn = g_standIns.Open(path, device, [](const HidStandIn& d) { return d.openFails; })) {
    if (*standIn >= 0) caps = device.caps;
    return *standIn;
  }
  const int fd = open(HidrawPath(path).c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  int descSize = 0;
  hidraw_report_descriptor desc{};
  // The size must fit HID_MAX_DESCRIPTOR_SIZE, the capacity of desc.value.
  if (ioctl(fd, HIDIOCGRDESCSIZE, &descSize) != 0 || descSize < 0 || descSize > HID_MAX_DESCRIPTOR_SIZE) {
    close(fd);
    return -1;
  }
  desc.size = uint32_t(descSize);
  if (ioctl(fd, HIDIOCGRDESC, &desc) != 0 || !ReadHidReportLengths(desc.value, desc.size, caps)) {
    close(fd);
    return -1;
  }
  // The descriptor stays open and serves as the handle.
  return fd;
}

void CloseHidDevice(int64_t handle) {
  if (handle >= 0) g_standIns.Close(int(handle));
}

int32_t HidWriteReport(int64_t handle, const BYTE* report, size_t length, int timeoutMs) {
  if (handle < 0) return -1;
  return DeviceWriteWithin(int(handle), report, length, timeoutMs);
}

int32_t HidReadReport(int64_t handle, BYTE* buffer, size_t length, int timeoutMs) {
  if (handle < 0) return -1;
  return DeviceReadWithin(int(handle), buffer, length, timeoutMs);
}

int AddHidStandIn(const HidStandIn& device) { return g_standIns.Add(device); }

void SetHidEnumerationFails(bool fails) { g_standIns.SetEnumerationFails(fails); }

void ClearHidStandIns() { g_standIns.Clear(); }

}  // namespace plat
