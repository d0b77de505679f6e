/*
 * Converts between the bytes of the store's data blocks and the Status and Units texts of
 * parameter rows, keyed by a row's name id. Most rows are described by tables: plain numbers,
 * fixed-point millimetres, paired colour values and choice codes. ShowParam and TakeParam search
 * these tables in the same order, then fall back to the address rows and a switch of single rows.
 * ShowParam only reads, while TakeParam checks the typed text and writes only what it accepts, so
 * a refusal leaves the store as it was. Card-type rows are converted separately, per record of
 * block 0x4800.
 */
#include "utility/paramcodec.h"

#include <cmath>
#include <vector>

#include "platform/text.h"

namespace utility {

namespace {

// One plain number: ShowParam shows showBytes little-endian bytes at block+offset, and TakeParam
// writes storeBytes bytes after checking lo..hi. Example: row 187 accepts 0 or 5 to 120, so a
// typed 3 is refused.
struct NumField {
  uint32_t id;
  uint16_t block;
  uint8_t offset;
  uint8_t showBytes;
  uint8_t storeBytes;  // 0: shown only
  bool isSigned;
  const char16_t* units;
  int64_t lo, hi;
  bool zeroOrRange;  // 0 is accepted beside lo..hi
};
// Upper bound for a row with no upper limit: a typed value already fits in int32_t, so row 256
// takes any value from 0 up.
constexpr int64_t kAny = INT32_MAX;
constexpr NumField kNumFields[] = {
    {105, 0x4900, 1, 3, 0, false, u"pic", 0, 0, false},
    {106, 0x4900, 5, 3, 0, false, u"pic", 0, 0, false},
    {256, 0x4D01, 5, 3, 3, false, u"pic", 0, kAny, false},
    {131, 0x4F00, 17, 1, 0, false, u"%", 0, 0, false},
    {132, 0x4F00, 19, 1, 0, false, u"%", 0, 0, false},
    {187, 0x5000, 3, 1, 1, true, u"min", 5, 120, true},
    {353, 0x5000, 6, 1, 2, true, u"min", 5, 120, true},
    {378, 0x5002, 5, 1, 1, false, u"", 0, 255, false},
    {389, 0x5002, 20, 1, 1, true, u"", -10, 10, false},
    {427, 0x4D04, 8, 2, 2, false, u"min", 0, 60, false},
    {232, 0x4300, 6, 2, 2, false, u"sec", 0, 5, false},
    {234, 0x4300, 10, 2, 2, false, u"sec", 0, 5, false},
    {215, 0x5200, 10, 2, 2, false, u"%", 0, 100, false},
    {217, 0x5200, 14, 2, 2, false, u"%", 0, 100, false},
    {318, 0x4500, 1, 1, 1, false, u"", 0, 15, false},
    {330, 0x4501, 15, 4, 4, false, u"sec", 0, 240, false},
    {294, 0x4D01, 10, 2, 2, false, u"\u03A9", 2728, 3472, false},
    {304, 0x4D02, 18, 2, 2, true, u"dot", -10, 10, false},
    {341, 0x4700, 18, 1, 1, true, u"", -64, 64, false},
};

// A length in millimetres kept as signed hundredths, where limit bounds the typed value in both
// directions. Row 296 accepts -5.05 to 5.05 and stores -505 to 505.
struct FixedField {
  uint32_t id;
  uint8_t offset;  // block 0x4D02, signed 16-bit hundredths
  double limit;
};
constexpr FixedField kFixedFields[] = {{296, 2, 5.05}, {298, 6, 5}, {300, 10, 5}};

// A signed byte kept in two places: showBlock/showByte is read for display, and a taken value is
// written to both positions.
struct PairField {
  uint32_t id;
  uint16_t showBlock;
  uint8_t showByte;
  uint16_t alsoBlock;
  uint8_t alsoByte;
  int lo, hi;
  const char16_t* units;
};
// Built once on first use and kept for the rest of the run; the language makes the static
// initialisation thread-safe.
const std::vector<PairField>& PairFields() {
  static const std::vector<PairField> fields = [] {
    std::vector<PairField> f;
    // Each family yields four older ids spaced by 2 and six consecutive newer ids, all with the
    // range -range..range. Example, first family: ids 333, 335, 337 and 339 show 0x4700 bytes 2,
    // 6, 10 and 14 and also write 0x4701 bytes 2 to 5. Ids 472 to 477 use 0x4701 bytes 6 to 11 for
    // both positions.
    struct Family {
      uint32_t firstOld;  // Y; M, C, K follow every 2 ids
      uint32_t firstNew;  // K2; H, O, P, I, S follow
      uint16_t oldBlock;
      uint8_t oldByte, oldStep;
      uint16_t newBlock;
      uint8_t newOldByte, newByte;
      int range;
      const char16_t* units;
    };
    const Family families[] = {
        {333, 472, 0x4700, 2, 4, 0x4701, 2, 6, 64, u""},
        {270, 485, 0x5000, 10, 1, 0x5003, 2, 6, 127, u"dot"},
        {343, 479, 0x5000, 14, 1, 0x5003, 22, 26, 127, u"dot"},
        {278, 497, 0x5001, 2, 1, 0x5004, 2, 6, 10, u"dot"},
        {286, 491, 0x5001, 6, 1, 0x5004, 22, 26, 10, u"dot"},
    };
    for (const Family& m : families) {
      for (uint8_t k = 0; k < 4; ++k)
        f.push_back({m.firstOld + 2u * k, m.oldBlock, uint8_t(m.oldByte + m.oldStep * k), m.newBlock,
                     uint8_t(m.newOldByte + k), -m.range, m.range, m.units});
      for (uint8_t k = 0; k < 6; ++k)
        f.push_back({m.firstNew + k, m.newBlock, uint8_t(m.newByte + k), m.newBlock, uint8_t(m.newByte + k),
                     -m.range, m.range, m.units});
    }
    // Row 371 uses the same two positions as row 339: 0x4700 byte 14 and 0x4701 byte 5.
    f.push_back({371, 0x4700, 14, 0x4701, 5, -64, 64, u""});
    return f;
  }();
  return fields;
}

struct Code {
  int code;
  const char16_t* text;
};
// Block value that marks a choice row reading devicePerformance instead of a data block. Every row
// that uses it is shown only, so TakeParam never writes through it.
constexpr uint16_t kPerformance = 0;  // the device performance bytes
// A coded byte shown as the text of its code. A code with no text shows other, or an empty Status
// when other is null. TakeParam writes the code whose text equals the typed text exactly.
struct ChoiceField {
  uint32_t id;
  uint16_t block;
  uint8_t byte;
  std::array<Code, 6> codes;
  int count;
  const char16_t* other;  // shown for a code without a text, or nullptr
  bool shownOnly;
  const char16_t* units;
};
// Each macro fills both codes and count of a two-option row.
#define OFF_ON {{{0, u"OFF"}, {1, u"ON"}}}, 2
#define NO_YES {{{0, u"No"}, {1, u"Yes"}}}, 2
#define DIS_CON {{{0, u"Disconnect"}, {1, u"Connect"}}}, 2
constexpr ChoiceField kChoiceFields[] = {
    {185, 0x5000, 1, OFF_ON, u"OFF", false, u""},
    {408, 0x5002, 29, OFF_ON, u"OFF", false, u""},
    {539, 0x4D05, 6, OFF_ON, u"OFF", false, u""},
    {380, 0x5002, 8, OFF_ON, nullptr, false, u""},
    {385, 0x5002, 23, OFF_ON, nullptr, false, u""},
    {387, 0x5002, 17, NO_YES, nullptr, false, u""},
    {376, 0x5002, 2, {{{0, u"Chinese"}, {1, u"Japanese"}, {2, u"English"}}}, 3, nullptr, false, u""},
    {383, 0x5002, 14, {{{0, u"Dark"}, {1, u"Middle"}, {2, u"Light"}, {3, u"User"}}}, 4, nullptr, false, u""},
    {391, 0x5002, 11, {{{0, u"Front"}, {1, u"Back"}}}, 2, nullptr, false, u""},
    {403, 0x5002, 26, {{{0, u"THICK"}, {1, u"THIN"}}}, 2, nullptr, false, u""},
    {412, 0x5002, 31, {{{0, u"Performance"}, {1, u"Quality"}}}, 2, nullptr, false, u""},
    {230, 0x4300, 2,
     {{{0, u"PVC"}, {1, u"PET"}, {2, u"PET-G"}, {3, u"Card 1"}, {4, u"Card 2"}, {5, u"Card 3"}}}, 6, nullptr, false,
     u""},
    {236, 0x4300, 14, {{{0, u"Left"}, {1, u"Right"}, {2, u"Right Hrz"}, {3, u"Card Box"}}}, 4, nullptr, false, u""},
    {238, 0x4300, 18, {{{0, u"Left"}, {1, u"Right"}, {2, u"Right Hrz"}, {3, u"Card Box"}}}, 4, nullptr, false, u""},
    {240, 0x4300, 22, {{{0, u"Card cassette"}, {1, u"Right(Manual)"}, {2, u"Right(Auto)"}, {3, u"Left(Auto)"}}}, 4,
     nullptr, false, u""},
    {244, 0x4300, 26, {{{0, u"Auto"}, {1, u"Front Up"}, {2, u"Back Up"}}}, 3, nullptr, false, u""},
    {213, 0x5200, 6, {{{0, u"Film"}, {1, u"Laser Coating Film"}}}, 2, nullptr, false, u""},
    {320, 0x4500, 3, {{{0, u"Dynamic"}, {0x80, u"Static"}}}, 2, u"Dynamic", false, u""},
    {429, 0x4D04, 2, DIS_CON, u"Disconnect", false, u""},
    {431, 0x4D04, 3, DIS_CON, u"Disconnect", false, u""},
    {433, 0x4D04, 4, DIS_CON, u"Disconnect", false, u""},
    {435, 0x4D04, 5, DIS_CON, u"Disconnect", false, u""},
    {356, 0x4F00, 0, DIS_CON, u"Disconnect", true, u""},
    {358, 0x4F00, 1, DIS_CON, u"Disconnect", true, u""},
    {360, 0x4F00, 2, DIS_CON, u"Disconnect", true, u""},
    {362, 0x4F00, 3, DIS_CON, u"Disconnect", true, u""},
    {417, kPerformance, 0, NO_YES, nullptr, true, u""},
    {421, kPerformance, 4, NO_YES, nullptr, true, u""},
    {419, kPerformance, 2, {{{0, u"600x600"}, {1, u"300x600"}}}, 2, nullptr, true, u"DPI"},
};
#undef OFF_ON
#undef NO_YES
#undef DIS_CON

// Linear search in which the first entry with the id wins; returns nullptr when none matches.
template <typename T, size_t N>
const T* FindField(const T (&table)[N], uint32_t id) {
  for (const T& f : table)
    if (f.id == id) return &f;
  return nullptr;
}

// Assembles the bytes from the highest address down, so p[0] is the lowest byte, then sign-extends
// from the top bit of the read width. Example: FE FF read as 2 signed bytes gives 0xFFFE, whose
// bit 15 is set, so the result is -2.
int64_t ReadLe(const uint8_t* p, int bytes, bool isSigned) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  if (isSigned && bytes < 8 && (v >> (8 * bytes - 1)) & 1) v |= ~uint64_t(0) << (8 * bytes);
  return int64_t(v);
}
// Writes the low bytes of value, lowest first, and drops the higher bytes, so -2 in 2 bytes
// becomes FE FF.
void WriteLe(uint8_t* p, int bytes, int64_t value) {
  for (int i = 0; i < bytes; ++i) p[i] = uint8_t(uint64_t(value) >> (8 * i));
}

// Two lowercase hex digits; callers that want capitals uppercase the result afterwards.
std::u16string Hex2(uint8_t v) {
  const char* digits = "0123456789abcdef";
  return {char16_t(digits[v >> 4]), char16_t(digits[v & 15])};
}
// Pads to two digits: 7 gives "07".
std::u16string Dec2(uint8_t v) {
  std::u16string s = Dec(v);
  return s.size() < 2 ? u"0" + s : s;
}
// Sign and magnitude are formatted separately so a value between -99 and -1 keeps its minus: -5
// gives "-0.05", and 1234 gives "12.34".
std::u16string Hundredths(int64_t h) {
  const bool negative = h < 0;
  const uint64_t a = negative ? uint64_t(-h) : uint64_t(h);
  std::u16string s = (negative ? u"-" : u"") + Dec(int64_t(a / 100)) + u"." + Dec2(uint8_t(a % 100));
  return s;
}
// Narrow text of a fixed field up to its first zero.
std::u16string FieldText(const uint8_t* p, size_t n) {
  size_t len = 0;
  while (len < n && p[len]) ++len;
  return plat::AnsiToUtf16(std::string_view(reinterpret_cast<const char*>(p), len));
}

// Returns 0 so callers can return the refusal directly. A null refusal only drops the message,
// which ValuesValid relies on.
int Refuse(Refusal* refusal, std::u16string text) {
  if (refusal) *refusal = {std::move(text), kRefusalCaption};
  return 0;
}

// Zero passes only for rows that set zeroOrRange, even when lo is above 0.
bool InRange(int64_t v, const NumField& f) {
  if (f.zeroOrRange && v == 0) return true;
  return v >= f.lo && v <= f.hi;
}

// Block 0x4500 bytes of the three address rows, the first number's byte first.
int AddressStart(uint32_t id) {
  switch (id) {
    case 322: return 5;
    case 324: return 10;
    case 326: return 15;
    default: return -1;
  }
}

}  // namespace

