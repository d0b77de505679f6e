// The pure codecs: module datagrams, HID reports, port-monitor answers,
// echo requests and replies, HID report descriptors.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/hid.h"
#include "printerlink/hidreport.h"
#include "printerlink/icmp.h"
#include "printerlink/netproto.h"
#include "printerlink/portconfig.h"

using namespace printerlink;

namespace {

using Bytes = std::vector<BYTE>;

// The module request built here lays out as follows. It starts with the 0xFF marker and 0x13, then
// a kind byte (0x06 for status, 0x03 for config below). Next come the six module id bytes, which
// the builder takes from offset 9 of the discovery reply. Then two six-byte credential fields,
// each padded with zeros, and a last byte summing bytes 1 to 20 modulo 256.
TEST(NetProtocol, DiscoveryAndModuleRequests) {
  BYTE discovery[kDiscoveryRequestSize];
  BuildDiscoveryRequest(discovery);
  EXPECT_EQ(Bytes(discovery, discovery + 4), (Bytes{0xFF, 0x01, 0x01, 0x02}));

  NetDiscoveryReply module{};
  const BYTE id[6] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
  std::memcpy(module.bytes + 9, id, 6);
  BYTE request[kModuleRequestSize];
  ASSERT_TRUE(BuildModuleRequest(kRequestStatus, &module, "tewsk", "tewsk", request));
  Bytes expected = {0xFF, 0x13, 0x06, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 't', 'e', 'w', 's', 'k', 0,
                    't',  'e',  'w',  's',  'k',  0};
  BYTE sum = 0;
  // The sum starts at index 1, skipping the 0xFF marker, and the BYTE cast wraps it the same way
  // NetChecksum does.
  for (size_t i = 1; i < expected.size(); ++i) sum = BYTE(sum + expected[i]);
  expected.push_back(sum);
  EXPECT_EQ(Bytes(request, request + 22), expected);

  // A null module leaves the six id bytes zero. The twelve bytes checked span both credential
  // fields: "ab" padded with zeros, then the empty second credential as all zeros.
  ASSERT_TRUE(BuildModuleRequest(kRequestConfig, nullptr, "ab", "", request));
  EXPECT_EQ(request[2], 0x03);
  EXPECT_EQ(Bytes(request + 3, request + 9), Bytes(6, 0));
  EXPECT_EQ(Bytes(request + 9, request + 21), (Bytes{'a', 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  // Credentials are never cut or used when they do not fit.
  for (const char* bad : {"toolong", "t\x01", "t\xC3\xA9"}) {
    // The rejected forms are one character over five, a control byte, and bytes above 0x7F. Each
    // is tried in both credential positions, and a refused build is expected to return false.
    EXPECT_FALSE(BuildModuleRequest(kRequestStatus, &module, bad, "tewsk", request)) << bad;
    EXPECT_FALSE(BuildModuleRequest(kRequestStatus, &module, "tewsk", bad, request)) << bad;
  }
}

// NetChecksum(d, 5) adds indices 1 to 3 (up to n-2): 0x80 + 0x90 + 0x7F = 0x18F, kept as the byte
// 0x8F. It skips the marker and the last byte, where the checksum itself goes. With n = 1 the
// range is empty and the sum is 0.
TEST(NetProtocol, ChecksumSumsUnsignedBytesOneToNMinusTwo) {
  const BYTE d[] = {0xFF, 0x80, 0x90, 0x7F, 0x00};
  EXPECT_EQ(NetChecksum(d, 5), BYTE(0x80 + 0x90 + 0x7F));
  EXPECT_EQ(NetChecksum(d, 1), 0);
}

TEST(NetProtocol, Replies) {
  Bytes discovery(36, 0);
  // Bytes 5 to 8 hold the address last octet first, so 20, 1, 168, 192 reads as 192.168.1.20.
  discovery[5] = 20, discovery[6] = 1, discovery[7] = 168, discovery[8] = 192;
  NetDiscoveryReply reply;
  ASSERT_TRUE(ParseDiscoveryReply(discovery.data(), 36, reply));
  EXPECT_EQ(DiscoveryReplyDotted(reply), "192.168.1.20");
  const BYTE order[4] = {192, 168, 1, 20};
  uint32_t network;
  std::memcpy(&network, order, 4);
  // The expected value is built from bytes in network order, so the comparison holds on a host of
  // either byte order.
  EXPECT_EQ(DiscoveryReplyAddress(reply), network);
  // A discovery reply must be exactly 36 bytes: 35 and 37 are both refused.
  EXPECT_FALSE(ParseDiscoveryReply(discovery.data(), 35, reply));
  discovery.push_back(0);
  EXPECT_FALSE(ParseDiscoveryReply(discovery.data(), 37, reply));

  // Status: payload bytes 3..n-2; a 10-byte reply carries 6.
  Bytes status = {0xFF, 0x13, 0x86, 1, 2, 3, 4, 5, 6, 0x99};
  BYTE block[64] = {};
  int32_t payload = -1;
  ASSERT_TRUE(ParseStatusReply(status.data(), status.size(), block, sizeof block, payload));
  EXPECT_EQ(payload, 6);
  EXPECT_EQ(Bytes(block, block + 7), (Bytes{1, 2, 3, 4, 5, 6, 0}));
  BYTE small[4] = {};
  // A four-byte buffer receives only the first four payload bytes, yet payload still reports all
  // 6, so a caller can tell the copy was cut.
  ASSERT_TRUE(ParseStatusReply(status.data(), status.size(), small, sizeof small, payload));
  EXPECT_EQ(payload, 6);
  EXPECT_EQ(Bytes(small, small + 4), (Bytes{1, 2, 3, 4}));
  EXPECT_FALSE(ParseStatusReply(status.data(), 3, block, sizeof block, payload));
  const Bytes oversize(65, 1);
  // A smaller buffer only truncates, so refusing this 65-byte reply comes from the reply's own
  // length, not from the 64-byte block.
  EXPECT_FALSE(ParseStatusReply(oversize.data(), oversize.size(), block, sizeof block, payload));

  NetConfigBlock config;
  const Bytes short_(100, 7);
  // A 100-byte config reply is copied whole, length records 100, and the byte after it reads zero.
  // A 257-byte reply is refused.
  ASSERT_TRUE(ParseConfigReply(short_.data(), short_.size(), config));
  EXPECT_EQ(config.length, 100u);
  EXPECT_EQ(config.bytes[99], 7);
  EXPECT_EQ(config.bytes[100], 0);
  const Bytes over(257, 1);
  EXPECT_FALSE(ParseConfigReply(over.data(), over.size(), config));
}

// Each 65-byte report carries 0x80, a zero, a count, and at most 62 data bytes (65 - 3). So 150
// bytes go out as 62 + 62 + 26.
TEST(HidReports, OutputReportsSplitTheData) {
  Bytes data(150);
  for (size_t i = 0; i < data.size(); ++i) data[i] = BYTE(i + 1);
  std::vector<Bytes> reports;
  size_t sent = 0;
  while (sent < data.size()) {
    Bytes report(65, 0xEE);
    const size_t chunk = FillHidOutputReport(report.data(), report.size(), data.data() + sent, data.size() - sent);
    // Asserting a nonzero chunk keeps the loop from spinning forever if a fill ever returns 0.
    ASSERT_GT(chunk, 0u);
    sent += chunk;
    reports.push_back(report);
  }
  ASSERT_EQ(reports.size(), 3u);
  const size_t chunks[] = {62, 62, 26};
  size_t at = 0;
  for (size_t r = 0; r < 3; ++r) {
    EXPECT_EQ(reports[r][0], 0x80);
    EXPECT_EQ(reports[r][1], 0);
    EXPECT_EQ(reports[r][2], chunks[r]);
    EXPECT_EQ(Bytes(reports[r].begin() + 3, reports[r].begin() + 3 + long(chunks[r])),
              Bytes(data.begin() + long(at), data.begin() + long(at + chunks[r])));
    at += chunks[r];
  }
  // The report was prefilled with 0xEE. Bytes 29 to 64 past the last 26 data bytes must come back
  // zeroed, so no earlier contents leak into a report.
  EXPECT_EQ(Bytes(reports[2].begin() + 29, reports[2].end()), Bytes(36, 0));
  Bytes tiny(3);
  // A three-byte report has no room for data, so the fill returns 0.
  EXPECT_EQ(FillHidOutputReport(tiny.data(), tiny.size(), data.data(), data.size()), 0u);
}

// Byte 2 is the data count and data starts at byte 3. A count of 63 exceeds the 62 bytes the
// 65-byte report holds, giving -1. A 61-byte buffer too small for 62 also gives -1 instead of a
// truncated copy.
TEST(HidReports, InputReports) {
  Bytes report(65, 0);
  report[0] = 0x42;  // byte 0 is not tested
  report[2] = 5;
  for (int i = 0; i < 5; ++i) report[size_t(3 + i)] = BYTE(10 + i);
  BYTE buffer[1024];
  EXPECT_EQ(ParseHidInputReport(report.data(), report.size(), buffer, sizeof buffer), 5);
  EXPECT_EQ(Bytes(buffer, buffer + 5), (Bytes{10, 11, 12, 13, 14}));
  report[2] = 0;
  EXPECT_EQ(ParseHidInputReport(report.data(), report.size(), buffer, sizeof buffer), 0);
  report[2] = 63;  // beyond the report
  EXPECT_EQ(ParseHidInputReport(report.data(), report.size(), buffer, sizeof buffer), -1);
  report[2] = 62;
  EXPECT_EQ(ParseHidInputReport(report.data(), report.size(), buffer, sizeof buffer), 62);
  EXPECT_EQ(ParseHidInputReport(report.data(), report.size(), buffer, 61), -1);
}

// Ids are read as four hex digits in either case and in either order. The result is 1 only when
// both are found. Missing PID, a non-hex digit, or two digits give 0, and note that pid comes
// before vid in the argument list.
TEST(HidReports, ParseVidPid) {
  struct Case {
    const char* path;
    int result;
    uint32_t vid, pid;
  };
  const Case cases[] = {
      {"\\\\?\\hid#VID_F350&PID_0A1b#7&1", 1, 0xF350, 0x0A1B},
      {"\\\\?\\hid#vid_f350&pid_0a1b#7&1", 1, 0xF350, 0x0A1B},
      {"pid_0001&vid_0002", 1, 0x0002, 0x0001},
      {"VID_F350", 0, 99, 99},
      {"VID_F35G&PID_0001", 0, 99, 99},
      {"VID_F3&PID_0001", 0, 99, 99},
  };
  for (const Case& c : cases) {
    uint32_t pid = 99, vid = 99;  // assigned, never added into
    EXPECT_EQ(ParseVidPid(c.path, pid, vid), c.result) << c.path;
    EXPECT_EQ(vid, c.vid) << c.path;
    EXPECT_EQ(pid, c.pid) << c.path;
  }
}

// The host is written as UTF-16 little-endian from offset 520, stopping before the answer's end.
// The zero-filled rest then serves as the terminator when there is room.
Bytes TcpAnswer(const std::u16string& host, size_t size = kTcpPortConfigSize) {
  Bytes answer(size, 0);
  for (size_t i = 0; i < host.size() && 520 + 2 * i + 1 < size; ++i) {
    answer[520 + 2 * i] = BYTE(host[i]);
    answer[520 + 2 * i + 1] = BYTE(host[i] >> 8);
  }
  return answer;
}

// Thirty-one characters is the longest host accepted. Any character above 0x7F is refused.
TEST(PortConfig, HostAddressIsBoundedAndAscii) {
  char host[kHostAddressField];
  Bytes answer = TcpAnswer(u"192.168.1.20");
  ASSERT_TRUE(ParseTcpPortConfig(answer.data(), answer.size(), host));
  EXPECT_STREQ(host, "192.168.1.20");
  answer = TcpAnswer(std::u16string(31, u'a'));
  EXPECT_TRUE(ParseTcpPortConfig(answer.data(), answer.size(), host));
  answer = TcpAnswer(std::u16string(32, u'a'));  // never cut to 31
  EXPECT_FALSE(ParseTcpPortConfig(answer.data(), answer.size(), host));
  answer = TcpAnswer(u"10.0.0.\u00e9");
  EXPECT_FALSE(ParseTcpPortConfig(answer.data(), answer.size(), host));
  // In 530 bytes only five characters (offsets 520 to 529) fit and no zero pair follows, so the
  // parse is refused. A 100-byte answer ends before offset 520.
  answer = TcpAnswer(u"10.0.0.1", 530);  // terminator missing inside the answer
  EXPECT_FALSE(ParseTcpPortConfig(answer.data(), 530, host));
  EXPECT_FALSE(ParseTcpPortConfig(answer.data(), 100, host));
}

// Vid is read as four little-endian bytes at 520 (0x50, 0xF3 gives 0xF350). Pid is read as four at
// 524 (0x01 at 524 and 526 gives 0x10001), so neither is narrowed to 16 bits. A length of 527
// drops pid's last byte, so the parse is refused.
TEST(PortConfig, HidIds) {
  Bytes answer(kHidPortConfigSize, 0);
  answer[520] = 0x50, answer[521] = 0xF3, answer[524] = 0x01, answer[526] = 0x01;
  uint32_t vid = 0, pid = 0;
  ASSERT_TRUE(ParseHidPortConfig(answer.data(), answer.size(), vid, pid));
  EXPECT_EQ(vid, 0xF350u);
  EXPECT_EQ(pid, 0x10001u);
  EXPECT_FALSE(ParseHidPortConfig(answer.data(), 527, vid, pid));
}

// Id, sequence and time are compared through memcpy, so they sit in the request in host byte
// order. They are followed by 32 zero bytes, up to 44 in all.
TEST(Icmp, EchoRequestAndReply) {
  BYTE request[kEchoRequestSize];
  BuildEchoRequest(request, 0x1234, 7, 0xA0B0C0D0);
  EXPECT_EQ(request[0], 8);
  EXPECT_EQ(request[1], 0);
  EXPECT_EQ(IcmpChecksum(request, sizeof request), 0);  // a correct sum folds to zero
  uint16_t id, seq;
  uint32_t time;
  std::memcpy(&id, request + 4, 2);
  std::memcpy(&seq, request + 6, 2);
  std::memcpy(&time, request + 8, 4);
  EXPECT_EQ(id, 0x1234);
  EXPECT_EQ(seq, 7);
  EXPECT_EQ(time, 0xA0B0C0D0u);
  EXPECT_EQ(Bytes(request + 12, request + 44), Bytes(32, 0));
  const BYTE rfc[] = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};  // RFC 1071's example
  const uint16_t got = IcmpChecksum(rfc, sizeof rfc);
  BYTE stored[2];
  std::memcpy(stored, &got, 2);
  // The stored bytes of the returned sum are compared, not the integer, so the checksum is in the
  // byte order it takes inside the packet.
  EXPECT_EQ(Bytes(stored, stored + 2), (Bytes{0x22, 0x0D}));

  // A raw datagram: 20-byte IP header with TTL 64, then the echo reply.
  Bytes datagram(20, 0);
  // 0x45 gives a header length of 5 words, so the echo message starts at byte 20. Byte 8 holds the
  // TTL reported back.
  datagram[0] = 0x45;
  datagram[8] = 64;
  datagram.insert(datagram.end(), request, request + sizeof request);
  datagram[20] = 0;  // echo reply
  EchoMatch match{};
  ASSERT_TRUE(ParseEchoReply(datagram.data(), datagram.size(), true, true, 0x1234, 7, match));
  EXPECT_EQ(match.ttl, 64);
  EXPECT_EQ(match.sendTime, 0xA0B0C0D0u);
  // dataBytes counts what follows the 12-byte echo header: 44 - 12 = 32.
  EXPECT_EQ(match.dataBytes, 32u);
  EXPECT_FALSE(ParseEchoReply(datagram.data(), datagram.size(), true, true, 0x4321, 7, match));  // another process
  EXPECT_FALSE(ParseEchoReply(datagram.data(), datagram.size(), true, true, 0x1234, 8, match));
  datagram[20] = 8;  // our own request seen on loopback
  EXPECT_FALSE(ParseEchoReply(datagram.data(), datagram.size(), true, true, 0x1234, 7, match));
  datagram[20] = 0;
  // A header length of 15 words means 60 bytes, leaving too little after it for an echo message.
  datagram[0] = 0x4F;  // header longer than the datagram
  EXPECT_FALSE(ParseEchoReply(datagram.data(), 70, true, true, 0x1234, 7, match));
  // A datagram socket delivers no IP header.
  EXPECT_TRUE(ParseEchoReply(datagram.data() + 20, 44, false, false, 0x9999, 7, match));
}

TEST(HidDescriptor, ReportLengthsIncludeTheIdByte) {
  // Vendor page, report id 0x80: 64 bytes in, 64 bytes out, 2 feature bytes.
  const BYTE descriptor[] = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x80, 0x75, 0x08, 0x95, 0x40,
                             0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02, 0xA4, 0x95, 0x02, 0xB1, 0x02,
                             0xB4, 0x09, 0x01, 0x81, 0x02, 0xC0};
  plat::HidCaps caps;
  ASSERT_TRUE(plat::ReadHidReportLengths(descriptor, sizeof descriptor, caps));
  // Each length adds one byte for the report id: 64 + 1 out, 2 + 1 feature, and two 64-byte inputs
  // make 128 + 1.
  EXPECT_EQ(caps.inputReportLength, 129);  // two 64-byte input items in report 0x80
  EXPECT_EQ(caps.outputReportLength, 65);
  EXPECT_EQ(caps.featureReportLength, 3);
  EXPECT_FALSE(plat::ReadHidReportLengths(descriptor, 8, caps));  // cut inside an item
  const BYTE pop[] = {0xB4};
  // A pop with nothing pushed before it is refused.
  EXPECT_FALSE(plat::ReadHidReportLengths(pop, 1, caps));
  const BYTE huge[] = {0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02};
  EXPECT_FALSE(plat::ReadHidReportLengths(huge, sizeof huge, caps));
}

}  // namespace
