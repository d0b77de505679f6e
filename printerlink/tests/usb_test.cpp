// The USB printer-class device layer and its socket-pair stand-ins.
#include <sys/socket.h>
#include <unistd.h>

#include "fixture.h"

using namespace printerlink;

namespace {

using Bytes = std::vector<BYTE>;

TEST_F(LinkTest, UsbStandInCarriesOneMessagePerWriteAndReply) {
  plat::UsbStandIn device;
  device.devicePath = "usb#printer#1";
  device.portNumber = 3;
  const int far = plat::AddUsbStandIn(device);
  ASSERT_GE(far, 0);
  std::vector<plat::UsbPrinterInterface> list;
  ASSERT_TRUE(plat::EnumerateUsbPrinterInterfaces(list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].portNumber, 3u);
  const int64_t handle = plat::OpenUsbPrinter("usb#printer#1");
  ASSERT_NE(handle, -1);
  const BYTE command[] = {1, 2, 3, 4};
  EXPECT_EQ(plat::UsbPrinterWrite(handle, command, 4, 1000), 4);
  BYTE got[16];
  EXPECT_EQ(recv(far, got, sizeof got, 0), 4);
  // A reply longer than the buffer is cut.
  const Bytes reply(1500, 7);
  ASSERT_EQ(send(far, reply.data(), reply.size(), 0), 1500);
  BYTE buffer[1024];
  EXPECT_EQ(plat::UsbPrinterRead(handle, buffer, sizeof buffer, 1000), 1024);
  EXPECT_EQ(plat::UsbPrinterRead(handle, buffer, sizeof buffer, 50), -2);
  // No vendor status without a block; a peer gone makes writes fail (no SIGPIPE).
  EXPECT_EQ(plat::UsbPrinterVendorStatus(handle, buffer, sizeof buffer, 100), -1);
  close(far);
  EXPECT_EQ(plat::UsbPrinterWrite(handle, command, 4, 1000), -1);
  EXPECT_EQ(plat::UsbPrinterRead(handle, buffer, sizeof buffer, 1000), -1);
  plat::CloseUsbPrinter(handle);
  plat::SetUsbEnumerationFails(true);
  EXPECT_FALSE(plat::EnumerateUsbPrinterInterfaces(list));
}

}  // namespace