// Negates in unsigned arithmetic so INT64_MIN does not overflow; the do-while makes 0 print as
// "0".
std::u16string Dec(int64_t v) {
  const bool negative = v < 0;
  uint64_t a = negative ? 0 - uint64_t(v) : uint64_t(v);
  std::u16string digits;
  do {
    digits.insert(digits.begin(), char16_t(u'0' + a % 10));
    a /= 10;
  } while (a);
  return negative ? u"-" + digits : digits;
}

// The %s of kRangeMessage takes the row's Item text.
std::u16string RangeMessage(std::u16string_view item) { return plat::FormatText(kRangeMessage, {item}); }
std::u16string FormatMessage(std::u16string_view item) { return plat::FormatText(kFormatMessage, {item}); }

// Only .value is used; how much of the text was consumed is not checked.
int32_t ReadTypedInteger(std::u16string_view text) { return plat::ParseLong(text, 0).value; }

// The bounds are compared before scaling, in the typed unit. lround rounds halves away from zero,
// so "1.236" gives 124.
bool ReadHundredths(std::u16string_view text, double lo, double hi, int32_t* hundredths) {
  const double v = plat::ParseDouble(text).value;
  if (!std::isfinite(v) || v < lo || v > hi) return false;
  *hundredths = int32_t(std::lround(v * 100));
  return true;
}

