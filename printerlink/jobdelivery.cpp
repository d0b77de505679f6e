// Sending a whole print job to a network printer over raw TCP, and the
// watch that lets another thread stop it.
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/text.h"
#include "printerlink/linkio.h"
#include "printerlink/printerport.h"
#include "printerlink/settings.h"

namespace printerlink {

namespace {

// Bytes the socket still holds that the peer has not acknowledged.
int UnacknowledgedBytes(int fd) {
  int n = 0;
  return ioctl(fd, SIOCOUTQ, &n) == 0 ? n : 0;
}

// Bytes the printer acknowledged on the connection; -1 where the system
// does not keep the count. The system's count takes in the SYN (and a
// FIN), one sequence number each.
int64_t AcknowledgedCount(int fd) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
      size < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked)
    return -1;
  return info.tcpi_bytes_acked > 0 ? int64_t(info.tcpi_bytes_acked - 1) : 0;
}

// Of the `handed` bytes the socket took, those the printer acknowledged:
// the connection's count, else those handed less what the socket still
// holds unsent or unacknowledged.
size_t AcknowledgedBytes(int fd, size_t handed) {
  const int64_t acked = AcknowledgedCount(fd);
  if (acked >= 0) return std::min(size_t(acked), handed);
  const size_t held = size_t(UnacknowledgedBytes(fd));
  return handed > held ? handed - held : 0;
}

constexpr int64_t kJobCloseWaitMs = 10000;

// After the job's last byte: half-closes and waits until the printer closes
// and has taken every byte, or for kJobCloseWaitMs after it last took bytes.
// True when every byte was taken.
bool FinishJob(int fd, size_t length, std::string* why, const DeliveryWatch* watch) {
  shutdown(fd, SHUT_WR);
  auto progress = Clock::now();
  int pending = UnacknowledgedBytes(fd);
  bool closed = false;
  for (;;) {
    if (watch && watch->socket.load() != fd) return false;  // a stopping thread decides
    const int now = UnacknowledgedBytes(fd);
    if (now != pending) {
      pending = now;
      progress = Clock::now();
    }
    if (closed && pending == 0) return true;
    const int64_t left = kJobCloseWaitMs - ElapsedMs(progress);
    if (left <= 0) {
      if (pending == 0) return true;  // every byte taken; the printer keeps the connection
      *why = "the printer did not take the last " + std::to_string(pending) + " bytes";
      return false;
    }
    pollfd p{fd, short(closed ? 0 : POLLIN), 0};
    if (poll(&p, 1, int(left < 100 ? left : 100)) < 0 && errno != EINTR) {
      *why = "poll failed";
      return false;
    }
    if (closed || !(p.revents & (POLLIN | POLLERR | POLLHUP))) continue;
    const int drained = DrainReplies(fd);
    if (drained == -2) {
      *why = "the printer reset the connection after " + std::to_string(AcknowledgedBytes(fd, length)) + " of " +
             std::to_string(length) + " bytes";
      return false;
    }
    // What the printer sends is no progress: one that keeps talking without
    // taking the last bytes or closing must not hold the job.
    closed = drained == -1;
  }
}

constexpr int kVerdictStopped = 1;
constexpr int kVerdictDelivered = 2;
// How long a stop waits for the bytes already on their way to be
// acknowledged (under the retransmission floor, so the held bytes stay held).
constexpr int64_t kStopAckWaitMs = 150;

// Holds back what the socket has not sent yet: a pacing rate of one byte a
// second (at most one more segment leaves). Released with ~0.
void PaceSending(int fd, unsigned rate) { setsockopt(fd, SOL_SOCKET, SO_MAX_PACING_RATE, &rate, sizeof rate); }

// Packets sent and not yet acknowledged; 0 where the system does not say.
uint32_t PacketsInFlight(int fd) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
      size < offsetof(tcp_info, tcpi_unacked) + sizeof info.tcpi_unacked)
    return 0;
  return info.tcpi_unacked;
}

// Ends the connection with a reset now, its unsent bytes dropped; the
// descriptor stays open (another thread may still use its number).
void ResetNow(int fd) {
  const linger reset{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  sockaddr none{};
  none.sa_family = AF_UNSPEC;
  connect(fd, &none, sizeof none);  // failing that, the close resets it
}

}  // namespace

