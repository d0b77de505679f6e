/*
 * Sends ICMP echo requests and waits for the matching reply, to tell whether a network printer is
 * reachable. CPingSocket opens a raw ICMP socket when the system allows it, using the process id
 * as the echo identifier. Otherwise it opens an ICMP datagram socket bound to a kernel-chosen
 * port, and that port number serves as the identifier. Ping sends one request per call, with a
 * program-wide sequence number and the send time, then polls in short slices until a reply with
 * that identifier and sequence arrives or the timeout passes. PrinterAnswersPing repeats pings as
 * the current settings say, unless a test hook replaces it.
 */
#include "printerlink/ping.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/debug.h"
#include "platform/ending.h"
#include "printerlink/settings.h"

namespace printerlink {

namespace {
// Shared by every socket, so concurrent pings from separate sockets get distinct sequence numbers;
// it wraps through 16 bits.
std::atomic<uint16_t> g_sequence{0};
std::mutex g_hookMutex;
// Written only through testhooks::SetPrinterPing and read only under g_hookMutex.
std::function<bool(const char*)> g_pingHook;
}  // namespace

// Truncated to 32 bits, so it wraps. Callers only subtract two readings, which stays right across
// the wrap in unsigned arithmetic: sent 4294967290 and now 10 give an elapsed 16.
uint32_t PingClock() {
  return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

CPingSocket::CPingSocket() {
  socket_ = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (socket_ >= 0) {
    raw_ = true;
    identifier_ = uint16_t(getpid());
  } else {
    // Saved because the second socket call overwrites errno, so the failure logged is the raw
    // socket's.
    const int rawError = errno;
    socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (socket_ < 0) {
      char line[64];
      std::snprintf(line, sizeof line, "WSASocket() failed: %d\n", rawError);
      OutputDebugStringA(line);
      return;
    }
    const int on = 1;
    // Asks for the TTL as a control message, since replies on a datagram socket are read here
    // without the IP header that would carry it.
    setsockopt(socket_, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
    sockaddr_in self{};
    socklen_t length = sizeof self;
    self.sin_family = AF_INET;
    // Binding port 0 lets the kernel pick a port, and getsockname reads it back to become the
    // identifier; if either call fails the socket is closed and the object stays not ready.
    if (bind(socket_, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 ||
        getsockname(socket_, reinterpret_cast<sockaddr*>(&self), &length) != 0) {
      close(socket_);
      socket_ = -1;
      return;
    }
    identifier_ = ntohs(self.sin_port);
  }
  ready_ = true;
}

CPingSocket::~CPingSocket() {
  if (socket_ >= 0) {
    shutdown(socket_, SHUT_RDWR);
    close(socket_);
  }
}

int CPingSocket::Ping(const char* address, PingReply* reply, int timeoutMs) {
  if (!ready_ || !address) return 0;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  if (inet_pton(AF_INET, address, &to.sin_addr) != 1) return 0;
  const uint16_t sequence = uint16_t(++g_sequence);
  const uint32_t sent = PingClock();
  BuildEchoRequest(request_, identifier_, sequence, sent);
  if (sendto(socket_, request_, sizeof request_, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to) !=
      ssize_t(sizeof request_))
    return 0;
  // Each pass waits at most 100 ms, so a program end is noticed within that time. Datagrams that
  // are not this request's reply are skipped, and the wait goes on with the time left.
  for (;;) {
    const uint32_t elapsed = PingClock() - sent;
    if (elapsed >= uint32_t(timeoutMs)) return 0;
    const uint32_t left = uint32_t(timeoutMs) - elapsed;
    pollfd p{socket_, POLLIN, 0};
    const int r = plat::PollUnlessEnding(&p, 1, int(left < 100 ? left : 100));
    if (r < 0 && errno == ECANCELED) return 0;  // the program is ending
    if (r <= 0) continue;
    BYTE datagram[256];
    char control[64];
    iovec io{datagram, sizeof datagram};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(socket_, &message, MSG_DONTWAIT);
    if (n <= 0) continue;
    EchoMatch match{};
    if (!ParseEchoReply(datagram, size_t(n), raw_, raw_, identifier_, sequence, match)) continue;
    if (reply) {
      if (!raw_) {
        // Only in datagram mode: the TTL comes from the IP_TTL control message requested in the
        // constructor and replaces the value the parser left in match.
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
          if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL && c->cmsg_len >= CMSG_LEN(sizeof(int))) {
            int ttl;
            std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
            match.ttl = uint8_t(ttl);
          }
      }
      reply->sequence = sequence;
      reply->ttl = match.ttl;
      reply->dataBytes = match.dataBytes;
      // Measured from the send time the parser took from the reply, not from the local variable
      // sent.
      reply->roundTripMs = PingClock() - match.sendTime;
    }
    return 1;
  }
}

bool PrinterAnswersPing(const char* address) {
  // The hook is copied under the lock and called outside it, so a hook may itself call
  // SetPrinterPing without deadlocking on the non-recursive mutex.
  std::function<bool(const char*)> hook;
  {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    hook = g_pingHook;
  }
  if (hook) return hook(address);
  const LinkSettings settings = CurrentLinkSettings();
  // One socket serves every attempt. When it is not ready, each Ping gives 0 and the answer is
  // false.
  CPingSocket ping;
  for (int i = 0; i < settings.pingCount; ++i)
    if (ping.Ping(address, nullptr, settings.pingTimeoutMs) == 1) return true;
  return false;
}

void testhooks::SetPrinterPing(std::function<bool(const char*)> ping) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_pingHook = std::move(ping);
}

}  // namespace printerlink
