/*
 * These tests drive CHidPrinterList against HID devices added with AddDevice. Each device's far
 * socket end is kept by the test, which reads and writes it directly to play the device. A list
 * must be enumerated before a device can be opened, and the devices matched depend on the vendor
 * ids in the link settings. The tests cover filtering by vendor, opening the first of two matches,
 * refusing devices whose reports are too short or that fail to open, and how failed reads and
 * writes close the device.
 */
#include "printerlink/hidlist.h"

#include <sys/socket.h>
#include <unistd.h>

#include "fixture.h"

using namespace printerlink;

namespace {

using Bytes = std::vector<BYTE>;

class HidTest : public LinkTest {
 protected:
  // Adds a stand-in; returns its far end (not attached to the printer).
  int AddDevice(const std::string& path, plat::HidCaps caps = {65, 65, 0}, bool openFails = false) {
    plat::HidStandIn device;
    device.path = path;
    device.caps = caps;
    device.openFails = openFails;
    const int far = plat::AddHidStandIn(device);
    EXPECT_GE(far, 0);
    return far;
  }
};

TEST_F(HidTest, ListsOnlyTheConfiguredVendors) {
  // Each far end is closed at once because only enumeration is tested here.
  close(AddDevice("hid#VID_F350&PID_0001#a"));
  close(AddDevice("hid#vid_f351&pid_0002#b"));
  close(AddDevice("hid#VID_1234&PID_0001#c"));
  close(AddDevice("hid#no-ids"));
  CHidPrinterList list;
  EXPECT_EQ(list.EnumerateHidPrinters(), 2);
  settings_.hidVendorId[1] = 0x1234;
  Apply();
  // Setting slot 1 to 0x1234 drops the F351 device that the default settings listed.
  EXPECT_EQ(list.EnumerateHidPrinters(), 2);  // F350 and 1234
  EXPECT_EQ(list.OpenHidPrinter(0xF351, 0x0002), -1);
  plat::SetHidEnumerationFails(true);
  // When enumeration fails, the list reports 0 devices.
  EXPECT_EQ(list.EnumerateHidPrinters(), 0);
}

TEST_F(HidTest, OpensTheFirstOfTwoLikeDevices) {
  const int first = AddDevice("hid#VID_F350&PID_0001#first");
  const int second = AddDevice("hid#VID_F350&PID_0001#second");
  CHidPrinterList list;
  ASSERT_EQ(list.EnumerateHidPrinters(), 2);
  const int64_t handle = list.OpenHidPrinter(0xF350, 0x0001);
  ASSERT_NE(handle, -1);
  const BYTE data[] = {1, 2, 3};
  ASSERT_EQ(list.WriteHidReport(handle, data, 3), 3);
  BYTE report[128];
  // Three bytes go out as one 65-byte report, and only on the first matching device; the second
  // receives nothing.
  EXPECT_EQ(recv(first, report, sizeof report, MSG_DONTWAIT), 65);
  EXPECT_EQ(recv(second, report, sizeof report, MSG_DONTWAIT), -1);
  close(first);
  close(second);
}

// An input or output report of 3 bytes leaves no room past the three header bytes. A device that
// fails to open is refused as well.
TEST_F(HidTest, RefusesReportsTooShortToCarryData) {
  close(AddDevice("hid#VID_F350&PID_0001#a", {3, 65, 0}));
  close(AddDevice("hid#VID_F350&PID_0002#b", {65, 3, 0}));
  close(AddDevice("hid#VID_F350&PID_0003#c", {65, 65, 0}, true));
  CHidPrinterList list;
  ASSERT_EQ(list.EnumerateHidPrinters(), 3);
  EXPECT_EQ(list.OpenHidPrinter(0xF350, 0x0001), -1);
  EXPECT_EQ(list.OpenHidPrinter(0xF350, 0x0002), -1);
  EXPECT_EQ(list.OpenHidPrinter(0xF350, 0x0003), -1);
}

TEST_F(HidTest, ReadFailuresAndLengthFields) {
  const int far = AddDevice("hid#VID_F350&PID_0001#a");
  settings_.hidReadMs = 200;
  Apply();
  CHidPrinterList list;
  list.EnumerateHidPrinters();
  int64_t handle = list.OpenHidPrinter(0xF350, 0x0001);
  ASSERT_NE(handle, -1);
  BYTE buffer[1024];
  // A length field beyond the report: -1, the device stays open.
  Bytes report(65, 0);
  report[1] = 0x00, report[2] = 63;
  ASSERT_EQ(send(far, report.data(), report.size(), 0), 65);
  EXPECT_EQ(list.ReadHidReport(handle, buffer, 1024), -1);
  EXPECT_EQ(list.OpenHandle(), handle);
  // A time-out closes it: -2.
  EXPECT_EQ(list.ReadHidReport(handle, buffer, 1024), -2);
  EXPECT_EQ(list.OpenHandle(), -1);
  // Once closed, the same handle reads -1.
  EXPECT_EQ(list.ReadHidReport(handle, buffer, 1024), -1);
  // A device gone away: the write fails and closes it.
  handle = list.OpenHidPrinter(0xF350, 0x0001);
  ASSERT_NE(handle, -1);
  close(far);
  const BYTE data[] = {1};
  EXPECT_EQ(list.WriteHidReport(handle, data, 1), -1);
  EXPECT_EQ(list.OpenHandle(), -1);
}

}  // namespace