// Needs three dots: each of the first three parts runs to the next dot, and the fourth is the rest
// of the text. A part is refused when ParseLong consumes nothing or its value lies outside 0..255.
// out is written only when all four parts pass.
bool ParseIpAddress(std::u16string_view text, std::array<uint8_t, 4>& out) {
  std::array<uint8_t, 4> v{};
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    std::u16string_view part;
    if (i < 3) {
      const size_t dot = text.find(u'.', pos);
      if (dot == std::u16string_view::npos) return false;
      part = text.substr(pos, dot - pos);
      pos = dot + 1;
    } else {
      part = text.substr(pos);
    }
    const plat::ParsedLong n = plat::ParseLong(part, 0);
    if (n.consumed == 0 || n.value < 0 || n.value > 255) return false;
    v[size_t(i)] = uint8_t(n.value);
  }
  out = v;
  return true;
}

bool ParseMacAddress(std::u16string_view text, std::array<uint8_t, 6>& out) {
  // Uppercase letters count from 10 upward, and any character that is neither a digit nor a letter
  // is skipped. The part counts as read whenever it is non-empty.
  const auto readPart = [](std::u16string_view part, int* value) {
    int v = 0;
    bool any = false;
    for (char16_t c : plat::ToUpper(part)) {
      int d;
      if (c >= u'0' && c <= u'9')
        d = c - u'0';
      else if (c >= u'A' && c <= u'Z')
        d = c - u'A' + 10;
      else
        continue;
      v = v * 16 + d;
      any = true;
    }
    *value = v;
    return any || !part.empty();
  };
  std::array<uint8_t, 6> v{};
  size_t pos = 0;
  // Each of the first five parts must be one or two characters before a dash, with a value up to
  // 255. The sixth part reads at most two characters after the last dash and is refused when its
  // value is 0. Example: "00-1A-2B-3C-4D-5E" gives {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}.
  for (int i = 0; i < 6; ++i) {
    int value = 0;
    if (i < 5) {
      const size_t dash = text.find(u'-', pos);
      if (dash == std::u16string_view::npos) return false;
      const std::u16string_view part = text.substr(pos, dash - pos);
      pos = dash + 1;
      if (part.size() > 2 || part.empty() || !readPart(part, &value) || value > 255) return false;
    } else {
      readPart(text.substr(pos, 2), &value);
      if (value == 0 || value > 255) return false;
    }
    v[size_t(i)] = uint8_t(value);
  }
  out = v;
  return true;
}

