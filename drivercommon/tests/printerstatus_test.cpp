/*
 * Tests GetPortKind and QueryPrinterStatus against the simulated printer link set up by
 * printerlink::LinkTest. Each test adds queues with a port, gives the simulated printer a status
 * block, and checks which fields of the private record and of the public DEVMODEW the query
 * changed. SetUp gives the record known values for Ribbon, AutoRbCheck and DuplexUnit and sets
 * dmDuplex to 2, so any write the query makes shows up.
 */
#include "drivercommon/printerstatus.h"

#include <cstring>
#include <memory>

#include "platform/text.h"
#include "printerlink/tests/fixture.h"

namespace {

class StatusQueryTest : public printerlink::LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    record_ = std::make_unique<dc::PrivateDevMode>();
    std::memset(record_.get(), 0, sizeof(dc::PrivateDevMode));
    record_->Ribbon = 1;
    record_->AutoRbCheck = 1;
    record_->DuplexUnit = 5;
    std::memset(&public_, 0, sizeof public_);
    public_.dmDuplex = 2;
  }
  // Selects the queue to query by copying its name into dmDeviceName, bounded to that field.
  void Name(const std::u16string& name) { plat::CopyBounded(public_.dmDeviceName, name); }
  // A USB queue needs both the spooler port and a matching simulated USB device.
  void UsbQueue(const std::u16string& name) {
    AddQueue(name, plat::UsbPort(u"USB001"));
    AddUsbDevice("usb#1", 1);
    Name(name);
  }

  std::unique_ptr<dc::PrivateDevMode> record_;
  DEVMODEW public_{};
};

TEST_F(StatusQueryTest, PortKinds) {
  AddQueue(u"Usb", plat::UsbPort(u"USB001"));
  AddQueue(u"Net", plat::TcpPort(u"IP_1", u"127.0.0.1"));
  AddQueue(u"Hid", plat::HidPort(u"HID1", 0xF350, 1));
  plat::SpoolPort lpt;
  lpt.name = u"LPT1:";
  lpt.monitor = lpt.description = u"Local Port";
  AddQueue(u"Par", lpt);
  plat::SpoolPort other = lpt;
  other.name = u"FILE:";
  AddQueue(u"File", other);
  // USB gives 1, parallel 2, network 4 and HID 5. An unrecognised port, an unknown queue and a
  // null name all give -1.
  EXPECT_EQ(dc::GetPortKind(u"Usb", INVALID_HANDLE_VALUE), 1);
  EXPECT_EQ(dc::GetPortKind(u"Par", INVALID_HANDLE_VALUE), 2);
  EXPECT_EQ(dc::GetPortKind(u"Net", INVALID_HANDLE_VALUE), 4);
  EXPECT_EQ(dc::GetPortKind(u"Hid", INVALID_HANDLE_VALUE), 5);
  EXPECT_EQ(dc::GetPortKind(u"File", INVALID_HANDLE_VALUE), -1);
  EXPECT_EQ(dc::GetPortKind(u"Missing", INVALID_HANDLE_VALUE), -1);
  EXPECT_EQ(dc::GetPortKind(nullptr, INVALID_HANDLE_VALUE), -1);
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Net", &printer, nullptr));
  // When a printer handle is passed, its queue decides the kind and the name is not used.
  EXPECT_EQ(dc::GetPortKind(u"ignored", printer), 4);  // the given handle is used
  ClosePrinter(printer);
}

TEST_F(StatusQueryTest, TakesTheBlockIntoTheRecord) {
  UsbQueue(u"Card");
  sim::Bytes block = sim::DefaultStatusBlock();
  // Byte 10 becomes Ribbon (6) and byte 33 becomes LaminatorCode (2). With byte 14 zero and the
  // mask bytes 20..23 kept from the default block, the printer counts as one-sided: DuplexUnit 0
  // and dmDuplex 1.
  block[10] = 6;
  block[14] = 0;  // no duplex bit, but a mask: one-sided
  block[33] = 2;
  printer_.SetStatusBlock(block);
  // A return of 1 means the block was read and its values were taken into the records.
  EXPECT_EQ(dc::QueryPrinterStatus(record_.get(), &public_, INVALID_HANDLE_VALUE), 1);
  EXPECT_EQ(record_->Ribbon, 6);
  EXPECT_EQ(record_->DuplexUnit, 0);
  EXPECT_EQ(public_.dmDuplex, 1);
  EXPECT_EQ(record_->PrinterInfoWord.Get(), 0x170004E7u);
  EXPECT_EQ(record_->LaminatorCode, 2);
}

