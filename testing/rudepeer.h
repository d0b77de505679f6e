// A TCP peer on loopback that is no good printer, for the tests of the end
// on SIGTERM: one that takes every byte and never answers, one that sends
// bytes without end, or one that stops reading. It serves every
// connection until it goes.
#pragma once
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <thread>
#include <vector>

#include "testing/loopback.h"

namespace vtest {

class RudePeer {
 public:
  enum class Kind { kSilent, kFlooding, kNotReading };

  explicit RudePeer(Kind kind) : kind_(kind) {
    listener_ = ListenOnLoopback(8, &port_);
    if (listener_ >= 0) thread_ = std::thread([this] { Serve(); });
  }
  ~RudePeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int fd : connections_) close(fd);
    if (listener_ >= 0) close(listener_);
  }
  RudePeer(const RudePeer&) = delete;
  RudePeer& operator=(const RudePeer&) = delete;

  uint16_t Port() const { return port_; }
  int Connections() const { return accepted_; }
  uint64_t Received() const { return received_; }
  uint64_t Sent() const { return sent_; }

 private:
  void Serve() {
    const std::vector<char> junk(4096, 0x55);
    std::vector<char> buffer(1 << 16);
    while (!stop_) {
      std::vector<pollfd> fds{{listener_, POLLIN, 0}};
      for (int fd : connections_) {
        short events = kind_ == Kind::kNotReading ? 0 : POLLIN;
        if (kind_ == Kind::kFlooding) events |= POLLOUT;
        fds.push_back({fd, events, 0});
      }
      if (poll(fds.data(), fds.size(), 20) <= 0) continue;
      const bool incoming = fds[0].revents & POLLIN;
      std::vector<int> open;
      for (size_t i = 1; i < fds.size(); ++i) {
        const int fd = fds[i].fd;
        bool gone = (fds[i].revents & (POLLERR | POLLHUP)) && kind_ == Kind::kNotReading;
        if (fds[i].revents & POLLIN) {
          const ssize_t n = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
          if (n > 0) received_ += uint64_t(n);
          gone = gone || n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
        }
        if (!gone && (fds[i].revents & POLLOUT)) {
          const ssize_t n = send(fd, junk.data(), junk.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
          if (n > 0) sent_ += uint64_t(n);
          gone = n < 0 && errno != EAGAIN && errno != EINTR;
        }
        if (gone) close(fd);
        else open.push_back(fd);
      }
      if (incoming) {
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
          open.push_back(fd);
          ++accepted_;
        }
      }
      connections_ = std::move(open);
    }
  }

  const Kind kind_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::vector<int> connections_;  // open until the tool closes them or the peer goes
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::atomic<uint64_t> received_{0}, sent_{0};
  std::thread thread_;
};

}  // namespace vtest
