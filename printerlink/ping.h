// ICMP echo: a raw socket when permitted, else an ICMP datagram socket,
// else not ready (every Ping gives 0).
#pragma once
#include <cstdint>
#include <functional>

#include "printerlink/icmp.h"

namespace printerlink {

// Milliseconds on the steady clock.
uint32_t PingClock();

class CPingSocket {
 public:
  CPingSocket();
  ~CPingSocket();
  CPingSocket(const CPingSocket&) = delete;
  CPingSocket& operator=(const CPingSocket&) = delete;

  bool Ready() const { return ready_; }
  // 1 when the matching echo reply arrived within timeoutMs, else 0.
  int Ping(const char* address, PingReply* reply, int timeoutMs);

 private:
  int socket_ = -1;
  bool raw_ = false;
  bool ready_ = false;
  uint16_t identifier_ = 0;
  BYTE request_[kEchoRequestSize] = {};
};

// Whether a network printer answers before its port is used: up to the
// configured number of pings, stopping at the first answer.
bool PrinterAnswersPing(const char* address);

namespace testhooks {
// Replaces PrinterAnswersPing's pinging (an empty function restores it).
void SetPrinterPing(std::function<bool(const char*)> ping);
}  // namespace testhooks

}  // namespace printerlink
