/*
 * Tests CNetConfigClient against the simulated printer of the LinkTest fixture, whose settings_
 * take effect through Apply(). Discovery broadcasts one request and collects replies until
 * WaitDiscoveryReply returns false after a silence. Block and config reads then go to a chosen
 * reply. The results the tests expect are 0 for a reply, 1 while discovery runs, 2 for unusable
 * credentials and 3 when no acceptable reply arrives. Replies from the wrong address, of the wrong
 * size or claiming another address are dropped.
 */
#include "printerlink/netclient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "fixture.h"

using namespace printerlink;

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<BYTE>;

// Elapsed steady-clock time in whole milliseconds, for the timing bounds below.
int64_t MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

class NetClientTest : public LinkTest {
 protected:
  // Binds to loopback, starts discovery and drains every queued reply. EXPECT rather than ASSERT,
  // so a failed start still reaches the drain loop.
  std::vector<NetDiscoveryReply> Discover(CNetConfigClient& client) {
    client.SetLocalAddress("127.0.0.1");
    EXPECT_EQ(client.StartDiscovery(), 0);
    std::vector<NetDiscoveryReply> replies;
    NetDiscoveryReply r;
    while (client.WaitDiscoveryReply(r)) replies.push_back(r);
    return replies;
  }
};

TEST_F(NetClientTest, DiscoveryFindsEveryModuleAndEndsAfterSilence) {
  sim::Module a, b;
  a.address = "127.0.0.2";
  b.address = "127.0.0.3";
  b.id = {1, 2, 3, 4, 5, 6};
  printer_.SetModules({a, b});
  CNetConfigClient client;
  // The receive timeout is 500 before discovery and 1000 after it.
  EXPECT_EQ(client.ReceiveTimeout(), 500);
  const auto start = Clock::now();
  const auto replies = Discover(client);
  const int64_t took = MsSince(start);
  ASSERT_EQ(replies.size(), 2u);
  // Replies arrive in no fixed order, so they are sorted before comparing.
  std::vector<std::string> found = {DiscoveryReplyDotted(replies[0]), DiscoveryReplyDotted(replies[1])};
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"127.0.0.2", "127.0.0.3"}));
  // Discovery ends only after a silent wait, so at least about the 1000 ms timeout must pass; the
  // upper bound catches a wait that keeps restarting.
  EXPECT_GE(took, 900);
  EXPECT_LT(took, 2500);
  EXPECT_EQ(client.ReceiveTimeout(), 1000);
  // The discovery request went out by broadcast.
  const auto frames = printer_.Frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0].bytes, (sim::Bytes{0xFF, 0x01, 0x01, 0x02}));
}

TEST_F(NetClientTest, StatusAndConfigRequests) {
  sim::Bytes block = sim::DefaultStatusBlock();
  // Marks byte 10 so the block read can be checked end to end.
  block[10] = 7;
  printer_.SetStatusBlock(block);
  CNetConfigClient client;
  const auto replies = Discover(client);
  ASSERT_EQ(replies.size(), 1u);
  client.SetReplySource("127.0.0.1");
  BYTE buffer[64] = {};
  int32_t length = 0;
  ASSERT_EQ(client.ReadNetworkBlock(replies[0], buffer, sizeof buffer, length), 0);
  // A 64-byte reply yields a length of 60, as the oversize test also shows.
  EXPECT_EQ(length, 60);
  EXPECT_EQ(buffer[10], 7);
  EXPECT_EQ(client.ReadNetworkConfig(replies[0]), 0);
  EXPECT_TRUE(client.ConfigAnswered());
  EXPECT_EQ(client.ConfigBlock().length, 256u);
  // The request carried the module id and the credentials.
  const auto frames = printer_.Frames();
  // The frame before the last is taken as the config request.
  const sim::Bytes& request = frames[frames.size() - 2].bytes;
  ASSERT_EQ(request.size(), 22u);
  // Bytes 3 to 8 of the request must equal bytes 9 to 14 of the discovery reply, which hold the
  // module id.
  EXPECT_EQ(request[2], 0x06);
  EXPECT_EQ(sim::Bytes(request.begin() + 3, request.begin() + 9),
            sim::Bytes(replies[0].bytes + 9, replies[0].bytes + 15));
}

