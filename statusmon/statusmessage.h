// Messages of the status pipe: UTF-16LE text, a command word, then fields
// each ended by '/'.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace statusmon {

enum class StatusCommand {
  UnshowSM,
  ShowSM,
  ShowError,
  UnknowRbn,
  EncodingFailed,
  ShowStatus,
  UpdateStatus,
  EndPrintJob,
  PageEnd,
  SetPtrInfo,
  UpdataBKBoxStatus,
  ExitStatus,
};

// Largest message the server reads (2048 UTF-16 units with the NUL).
constexpr size_t kStatusMessageMax = 4096;

struct StatusMessage {
  StatusCommand command;
  std::vector<std::u16string> fields;  // exactly the fields the command uses
};

// The command word as written on the wire.
const char16_t* StatusCommandWord(StatusCommand command);
// How many fields the command uses.
size_t StatusCommandFieldCount(StatusCommand command);
// Whether the command is answered with "IDOK" or "FAIL".
bool StatusCommandAnswered(StatusCommand command);

// Decodes the received bytes: the text ends at the first NUL or at the end,
// an odd last byte is ignored. Returns nothing for a message to be dropped:
// no known command, a field not ended by '/', or an empty printer field.
std::optional<StatusMessage> ParseStatusMessage(const uint8_t* data, size_t size);

// wcstol with base 0, saturating at the 32-bit limits; empty gives 0.
int32_t StatusNumber(const std::u16string& field);

// The message as a client writes it: UTF-16LE with its NUL.
std::string EncodeStatusMessage(std::u16string_view text);

}  // namespace statusmon
