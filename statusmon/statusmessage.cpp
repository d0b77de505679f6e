/*
 * Parses and builds the status pipe's messages. One table gives each command its wire word, its
 * field count and whether it is answered, and the lookup helpers and the parser both read it.
 * Parsing turns byte pairs into little-endian UTF-16 up to the first NUL. It then takes the first
 * table word that starts the text and cuts the required number of '/'-ended fields after the first
 * '/' that follows the word. Encoding writes the same byte order and ends with a two-byte NUL.
 */
#include "statusmon/statusmessage.h"

#include "platform/text.h"

namespace statusmon {

namespace {
// One row per command: its enum value, the word it must start with, the number of '/'-ended fields
// it must carry, and whether the reply is "IDOK"/"FAIL".
struct CommandInfo {
  StatusCommand command;
  const char16_t* word;
  size_t fields;
  bool answered;
};

// Tested in this order; the first whose word starts the message wins.
constexpr CommandInfo kCommands[] = {
    {StatusCommand::UnshowSM, u"UnshowSM", 1, true},
    {StatusCommand::ShowSM, u"ShowSM", 1, true},
    {StatusCommand::ShowError, u"ShowError", 1, true},
    {StatusCommand::UnknowRbn, u"UnknowRbn", 1, true},
    {StatusCommand::EncodingFailed, u"EncodingFailed", 2, true},
    {StatusCommand::ShowStatus, u"ShowStatus", 4, false},
    {StatusCommand::UpdateStatus, u"UpdateStatus", 6, false},
    {StatusCommand::EndPrintJob, u"EndPrintJob", 2, false},
    {StatusCommand::PageEnd, u"PageEnd", 3, false},
    {StatusCommand::SetPtrInfo, u"SetPtrInfo", 8, false},
    {StatusCommand::UpdataBKBoxStatus, u"UpdataBKBoxStatus", 3, false},
    {StatusCommand::ExitStatus, u"ExitStatus", 0, false},
};

// Linear search of kCommands; a command with no row falls back to the first row.
const CommandInfo& InfoOf(StatusCommand command) {
  for (const auto& info : kCommands)
    if (info.command == command) return info;
  return kCommands[0];
}
}  // namespace

const char16_t* StatusCommandWord(StatusCommand command) { return InfoOf(command).word; }
size_t StatusCommandFieldCount(StatusCommand command) { return InfoOf(command).fields; }
bool StatusCommandAnswered(StatusCommand command) { return InfoOf(command).answered; }

std::optional<StatusMessage> ParseStatusMessage(const uint8_t* data, size_t size) {
  if (!data) return std::nullopt;
  std::u16string text;
  text.reserve(size / 2);
  // The i + 1 < size test means only whole pairs are read, so an odd last byte is dropped. For
  // example, bytes 'S',0,'h',0,0,0 give u"Sh".
  for (size_t i = 0; i + 1 < size; i += 2) {
    char16_t unit = char16_t(data[i] | (data[i + 1] << 8));
    if (unit == 0) break;
    text += unit;
  }
  for (const auto& info : kCommands) {
    std::u16string_view word(info.word);
    // A text shorter than the word compares unequal here, so it cannot match.
    if (text.compare(0, word.size(), word) != 0) continue;
    StatusMessage message{info.command, {}};
    if (info.fields == 0) return message;
    // The search starts after the word, so anything between the word and the first '/' is skipped.
    // For example, "EndPrintJob/P1/7/" gives the fields "P1" and "7".
    size_t pos = text.find(u'/', word.size());
    if (pos == std::u16string::npos) return std::nullopt;
    ++pos;
    for (size_t f = 0; f < info.fields; ++f) {
      size_t end = text.find(u'/', pos);
      if (end == std::u16string::npos) return std::nullopt;
      message.fields.emplace_back(text, pos, end - pos);
      pos = end + 1;
    }
    // Field 0 is the printer field, and an empty one drops the whole message.
    if (message.fields[0].empty()) return std::nullopt;
    return message;
  }
  return std::nullopt;
}

int32_t StatusNumber(const std::u16string& field) { return plat::ParseLong(std::u16string_view(field), 0).value; }

// Low byte first for each unit. For example, u"A" becomes 0x41 0x00 followed by the terminator
// 0x00 0x00.
std::string EncodeStatusMessage(std::u16string_view text) {
  std::string bytes;
  bytes.reserve((text.size() + 1) * 2);
  for (char16_t c : text) {
    bytes += char(c & 0xFF);
    bytes += char(c >> 8);
  }
  bytes += '\0';
  bytes += '\0';
  return bytes;
}

}  // namespace statusmon
