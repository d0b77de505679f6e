// The model's texts as a screen shows them: UTF-8, LF line breaks, and the
// "&" mnemonic of buttons, statics, group boxes and tab titles taken out.
#pragma once
#include <string>
#include <string_view>

namespace plat::ui {

struct DisplayText {
  std::string utf8;
  // Byte offset in utf8 of the underlined character, or -1.
  int mnemonic = -1;
  // That character folded to lower case (its Alt+key), or 0.
  char32_t key = 0;
};

// An unpaired surrogate shows as U+FFFD; CR LF (and a lone CR) become LF.
// With mnemonics, "&x" underlines x and "&&" is one "&"; a last lone "&"
// shows nothing. "@" is an ordinary character.
DisplayText ToDisplayText(std::u16string_view text, bool mnemonics);
// A widget's text back into the model: UTF-8 to UTF-16 with LF as CR LF.
std::u16string FromDisplayText(std::string_view utf8);

}  // namespace plat::ui
