/*
 * Opens a printer's port according to the kind its spooler port shows, and exchanges bytes with
 * it. USB goes through the platform's USB printer calls. Network ports use a raw TCP socket or,
 * for status, UDP through the network module, and HID ports use the HID helper. OpenPrinterPort
 * reads the printer's port name, classifies it and reads the port monitor's configuration, leaving
 * a handle and a kind for Exchange and its wrappers; ClosePrinterPort releases them. An exchange
 * drops bytes already waiting, writes, then reads until the reply rule finds the reply whole, a
 * quiet gap ends it or its time runs out.
 */
#include "printerlink/printerport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/ending.h"
#include "platform/errors.h"
#include "platform/netif.h"
#include "platform/text.h"
#include "platform/usbprint.h"
#include "printerlink/linkio.h"
#include "printerlink/ping.h"
#include "printerlink/replyreader.h"
#include "printerlink/settings.h"

namespace printerlink {

void SleepMs(int ms) { plat::SleepUnlessEnding(ms); }

int64_t ElapsedMs(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// Uses the two-call size query: the first GetPrinterW only reports the bytes needed. A size below
// PRINTER_INFO_2W is refused before the structure is read. The buffer owns the strings the
// structure points at, so it must outlive every use of them.
bool ReadPrinterInfo(const WCHAR* printerName, std::vector<BYTE>& buffer) {
  HANDLE printer = nullptr;
  if (!OpenPrinterW(printerName, &printer, nullptr)) return false;
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  bool ok = needed >= sizeof(PRINTER_INFO_2W);
  if (ok) {
    buffer.assign(needed, 0);
    ok = GetPrinterW(printer, 2, buffer.data(), needed, &needed) != 0;
  }
  ClosePrinter(printer);
  return ok;
}

namespace {

constexpr DWORD kErrorCanNotComplete = 1003;

// "GetConfig" of the port's monitor into a zeroed buffer; the answer's
// length, or 0 with the last error set.
size_t ReadPortConfig(const WCHAR* portName, BYTE* answer, DWORD size, DWORD access) {
  std::memset(answer, 0, size);
  if (!portName) {
    SetLastError(ERROR_OUTOFMEMORY);
    return 0;
  }
  // Through the spooler, the name ",XcvPort <port>" opens the port monitor's XcvData interface
  // rather than a printer. The port name is read up to 260 characters.
  const std::u16string name = u",XcvPort " + std::u16string(plat::ViewOf(portName, 260));
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
  HANDLE xcv = nullptr;
  // An access of 0 opens with no defaults; ConnectRawPort asks for administer access instead.
  if (!OpenPrinterW(name.c_str(), &xcv, access ? &defaults : nullptr)) {
    SetLastError(kErrorCanNotComplete);
    return 0;
  }
  DWORD needed = 0, status = 0;
  const BOOL ok = XcvDataW(xcv, u"GetConfig", nullptr, 0, answer, size, &needed, &status);
  ClosePrinter(xcv);
  if (!ok || status != ERROR_SUCCESS) {
    // When the call itself succeeded but reported a status, that status becomes the last error.
    SetLastError(ok ? status : GetLastError());
    return 0;
  }
  // needed may exceed size when the answer was larger, and only the bytes the buffer holds count.
  return needed < size ? needed : size;
}

// Called with the pause length before each local address after the first in FindNetworkModule;
// null when no observer is set.
std::atomic<void (*)(int)> pauseObserver{nullptr};

bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// Waits up to ms for the socket to become readable (data, a close or an
// error); true when it did. The program's end cuts the wait short (false).
bool WaitReadable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return plat::PollUnlessEnding(&p, 1, ms > 0 ? ms : 0) > 0;
}

bool DropWaitingOnSocket(int fd) {
  // Each read is non-blocking and gives the bytes taken, or 0 when nothing more is waiting, the
  // socket closed or it failed; EINTR retries.
  return DropWaiting([fd](BYTE* bytes, size_t size) -> size_t {
    for (;;) {
      const ssize_t n = recv(fd, bytes, size, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      return n > 0 ? size_t(n) : 0;  // nothing more, a close or an error: the exchange meets it
    }
  });
}

bool DropWaitingOnUsb(int64_t handle) {
  return DropWaiting([handle](BYTE* bytes, size_t size) -> size_t {
    const int32_t n = plat::UsbPrinterRead(handle, bytes, size, 0);
    return n > 0 ? size_t(n) : 0;
  });
}

}  // namespace

// Discards every byte waiting on the socket without blocking. It gives 1 when some bytes were
// dropped and 0 when none were waiting. It gives -1 when the printer closed the connection and -2
// on any other receive error.
int DrainReplies(int fd) {
  ReceiveBuffer buffer;
  int result = 0;
  for (;;) {
    const ssize_t n = recv(fd, buffer.bytes, sizeof buffer.bytes, MSG_DONTWAIT);
    if (n > 0) {
      result = 1;
      continue;
    }
    if (n == 0) return -1;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? result : -2;
  }
}

int SendAll(int fd, const BYTE* data, size_t length, bool pauseOnWouldBlock, bool drain, size_t* sent,
            std::string* why) {
  // The send limit counts from the last progress, not from the start, so a printer that keeps
  // taking bytes never times out. The result is 0 when all bytes went, with sent set. It is -3
  // when fd is not a socket, leaving sent and why unset. Other failures give -1, with sent holding
  // the bytes taken so far and why holding the reason.
  const LinkSettings settings = CurrentLinkSettings();
  auto progress = Clock::now();
  size_t done = 0;
  bool paused = false;
  auto fail = [&](std::string reason) {
    if (sent) *sent = done;
    if (why) *why = std::move(reason);
    return -1;
  };
  while (done < length) {
    const ssize_t n = send(fd, data + done, length - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      done += size_t(n);
      progress = Clock::now();
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == ENOTSOCK || errno == EBADF) return -3;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      return fail(errno == EPIPE || errno == ECONNRESET ? "the printer reset the connection"
                                                        : std::string("send failed: ") + std::strerror(errno));
    // Only the first would-block pauses, for tcpPollMs; later ones wait on poll alone.
    if (pauseOnWouldBlock && !paused) {
      SleepMs(settings.tcpPollMs);
      paused = true;
    }
    // Example: with tcpSendMs 5000 and 4800 ms since the last byte was taken, the next poll waits
    // at most 200 ms.
    const int64_t left = settings.tcpSendMs - ElapsedMs(progress);
    if (left <= 0) return fail("the printer took nothing for " + std::to_string(settings.tcpSendMs) + " ms");
    // With drain set, readable data also wakes the wait, so replies arriving mid-send are read
    // away, and a close or reset ends the send.
    pollfd p{fd, short(POLLOUT | (drain ? POLLIN : 0)), 0};
    // A delivery is stopped by its watch (StopDelivery); an exchange's send ends with the program.
    const int polled = drain ? poll(&p, 1, int(left)) : plat::PollUnlessEnding(&p, 1, int(left));
    if (polled < 0 && errno == ECANCELED) return fail("the program is ending");
    if (polled < 0 && errno != EINTR) return fail("poll failed");
    if (drain && (p.revents & (POLLIN | POLLERR | POLLHUP))) {
      const int drained = DrainReplies(fd);
      if (drained == -1) return fail("the printer closed the connection");
      if (drained == -2) return fail("the printer reset the connection");
    }
  }
  if (sent) *sent = done;
  return 0;
}

uint16_t RawTcpPortNumber(std::u16string_view portName) {
  const size_t colon = portName.rfind(u':');
  if (colon != std::u16string_view::npos) {
    const std::u16string_view digits = portName.substr(colon + 1);
    uint32_t number = 0;
    bool ok = !digits.empty() && digits.size() <= 5;
    for (char16_t c : digits) {
      ok = ok && c >= u'0' && c <= u'9';
      // This line still runs after a non-digit, but ok then stays false. Five digits at most keep
      // the number below 100000, far inside 32 bits.
      number = number * 10 + uint32_t(c - u'0');
    }
    if (ok && number >= 1 && number <= 65535) return uint16_t(number);
  }
  return CurrentLinkSettings().tcpPort;
}

CPrinterPort::CPrinterPort() = default;
CPrinterPort::~CPrinterPort() = default;

int CPrinterPort::LookupPortInfo(const WCHAR* portName, PORT_INFO_2W& info) {
  if (!portName) return 0;
  DWORD needed = 0, count = 0;
  // The first EnumPortsW, with no buffer, is expected to fail and report the size; success there,
  // or a size of zero, yields no lookup.
  if (EnumPortsW(nullptr, 2, nullptr, 0, &needed, &count) || needed == 0) return 0;
  ports_.assign(size_t(needed) + 1, 0);
  if (!EnumPortsW(nullptr, 2, ports_.data(), needed + 1, &needed, &count)) return 0;
  const auto* entries = reinterpret_cast<const PORT_INFO_2W*>(ports_.data());
  const std::u16string_view wanted = plat::ViewOf(portName, 260);
  for (DWORD i = 0; i < count; ++i) {
    if (entries[i].pPortName && plat::ViewOf(entries[i].pPortName, SIZE_MAX) == wanted) {
      // The copied entry's strings point into ports_, so they stay valid only until the next
      // lookup refills it.
      info = entries[i];
      return 1;
    }
  }
  return 0;
}

// Name prefixes decide first, then the listed monitor name or description. The result is 0 when
// the name alone says nothing and no listing is given. It is -1 when a listing matches neither the
// TCP nor the HID monitor.
int PortKindOf(std::u16string_view portName, const PORT_INFO_2W* listed) {
  if (StartsWith(portName, u"USB")) return kPortUsb;
  if (StartsWith(portName, u"LPT")) return kPortLpt;
  if (StartsWith(portName, u"COM")) return kPortCom;
  if (!listed) return 0;
  const std::u16string_view monitor = plat::ViewOf(listed->pMonitorName, SIZE_MAX);
  const std::u16string_view description = plat::ViewOf(listed->pDescription, SIZE_MAX);
  if (monitor == plat::kTcpMonitorName || description == plat::kTcpPortDescription) return kPortNetwork;
  if (monitor == plat::kHidMonitorName || description == plat::kHidPortDescription) return kPortHid;
  return -1;
}

// Only ports that their name does not identify are looked up in the spooler's port list; a port
// missing from that list also gives 0.
int CPrinterPort::ClassifyPort(std::u16string_view portName) {
  if (const int kind = PortKindOf(portName, nullptr)) return kind;
  const std::u16string name(portName);
  PORT_INFO_2W info{};
  if (!LookupPortInfo(name.c_str(), info)) return 0;
  return PortKindOf(portName, &info);
}

int CPrinterPort::ReadTcpPortConfig(const PRINTER_INFO_2W& info) {
  BYTE answer[kTcpPortConfigSize];
  const size_t n = ReadPortConfig(info.pPortName, answer, sizeof answer, 0);
  if (n == 0) return 0;
  char host[kHostAddressField];
  if (!ParseTcpPortConfig(answer, n, host)) {
    SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  // host_ is replaced only after the answer parsed, so a failed read leaves the previous host.
  std::memcpy(host_, host, sizeof host_);
  return 1;
}

int CPrinterPort::ReadHidPortConfig(const PRINTER_INFO_2W& info) {
  BYTE answer[kHidPortConfigSize];
  const size_t n = ReadPortConfig(info.pPortName, answer, sizeof answer, 0);
  uint32_t vid = 0, pid = 0;
  if (n == 0) return 0;
  if (!ParseHidPortConfig(answer, n, vid, pid)) {
    SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  vendorId_ = vid;
  productId_ = pid;
  return 1;
}

// A port named USB001 matches the interface whose port number is 1, through the "USB%03u" form.
// Interfaces without a port number are skipped, and only the first ten interfaces are checked.
int CPrinterPort::OpenUsbPrinterPort(const PRINTER_INFO_2W& info, int64_t& handle) {
  std::vector<plat::UsbPrinterInterface> interfaces;
  if (!plat::EnumerateUsbPrinterInterfaces(interfaces)) return 0;
  const std::u16string_view portName = plat::ViewOf(info.pPortName, SIZE_MAX);
  for (size_t i = 0; i < 10; ++i) {
    if (i >= interfaces.size()) return 0;
    const plat::UsbPrinterInterface& usb = interfaces[i];
    if (!usb.hasPortNumber) continue;
    char name[16];
    std::snprintf(name, sizeof name, "USB%03u", unsigned(usb.portNumber));
    if (plat::Utf8ToUtf16(name) != portName) continue;
    const int64_t opened = plat::OpenUsbPrinter(usb.devicePath);
    if (opened == -1) return 0;
    handle = opened;
    return 1;
  }
  handle = kNoPortHandle;
  return 1;
}

int CPrinterPort::ConnectRawPort(const PRINTER_INFO_2W& info, int64_t& socketHandle, int blocking) {
  socketHandle = kNoPortHandle;
  BYTE answer[kTcpPortConfigSize];
  // Administer access is asked for here, unlike ReadTcpPortConfig; the host must be a dotted IPv4
  // address.
  const size_t n = ReadPortConfig(info.pPortName, answer, sizeof answer, SERVER_ACCESS_ADMINISTER);
  char host[kHostAddressField];
  sockaddr_in to{};
  to.sin_family = AF_INET;
  if (n == 0 || !ParseTcpPortConfig(answer, n, host) || inet_pton(AF_INET, host, &to.sin_addr) != 1) return 0;
  const LinkSettings settings = CurrentLinkSettings();
  // The TCP port comes from the ":number" suffix of the port name, or from the settings.
  to.sin_port = htons(RawTcpPortNumber(plat::ViewOf(info.pPortName, SIZE_MAX)));
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  connectError_ = errno;
  if (fd < 0) return 0;
  bool connected = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  connectError_ = connected ? 0 : errno;
  // While the connect is in progress there are up to two waits of connectWaitMs for writability.
  // SO_ERROR then tells whether the connection succeeded, and a program end stops the waiting.
  if (!connected && errno == EINPROGRESS) {
    connectError_ = 0;  // no answer within the waits
    for (int round = 0; round < 2 && !connected; ++round) {
      pollfd p{fd, POLLOUT, 0};
      const int r = plat::PollUnlessEnding(&p, 1, settings.connectWaitMs);
      if (r < 0 && errno == ECANCELED) break;
      if (r <= 0) continue;
      int error = 0;
      socklen_t length = sizeof error;
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        // A failed getsockopt leaves error at 0, so errno is recorded instead.
        connectError_ = error ? error : errno;
        break;
      }
      connected = true;
    }
  }
  if (!connected) {
    close(fd);
    return 0;
  }
  // Blocking mode is set only after the connection is made, so the connect itself never blocks.
  if (blocking) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  socketHandle = fd;
  return 1;
}

// Runs a discovery from each local IPv4 address in turn, until a module whose reply address equals
// the port's host answers; module_ keeps that reply. The port's host must parse as IPv4, or
// nothing is tried.
bool CPrinterPort::FindNetworkModule(const PRINTER_INFO_2W& info) {
  const std::vector<std::string> addresses = plat::LocalIPv4Addresses();
  if (!ReadTcpPortConfig(info)) return false;
  in_addr host{};
  if (inet_pton(AF_INET, host_, &host) != 1) return false;
  net_.SetReplySource(host_);
  const int pause = CurrentLinkSettings().localAddressPauseMs;
  bool found = false;
  for (size_t i = 0; i < addresses.size() && !found; ++i) {
    if (i > 0) {  // between addresses only
      if (auto observe = pauseObserver.load()) observe(pause);
      SleepMs(pause);
    }
    const std::string& local = addresses[i];
    net_.SetLocalAddress(local.c_str());
    if (net_.StartDiscovery() == 0) {
      NetDiscoveryReply reply;
      while (net_.WaitDiscoveryReply(reply)) {
        // Replies keep being read after the match, so the rest of this discovery's replies are
        // consumed. Replies from other hosts are ignored.
        if (found || DiscoveryReplyAddress(reply) != host.s_addr) continue;
        net_.ReadNetworkConfig(reply);  // busy while the discovery runs
        module_ = reply;
        found = true;
      }
    }
  }
  return found;
}

// On failure, and for UDP network opens that talk through net_, handle stays kNoPortHandle. When
// portName is given, it receives the port name, up to 260 characters.
int CPrinterPort::OpenPrinterPort(const WCHAR* printerName, int64_t& handle, PortKind& kind, WCHAR* portName,
                                  int udpFlag, int mode, int blocking) {
  handle = kNoPortHandle;
  if (!printerName) return 0;
  std::vector<BYTE> buffer;
  if (!ReadPrinterInfo(printerName, buffer)) return 0;
  const auto& info = *reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  const std::u16string_view port = plat::ViewOf(info.pPortName, SIZE_MAX);
  const int found = ClassifyPort(port);
  if (found <= 0) return 0;
  // Copied before the kind-specific open, so it is filled even when that open then fails.
  if (portName) plat::CopyBounded(portName, 260, port);

  switch (found) {
    case kPortUsb: {
      int64_t usb = kNoPortHandle;
      if (!OpenUsbPrinterPort(info, usb)) return 0;
      handle = usb;
      break;
    }
    case kPortNetwork: {
      if (!ReadTcpPortConfig(info)) return 0;
      // The ping result is kept: in mode 3, a printer that answers ping still opens when no module
      // is found.
      const bool answered = PrinterAnswersPing(host_);
      net_.SetReplySource(host_);
      // udpFlag 0 opens a raw TCP connection. Otherwise, mode 3 searches for the network module,
      // and any other mode clears module_.
      if (udpFlag == 0) {
        int64_t sock = kNoPortHandle;
        if (!ConnectRawPort(info, sock, blocking)) return 0;
        handle = sock;
      } else if (mode == 3) {
        std::memset(&module_, 0, sizeof module_);
        if (!FindNetworkModule(info) && !answered) return 0;
      } else {
        std::memset(&module_, 0, sizeof module_);
      }
      break;
    }
    case kPortHid: {
      // Only the low 16 bits of each ID are used, and both must be nonzero.
      if (!ReadHidPortConfig(info) || (vendorId_ & 0xFFFF) == 0 || (productId_ & 0xFFFF) == 0) return 0;
      hid_.EnumerateHidPrinters();
      handle = hid_.OpenHidPrinter(vendorId_ & 0xFFFF, productId_ & 0xFFFF);
      break;
    }
    default:  // parallel and serial ports are refused
      return 0;
  }
  kind = found;
  return 1;
}

int CPrinterPort::OpenPrinterPort(const WCHAR* printerName, int64_t& handle, PortKind& kind, int mode) {
  return OpenPrinterPort(printerName, handle, kind, nullptr, 1, mode, 0);
}

int CPrinterPort::OpenPrinterPort(const WCHAR* printerName, int64_t& handle, PortKind& kind) {
  return OpenPrinterPort(printerName, handle, kind, nullptr, 0, 3, 0);
}

// Gives 1 when something was closed. For a network port, udpClose closes only the UDP socket and
// leaves handle as it is. A missing TCP handle gives -1, where the other kinds give 0.
int CPrinterPort::ClosePrinterPort(int64_t& handle, PortKind kind, int udpClose) {
  switch (kind) {
    case kPortUsb:
      if (handle == kNoPortHandle) return 0;
      plat::CloseUsbPrinter(handle);
      handle = kNoPortHandle;
      return 1;
    case kPortNetwork:
      if (udpClose) {
        net_.CloseUdpSocket();
        return 1;
      }
      if (handle == kNoPortHandle) return -1;
      close(int(handle));
      handle = kNoPortHandle;
      return 1;
    case kPortHid:
      if (handle == kNoPortHandle) return 0;
      hid_.CloseHidPrinter(handle);
      handle = kNoPortHandle;
      return 1;
    default:
      return 0;
  }
}

int CPrinterPort::UsbExchange(Op op, int64_t handle, const BYTE* data, int32_t length, BYTE*& reply,
                              int32_t& replyLength, int32_t delay, const ReplyRule* rule) {
  const LinkSettings settings = CurrentLinkSettings();
  // Transact ops both write and read; ReadPort and ReadAndClose only read, and WritePort and
  // WriteAndClose only write.
  const bool writes = op != Op::ReadAndClose && op != Op::ReadPort;
  const bool reads = op != Op::WriteAndClose && op != Op::WritePort;
  if (writes) {
    // A write must take the whole length; a short write fails the exchange.
    if (!data || length < 0) return -1;
    if (!DropWaitingOnUsb(handle)) return -1;
    if (plat::UsbPrinterWrite(handle, data, size_t(length), settings.usbWriteMs) != length) return -1;
    if (!reads) {
      replyLength = length;
      return length;
    }
    // delay is the pause between the write and the first read.
    SleepMs(delay);
  }
  // One transfer is the reply when no rule says where it ends; with a rule,
  // transfers are read until it is whole, all within the read time.
  const auto start = Clock::now();
  ReplyReader r(rule);
  for (;;) {
    // The read time counts from this point, after the write and the delay, and never goes below
    // zero.
    const int64_t left = std::max<int64_t>(settings.usbReadMs - ElapsedMs(start), 0);
    const bool quiet = rule && r.QuietEnds();
    const int32_t n = plat::UsbPrinterRead(handle, r.Space(), r.Room(),
                                           int(quiet ? std::min<int64_t>(settings.usbQuietMs, left) : left));
    if (n < 0) {
      // A -2 read while the quiet wait is in force, and not at program end, delivers what has come
      // so far.
      if (quiet && n == -2 && !plat::EndRequested()) return r.Deliver(reply, replyLength);  // a quiet gap ends it
      r.NotWhole("read time");
      return -2;
    }
    const ReplyReader::Step step = r.Take(size_t(n));
    if (!rule || step == ReplyReader::Step::Whole) {
      if (r.DrainAfter() && op == Op::Transact) {
        // What follows a reply judged by its first byte is dropped with it,
        // until a quiet gap (within the read time, at most kFloodBytes).
        ReceiveBuffer scratch;
        for (size_t dropped = 0; dropped <= kFloodBytes && ElapsedMs(start) < settings.usbReadMs;) {
          const int32_t m = plat::UsbPrinterRead(handle, scratch.bytes, sizeof scratch.bytes, settings.usbQuietMs);
          if (m < 0) break;
          dropped += size_t(m);
          r.DroppedAfter(size_t(m));
        }
      }
      return r.Deliver(reply, replyLength);
    }
    // A flood ends the exchange as a failed read.
    if (step == ReplyReader::Step::Flood) return -2;
  }
}

// A timeout gives -2 for TransactAndClose and -1 otherwise. A broken connection gives -2 after a
// write and -1 for a read-only op. -3 comes back only when a Transact's handle is not a socket.
int CPrinterPort::TcpExchange(Op op, int64_t handle, const BYTE* data, int32_t length, BYTE*& reply,
                              int32_t& replyLength, int32_t delay, const ReplyRule* rule) {
  const LinkSettings settings = CurrentLinkSettings();
  const int fd = int(handle);
  const bool writes = op != Op::ReadAndClose && op != Op::ReadPort;
  const bool reads = op != Op::WriteAndClose && op != Op::WritePort;
  if (writes) {
    if (!data || length < 0) return -1;
    if (!DropWaitingOnSocket(fd)) return -1;
    // Only Transact pauses once on a full send buffer, and the send stops at program end rather
    // than watching for replies.
    const int sent = SendAll(fd, data, size_t(length), op == Op::Transact, false);
    if (sent == -3 && op == Op::Transact) return -3;
    if (sent != 0) return -1;
    if (!reads) {
      replyLength = length;
      return length;
    }
  } else {
    // Read-only ops never pause before receiving.
    delay = 0;
  }
  const int timedOut = op == Op::TransactAndClose ? -2 : -1;
  const int broken = writes ? -2 : -1;
  const auto start = Clock::now();
  ReplyReader r(rule);
  bool arrived = false;  // the last wait saw bytes coming: no delay before the receive
  for (;;) {
    // The delay applies only while nothing has arrived and the last wait saw no data, so it acts
    // as the pause before the first byte; once data flows, receives follow at once.
    if (r.Empty() && !arrived) SleepMs(delay);
    if (plat::EndRequested()) return timedOut;  // the program is ending
    const ssize_t n = recv(fd, r.Space(), r.Room(), MSG_DONTWAIT);
    if (n == 0) {  // closed: no reply at all is an empty one; a reply cut short is none
      if (r.CutShort()) {
        r.NotWhole("connection, which the printer closed");
        return broken;
      }
      return r.Deliver(reply, replyLength);
    }
    // EAGAIN and EINTR only mean nothing is waiting yet, so the loop falls through to the wait.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return broken;
    if (n > 0) {
      const ReplyReader::Step step = r.Take(size_t(n));
      if (step == ReplyReader::Step::Flood) return timedOut;
      if (step == ReplyReader::Step::Whole) {
        if (r.DrainAfter() && op == Op::Transact) {
          // What follows a reply judged by its first byte is dropped with it,
          // until a quiet gap (within the reply time, at most kFloodBytes).
          ReceiveBuffer scratch;
          for (size_t dropped = 0; dropped <= kFloodBytes && ElapsedMs(start) < settings.tcpReplyMs &&
                                   WaitReadable(fd, settings.tcpQuietMs);) {
            const ssize_t m = recv(fd, scratch.bytes, sizeof scratch.bytes, MSG_DONTWAIT);
            if (m <= 0) break;  // a close or an error: the next exchange meets it
            dropped += size_t(m);
            r.DroppedAfter(size_t(m));
          }
        }
        return r.Deliver(reply, replyLength);
      }
    }
    const int64_t left = settings.tcpReplyMs - ElapsedMs(start);
    if (r.QuietEnds()) {
      // No known end, or the reader takes what came: a quiet gap ends it.
      if (left <= 0 || !WaitReadable(fd, int(std::min<int64_t>(settings.tcpQuietMs, left))))
        return plat::EndRequested() ? timedOut : r.Deliver(reply, replyLength);
      arrived = true;
      continue;
    }
    if (left <= 0) break;
    // Before the first byte the wait is the poll pause; within a reply, the
    // rest of the reply time.
    arrived = WaitReadable(fd, r.Empty() ? settings.tcpPollMs : int(left));
  }
  r.NotWhole("reply time");
  return timedOut;
}

// Writes one report and reads one, with no reply rule or delay. A negative read result is returned
// as it is.
int CPrinterPort::HidExchange(Op op, int64_t handle, const BYTE* data, int32_t length, BYTE*& reply,
                              int32_t& replyLength) {
  const bool writes = op != Op::ReadAndClose && op != Op::ReadPort;
  const bool reads = op != Op::WriteAndClose && op != Op::WritePort;
  if (writes) {
    const int32_t n = hid_.WriteHidReport(handle, data, length);
    if (n < 0) return -1;
    if (!reads) {
      replyLength = n;
      return n;
    }
  }
  ReceiveBuffer buffer;
  const int32_t n = hid_.ReadHidReport(handle, buffer.bytes, kReplyBufferSize);
  if (n < 0) return n;
  return DeliverReply(buffer.bytes, n, reply, replyLength);
}

int CPrinterPort::Exchange(Op op, int64_t& handle, PortKind kind, const BYTE* data, int32_t length, BYTE*& reply,
                           int32_t& replyLength, int32_t delay, const ReplyRule* rule) {
  // Kinds other than USB, network and HID give 0 with nothing done, and a missing handle gives -1.
  if (kind != kPortUsb && kind != kPortNetwork && kind != kPortHid) return 0;
  if (handle == kNoPortHandle) return -1;
  const bool ending = plat::EndRequested();  // the program is ending: nothing more goes to the printer
  int result = -1;
  // When the program is ending no exchange runs and the result stays -1, yet the AndClose ops
  // below still close the handle.
  if (!ending && kind == kPortUsb) result = UsbExchange(op, handle, data, length, reply, replyLength, delay, rule);
  if (!ending && kind == kPortNetwork) result = TcpExchange(op, handle, data, length, reply, replyLength, delay, rule);
  if (!ending && kind == kPortHid) result = HidExchange(op, handle, data, length, reply, replyLength);
  if (op == Op::TransactAndClose || op == Op::ReadAndClose || op == Op::WriteAndClose)
    ClosePrinterPort(handle, kind, 0);
  return result;
}

int CPrinterPort::TransactAndClose(int64_t& handle, PortKind kind, const BYTE* command, int32_t commandLength,
                                   BYTE*& reply, int32_t& replyLength, int32_t delay) {
  return Exchange(Op::TransactAndClose, handle, kind, command, commandLength, reply, replyLength, delay);
}

int CPrinterPort::Transact(int64_t& handle, PortKind kind, const BYTE* command, int32_t commandLength, BYTE*& reply,
                           int32_t& replyLength, int32_t delay) {
  return Exchange(Op::Transact, handle, kind, command, commandLength, reply, replyLength, delay);
}

int CPrinterPort::TransactAndClose(int64_t& handle, PortKind kind, const BYTE* command, int32_t commandLength,
                                   BYTE*& reply, int32_t& replyLength, int32_t delay, const ReplyRule& rule) {
  return Exchange(Op::TransactAndClose, handle, kind, command, commandLength, reply, replyLength, delay, &rule);
}

int CPrinterPort::Transact(int64_t& handle, PortKind kind, const BYTE* command, int32_t commandLength, BYTE*& reply,
                           int32_t& replyLength, int32_t delay, const ReplyRule& rule) {
  return Exchange(Op::Transact, handle, kind, command, commandLength, reply, replyLength, delay, &rule);
}

int CPrinterPort::ReadPort(int64_t& handle, PortKind kind, BYTE*& reply, int32_t& replyLength, const ReplyRule& rule) {
  return Exchange(Op::ReadPort, handle, kind, nullptr, 0, reply, replyLength, 0, &rule);
}

int CPrinterPort::ReadAndClose(int64_t& handle, PortKind kind, const BYTE*, int32_t, BYTE*& reply,
                               int32_t& replyLength) {
  return Exchange(Op::ReadAndClose, handle, kind, nullptr, 0, reply, replyLength, 0);
}

int CPrinterPort::ReadPort(int64_t& handle, PortKind kind, const BYTE*, int32_t, BYTE*& reply, int32_t& replyLength) {
  return Exchange(Op::ReadPort, handle, kind, nullptr, 0, reply, replyLength, 0);
}

int CPrinterPort::WriteAndClose(int64_t& handle, PortKind kind, const BYTE* data, int32_t length, BYTE*&,
                                int32_t& written) {
  // The write paths never set the caller's reply pointer; written receives the length taken.
  BYTE* unused = nullptr;
  return Exchange(Op::WriteAndClose, handle, kind, data, length, unused, written, 0);
}

int CPrinterPort::WritePort(int64_t& handle, PortKind kind, const BYTE* data, int32_t length, BYTE*&,
                            int32_t& written) {
  BYTE* unused = nullptr;
  return Exchange(Op::WritePort, handle, kind, data, length, unused, written, 0);
}

// Opens the port as for a module search, with UDP and mode 3. USB reads its block through the
// vendor status request, and network ports through the module's UDP block read. If that read
// fails, the port is opened again in mode 2 with module_ cleared, and the block is asked of the
// printer's host address. HID ports report success with nothing copied. length gets the bytes
// copied, at most size, and the port is then closed with udpClose set.
int CPrinterPort::ReadStatusBlock(const WCHAR* printerName, BYTE* buffer, int32_t size, int32_t* length) {
  if (length) *length = 0;
  if (!buffer || size < 0) return 0;
  int64_t handle = kNoPortHandle;
  PortKind kind = 0;
  if (!OpenPrinterPort(printerName, handle, kind, nullptr, 1, 3, 0)) return 0;
  BYTE work[256] = {};
  int result = 0;
  int32_t kept = 0;
  if (kind == kPortUsb) {
    if (handle != kNoPortHandle) {
      const int32_t n = plat::UsbPrinterVendorStatus(handle, work, sizeof work, CurrentLinkSettings().usbStatusMs);
      if (n > 0) {
        // The copy is cut to the caller's size: a 40-byte status into a 16-byte buffer copies 16.
        kept = n < size ? n : size;
        std::memcpy(buffer, work, size_t(kept));
        result = 1;
      }
    }
  } else if (kind == kPortNetwork) {
    int32_t payload = 0;
    if (net_.ReadNetworkBlock(module_, work, sizeof work, payload) == 0) {
      result = 1;
    } else if (OpenPrinterPort(printerName, handle, kind, nullptr, 1, 2, 0)) {
      net_.SetDestinationAddress(host_);
      // A failed retry gives -1; a failed reopen leaves the result at 0.
      result = net_.ReadNetworkBlock(module_, work, sizeof work, payload) == 0 ? 1 : -1;
      net_.ClearDestinationAddress();
    }
    if (result == 1) {
      kept = payload < size ? payload : size;
      std::memcpy(buffer, work, size_t(kept));
    }
  } else if (kind == kPortHid) {
    result = 1;
  }
  if (length) *length = kept;
  ClosePrinterPort(handle, kind, 1);
  return result;
}

namespace testhooks {
// The observer is stored atomically and read before each pause, so it may be set from another
// thread.
void SetModuleSearchPauseObserver(void (*observe)(int ms)) { pauseObserver = observe; }
}  // namespace testhooks

}  // namespace printerlink