// Resetting first leaves empty texts on a false return. The tables are tried in the same order as
// in TakeParam, so the same kind of conversion handles an id in both directions.
bool ShowParam(uint32_t id, const ParamStore& s, CellText* out) {
  *out = {};
  if (const NumField* f = FindField(kNumFields, id)) {
    out->status = Dec(ReadLe(s.Block(f->block) + f->offset, f->showBytes, f->isSigned));
    out->units = f->units;
    return true;
  }
  if (const FixedField* f = FindField(kFixedFields, id)) {
    out->status = Hundredths(ReadLe(s.Block(0x4D02) + f->offset, 2, true));
    out->units = u"mm";
    return true;
  }
  for (const PairField& f : PairFields())
    if (f.id == id) {
      // The shown byte is signed: 0xF6 shows "-10".
      out->status = Dec(int8_t(s.Block(f.showBlock)[f.showByte]));
      out->units = f.units;
      return true;
    }
  if (const ChoiceField* f = FindField(kChoiceFields, id)) {
    // Rows on kPerformance read devicePerformance at byte; all other rows read the data block.
    const int code = f->block == kPerformance ? s.devicePerformance[f->byte] : s.Block(f->block)[f->byte];
    for (int k = 0; k < f->count; ++k)
      if (f->codes[size_t(k)].code == code) out->status = f->codes[size_t(k)].text;
    if (out->status.empty() && f->other) out->status = f->other;
    out->units = f->units;
    return true;
  }
  const int address = AddressStart(id);
  if (address >= 0) {
    // The four numbers are shown from the highest byte down, b[3] first. TakeParam stores them in
    // the same reversed order, so show and take round-trip.
    const uint8_t* b = s.Block(0x4500) + address;
    out->status = Dec(b[3]) + u". " + Dec(b[2]) + u". " + Dec(b[1]) + u". " + Dec(b[0]);
    return true;
  }
  switch (id) {
    case 211: {
      const int8_t code = int8_t(s.Block(0x5200)[2]);
      // A signed code from 0 to 28 indexes the 29 ribbon names; any other code, negative ones
      // included, shows as a number.
      out->status = code >= 0 && code <= 28 ? kRibbonTypeNames[size_t(code)] : Dec(code);
      return true;
    }
    case 328: {
      const uint8_t* b = s.Block(0x4501);
      // Bytes 6 down to 1 become "hh-...-hh", with no dash after byte 1, and the result is then
      // uppercased. Byte 0 is not shown.
      for (int i = 6; i >= 1; --i) out->status += Hex2(b[i]) + (i > 1 ? u"-" : u"");
      out->status = plat::ToUpper(out->status);
      return true;
    }
    case 535:
    case 537: {
      // laminatorCode 1 connects row 535, 2 connects row 537, and 3 connects both.
      const uint8_t mine = id == 535 ? 1 : 2;
      out->status = (s.laminatorCode == mine || s.laminatorCode == 3) ? u"Connect" : u"Disconnect";
      return true;
    }
    case 108:
    case 370:
    case 410:
    case 374: {
      // Row 108 reads block 0x4900 from byte 12. The other rows read block 0x4902 from byte 4
      // (370), 12 (374) or 20 (410). Each byte shows as two hex digits: 01 02 0a 00 gives
      // "01.02.0a.00".
      const uint8_t* b = id == 108 ? s.Block(0x4900) + 12
                                   : s.Block(0x4902) + (id == 370 ? 4 : id == 374 ? 12 : 20);
      out->status = Hex2(b[0]) + u"." + Hex2(b[1]) + u"." + Hex2(b[2]) + u"." + Hex2(b[3]);
      return true;
    }
    case 110: {
      const uint8_t* b = s.Block(0x4900);
      // Bytes 19, 18 and 17 are shown as two decimal digits each, highest byte first.
      out->status = Dec2(b[19]) + u"." + Dec2(b[18]) + u"." + Dec2(b[17]);
      return true;
    }
    case 107: {
      // The version is the text between the first and second ';': "X;1.2.3;Y" shows "1.2.3". With
      // fewer than two ';', Status stays empty.
      const std::u16string v = plat::AnsiToUtf16(s.mainVersion);
      const size_t a = v.find(u';');
      const size_t b = a == std::u16string::npos ? a : v.find(u';', a + 1);
      if (b != std::u16string::npos) out->status = v.substr(a + 1, b - a - 1);
      return true;
    }
    case 109:
      out->status = FieldText(s.printerSerial.data(), kSerialBytes);
      return true;
    case 268:
      out->status = FieldText(s.headSerial.data(), kSerialBytes);
      return true;
    case 423:
      // An empty model id shows a fixed placeholder mask instead of nothing.
      out->status = s.modelId.empty() ? u"**.***.****" : FieldText(s.modelId.data(), s.modelId.size());
      return true;
    default:
      return false;
  }
}