DeliveryStop StopDelivery(DeliveryWatch& watch, uint64_t* acked) {
  const int fd = watch.socket.exchange(-1);
  const uint64_t length = watch.length;
  if (fd < 0) {
    *acked = watch.delivered ? length : 0;
    return watch.delivered ? DeliveryStop::Delivered : DeliveryStop::NoConnection;
  }
  // Stop sending, let what is on its way arrive, then count.
  PaceSending(fd, 1);
  const auto start = Clock::now();
  while (PacketsInFlight(fd) > 0 && ElapsedMs(start) < kStopAckWaitMs) SleepMs(1);
  const int64_t count = AcknowledgedCount(fd);
  const uint64_t counted = std::min(uint64_t(count > 0 ? count : 0), length);
  if (watch.delivered || (watch.allHanded && counted == length)) {
    PaceSending(fd, ~0u);
    *acked = length;
    watch.verdict = kVerdictDelivered;
    return DeliveryStop::Delivered;
  }
  ResetNow(fd);
  *acked = counted;
  watch.verdict = kVerdictStopped;
  return DeliveryStop::Stopped;
}

JobDelivery CPrinterPort::SendJob(const WCHAR* printerName, const BYTE* data, size_t length, std::string* reason,
                                  std::string* destination, DeliveryWatch* watch) {
  // In pieces, so a stop is seen between them.
  constexpr size_t kPiece = 1u << 20;
  const JobReader read = [&](const JobPieces& take) {
    for (size_t at = 0; at < length; at += kPiece)
      if (!take(data + at, std::min(kPiece, length - at))) return false;
    return true;
  };
  return SendJob(printerName, length, read, reason, destination, watch);
}

JobDelivery CPrinterPort::SendJob(const WCHAR* printerName, size_t length, const JobReader& read, std::string* reason,
                                  std::string* destination, DeliveryWatch* watch) {
  std::vector<BYTE> buffer;
  if (!printerName || !ReadPrinterInfo(printerName, buffer)) {
    *reason = "cannot read the printer queue";
    return JobDelivery::Failed;
  }
  const auto& info = *reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  const std::u16string_view portName = plat::ViewOf(info.pPortName, SIZE_MAX);
  if (ClassifyPort(portName) != kPortNetwork) return JobDelivery::NotNetwork;
  if (!ReadTcpPortConfig(info)) {
    *reason = "the TCP/IP port has no usable host address";
    return JobDelivery::Failed;
  }
  const std::string where = std::string(host_) + ":" + std::to_string(RawTcpPortNumber(portName));
  if (destination) *destination = where;
  int64_t handle = kNoPortHandle;
  if (!ConnectRawPort(info, handle, 0)) {
    *reason = "no connection to " + where;
    if (connectError_ != 0) {
      *reason += " (";
      *reason += std::strerror(connectError_);
      *reason += ")";
    } else {
      *reason += " (no answer in two waits of " + std::to_string(CurrentLinkSettings().connectWaitMs) + " ms)";
    }
    return JobDelivery::Failed;
  }
  const int fd = int(handle);
  if (watch) {
    watch->length = length;
    watch->allHanded = false;
    watch->delivered = false;
    watch->verdict = 0;
    watch->socket = fd;
  }
  auto taken = [&] { return watch && watch->socket.load() != fd; };
  size_t sent = 0;
  std::string why;
  int result = 0;
  const bool readWhole = read([&](const BYTE* bytes, size_t n) {
    if (taken()) return false;
    size_t took = 0;
    result = SendAll(fd, bytes, n, false, true, &took, &why);
    sent += took;
    return result == 0;
  });
  if (result == 0 && !taken() && (!readWhole || sent != length)) {
    result = -1;
    why = readWhole ? "the job's file holds " + std::to_string(sent) + " bytes, not " + std::to_string(length)
                    : "cannot read the job's bytes";
  }
  if (result == -3) why = "the socket is gone";
  bool delivered = result == 0 && !taken();
  if (delivered) {
    if (watch) watch->allHanded = true;
    delivered = FinishJob(fd, length, &why, watch);
  } else if (!taken()) {
    // What reached the printer, not what the socket took.
    why += " after " + std::to_string(AcknowledgedBytes(fd, sent)) + " of " + std::to_string(length) + " bytes";
  }
  if (watch) {
    if (delivered) watch->delivered = true;
    if (watch->socket.exchange(-1) != fd) {
      // A stopping thread took the connection: a stopped delivery ends with
      // the process; one the printer had whole ends here as delivered.
      while (watch->verdict.load() == 0) SleepMs(1);
      if (watch->verdict.load() != kVerdictDelivered)
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
      delivered = true;
    }
  }
  if (!delivered) {
    // A broken job must not look complete to the printer.
    const linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  }
  ClosePrinterPort(handle, kPortNetwork, 0);
  if (!delivered) {
    *reason = "delivery to " + where + " failed: " + why;
    return JobDelivery::Failed;
  }
  return JobDelivery::Delivered;
}

}  // namespace printerlink