TEST_F(StatusQueryTest, NoMaskMeansADuplexUnitAndAutoCheckOffKeepsTheRibbon) {
  UsbQueue(u"Card");
  sim::Bytes block = sim::DefaultStatusBlock();
  block[10] = 6;
  block[14] = 0;
  // With the mask bytes zeroed the printer counts as having a duplex unit (DuplexUnit 1, dmDuplex
  // 2), and PrinterInfoWord keeps the 0x55 set before.
  block[20] = block[21] = block[22] = block[23] = 0;
  printer_.SetStatusBlock(block);
  // With AutoRbCheck 0 the ribbon byte is ignored, so Ribbon stays 1.
  record_->AutoRbCheck = 0;
  record_->PrinterInfoWord.Set(0x55);
  EXPECT_EQ(dc::QueryPrinterStatus(record_.get(), &public_, INVALID_HANDLE_VALUE), 1);
  EXPECT_EQ(record_->Ribbon, 1);
  EXPECT_EQ(record_->DuplexUnit, 1);
  EXPECT_EQ(public_.dmDuplex, 2);
  EXPECT_EQ(record_->PrinterInfoWord.Get(), 0x55u);  // a zero mask is not stored
  EXPECT_EQ(record_->LaminatorCode, 3);
}

TEST_F(StatusQueryTest, ShortOrMissingBlocksChangeNothing) {
  UsbQueue(u"Card");
  // A 39-byte block is refused: the query returns 0 and the record stays byte-for-byte as it was.
  printer_.SetStatusBlock(sim::Bytes(39, 7));
  const auto before = std::make_unique<dc::PrivateDevMode>(*record_);
  EXPECT_EQ(dc::QueryPrinterStatus(record_.get(), &public_, INVALID_HANDLE_VALUE), 0);
  EXPECT_EQ(std::memcmp(before.get(), record_.get(), sizeof(dc::PrivateDevMode)), 0);
  // HID: success without data ends with 0.
  AddQueue(u"Hid", plat::HidPort(u"HID1", 0xF350, 1));
  Name(u"Hid");
  EXPECT_EQ(dc::QueryPrinterStatus(record_.get(), &public_, INVALID_HANDLE_VALUE), 0);
  // A network module that answers neither way: -1, unchanged.
  AddQueue(u"Net", plat::TcpPort(u"IP_1", u"127.0.0.1"));
  // No modules answer, and udpReceiveMs of 100 keeps the wait short; Apply takes effect before the
  // query.
  printer_.SetModules({});
  settings_.udpReceiveMs = 100;
  Apply();
  Name(u"Net");
  EXPECT_EQ(dc::QueryPrinterStatus(record_.get(), &public_, INVALID_HANDLE_VALUE), -1);
  EXPECT_EQ(std::memcmp(before.get(), record_.get(), sizeof(dc::PrivateDevMode)), 0);
  // An unknown queue returns 0, not -1.
  Name(u"Missing");
  EXPECT_EQ(dc::QueryPrinterStatus(record_.get(), &public_, INVALID_HANDLE_VALUE), 0);
}

TEST_F(StatusQueryTest, LongQueueNamesAndUnterminatedDeviceNames) {
  const std::u16string longName = u"A queue name of well over thirty-one characters";
  AddQueue(longName, plat::UsbPort(u"USB001"));
  AddUsbDevice("usb#1", 1);
  // dmDeviceName holds 32 units without a terminator: read bounded, no match.
  for (int i = 0; i < 32; ++i) public_.dmDeviceName[i] = longName[size_t(i)];
  EXPECT_EQ(dc::QueryPrinterStatus(record_.get(), &public_, INVALID_HANDLE_VALUE), 0);
  // The optional last argument gives the queue name in full, so the long name matches and Ribbon
  // changes to 3.
  EXPECT_EQ(dc::QueryPrinterStatus(record_.get(), &public_, INVALID_HANDLE_VALUE, longName.c_str()), 1);
  EXPECT_EQ(record_->Ribbon, 3);
}

}  // namespace
