/*
 * Tests CPingSocket on loopback and on an unrouted address, skipping when no ICMP socket can be
 * made. Ping returns 1 for a matching answer and 0 otherwise, and it fills the reply record only
 * when one is given. Two sockets pinging from two threads must each count only their own answers.
 */
#include "printerlink/ping.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/debug.h"

using namespace printerlink;

namespace {

TEST(Ping, LoopbackAnswersWithTheMatchingReply) {
  CPingSocket ping;
  if (!ping.Ready()) GTEST_SKIP() << "no ICMP socket can be made here";
  PingReply reply{};
  ASSERT_EQ(ping.Ping("127.0.0.1", &reply, 1000), 1);
  EXPECT_EQ(reply.dataBytes, 32u);
  EXPECT_LT(reply.roundTripMs, 1000u);
  // Without a reply record it still waits for the answer.
  EXPECT_EQ(ping.Ping("127.0.0.1", nullptr, 1000), 1);
  // A host string that does not parse returns 0.
  EXPECT_EQ(ping.Ping("not-an-address", nullptr, 100), 0);
}

TEST(Ping, AnUnansweredAddressNeverCounts) {
  CPingSocket ping;
  if (!ping.Ready()) GTEST_SKIP() << "no ICMP socket can be made here";
  // TEST-NET-3 is never routed to a host that answers.
  EXPECT_EQ(ping.Ping("203.0.113.1", nullptr, 200), 0);
}

TEST(Ping, ConcurrentPingsKeepTheirOwnReplies) {
  CPingSocket a, b;
  if (!a.Ready() || !b.Ready()) GTEST_SKIP() << "no ICMP socket can be made here";
  std::atomic<int> answered{0};
  std::thread t([&] {
    for (int i = 0; i < 5; ++i) answered += b.Ping("127.0.0.1", nullptr, 1000);
  });
  for (int i = 0; i < 5; ++i) answered += a.Ping("127.0.0.1", nullptr, 1000);
  t.join();
  // Five answers per socket: ten in all, none lost or counted twice.
  EXPECT_EQ(answered.load(), 10);
}

}  // namespace
