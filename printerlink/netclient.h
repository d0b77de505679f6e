// The network module client: discovery by broadcast and the two module
// requests over UDP. One socket per request or discovery.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "platform/threads.h"
#include "printerlink/netproto.h"

namespace printerlink {

class CNetConfigClient {
 public:
  CNetConfigClient();
  ~CNetConfigClient();
  CNetConfigClient(const CNetConfigClient&) = delete;
  CNetConfigClient& operator=(const CNetConfigClient&) = delete;

  // 0 started, 1 busy, 2 socket or thread failure.
  int StartDiscovery();
  bool PopDiscoveryReply(NetDiscoveryReply& out);
  // Waits for the next queued reply; false once the discovery has ended
  // and the queue is empty.
  bool WaitDiscoveryReply(NetDiscoveryReply& out);

  // 0 answered, 1 busy, 2 socket or send failure (or unusable
  // credentials), 3 no reply.
  int ReadNetworkConfig(const NetDiscoveryReply& module);
  int ReadNetworkBlock(const NetDiscoveryReply& module, BYTE* buffer, int32_t bufferSize, int32_t& length);

  void SetLocalAddress(const char* dotted);
  void SetDestinationAddress(const char* dotted);
  void ClearDestinationAddress();
  // The address replies to a request must come from (the port's host);
  // the destination address, when set, takes its place.
  void SetReplySource(const char* dotted);

  const NetConfigBlock& ConfigBlock() const { return config_; }
  bool ConfigAnswered() const { return configAnswered_; }
  int ReceiveTimeout() const { return receiveTimeoutMs_; }
  // Closes the socket, ending a running discovery first.
  void CloseUdpSocket();

 private:
  bool TakeIdle();
  void SetIdle();
  bool OpenUdpSocket();
  int Request(BYTE code, const NetDiscoveryReply& module, BYTE* buffer, int32_t bufferSize, int32_t& length);
  bool SendRequest(const BYTE* datagram, size_t length);
  void DiscoveryReceiveThread();

  std::mutex mutex_;
  std::condition_variable changed_;
  bool idle_ = true;
  bool discovering_ = false;
  bool stop_ = false;
  bool threadRunning_ = false;
  plat::Thread thread_;
  std::deque<NetDiscoveryReply> queue_;
  std::mutex sendMutex_;
  int socket_ = -1;
  int receiveTimeoutMs_;
  std::string destination_;
  std::string local_;
  std::string replySource_;
  NetConfigBlock config_{};
  bool configAnswered_ = false;
};

}  // namespace printerlink