int TakeParam(uint32_t id, std::u16string_view text, std::u16string_view item, ParamStore& s, Refusal* refusal) {
  if (const NumField* f = FindField(kNumFields, id)) {
    // A shown-only number takes nothing and reports success.
    if (!f->storeBytes) return 1;
    // The range is checked on the 32-bit typed value, and then only the low storeBytes bytes are
    // written. Row 353 typed as 60 writes 3C 00 at offset 6 of block 0x5000.
    const int32_t v = ReadTypedInteger(text);
    if (!InRange(v, *f)) return Refuse(refusal, RangeMessage(item));
    WriteLe(s.Block(f->block) + f->offset, f->storeBytes, v);
    return 1;
  }
  if (const FixedField* f = FindField(kFixedFields, id)) {
    int32_t h = 0;
    // Example: row 296, with limit 5.05, accepts "-5.05" and stores -505 as two bytes.
    if (!ReadHundredths(text, -f->limit, f->limit, &h)) return Refuse(refusal, RangeMessage(item));
    WriteLe(s.Block(0x4D02) + f->offset, 2, h);
    return 1;
  }
  for (const PairField& f : PairFields())
    if (f.id == id) {
      const int32_t v = ReadTypedInteger(text);
      if (v < f.lo || v > f.hi) return Refuse(refusal, RangeMessage(item));
      // Both copies get the value as a two's-complement byte: -10 writes 0xF6.
      s.Block(f.showBlock)[f.showByte] = uint8_t(v);
      s.Block(f.alsoBlock)[f.alsoByte] = uint8_t(v);
      return 1;
    }
  if (const ChoiceField* f = FindField(kChoiceFields, id)) {
    // Shown-only choices, every devicePerformance row among them, take nothing.
    if (f->shownOnly) return 1;
    // Text that matches no option leaves the byte unchanged but still reports success.
    for (int k = 0; k < f->count; ++k)
      if (text == f->codes[size_t(k)].text) s.Block(f->block)[f->byte] = uint8_t(f->codes[size_t(k)].code);
    return 1;
  }
  const int address = AddressStart(id);
  if (address >= 0) {
    std::array<uint8_t, 4> v;
    // A malformed address gets the format message rather than the range message.
    if (!ParseIpAddress(text, v)) return Refuse(refusal, FormatMessage(item));
    uint8_t* b = s.Block(0x4500) + address;
    for (int i = 0; i < 4; ++i) b[3 - i] = v[size_t(i)];
    return 1;
  }
  if (id == 268) {
    // The length check counts the UTF-16 units of the typed text.
    if (text.size() > kSerialBytes) return Refuse(refusal, RangeMessage(item));
    // Typing back the stored serial clears headSerialChanged instead of rewriting the bytes.
    if (text == FieldText(s.headSerial.data(), kSerialBytes)) {
      s.headSerialChanged = false;
      return 1;
    }
    // The field is zero-filled first so a shorter serial leaves no bytes of the old one.
    s.headSerial.fill(0);
    plat::Utf16ToAnsiBounded(text, reinterpret_cast<char*>(s.headSerial.data()), kSerialBytes);
    s.headSerialChanged = true;
    return 1;
  }
  // The ribbon, MAC, version, serial, model-id and laminator rows are shown only.
  return 1;
}

