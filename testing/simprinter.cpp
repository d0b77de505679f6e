/*
 * Runs a simulated printer on a background thread (Impl::Run). The thread polls a wake pipe, a TCP
 * listener, a UDP socket and any attached USB or HID endpoints, holding the mutex except while
 * inside poll. Bytes read from an endpoint build up in its stream and are cut into frames by
 * FrameLength. Each frame then passes through HandleFrame: it is recorded, matched against the
 * frame rules, answered by Respond (the card path first, then status, block, version and
 * maintenance commands), possibly replaced by a busy or queued reply, and sent at once or
 * scheduled as Pending parts. Datagrams go to HandleUdp, which answers discovery and module status
 * or config requests. The public setters take the mutex and change the knobs the thread reads.
 * Start must succeed before anything is served, and Stop joins the thread before closing the
 * sockets.
 */
#include "testing/simprinter.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;

// Little-endian, keeping only the low 16 (PutLe16) or 32 (PutLe32) bits of v.
void PutLe16(Bytes& b, size_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void PutLe32(Bytes& b, size_t v) {
  PutLe16(b, v);
  PutLe16(b, v >> 16);
}

// Length of the frame at the front of a command stream; 0 while more bytes
// are needed.
size_t FrameLength(const Bytes& s) {
  // Frames with lead 1B or 1C have an 8-byte head whose bytes 4..7 give the body length
  // little-endian; a 1C head with length 24 makes a 32-byte frame. Frames with lead 1D have
  // lengths set by their second and third bytes. Any other byte is a frame on its own.
  if (s.empty()) return 0;
  const uint8_t lead = s[0];
  if (lead == 0x1B || lead == 0x1C) {
    if (s.size() < 8) return 0;
    const size_t body = size_t(s[4]) | size_t(s[5]) << 8 | size_t(s[6]) << 16 | size_t(s[7]) << 24;
    // A length above 1 << 26 would leave the stream waiting forever, so only the 8 head bytes are
    // taken as the frame.
    if (body > (1u << 26)) return 8;  // nonsense length: take the header alone
    return s.size() >= 8 + body ? 8 + body : 0;
  }
  if (lead != 0x1D) return 1;
  if (s.size() < 3) return 0;
  size_t n = 3;
  switch (s[1]) {
    case 0x1A: n = 10; break;
    case 0x03: n = s[2] == 0x07 ? 4 : 3; break;
    case 0x52: n = s[2] == 0x09 ? 4 : 3; break;
    // Sub-commands 06 and 74 carry a little-endian length at bytes 3..4 after a 5-byte head: 1D 57
    // 74 1C 00 means 5 + 28 = 33 bytes.
    case 0x57:
      if (s[2] == 0x01) n = 7;
      else if (s[2] == 0x0D) n = 11;
      else if (s[2] == 0x06 || s[2] == 0x74) {
        if (s.size() < 5) return 0;
        n = 5 + (size_t(s[3]) | size_t(s[4]) << 8);
      }
      break;
    default: break;
  }
  return s.size() >= n ? n : 0;
}

// Times already past give 0, so poll timeouts built from this are never negative.
int MsUntil(Clock::time_point t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
  return ms > 0 ? int(ms) : 0;
}

}  // namespace

// A 64-byte block with fields set at 10, 14, 20..23 (the mask, low byte first) and 33; all other
// bytes are zero.
Bytes DefaultStatusBlock() {
  Bytes b(64, 0);
  b[10] = 3;     // ribbon
  b[14] = 0x01;  // duplex unit
  const uint32_t mask = 0x170004E7;
  for (int i = 0; i < 4; ++i) b[20 + i] = uint8_t(mask >> (8 * i));
  b[33] = 0x03;  // both laminators
  return b;
}

