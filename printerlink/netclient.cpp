/*
 * Runs the network module client over UDP. The idle_ flag lets one discovery or request run at a
 * time, and each one opens its own socket and closes it when done. Discovery broadcasts once and
 * leaves a worker thread queueing replies, which callers drain with PopDiscoveryReply or
 * WaitDiscoveryReply until the thread marks the client idle. A request sends one datagram and
 * waits on the calling thread for the first acceptable reply. mutex_ and changed_ guard and signal
 * the flags and the queue.
 */
#include "printerlink/netclient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "platform/ending.h"
#include "printerlink/settings.h"

namespace printerlink {

namespace {
using Clock = std::chrono::steady_clock;
// Replies that arrive while this many are waiting are dropped.
constexpr size_t kMaxQueued = 64;

// Clamped at 0, so a passed deadline reads as 0 and ends the callers' loops.
int MsLeft(Clock::time_point end) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return ms > 0 ? int(ms) : 0;
}

bool ParseAddress(const std::string& dotted, in_addr& out) {
  return !dotted.empty() && inet_pton(AF_INET, dotted.c_str(), &out) == 1;
}
}  // namespace

CNetConfigClient::CNetConfigClient() : receiveTimeoutMs_(CurrentLinkSettings().udpReceiveMs) {}

CNetConfigClient::~CNetConfigClient() { CloseUdpSocket(); }

// Claims the client for one operation. It returns false while another operation holds the client,
// which callers report as 1.
bool CNetConfigClient::TakeIdle() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!idle_) return false;
  idle_ = false;
  return true;
}

// Ends an operation and wakes every waiter, including WaitDiscoveryReply and StartDiscovery's
// start wait.
void CNetConfigClient::SetIdle() {
  std::lock_guard<std::mutex> lock(mutex_);
  idle_ = true;
  discovering_ = false;
  changed_.notify_all();
}

void CNetConfigClient::SetLocalAddress(const char* dotted) { local_ = dotted ? std::string(dotted).substr(0, 63) : ""; }
void CNetConfigClient::SetDestinationAddress(const char* dotted) {
  destination_ = dotted ? std::string(dotted).substr(0, 259) : "";
}
void CNetConfigClient::ClearDestinationAddress() { destination_.clear(); }
void CNetConfigClient::SetReplySource(const char* dotted) { replySource_ = dotted ? dotted : ""; }

// Only a socket that broadcasts, with no destination set, is bound to the local address and gets
// SO_BROADCAST. On failure the descriptor is closed and socket_ is left unchanged.
bool CNetConfigClient::OpenUdpSocket() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  if (destination_.empty()) {
    if (!local_.empty()) {
      sockaddr_in bound{};
      bound.sin_family = AF_INET;
      if (!ParseAddress(local_, bound.sin_addr) ||
          bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0) {
        close(fd);
        return false;
      }
    }
    const int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
      close(fd);
      return false;
    }
  }
  socket_ = fd;
  return true;
}

// stop_ makes the receive thread leave at its next check, at most about 50 ms later, and is reset
// after the join for the next operation. If discovery is still marked as running, the client is
// made idle here so waiters don't hang.
void CNetConfigClient::CloseUdpSocket() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  thread_.Join();
  std::lock_guard<std::mutex> lock(mutex_);
  stop_ = false;
  if (socket_ >= 0) close(socket_);
  socket_ = -1;
  queue_.clear();
  if (discovering_) {
    discovering_ = false;
    idle_ = true;
  }
  changed_.notify_all();
}

bool CNetConfigClient::SendRequest(const BYTE* datagram, size_t length) {
  std::lock_guard<std::mutex> lock(sendMutex_);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(CurrentLinkSettings().udpPort);
  if (destination_.empty()) {
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  } else if (!ParseAddress(destination_, to.sin_addr)) {
    return false;
  }
  const ssize_t n = sendto(socket_, datagram, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
  return n == ssize_t(length);
}

// The start wait ensures the thread is polling before the broadcast, so early replies aren't
// missed. If the thread doesn't start within discoveryStartMs, the socket is closed and 2 is
// returned.
int CNetConfigClient::StartDiscovery() {
  if (!TakeIdle()) return 1;
  CloseUdpSocket();
  const LinkSettings settings = CurrentLinkSettings();
  if (!OpenUdpSocket()) {
    SetIdle();
    return 2;
  }
  // The quiet time: discovery ends when no datagram arrives for this long, or when
  // discoveryTotalMs passes.
  receiveTimeoutMs_ = settings.discoveryQuietMs;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    discovering_ = true;
    threadRunning_ = false;
  }
  if (!thread_.Start([this] { DiscoveryReceiveThread(); })) {
    SetIdle();
    return 2;
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::milliseconds(settings.discoveryStartMs),
                           [this] { return threadRunning_ || !discovering_; })) {
      stop_ = true;
      lock.unlock();
      CloseUdpSocket();
      SetIdle();
      return 2;
    }
  }
  BYTE request[kDiscoveryRequestSize];
  BuildDiscoveryRequest(request);
  SendRequest(request, sizeof request);  // its outcome does not matter
  return 0;
}

