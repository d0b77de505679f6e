// The transport object: classifies and opens the port of a printer queue
// (USB printer class, raw TCP, HID, or the network module over UDP),
// exchanges commands and replies, and reads the printer's status block.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/spooler.h"
#include "platform/types.h"
#include "printerlink/hidlist.h"
#include "printerlink/netclient.h"
#include "printerlink/portconfig.h"
#include "printerlink/replyrule.h"

namespace printerlink {

using PortKind = int32_t;
constexpr PortKind kPortUsb = 1;
constexpr PortKind kPortLpt = 2;
constexpr PortKind kPortCom = 3;
constexpr PortKind kPortNetwork = 4;
constexpr PortKind kPortHid = 5;

// Port handles are 64-bit; -1 means none (0 is a valid descriptor).
constexpr int64_t kNoPortHandle = -1;
constexpr int32_t kReplyBufferSize = 1024;

// The raw TCP port of a network queue: the number after the last ':' of
// its port name ("IP_10.0.0.5:9101"), else the TcpPort setting.
uint16_t RawTcpPortNumber(std::u16string_view portName);

// The kind of a port from its name, else from the spooler's entry for it
// (null: not listed): 1..5, 0 when not listed, -1 when it matches no kind.
int PortKindOf(std::u16string_view portName, const PORT_INFO_2W* listed);

enum class JobDelivery { NotNetwork, Delivered, Failed };

// A job delivery that another thread may stop (a signal's watcher). SendJob
// keeps it; the stopping thread only calls StopDelivery.
struct DeliveryWatch {
  std::atomic<int> socket{-1};         // the connection while SendJob sends, else -1
  std::atomic<uint64_t> length{0};     // the job's size
  std::atomic<bool> allHanded{false};  // every byte went to the socket
  std::atomic<bool> delivered{false};  // SendJob ended with Delivered
  std::atomic<int> verdict{0};         // a stop's outcome, for SendJob (0: none yet)
};

enum class DeliveryStop {
  NoConnection,  // none open yet, or the delivery failed: nothing was stopped
  Stopped,       // the connection was reset; the printer lacks bytes
  Delivered,     // the printer had acknowledged every byte: the job is delivered
};

// For the stopping thread. Stops the sending first, waits briefly for the
// bytes already on their way to be acknowledged, then counts what the
// printer acknowledged (*acked, never more than the job). When that is the
// whole job the delivery ends as delivered: SendJob closes the connection
// and returns Delivered. Otherwise the connection is reset at once, so the
// printer sees a broken job and not a complete one, and SendJob never
// returns: the caller ends the process.
DeliveryStop StopDelivery(DeliveryWatch& watch, uint64_t* acked);

// A job's bytes for SendJob: read hands them in order to take, in pieces;
// false when they cannot be read or take returned false.
using JobPieces = std::function<bool(const BYTE* bytes, size_t n)>;
using JobReader = std::function<bool(const JobPieces& take)>;

class CPrinterPort {
 public:
  CPrinterPort();
  ~CPrinterPort();
  CPrinterPort(const CPrinterPort&) = delete;
  CPrinterPort& operator=(const CPrinterPort&) = delete;

  // Full form: port-name buffer (260 units, optional), UDP flag, mode (3
  // discovers the module), blocking flag. 1 opened and kind set; 0 failed
  // with handle -1 and kind untouched.
  int OpenPrinterPort(const WCHAR* printerName, int64_t& handle, PortKind& kind, WCHAR* portName, int udpFlag,
                      int mode, int blocking);
  // The plug-ins' form: always the network module, with this mode.
  int OpenPrinterPort(const WCHAR* printerName, int64_t& handle, PortKind& kind, int mode);
  // The encoding tool's form: a network port over raw TCP.
  int OpenPrinterPort(const WCHAR* printerName, int64_t& handle, PortKind& kind);
  // Closes and sets handle to -1 (the UDP close leaves it alone).
  int ClosePrinterPort(int64_t& handle, PortKind kind, int udpClose);

  // The kind of a port name: 1..5, 0 when the spooler does not list it, -1
  // when it is listed but matches no kind.
  int ClassifyPort(std::u16string_view portName);
  int LookupPortInfo(const WCHAR* portName, PORT_INFO_2W& info);
  int ReadTcpPortConfig(const PRINTER_INFO_2W& info);
  int ReadHidPortConfig(const PRINTER_INFO_2W& info);
  int OpenUsbPrinterPort(const PRINTER_INFO_2W& info, int64_t& handle);
  int ConnectRawPort(const PRINTER_INFO_2W& info, int64_t& socket, int blocking);
  bool FindNetworkModule(const PRINTER_INFO_2W& info);