bool ShowCardTypeParam(uint32_t id, int t, const ParamStore& s, CellText* out) {
  *out = {};
  // Each of the six card types has a 4-byte record; a t outside 0..5 has no row.
  if (t < 0 || t > 5) return false;
  const uint8_t* rec = s.Block(0x4800) + 4 * t;
  switch (id) {
    case 247:
      // A type code past the end of the name list shows as a number.
      out->status = rec[1] < kCardTypeNames.size() ? std::u16string(kCardTypeNames[rec[1]]) : Dec(rec[1]);
      return true;
    case 249:
      out->status = Dec(rec[2]);
      out->units = u"mm/sec";
      return true;
    case 251:
      // The signed byte is shown offset by 202: 0xEC (-20) shows "182".
      out->status = Dec(int8_t(rec[3]) + 202);
      out->units = u"\u2103";
      return true;
    default:
      return false;
  }
}

int TakeCardTypeParam(uint32_t id, int t, std::u16string_view text, std::u16string_view item, ParamStore& s,
                      Refusal* refusal) {
  // An out-of-range t takes nothing and still reports success.
  if (t < 0 || t > 5) return 1;
  uint8_t* rec = s.Block(0x4800) + 4 * t;
  switch (id) {
    case 249:
      // The typed speed is stored as its low byte, so 300 becomes 44.
      rec[2] = uint8_t(ReadTypedInteger(text));
      return 1;
    case 251: {
      const int32_t v = ReadTypedInteger(text);
      // The range 152..222 maps to stored bytes -50..20, the same bounds ValuesValid checks on
      // import. Typing 182 stores 0xEC.
      if (v < 152 || v > 222) return Refuse(refusal, RangeMessage(item));
      rec[3] = uint8_t(int8_t(v - 202));
      return 1;
    }
    default:
      // Row 247 and any other id take nothing.
      return 1;
  }
}

}  // namespace utility