void CNetConfigClient::DiscoveryReceiveThread() {
  const LinkSettings settings = CurrentLinkSettings();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    threadRunning_ = true;
    changed_.notify_all();
  }
  const auto end = Clock::now() + std::chrono::milliseconds(settings.discoveryTotalMs);
  auto quietEnd = Clock::now() + std::chrono::milliseconds(receiveTimeoutMs_);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_ || !discovering_) break;
    }
    // Polls in slices of at most 50 ms, so stop_ and discovering_ are checked again often.
    const int left = std::min(MsLeft(end), MsLeft(quietEnd));
    if (left == 0) break;
    pollfd p{socket_, POLLIN, 0};
    const int r = plat::PollUnlessEnding(&p, 1, std::min(left, 50));  // fails once the program ends
    if (r == 0) continue;
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    BYTE datagram[kDiscoveryReplySize];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    // MSG_TRUNC makes n the full datagram length, so an oversized datagram fails
    // ParseDiscoveryReply's exact-size check.
    const ssize_t n = recvfrom(socket_, datagram, sizeof datagram, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from),
                               &fromLength);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    // Any datagram extends the quiet deadline, whether or not it is valid.
    quietEnd = Clock::now() + std::chrono::milliseconds(receiveTimeoutMs_);
    NetDiscoveryReply reply;
    if (!ParseDiscoveryReply(datagram, size_t(n), reply)) continue;
    // A reply is kept only if its sender matches the address the reply carries in its own bytes.
    if (from.sin_family != AF_INET || from.sin_addr.s_addr != DiscoveryReplyAddress(reply)) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.size() < kMaxQueued) {
      queue_.push_back(reply);
      changed_.notify_all();
    }
  }
  SetIdle();
}

bool CNetConfigClient::PopDiscoveryReply(NetDiscoveryReply& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (queue_.empty()) return false;
  out = queue_.front();
  queue_.pop_front();
  return true;
}

bool CNetConfigClient::WaitDiscoveryReply(NetDiscoveryReply& out) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !queue_.empty() || !discovering_; });
  if (queue_.empty()) return false;
  out = queue_.front();
  queue_.pop_front();
  return true;
}

int CNetConfigClient::ReadNetworkConfig(const NetDiscoveryReply& module) {
  int32_t length = 0;
  return Request(kRequestConfig, module, nullptr, 0, length);
}

int CNetConfigClient::ReadNetworkBlock(const NetDiscoveryReply& module, BYTE* buffer, int32_t bufferSize,
                                       int32_t& length) {
  return Request(kRequestStatus, module, buffer, bufferSize, length);
}

// Credentials are checked before any socket opens, and the request is wiped after sending. The
// code then waits up to receiveTimeoutMs_ for the first datagram within the size limit that comes
// from the expected source and parses.
int CNetConfigClient::Request(BYTE code, const NetDiscoveryReply& module, BYTE* buffer, int32_t bufferSize,
                              int32_t& length) {
  if (!TakeIdle()) return 1;
  const LinkSettings settings = CurrentLinkSettings();
  BYTE request[kModuleRequestSize];
  if (!settings.credentialsUsable ||
      !BuildModuleRequest(code, &module, settings.moduleUser, settings.modulePassword, request)) {
    SetIdle();
    return 2;
  }
  CloseUdpSocket();
  if (!OpenUdpSocket()) {
    SetIdle();
    return 2;
  }
  const bool sent = SendRequest(request, sizeof request);
  std::memset(request, 0, sizeof request);
  if (!sent) {
    CloseUdpSocket();
    SetIdle();
    return 2;
  }
  in_addr source{};
  // The reply source is the destination when one is set, else replySource_; when neither parses,
  // any sender is accepted.
  const bool checkSource = ParseAddress(destination_.empty() ? replySource_ : destination_, source);
  const size_t limit = code == kRequestStatus ? kStatusReplyMax : kConfigReplyMax;
  const auto end = Clock::now() + std::chrono::milliseconds(receiveTimeoutMs_);
  int result = 3;
  for (;;) {
    const int left = MsLeft(end);
    if (left == 0) break;
    pollfd p{socket_, POLLIN, 0};
    const int r = plat::PollUnlessEnding(&p, 1, left);  // fails once the program ends
    if (r == 0) break;
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    BYTE reply[kConfigReplyMax];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n =
        recvfrom(socket_, reply, limit, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    // With MSG_TRUNC, n above limit means the datagram was cut off.
    if (size_t(n) > limit) continue;  // over the limit: not a reply
    if (checkSource && (from.sin_family != AF_INET || from.sin_addr.s_addr != source.s_addr)) continue;
    if (code == kRequestStatus) {
      int32_t payload = 0;
      if (!ParseStatusReply(reply, size_t(n), buffer, buffer && bufferSize > 0 ? size_t(bufferSize) : 0, payload))
        continue;
      length = payload;
      result = 0;
    } else {
      if (!ParseConfigReply(reply, size_t(n), config_)) continue;
      configAnswered_ = true;
      result = 0;
    }
    break;
  }
  // A config request with no answer clears configAnswered_, while config_ keeps what the last
  // answer stored.
  if (result == 3 && code == kRequestConfig) configAnswered_ = false;
  CloseUdpSocket();
  SetIdle();
  return result;
}

}  // namespace printerlink
