// The simulated printer for tests: raw TCP command channel, the network
// module's UDP protocol, and the far ends of the USB and HID stand-ins,
// all served from one printer state by one thread.
#pragma once
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testing/simcard.h"

namespace sim {

using Bytes = std::vector<uint8_t>;

struct FrameRecord {
  std::chrono::steady_clock::time_point time;
  std::string transport;  // "tcp", "udp", "usb", "hid"
  int connection;         // TCP connection number, device number; 0 for UDP
  Bytes bytes;
};

struct Module {
  std::string address = "127.0.0.1";  // the address it answers from
  std::array<uint8_t, 6> id{0x00, 0x80, 0x92, 0x11, 0x22, 0x33};
  bool answersBroadcast = true;
  bool answersUnicast = true;
  Bytes discoveryReply;  // sent instead of the module's own when not empty
};

// What the printer keeps across connections.
struct PrinterState {
  Bytes statusBlock;                 // vendor status block (USB up to 256, UDP first 60)
  std::array<uint8_t, 32> statusReply{};  // FS 'A' reply body
  std::map<uint16_t, Bytes> blocks;  // FS 'r' / 'w' parameter blocks
  Bytes modelId{'V', '3', '5', '0'};
  Bytes serialPrinter{'S', 'N', '0', '0', '0', '1'};
  Bytes serialHead{'H', 'D', '0', '0', '0', '1'};
  Bytes version{'1', '.', '0', '.', '0'};
  Bytes customer = Bytes(28, 0);
  std::array<uint8_t, 6> password{'0', '0', '0', '0', '0', '0'};
  Bytes configBlock = Bytes(256, 0);  // the module's configuration
  std::array<Bytes, 3> tracks;        // magnetic tracks
  CardPath cards;                     // card box, card position, encoder
  int mode = -1;                      // last printer mode command
  // Kept for the utility tool's reads: clean records (GS R 88) and device
  // performance (GS R 85).
  Bytes cleanRecords = Bytes(72, 0);
  Bytes performance = Bytes(6, 0);
};

// The state of a printer as the utility tool meets it: the model id, a
// version text with ';', serial numbers of 16 characters and clean records
// with counts.
PrinterState UtilityPrinterState();
// The printer's side of the maintenance commands GS 02 xx: 0x40 restores
// the user blocks (those of a user configuration file) and 0x45 every block
// to the defaults; 0x52 clears the clean records. Blocks never written read
// as their defaults.
void ApplyMaintenance(PrinterState& state, uint8_t command);

// Default status block: 64 bytes, ribbon 3, duplex unit, mask 0x170004E7,
// both laminators.
Bytes DefaultStatusBlock();

class SimPrinter {
 public:
  struct Options {
    std::string host = "127.0.0.1";
    uint16_t tcpPort = 0;  // 0: a free port
    uint16_t udpPort = 0;
    bool tcp = true;
    bool udp = true;
    std::string moduleUser = "tewsk";
    std::string modulePassword = "tewsk";
  };
  SimPrinter();
  explicit SimPrinter(const Options& options);
  ~SimPrinter();
  SimPrinter(const SimPrinter&) = delete;
  SimPrinter& operator=(const SimPrinter&) = delete;

  bool Start();
  void Stop();
  uint16_t TcpPort() const;
  uint16_t UdpPort() const;

  // State.
  PrinterState State() const;
  void SetState(const PrinterState& state);
  void SetStatusBlock(const Bytes& block);
  void SetModules(const std::vector<Module>& modules);

  // Scripts. Busy: 'E' to the k-th command that expects a reply (1 = the
  // next one), 0 = to all, -1 = off.
  void SetBusy(int k);
  void SetSlow(int delayMs);
  void SetSilent(bool silent);
  void SetCloseAfterCommand(bool close);
  // Drop connections and refuse TCP and UDP for a time.
  void Vanish(int ms);
  void SetRestartVanishMs(int ms);
  // Frames that start with these bytes also restart the printer once
  // answered (empty: none), as a printer that restarts after that command.
  void SetRestartingCommand(const Bytes& prefix);
  // The next replies, in order, instead of the printer's own.
  void QueueReply(const Bytes& reply);
  void SetModuleStatusDelay(int ms);
  // Every TCP reply goes out in `segments` parts (fewer for a shorter
  // reply), gapMs apart, each its own TCP segment (1: whole).
  void SetReplySegments(int segments, int gapMs);
  // Every reply on a USB stand-in goes out in `transfers` messages (fewer
  // for a shorter reply), gapMs apart, as a printer that answers in several
  // bulk transfers (1: whole).
  void SetUsbReplyTransfers(int transfers, int gapMs);

  // Bytes without end on every TCP connection and USB stand-in, besides
  // the replies: a device that never stops sending.
  void SetFlood(bool flood);

  // Reading a TCP connection: at most bytesPerSecond (0: as fast as it
  // comes). A connection that has received stallAfter bytes is no longer
  // read; one that has received resetAfter bytes is reset (0: never).
  void SetReadPace(size_t bytesPerSecond);
  void SetStallAfter(size_t bytes);
  void SetResetAfter(size_t bytes);
  // The bytes the last connection reset that way had arrived (its TCP
  // stack's count, read or not) when it was reset; 0 before.
  size_t ReceivedAtReset() const;
  // The bytes read on the newest TCP connection, up to its end (a close
  // or a reset: what arrived before a reset is read too).
  size_t ReadOnLastConnection() const;
  // TCP connections the host ended with a reset (not a close).
  int PeerResets() const;

  // The card path (simcard.h): cards into the box, its faults, and rules
  // that make chosen frames get 'E', a closed connection or a late answer.
  void LoadCards(const std::vector<MagCard>& cards);
  void SetCardKnobs(const CardKnobs& knobs);
  void AddFrameRule(const FrameRule& rule);
  void ClearFrameRules();

  std::vector<FrameRecord> Frames() const;
  void ClearFrames();
  int Connections() const;

  // Stand-ins: serves the far end of a USB or HID socket pair (takes it).
  void AttachUsb(int farFd);
  void AttachHid(int farFd, size_t inputReportLength);
  // The block the USB stand-in's vendor request returns.
  Bytes VendorStatus() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sim
