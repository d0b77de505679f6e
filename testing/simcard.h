// The simulated printer's card path and magnetic encoder: a card box, the
// card's position states, the feed, the moves to and from the encoder, the
// eject, and the encoder behind the FS 0xAA pass-through (A4 sends a frame
// or the host's ACK, A3 reads the encoder's pending output).
#pragma once
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace sim {

using Bytes = std::vector<uint8_t>;

// A card with a magnetic stripe of three tracks.
struct MagCard {
  std::array<Bytes, 3> tracks;
  int coercivity = -1;  // write mode of the last write: 0 low, 1 high; -1 never written
};

// Position states as the printer reports them.
constexpr int kCardNone = 0;       // no card in the printer
constexpr int kCardFed = 1;        // taken from the box
constexpr int kCardBack = 2;       // moved back from the encoder, ready to eject
constexpr int kCardAtEncoder = 5;  // at the encoder
constexpr int kCardAfterRead = 6;  // at the encoder after a read pass
constexpr int kCardAfterPass = 7;  // at the encoder after any other pass

// What the printer and its encoder keep.
struct CardPath {
  std::deque<MagCard> box;
  std::optional<MagCard> card;  // the card inside the printer
  int position = kCardNone;
  int target = -1;  // a move under way: the state it ends in
  std::chrono::steady_clock::time_point arriveAt{};
  std::vector<MagCard> returned;  // ejected cards, oldest first

  // The encoder.
  enum class Armed { None, Read, Write };
  Armed armed = Armed::None;
  Bytes output;                                  // bytes waiting for the host's A3 read requests
  std::optional<std::array<Bytes, 3>> lastRead;  // the tracks of the last read pass
  std::array<std::optional<Bytes>, 3> loaded;    // tracks loaded for the next write
  int writeMode = -1;                            // C70's '0' (0) or '1' (1)
  int hostAcks = 0;
  int refused = 0;  // frames answered with NAK (bad CRC, bad form, unknown command)
};

// Faults of the card path; 0 or -1 is off.
struct CardKnobs {
  int stopsShortOf = -1;  // the card never reaches this state: a move there leaves it where it was
  int travelMs = 0;       // a move shows its new state after this long (the old one meanwhile)
  int noAckFor = 0;       // encoder command (60..79) answered without its ACK byte
  int statusFor = 0;      // encoder command whose response carries `status`
  std::string status = "01";
  int badCrcTrack = 0;         // 1..3: that track's data answered with a wrong CRC
  int malformedFor = 0;        // encoder command whose response frame's length field does not fit
  bool badHeadLength = false;  // A3 replies' head gives more bytes than follow
};

// A rule for frames that start with `prefix`: after `skip` matching frames,
// the next `times` (-1: all) get the action instead of their own answer.
struct FrameRule {
  enum class Action {
    Busy,   // answer 'E', do nothing
    Close,  // close the connection without an answer, do nothing
    Delay,  // answer after delayMs
    Reply,  // answer with `reply`; its bytes from tailAt on come tailGapMs later
  };
  Bytes prefix;
  Action action = Action::Busy;
  int skip = 0;
  int times = 1;
  int delayMs = 0;
  Bytes reply = {};
  size_t tailAt = 0;  // 0: all at once
  int tailGapMs = 0;
  int seen = 0;  // matching frames so far
};

// The rule that applies to a frame (counting it in every matching rule).
const FrameRule* MatchFrameRule(std::vector<FrameRule>& rules, const Bytes& frame);

// The card path's answer to a frame; nothing when the frame is not one of
// its commands (feed, eject, position query, moves, pass-through).
std::optional<Bytes> RespondCardPath(CardPath& path, const CardKnobs& knobs, const Bytes& frame,
                                     std::chrono::steady_clock::time_point now);

// The encoder's CRC: CRC-16/XMODEM over the bytes that are not blanks.
uint16_t EncoderFrameCrc(const uint8_t* data, size_t count);
// An encoder frame: F2, length, kind ('C' or 'P'), command digits, status
// (responses), data, CRC.
Bytes EncoderFrame(char kind, int command, const std::string& status, const Bytes& data);
// The pass-through's length field: 12 bits in each 16-bit half.
void PutPassThroughLength(Bytes& out, size_t n);
size_t PassThroughLength(const uint8_t* field);

// A card from its tracks as text ("" for an empty track).
MagCard CardWithTracks(const std::string& t1, const std::string& t2, const std::string& t3);
// The text "T1|T2|T3" (fewer parts leave the last tracks empty).
MagCard ParseCard(const std::string& text);

}  // namespace sim