// Fills every identity field and a 72-byte clean record area, whose values are little-endian
// 32-bit numbers written at fixed offsets.
PrinterState UtilityPrinterState() {
  PrinterState s;
  s.statusBlock = DefaultStatusBlock();
  const std::string model = "VARNEL V350";
  s.modelId.assign(model.begin(), model.end());
  const std::string version = "V350;V1.02.07;2026-11-30;";
  s.version.assign(version.begin(), version.end());
  const std::string printer = "V350P00012345678", head = "TH-9988776655443";
  s.serialPrinter.assign(printer.begin(), printer.end());
  s.serialHead.assign(head.begin(), head.end());
  // Clean count 3 and maximum print count 5000 at 16 and 20, then records.
  s.cleanRecords.assign(72, 0);
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.cleanRecords[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  put(16, 3);
  put(20, 5000);
  put(32, 1200);
  put(36, 2400);
  put(40, 3600);
  s.performance = {1, 2, 3, 4, 5, 6};
  return s;
}

// 0x40 erases a fixed list of block ids, so later reads of them get the defaults built in Respond.
// 0x45 erases every block. 0x52 zeroes the clean records but keeps their size. Other commands
// change nothing.
void ApplyMaintenance(PrinterState& state, uint8_t command) {
  static const uint16_t kUserBlocks[] = {0x5002, 0x5000, 0x4700, 0x5200, 0x4300, 0x4800, 0x4D04};
  if (command == 0x40)
    for (uint16_t id : kUserBlocks) state.blocks.erase(id);
  if (command == 0x45) state.blocks.clear();
  if (command == 0x52) std::fill(state.cleanRecords.begin(), state.cleanRecords.end(), 0);
}

// All fields are guarded by `mutex`; Run holds it except while inside poll, and each public method
// takes it.
struct SimPrinter::Impl {
  enum class Kind { Tcp, Usb, Hid };
  struct Endpoint {
    Kind kind;
    int fd;
    int number;
    Bytes stream;
    // Used only by HID endpoints: the fixed size of each report sent back.
    size_t inputReportLength = 0;
    size_t received = 0;          // TCP bytes read
    Clock::time_point readAt{};  // paced reading: not before this
  };
  struct Pending {
    Clock::time_point due;
    // For a module datagram, `from` is the module's address it is sent from and `to` the
    // requester.
    int fd = -1;  // endpoint; -1: a module datagram
    std::string from;
    sockaddr_in to{};
    Bytes bytes;
  };

  Options options;
  mutable std::mutex mutex;
  PrinterState state;
  std::vector<Module> modules{Module{}};
  int listenFd = -1, udpFd = -1;
  int reserveFd = -1;  // keeps the TCP port while the printer is away (see Reserve)
  uint16_t tcpPort = 0, udpPort = 0;
  std::vector<Endpoint> endpoints;
  std::deque<Pending> pending;
  // Wake writes a byte to wake[1] so that a poll in Run returns and rebuilds its descriptor set.
  int wake[2] = {-1, -1};
  std::thread thread;
  bool running = false;
  // -1 is off, 0 turns every reply into 'E', and k turns only the k-th reply after SetBusy into
  // 'E'.
  int busyK = -1;
  int replyCount = 0;
  int slowMs = 0;
  bool silent = false;
  bool closeAfter = false;
  std::optional<Clock::time_point> vanishUntil;
  int restartVanishMs = 2000;
  Bytes restartingCommand;
  int moduleStatusDelayMs = 0;
  int segments = 1;
  int segmentGapMs = 0;
  int usbTransfers = 1;
  int usbTransferGapMs = 0;
  bool flood = false;
  // readPace is in bytes per second, while stallAfter and resetAfter are byte counts per TCP
  // connection; 0 turns each one off.
  size_t readPace = 0;
  size_t stallAfter = 0;
  size_t resetAfter = 0;
  size_t receivedAtReset = 0;  // what the last reset connection's TCP stack had received
  size_t lastConnectionRead = 0;  // bytes read on the newest TCP connection
  int peerResets = 0;
  Bytes readBuffer = Bytes(64 * 1024);
  std::deque<Bytes> queued;
  CardKnobs cardKnobs;
  std::vector<FrameRule> frameRules;
  std::vector<FrameRecord> frames;
  int connections = 0;
  int devices = 0;

  // tcpPort starts as the port in the options (0 for any). After the first bind it holds the port
  // actually given, so reopening after a vanish binds the same number, which SO_REUSEPORT on both
  // the listener and the reserve socket allows.
  bool OpenTcp() {
    if (!options.tcp) return true;
    listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd < 0) return false;
    const int on = 1;
    setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(listenFd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(tcpPort);
    inet_pton(AF_INET, options.host.c_str(), &a.sin_addr);
    socklen_t len = sizeof a;
    if (bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listenFd, 16) != 0 ||
        getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      close(listenFd);
      listenFd = -1;
      return false;
    }
    tcpPort = ntohs(a.sin_port);
    // The reserve socket is made only once and then kept across vanishes, until CloseNetwork.
    return reserveFd >= 0 || Reserve(a);
  }

  // A second socket bound to the port by number, never listening: while the
  // printer is away the port stays ours (a listener bound to port 0 gives its
  // port back when it stops, and a connection elsewhere could take it).
  bool Reserve(const sockaddr_in& at) {
    reserveFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (reserveFd >= 0 && setsockopt(reserveFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
        setsockopt(reserveFd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) == 0 &&
        bind(reserveFd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0)
      return true;
    // Failing to reserve also closes the listener, so Start fails as a whole.
    if (reserveFd >= 0) close(reserveFd);
    reserveFd = -1;
    close(listenFd);
    listenFd = -1;
    return false;
  }

  bool OpenUdp() {
    if (!options.udp) return true;
    udpFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (udpFd < 0) return false;
    // No SO_REUSEADDR: two UDP sockets that both set it may be given the
    // same free port, and the later one takes the other's datagrams.
    const int on = 1;
    // IP_PKTINFO lets HandleUdp see the address each datagram was sent to, which tells broadcast
    // apart from unicast.
    setsockopt(udpFd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(udpPort);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t len = sizeof a;
    if (bind(udpFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(udpFd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      close(udpFd);
      udpFd = -1;
      return false;
    }
    udpPort = ntohs(a.sin_port);
    return true;
  }

  void CloseNetwork() {
    if (reserveFd >= 0) close(reserveFd);
    reserveFd = -1;
    if (listenFd >= 0) close(listenFd);
    if (udpFd >= 0) close(udpFd);
    listenFd = udpFd = -1;
    // Only TCP endpoints are closed; attached USB and HID endpoints stay.
    for (auto it = endpoints.begin(); it != endpoints.end();) {
      if (it->kind == Kind::Tcp) {
        close(it->fd);
        it = endpoints.erase(it);
      } else {
        ++it;
      }
    }
    // Drops scheduled reply parts and delayed module datagrams alike.
    pending.clear();
  }

  // Connections are dropped and refused; the ports stay reserved so that
  // nothing else takes them meanwhile, and datagrams are dropped unanswered.
  void StartVanish(int ms) {
    // shutdown first: another thread may be polling these sockets, which
    // would keep them alive (and listening) past a plain close.
    if (listenFd >= 0) {
      shutdown(listenFd, SHUT_RDWR);
      close(listenFd);
    }
    listenFd = -1;
    for (auto it = endpoints.begin(); it != endpoints.end();) {
      if (it->kind == Kind::Tcp) {
        shutdown(it->fd, SHUT_RDWR);
        close(it->fd);
        it = endpoints.erase(it);
      } else {
        ++it;
      }
    }
    // The UDP socket and the reserve socket stay open. HandleUdp records datagrams but answers
    // none while vanishUntil is set.
    pending.clear();
    // Run reopens the listener on its first pass after this time, and caps its poll timeout so
    // that it wakes for it.
    vanishUntil = Clock::now() + std::chrono::milliseconds(ms);
  }

  void Wake() {
    const char c = 1;
    // The pipe is non-blocking; if it is full, enough bytes are already waiting to wake the poll.
    if (wake[1] >= 0) (void)!write(wake[1], &c, 1);
  }

  void Record(const char* transport, int connection, const Bytes& bytes) {
    frames.push_back({Clock::now(), transport, connection, bytes});
  }

  // The printer's own reply to one frame; nothing for a frame without one.
  std::optional<Bytes> Respond(const Bytes& f, bool& restart) {
    // The card path is asked first, so the FS 0xAA sub-commands it serves never reach the generic
    // FS 0xAA answer below.
    if (auto r = RespondCardPath(state.cards, cardKnobs, f, Clock::now())) return r;
    const uint8_t lead = f[0];
    if (lead == 0x1C && f.size() >= 8) {
      // The block id is big-endian in bytes 2..3.
      const uint16_t id = uint16_t(f[2] << 8 | f[3]);
      switch (f[1]) {
        case 0x41: {
          Bytes r{0x1C, 0x41, f[2], f[3]};
          // The length field always says 32, whatever statusReply holds.
          PutLe32(r, 32);
          r.insert(r.end(), state.statusReply.begin(), state.statusReply.end());
          return r;
        }
        case 0x72: {
          if (id == 0x8100) {
            Bytes r{0x1C, 0x72, 0x81, 0x00};
            // The model id uses a 16-bit length, while block replies use a 32-bit one.
            PutLe16(r, state.modelId.size());
            r.insert(r.end(), state.modelId.begin(), state.modelId.end());
            return r;
          }
          Bytes block;
          const auto it = state.blocks.find(id);
          if (it != state.blocks.end()) {
            block = it->second;
          } else {
            // A block that was never written reads as zeros, 64 bytes for 0x5003 and 0x5004 and 32
            // for the rest, with a few fixed bytes for two ids.
            block.assign(id == 0x5003 || id == 0x5004 ? 64 : 32, 0);
            if (id == 0x4701) block[0] = 'B', block[1] = 'A';
            if (id == 0x4D05) block[4] = 'N';
          }
          Bytes r{0x1C, 0x72, f[2], f[3]};
          PutLe32(r, block.size());
          r.insert(r.end(), block.begin(), block.end());
          return r;
        }
        case 0x77:
          // The body replaces the stored block, and later 0x72 reads of that id return it.
          state.blocks[id] = Bytes(f.begin() + 8, f.end());
          return Bytes{0x1C, 0x77, f[2], f[3], 0, 0, 0, 0};
        case 0xAA: {
          Bytes r{0x1C, 0xAA, f[2], 0x00};
          PutLe32(r, 0);
          return r;
        }
        default:
          return std::nullopt;
      }
    }
    if (lead == 0x1B && f.size() >= 2 && (f[1] == 0x49 || f[1] == 0x50)) return Bytes{0x1B, f[1], 0, 0, 0, 0, 0, 0};
    if (lead != 0x1D || f.size() < 3) return std::nullopt;
    switch (f[1]) {
      case 0x1A:
        if (f.size() < 10) return std::nullopt;
        // The mode comes from byte 9. Mode 0 is acknowledged with 1D 1A 1B, and other modes get no
        // answer. The version reply needs mode 0, and the 1D 01 30 restart needs mode 1.
        state.mode = f[9];
        if (f[9] == 0) return Bytes{0x1D, 0x1A, 0x1B};
        return std::nullopt;
      case 0x03:
        if (f.size() >= 4 && f[2] == 0x07 && f[3] == 0x01 && state.mode == 0) {
          // The version length goes out as two big-endian bytes, unlike the little-endian lengths
          // elsewhere.
          Bytes r{0x1D, 0x03, 0x07, 0x00, uint8_t(state.version.size() >> 8), uint8_t(state.version.size())};
          r.insert(r.end(), state.version.begin(), state.version.end());
          return r;
        }
        return std::nullopt;
      case 0x52: {
        const uint8_t sub = f[2];
        Bytes r{0x1D, 0x52, sub};
        Bytes data;
        // Sub-command 01 gets a zero byte, a 32-bit length of 32 and 32 zero bytes.
        if (sub == 0x01) {
          r.push_back(0x00);
          PutLe32(r, 32);
          r.insert(r.end(), 32, 0);
          return r;
        }
        if (sub == 0x09) {
          if (f.size() < 4) return std::nullopt;
          r.push_back(f[3]);
          // Selector 05 picks the head serial and any other selector the printer serial; either is
          // cut to 16 bytes.
          data = f[3] == 0x05 ? state.serialHead : state.serialPrinter;
          if (data.size() > 16) data.resize(16);
        } else if (sub == 0x85) {
          data = state.performance;
        } else if (sub == 0x83) {
          data = state.version;
        } else if (sub == 0x88) {
          data = state.cleanRecords;
        } else if (sub == 0x74) {
          data = state.customer;
        } else if (sub == 0x82) {
          data.assign(state.password.begin(), state.password.end());
        } else {
          return std::nullopt;
        }
        PutLe16(r, data.size());
        r.insert(r.end(), data.begin(), data.end());
        return r;
      }
      case 0x57:
        // 1D 57 01 is echoed by its first three bytes.
        if (f[2] == 0x01) return Bytes(f.begin(), f.begin() + 3);
        if (f[2] == 0x06) restart = true;
        if (f[2] == 0x0D && f.size() >= 11) {
          uint16_t sum = 0;
          // The password changes only when the 16-bit sum of bytes 0..8 matches bytes 9 (low) and
          // 10 (high); bytes 3..8 then become the password.
          for (size_t i = 0; i < 9; ++i) sum = uint16_t(sum + f[i]);
          if ((sum & 0xFF) == f[9] && (sum >> 8) == f[10]) std::copy(f.begin() + 3, f.begin() + 9, state.password.begin());
        }
        if (f[2] == 0x74 && f.size() >= 5) {
          // The customer data after the 5-byte head is padded or cut to 28 bytes.
          state.customer.assign(f.begin() + 5, f.end());
          state.customer.resize(28, 0);
        }
        return std::nullopt;
      case 0x01:
        if (f[2] == 0x30 && state.mode == 1) restart = true;
        return std::nullopt;
      case 0x02:
        ApplyMaintenance(state, f[2]);
        // These four maintenance commands are echoed by their first three bytes; 0x51 changes no
        // state.
        if (f[2] == 0x40 || f[2] == 0x45 || f[2] == 0x51 || f[2] == 0x52) return Bytes(f.begin(), f.begin() + 3);
        return std::nullopt;
      default:
        return std::nullopt;
    }
  }

  void SendTo(const Endpoint& e, const Bytes& reply) {
    // A HID reply is one report of fixed size: 0x80, a big-endian count, then as much of the reply
    // as fits. With 64-byte reports, at most 61 reply bytes go out and the rest is dropped.
    if (e.kind == Kind::Hid) {
      Bytes report(e.inputReportLength, 0);
      const size_t room = e.inputReportLength > 3 ? e.inputReportLength - 3 : 0;
      const size_t n = std::min(room, reply.size());
      if (report.size() >= 3) {
        report[0] = 0x80;
        report[1] = uint8_t(n >> 8);
        report[2] = uint8_t(n);
        std::copy(reply.begin(), reply.begin() + long(n), report.begin() + 3);
      }
      send(e.fd, report.data(), report.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      return;
    }
    size_t done = 0;
    // Stream endpoints block until the whole reply is written or send fails.
    while (done < reply.size()) {
      const ssize_t n = send(e.fd, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += size_t(n);
    }
  }

  // Returns false when the endpoint is to be closed.
  bool HandleFrame(Endpoint& e, const Bytes& frame) {
    const char* transport = e.kind == Kind::Tcp ? "tcp" : e.kind == Kind::Usb ? "usb" : "hid";
    Record(transport, e.number, frame);
    const FrameRule* rule = MatchFrameRule(frameRules, frame);
    // A Close rule returns before Respond runs, so the frame changes no state and gets no answer.
    if (rule && rule->action == FrameRule::Action::Close) return false;
    const bool busyByRule = rule && rule->action == FrameRule::Action::Busy;
    // The rule's delay adds to the printer-wide slow delay.
    const int delayMs = slowMs + (rule && rule->action == FrameRule::Action::Delay ? rule->delayMs : 0);
    bool restart = false;
    const bool replyByRule = rule && rule->action == FrameRule::Action::Reply;
    // A Busy rule answers 'E' without calling Respond, so it changes no state. A Reply rule still
    // runs Respond, so its state changes happen, but its own bytes replace the answer, even for a
    // frame that has none.
    std::optional<Bytes> reply = busyByRule ? Bytes{'E'} : Respond(frame, restart);
    if (replyByRule) reply = rule->reply;
    // A frame starting with restartingCommand restarts the printer unless a Busy rule took it.
    if (!busyByRule && !restartingCommand.empty() && frame.size() >= restartingCommand.size() &&
        std::equal(restartingCommand.begin(), restartingCommand.end(), frame.begin()))
      restart = true;
    // closeAfter closes a TCP connection after each frame. This happens after Respond and before
    // any reply is sent, so a restart asked for by the frame does not happen either.
    if (closeAfter && e.kind == Kind::Tcp) return false;
    if (reply) {
      // Only frames with a reply are counted for busyK. A queued reply replaces the next reply
      // that is not from a Busy rule, even one from a Reply rule.
      ++replyCount;
      if (busyK == 0 || replyCount == busyK) reply = Bytes{'E'};
      else if (!queued.empty() && !busyByRule) {
        reply = queued.front();
        queued.pop_front();
      }
    }
    if (reply && !silent) {
      // A reply never overtakes the parts of an earlier one.
      std::optional<Clock::time_point> queuedUntil;
      // The latest due time among parts already scheduled on this endpoint; the new reply is held
      // until then so that its bytes follow them.
      for (const Pending& p : pending)
        if (p.fd == e.fd && (!queuedUntil || p.due > *queuedUntil)) queuedUntil = p.due;
      auto due = Clock::now() + std::chrono::milliseconds(delayMs);
      if (queuedUntil && *queuedUntil > due) due = *queuedUntil;
      const int split = e.kind == Kind::Tcp ? segments : e.kind == Kind::Usb ? usbTransfers : 1;
      const int gapMs = e.kind == Kind::Tcp ? segmentGapMs : usbTransferGapMs;
      // Parts are capped at the reply's size, so none is empty. The cuts fall at proportional
      // offsets: 10 bytes in 3 parts gives 0..3, 3..6 and 6..10, each part gapMs after the one
      // before.
      const size_t parts = std::min(size_t(std::max(split, 1)), reply->size());
      // A Reply rule's tail split replaces segmenting: the head goes at `due` and the rest
      // tailGapMs later.
      if (replyByRule && rule->tailAt > 0 && rule->tailAt < reply->size()) {
        const auto tail = reply->begin() + long(rule->tailAt);
        pending.push_back({due, e.fd, {}, {}, Bytes(reply->begin(), tail)});
        pending.push_back({due + std::chrono::milliseconds(rule->tailGapMs), e.fd, {}, {}, Bytes(tail, reply->end())});
      } else if (parts > 1) {
        for (size_t i = 0; i < parts; ++i) {
          const auto from = reply->begin() + long(reply->size() * i / parts);
          const auto to = reply->begin() + long(reply->size() * (i + 1) / parts);
          pending.push_back({due + std::chrono::milliseconds(gapMs * int(i)), e.fd, {}, {}, Bytes(from, to)});
        }
      } else if (delayMs > 0 || queuedUntil) {
        pending.push_back({due, e.fd, {}, {}, *reply});
      } else {
        SendTo(e, *reply);
      }
    }
    if (restart) {
      StartVanish(restartVanishMs);
      // StartVanish has already closed and erased a TCP endpoint, so false here makes
      // ServeEndpoint find it gone and stop. USB and HID endpoints carry on.
      return e.kind != Kind::Tcp;
    }
    return true;
  }

  // Handles every complete frame in the stream and keeps the partial remainder. It stops when a
  // frame asks for the endpoint to close, or when a vanish has taken the TCP side, which drops the
  // remaining frames.
  bool ServeStream(Endpoint& e) {
    for (;;) {
      const size_t n = FrameLength(e.stream);
      if (n == 0) return true;
      const Bytes frame(e.stream.begin(), e.stream.begin() + long(n));
      e.stream.erase(e.stream.begin(), e.stream.begin() + long(n));
      if (!HandleFrame(e, frame)) return false;
      if (e.kind == Kind::Tcp && listenFd < 0) return false;  // vanished
    }
  }

  // A fresh socket bound to the module's address makes that address the reply's source. If the
  // address is not on a local interface, bind fails and nothing is sent.
  void ModuleSend(const std::string& from, const sockaddr_in& to, const Bytes& bytes) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &a.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
      sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    close(fd);
  }

  void HandleUdp() {
    uint8_t d[2048];
    char control[128];
    sockaddr_in from{};
    iovec io{d, sizeof d};
    msghdr m{};
    m.msg_name = &from;
    m.msg_namelen = sizeof from;
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(udpFd, &m, MSG_DONTWAIT);
    if (n <= 0) return;
    in_addr dest{};
    // Without a packet-info message, the datagram is treated as a broadcast.
    dest.s_addr = htonl(INADDR_BROADCAST);
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
        in_pktinfo info;
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        dest = info.ipi_addr;
      }
    const Bytes datagram(d, d + n);
    Record("udp", 0, datagram);
    // Datagrams are recorded even while the printer is away, but none are answered.
    if (vanishUntil) return;
    const bool broadcast = dest.s_addr == htonl(INADDR_BROADCAST);
    char destText[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &dest, destText, sizeof destText);
    auto answers = [&](const Module& mod) {
      // A broadcast reaches modules that answer broadcasts; a unicast reaches only a module that
      // answers unicasts and whose address matches.
      return broadcast ? mod.answersBroadcast : (mod.answersUnicast && mod.address == destText);
    };
    // Discovery is the 4-byte FF 01 request. Each answering module sends 36 bytes: FF 01 81, its
    // IPv4 bytes in reverse at 5..8, its id from byte 9, and at byte 35 the sum of bytes 1..34 mod
    // 256. A module's discoveryReply replaces all of it.
    if (n == 4 && d[0] == 0xFF && d[1] == 0x01) {
      for (const Module& mod : modules) {
        if (!answers(mod)) continue;
        Bytes r(36, 0);
        r[0] = 0xFF;
        r[1] = 0x01;
        r[2] = 0x81;
        in_addr a{};
        inet_pton(AF_INET, mod.address.c_str(), &a);
        const uint8_t* o = reinterpret_cast<const uint8_t*>(&a.s_addr);
        r[8] = o[0], r[7] = o[1], r[6] = o[2], r[5] = o[3];
        std::copy(mod.id.begin(), mod.id.end(), r.begin() + 9);
        uint8_t sum = 0;
        for (size_t i = 1; i < 35; ++i) sum = uint8_t(sum + r[i]);
        r[35] = sum;
        if (!mod.discoveryReply.empty()) r = mod.discoveryReply;
        ModuleSend(mod.address, from, r);
      }
      return;
    }
    // A status or config request is 22 bytes: FF 13, the op, the module id at 3..8, the user at
    // 9..14 and the password at 15..20. The expected credentials are the options' strings, cut to
    // 6 bytes or padded with zeros.
    if (n != 22 || d[0] != 0xFF || d[1] != 0x13) return;
    uint8_t user[6] = {}, pass[6] = {};
    std::memcpy(user, options.moduleUser.data(), std::min<size_t>(6, options.moduleUser.size()));
    std::memcpy(pass, options.modulePassword.data(), std::min<size_t>(6, options.modulePassword.size()));
    if (std::memcmp(d + 9, user, 6) != 0 || std::memcmp(d + 15, pass, 6) != 0) return;
    static const uint8_t kZero[6] = {};
    for (const Module& mod : modules) {
      if (!answers(mod)) continue;
      // An all-zero id in the request addresses every answering module.
      if (std::memcmp(d + 3, mod.id.data(), 6) != 0 && std::memcmp(d + 3, kZero, 6) != 0) continue;
      Bytes r;
      if (d[2] == 0x06) {
        r = {0xFF, 0x13, 0x86};
        // The status reply is FF 13 86, up to 60 bytes of the status block, then a zero byte.
        const size_t k = std::min<size_t>(60, state.statusBlock.size());
        r.insert(r.end(), state.statusBlock.begin(), state.statusBlock.begin() + long(k));
        r.push_back(0);
      } else if (d[2] == 0x03) {
        r = state.configBlock;
      } else {
        continue;
      }
      // Queued replies are shared with the stream endpoints; a module reply takes the next one
      // too, even when silence then drops it.
      if (!queued.empty()) {
        r = queued.front();
        queued.pop_front();
      }
      if (silent) continue;
      const int delay = d[2] == 0x06 ? moduleStatusDelayMs : 0;
      if (delay > 0) {
        pending.push_back({Clock::now() + std::chrono::milliseconds(delay), -1, mod.address, from, r});
      } else {
        ModuleSend(mod.address, from, r);
      }
    }
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    while (running) {
      // The listener comes back on the first pass after the vanish time, on the port number kept
      // in tcpPort.
      if (vanishUntil && Clock::now() >= *vanishUntil) {
        vanishUntil.reset();
        OpenTcp();
      }
      std::vector<pollfd> fds;
      fds.push_back({wake[0], POLLIN, 0});
      if (listenFd >= 0) fds.push_back({listenFd, POLLIN, 0});
      if (udpFd >= 0) fds.push_back({udpFd, POLLIN, 0});
      int timeout = 100;
      const auto started = Clock::now();
      for (const Endpoint& e : endpoints) {
        // A connection that reached stallAfter is no longer polled, so its bytes stay in the
        // kernel buffers and the sender's window fills.
        if (e.kind == Kind::Tcp && stallAfter > 0 && e.received >= stallAfter) continue;
        // A paced connection is left out until readAt; the extra millisecond makes the poll wake
        // after that time, not just before it.
        if (e.kind == Kind::Tcp && e.readAt > started) {
          timeout = std::min(timeout, MsUntil(e.readAt) + 1);
          continue;
        }
        fds.push_back({e.fd, POLLIN, 0});
      }
      // The poll also wakes for the earliest scheduled part.
      for (const Pending& p : pending) timeout = std::min(timeout, MsUntil(p.due));
      // Flooding pushes 4096 bytes to every TCP and USB endpoint on each pass, without blocking,
      // and polls at least every 2 ms.
      if (flood) {
        static const Bytes noise(4096, 0x55);
        for (const Endpoint& e : endpoints)
          if (e.kind != Kind::Hid) (void)!send(e.fd, noise.data(), noise.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        timeout = std::min(timeout, 2);
      }
      if (vanishUntil) timeout = std::min(timeout, MsUntil(*vanishUntil));
      // These positions are taken before unlocking, because a Vanish call during the poll can
      // close the listener; the checks after the poll test listenFd again.
      const int listenAt = listenFd >= 0 ? 1 : -1;
      const int udpAt = udpFd >= 0 ? (listenFd >= 0 ? 2 : 1) : -1;
      const size_t firstEndpoint = 1 + (listenFd >= 0) + (udpFd >= 0);
      lock.unlock();
      poll(fds.data(), fds.size(), timeout);
      lock.lock();
      if (!running) break;
      // The pipe is drained so its bytes do not wake the next poll.
      if (fds[0].revents & POLLIN) {
        char buf[64];
        while (read(wake[0], buf, sizeof buf) > 0) {
        }
      }
      // The descriptors are collected first, because ServeEndpoint may erase endpoints while they
      // are served.
      std::vector<int> readable;
      for (size_t i = firstEndpoint; i < fds.size(); ++i)
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) readable.push_back(fds[i].fd);
      for (int fd : readable) ServeEndpoint(fd);
      if (listenAt > 0 && listenFd >= 0 && (fds[size_t(listenAt)].revents & POLLIN)) {
        const int c = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        const int on = 1;  // each part of a reply its own segment
        if (c >= 0) setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Connections are numbered from 1 in the order accepted; a new connection is polled from
        // the next pass.
        if (c >= 0) endpoints.push_back({Kind::Tcp, c, ++connections, {}});
      }
      if (udpAt > 0 && udpFd >= 0 && (fds[size_t(udpAt)].revents & POLLIN)) HandleUdp();
      const auto now = Clock::now();
      // Parts that are due are sent in order. A part whose endpoint has gone is dropped.
      for (auto it = pending.begin(); it != pending.end();) {
        if (it->due > now) {
          ++it;
          continue;
        }
        if (it->fd < 0) {
          ModuleSend(it->from, it->to, it->bytes);
        } else {
          for (const Endpoint& e : endpoints)
            if (e.fd == it->fd) SendTo(e, it->bytes);
        }
        it = pending.erase(it);
      }
    }
  }

  void ServeEndpoint(int fd) {
    auto it = std::find_if(endpoints.begin(), endpoints.end(), [fd](const Endpoint& e) { return e.fd == fd; });
    if (it == endpoints.end()) return;
    const bool tcp = it->kind == Kind::Tcp;
    size_t want = readBuffer.size();
    // Pacing reads at most pace/50 bytes (a 20 ms share) per call, and readAt then delays the next
    // read by the time those bytes take at that pace. At 1000 bytes per second, 20 bytes are read
    // every 20 ms.
    if (tcp && readPace > 0) want = std::min(want, std::max<size_t>(1, readPace / 50));
    // With stallAfter 100 and 90 received, at most 10 more bytes are read.
    if (tcp && stallAfter > 0) want = std::min(want, stallAfter - std::min(stallAfter, it->received));
    uint8_t* buf = readBuffer.data();
    const ssize_t n = recv(fd, buf, std::max<size_t>(want, 1), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n < 0 && errno == ECONNRESET && tcp) ++peerResets;
    // A read of 0 bytes (peer closed) or an error other than EAGAIN or EINTR closes the endpoint.
    bool keep = n > 0;
    if (keep && tcp) {
      it->received += size_t(n);
      if (it->number == connections) lastConnectionRead = it->received;
      if (readPace > 0)
        it->readAt = Clock::now() + std::chrono::microseconds(int64_t(size_t(n) * 1000000 / readPace));
      // Once resetAfter bytes have been read, the kernel's count of bytes received is saved (it
      // can exceed what was read). Closing with a zero linger then sends the peer a reset.
      if (resetAfter > 0 && it->received >= resetAfter) {
        tcp_info info{};
        socklen_t size = sizeof info;
        if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
            size >= offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
          receivedAtReset = size_t(info.tcpi_bytes_received);
        const linger reset{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        close(fd);
        endpoints.erase(it);
        return;
      }
    }
    if (keep) {
      if (it->kind == Kind::Hid) {
        if (n >= 3) {
          // In a HID report, byte 0 is skipped and bytes 1..2 give a big-endian length, capped at
          // the bytes actually read.
          const size_t len = std::min(size_t(buf[1] << 8 | buf[2]), size_t(n) - 3);
          it->stream.insert(it->stream.end(), buf + 3, buf + 3 + len);
        }
      } else {
        it->stream.insert(it->stream.end(), buf, buf + n);
      }
      // The endpoint is moved out because HandleFrame can erase endpoints (a vanish), which would
      // invalidate `it`. It is looked up again by fd afterwards.
      Endpoint work = std::move(*it);
      keep = ServeStream(work);
      // The endpoint list may have changed (a vanish drops TCP endpoints).
      it = std::find_if(endpoints.begin(), endpoints.end(), [fd](const Endpoint& e) { return e.fd == fd; });
      if (it == endpoints.end()) return;
      // Only the stream needs restoring; the other fields are plain values that the move left in
      // place.
      it->stream = std::move(work.stream);
    }
    if (!keep) {
      close(it->fd);
      endpoints.erase(it);
    }
  }
};

SimPrinter::SimPrinter() : SimPrinter(Options{}) {}

// The printer's host address is also the first module's address.
SimPrinter::SimPrinter(const Options& options) : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
  impl_->tcpPort = options.tcpPort;
  impl_->udpPort = options.udpPort;
  impl_->state.statusBlock = DefaultStatusBlock();
  impl_->modules[0].address = options.host;
}

SimPrinter::~SimPrinter() { Stop(); }

// Calling Start again while running does nothing. The wake pipe is non-blocking, so Wake never
// blocks and Run's drain loop ends.
bool SimPrinter::Start() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->running) return true;
  if (pipe2(impl_->wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  if (!impl_->OpenTcp() || !impl_->OpenUdp()) {
    impl_->CloseNetwork();
    return false;
  }
  impl_->running = true;
  impl_->thread = std::thread([this] { impl_->Run(); });
  return true;
}

// The flag is cleared and the thread woken under the lock, but the join happens outside it, since
// Run needs the lock to exit. Afterwards every endpoint is closed, including the USB and HID
// descriptors handed to AttachUsb and AttachHid.
void SimPrinter::Stop() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (!impl_->running) return;
    impl_->running = false;
    impl_->Wake();
  }
  impl_->thread.join();
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->CloseNetwork();
  for (const Impl::Endpoint& e : impl_->endpoints) close(e.fd);
  impl_->endpoints.clear();
  close(impl_->wake[0]);
  close(impl_->wake[1]);
  impl_->wake[0] = impl_->wake[1] = -1;
}

uint16_t SimPrinter::TcpPort() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->tcpPort;
}
uint16_t SimPrinter::UdpPort() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->udpPort;
}

PrinterState SimPrinter::State() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->state;
}
void SimPrinter::SetState(const PrinterState& state) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->state = state;
}
void SimPrinter::SetStatusBlock(const Bytes& block) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->state.statusBlock = block;
}
void SimPrinter::SetModules(const std::vector<Module>& modules) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->modules = modules;
}
// Resetting the count makes k count replies from this call on.
void SimPrinter::SetBusy(int k) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->busyK = k;
  impl_->replyCount = 0;
}
void SimPrinter::SetSlow(int delayMs) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->slowMs = delayMs;
}
void SimPrinter::SetSilent(bool silent) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->silent = silent;
}
void SimPrinter::SetCloseAfterCommand(bool close) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->closeAfter = close;
}
void SimPrinter::Vanish(int ms) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->StartVanish(ms);
  impl_->Wake();
}
void SimPrinter::SetRestartVanishMs(int ms) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->restartVanishMs = ms;
}
void SimPrinter::SetRestartingCommand(const Bytes& prefix) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->restartingCommand = prefix;
}
void SimPrinter::QueueReply(const Bytes& reply) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->queued.push_back(reply);
}
void SimPrinter::SetReplySegments(int segments, int gapMs) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->segments = segments;
  impl_->segmentGapMs = gapMs;
}
void SimPrinter::SetUsbReplyTransfers(int transfers, int gapMs) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->usbTransfers = transfers;
  impl_->usbTransferGapMs = gapMs;
}
void SimPrinter::SetFlood(bool flood) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->flood = flood;
  impl_->Wake();
}
void SimPrinter::SetReadPace(size_t bytesPerSecond) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->readPace = bytesPerSecond;
}
void SimPrinter::SetStallAfter(size_t bytes) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->stallAfter = bytes;
}
void SimPrinter::SetResetAfter(size_t bytes) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->resetAfter = bytes;
}
void SimPrinter::SetModuleStatusDelay(int ms) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->moduleStatusDelayMs = ms;
}
// Cards are added at the back of the box and fed from the front.
void SimPrinter::LoadCards(const std::vector<MagCard>& cards) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->state.cards.box.insert(impl_->state.cards.box.end(), cards.begin(), cards.end());
}
void SimPrinter::SetCardKnobs(const CardKnobs& knobs) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->cardKnobs = knobs;
}
void SimPrinter::AddFrameRule(const FrameRule& rule) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->frameRules.push_back(rule);
}
void SimPrinter::ClearFrameRules() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->frameRules.clear();
}
std::vector<FrameRecord> SimPrinter::Frames() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->frames;
}
void SimPrinter::ClearFrames() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->frames.clear();
}
size_t SimPrinter::ReadOnLastConnection() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->lastConnectionRead;
}
size_t SimPrinter::ReceivedAtReset() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->receivedAtReset;
}
int SimPrinter::PeerResets() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->peerResets;
}
int SimPrinter::Connections() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->connections;
}
// The printer takes the descriptor, closes it when the peer closes or on Stop, and numbers devices
// from 1.
void SimPrinter::AttachUsb(int farFd) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->endpoints.push_back({Impl::Kind::Usb, farFd, ++impl_->devices, {}});
  impl_->Wake();
}
void SimPrinter::AttachHid(int farFd, size_t inputReportLength) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->endpoints.push_back({Impl::Kind::Hid, farFd, ++impl_->devices, {}, inputReportLength});
  impl_->Wake();
}
// At most the first 256 bytes of the status block.
Bytes SimPrinter::VendorStatus() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Bytes b = impl_->state.statusBlock;
  if (b.size() > 256) b.resize(256);
  return b;
}

}  // namespace sim