// The module's port is its own: another socket, even one that allows
// sharing (as a second simulated printer's might), cannot bind it and take
// its datagrams.
TEST_F(NetClientTest, ModulePortIsNotShared) {
  // Even with SO_REUSEADDR set, binding the simulator's UDP port on any address must fail.
  const int other = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(other, 0);
  const int on = 1;
  setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(printer_.UdpPort());
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  EXPECT_NE(bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  close(other);
}

TEST_F(NetClientTest, RequestDuringDiscoveryIsBusy) {
  CNetConfigClient client;
  client.SetLocalAddress("127.0.0.1");
  ASSERT_EQ(client.StartDiscovery(), 0);
  NetDiscoveryReply zero{};
  int32_t length = 0;
  BYTE buffer[64];
  // While discovery runs, block and config reads and a second start all return 1 without sending.
  EXPECT_EQ(client.ReadNetworkBlock(zero, buffer, sizeof buffer, length), 1);
  EXPECT_EQ(client.ReadNetworkConfig(zero), 1);
  EXPECT_EQ(client.StartDiscovery(), 1);
  NetDiscoveryReply r;
  while (client.WaitDiscoveryReply(r)) {
  }
  // Once the replies are drained, the client is idle again and a read goes through.
  EXPECT_EQ(client.ReadNetworkConfig(zero), 0);
}

TEST_F(NetClientTest, RepliesFromOtherAddressesAreDropped) {
  // Only a module at 127.0.0.9 answers; the port's host is 127.0.0.1.
  sim::Module other;
  other.address = "127.0.0.9";
  printer_.SetModules({other});
  // A short receive time keeps the no-reply wait, at least 250 ms, quick.
  settings_.udpReceiveMs = 300;
  Apply();
  CNetConfigClient client;
  client.SetLocalAddress("127.0.0.1");
  client.SetReplySource("127.0.0.1");
  NetDiscoveryReply zero{};
  BYTE buffer[64];
  int32_t length = 0;
  const auto start = Clock::now();
  EXPECT_EQ(client.ReadNetworkBlock(zero, buffer, sizeof buffer, length), 3);
  EXPECT_GE(MsSince(start), 250);  // waited on for the whole receive time
  EXPECT_FALSE(client.ConfigAnswered());
  // From the right address it is a reply.
  client.SetReplySource("127.0.0.9");
  EXPECT_EQ(client.ReadNetworkBlock(zero, buffer, sizeof buffer, length), 0);
}

TEST_F(NetClientTest, OversizeRepliesAreNotReplies) {
  settings_.udpReceiveMs = 300;
  Apply();
  CNetConfigClient client;
  client.SetLocalAddress("127.0.0.1");
  client.SetReplySource("127.0.0.1");
  NetDiscoveryReply zero{};
  BYTE buffer[64];
  int32_t length = 0;
  // One byte over the 64-byte buffer is refused, as is 257 bytes for the 256-byte config block. A
  // reply that fits is taken.
  printer_.QueueReply(sim::Bytes(65, 1));
  EXPECT_EQ(client.ReadNetworkBlock(zero, buffer, sizeof buffer, length), 3);
  printer_.QueueReply(sim::Bytes(257, 1));
  EXPECT_EQ(client.ReadNetworkConfig(zero), 3);
  printer_.QueueReply(sim::Bytes(64, 2));
  EXPECT_EQ(client.ReadNetworkBlock(zero, buffer, sizeof buffer, length), 0);
  EXPECT_EQ(length, 60);
}

TEST_F(NetClientTest, DiscoveryQueuesOnlyWholeRepliesFromTheirOwnAddress) {
  sim::Module longer, liar, honest;
  longer.address = "127.0.0.4";
  // Bytes 5 to 8 hold the claimed address, last octet first. This reply claims its true address
  // but is one byte longer than the 36 of the liar's reply.
  longer.discoveryReply = sim::Bytes(37, 0);
  longer.discoveryReply[5] = 4, longer.discoveryReply[6] = 0, longer.discoveryReply[7] = 0,
  longer.discoveryReply[8] = 127;
  liar.address = "127.0.0.5";
  liar.discoveryReply = sim::Bytes(36, 0);
  liar.discoveryReply[5] = 6, liar.discoveryReply[8] = 127;  // claims 127.0.0.6
  honest.address = "127.0.0.7";
  printer_.SetModules({longer, liar, honest});
  CNetConfigClient client;
  const auto replies = Discover(client);
  // Only the module whose reply is whole and names its own address is queued.
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(DiscoveryReplyDotted(replies[0]), "127.0.0.7");
}

TEST_F(NetClientTest, UnusableCredentialsSendNothing) {
  settings_.credentialsUsable = false;
  Apply();
  CNetConfigClient client;
  NetDiscoveryReply zero{};
  EXPECT_EQ(client.ReadNetworkConfig(zero), 2);
  settings_.credentialsUsable = true;
  settings_.modulePassword = "sixsix";
  Apply();
  // A set password still gives 2, and in neither case does any frame reach the printer.
  EXPECT_EQ(client.ReadNetworkConfig(zero), 2);
  EXPECT_TRUE(printer_.Frames().empty());
}

}  // namespace