  // Sends a whole print job to a network queue's printer over raw TCP:
  // connects as ConnectRawPort does, sends the job's pieces as they are read
  // (length: the job's size, for the messages), reads and drops what the
  // printer sends meanwhile, then half-closes and waits for the printer to
  // close (at most 10 s without progress). Delivered only when the printer
  // has taken every byte; otherwise Failed with the reason, which counts the
  // bytes the printer acknowledged. NotNetwork: nothing sent.
  JobDelivery SendJob(const WCHAR* printerName, size_t length, const JobReader& read, std::string* reason,
                      std::string* destination = nullptr, DeliveryWatch* watch = nullptr);
  // The same with the job in memory.
  JobDelivery SendJob(const WCHAR* printerName, const BYTE* data, size_t length, std::string* reason,
                      std::string* destination = nullptr, DeliveryWatch* watch = nullptr);

  // Exchanges. Results: bytes (>= 0), -1, -2, -3 (see the README); 0 for
  // a kind without transport. With reply null a new[] array of the reply's
  // length is handed back; otherwise replyLength is the buffer's size and
  // stays, and the result may exceed it.
  // Over TCP a command goes out only after the bytes already waiting are
  // dropped, and a read takes the reply until `rule` says it is whole, within
  // the reply time (a reply cut short by it, or by a close, is a read
  // failure); without a rule, until a quiet gap (TcpQuietMs).
  int TransactAndClose(int64_t& handle, PortKind kind, const BYTE* command, int32_t commandLength, BYTE*& reply,
                       int32_t& replyLength, int32_t delay);
  int TransactAndClose(int64_t& handle, PortKind kind, const BYTE* command, int32_t commandLength, BYTE*& reply,
                       int32_t& replyLength, int32_t delay, const ReplyRule& rule);
  int Transact(int64_t& handle, PortKind kind, const BYTE* command, int32_t commandLength, BYTE*& reply,
               int32_t& replyLength, int32_t delay);
  int Transact(int64_t& handle, PortKind kind, const BYTE* command, int32_t commandLength, BYTE*& reply,
               int32_t& replyLength, int32_t delay, const ReplyRule& rule);
  int ReadAndClose(int64_t& handle, PortKind kind, const BYTE* command, int32_t commandLength, BYTE*& reply,
                   int32_t& replyLength);
  int ReadPort(int64_t& handle, PortKind kind, const BYTE* command, int32_t commandLength, BYTE*& reply,
               int32_t& replyLength);
  int ReadPort(int64_t& handle, PortKind kind, BYTE*& reply, int32_t& replyLength, const ReplyRule& rule);
  int WriteAndClose(int64_t& handle, PortKind kind, const BYTE* data, int32_t length, BYTE*& reply,
                    int32_t& written);
  int WritePort(int64_t& handle, PortKind kind, const BYTE* data, int32_t length, BYTE*& reply, int32_t& written);

  // 1 read (length = bytes kept, at most size; 0 over HID), 0 failure, -1
  // network module answered neither way.
  int ReadStatusBlock(const WCHAR* printerName, BYTE* buffer, int32_t size, int32_t* length);

  CNetConfigClient& NetClient() { return net_; }
  CHidPrinterList& HidList() { return hid_; }
  const NetDiscoveryReply& ModuleReply() const { return module_; }
  const char* HostAddress() const { return host_; }

 private:
  enum class Op { TransactAndClose, Transact, ReadAndClose, ReadPort, WriteAndClose, WritePort };
  int Exchange(Op op, int64_t& handle, PortKind kind, const BYTE* data, int32_t length, BYTE*& reply,
               int32_t& replyLength, int32_t delay, const ReplyRule* rule = nullptr);
  int UsbExchange(Op op, int64_t handle, const BYTE* data, int32_t length, BYTE*& reply, int32_t& replyLength,
                  int32_t delay, const ReplyRule* rule);
  int TcpExchange(Op op, int64_t handle, const BYTE* data, int32_t length, BYTE*& reply, int32_t& replyLength,
                  int32_t delay, const ReplyRule* rule);
  int HidExchange(Op op, int64_t handle, const BYTE* data, int32_t length, BYTE*& reply, int32_t& replyLength);

  CNetConfigClient net_;
  NetDiscoveryReply module_{};
  std::vector<BYTE> ports_;
  char host_[kHostAddressField] = {};
  int connectError_ = 0;  // why the last ConnectRawPort failed (errno; 0: no answer in time)
  uint32_t vendorId_ = 0;
  uint32_t productId_ = 0;
  CHidPrinterList hid_;
};

namespace testhooks {
// Called with each exchange's receive buffer as it goes out of use (null:
// nobody looks).
void SetReceiveBufferObserver(void (*observe)(const BYTE* bytes, size_t size));
// Called with each pause the module search makes between local addresses
// (null: nobody looks).
void SetModuleSearchPauseObserver(void (*observe)(int ms));
}  // namespace testhooks

}  // namespace printerlink
