// The conversion between the stored parameter data and the texts of the
// list's rows, keyed by the text id of a row's name.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "utility/paramstore.h"

namespace utility {

constexpr char16_t kRangeMessage[] = u"Param \"%s\" out of the range. Input again please!";
constexpr char16_t kFormatMessage[] = u"Param \"%s\" : invalid input value or wrong format. Input again please!";
constexpr char16_t kRefusalCaption[] = u"Error";

struct CellText {
  std::u16string status;
  std::u16string units;
};

// A refused value: the message box to show once the store's lock is released.
struct Refusal {
  std::u16string text;
  std::u16string caption;
};
// The refusal text for a row's Item.
std::u16string RangeMessage(std::u16string_view item);
std::u16string FormatMessage(std::u16string_view item);

// Builds Status and Units of a row from the stored data. False: the id has
// no conversion. Status is the value alone; the caller empties it while the
// row's data has not been read.
bool ShowParam(uint32_t nameId, const ParamStore& store, CellText* out);

// Takes a typed Status text back into the stored data. 1 taken (or nothing
// to take), 0 refused: refusal holds the message and the store is unchanged.
int TakeParam(uint32_t nameId, std::u16string_view text, std::u16string_view item, ParamStore& store,
              Refusal* refusal);

// Card-type rows: card type t (0 to 5) of block 0x4800.
bool ShowCardTypeParam(uint32_t nameId, int t, const ParamStore& store, CellText* out);
int TakeCardTypeParam(uint32_t nameId, int t, std::u16string_view text, std::u16string_view item, ParamStore& store,
                      Refusal* refusal);

// IPv4 "a.b.c.d": out[0] gets the first number. False when refused.
bool ParseIpAddress(std::u16string_view text, std::array<uint8_t, 4>& out);
// MAC "aa-bb-cc-dd-ee-ff": out[0] gets the first part. False when refused.
bool ParseMacAddress(std::u16string_view text, std::array<uint8_t, 6>& out);
// A typed number with an automatic base, as a 32-bit wcstol reads it.
int32_t ReadTypedInteger(std::u16string_view text);
// A fixed-point value in hundredths, rounded to the nearest; false when the
// value is not finite or lies outside lo..hi (in the typed unit).
bool ReadHundredths(std::u16string_view text, double lo, double hi, int32_t* hundredths);

// Formatting in the C locale.
std::u16string Dec(int64_t v);

}  // namespace utility
