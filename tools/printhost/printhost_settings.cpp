/*
 * Turns a page description's settings into writes on the job's records through one table built
 * once, keyed by lowercase setting name. Each Entry's count tells ApplySettings how to shape the
 * setting's words into Args: numbers, one text, or a track and a text. Its apply then range-checks
 * them and writes the private record, one or both sides' graphic settings, the public DEVMODEW, or
 * the host's own fields. Rectangles are checked only after every setting is applied, because the
 * resolution they depend on may be set on a later line. CheckJobBitmaps is run separately and
 * looks only at the bitmaps the job's settings will actually use.
 */
#include "tools/printhost/printhost_settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <type_traits>

#include "drivercommon/publicsettings.h"
#include "drivercommon/settings.h"
#include "formatter/bitmapreader.h"
#include "platform/text.h"

namespace plat::unidrv {
namespace {

// numbers holds the parsed integers in their written order; text holds the single text word. For a
// track marker, numbers[0] is the track and text the marker.
struct Args {
  std::vector<long long> numbers;
  std::string text;
};

// Empty when taken, else why not.
using Apply = std::function<std::string(JobRecords&, int side, const Args&)>;

// A count no real field can have, so it is kept apart from 0 (one text) and from the positive
// number counts.
constexpr int kTrackAndText = -1;

// ApplySettings demands exactly `count` numeric words when count is positive, so apply may index
// numbers[0..count-1] without checking.
struct Entry {
  int count = 1;  // numbers taken; 0: one text; kTrackAndText: a number and a text
  Apply apply;
};

// The values the driver keeps: a value outside is refused, not reset by
// the driver's settings check behind the user's back.
struct Range {
  // The defaults give hi < lo, so a plain Range{} checks nothing and only the field's width limits
  // the value (see Fits).
  long long lo = 0, hi = -1;  // hi < lo: any value that fits the field
  bool Open() const { return hi < lo; }
};

// Empty when every number lies in the range, else the rule.
std::string OutOf(const std::string& name, const Range& range, const std::vector<long long>& numbers) {
  if (range.Open()) return {};
  for (long long v : numbers)
    if (v < range.lo || v > range.hi)
      return name + " must be " + std::to_string(range.lo) + " to " + std::to_string(range.hi);
  return {};
}

using Table = std::map<std::string, Entry>;

// The cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Accepts decimal, optionally negative, or a 0x/0X hexadecimal number, and the whole string must
// be consumed. "0x" alone is read as decimal and fails at the x; an empty string or a value beyond
// long long also fails.
bool ToInt(const std::string& s, long long* v) {
  int base = 10;
  const char* b = s.data();
  const char* e = s.data() + s.size();
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    b += 2;
  }
  auto r = std::from_chars(b, e, *v, base);
  return r.ec == std::errc() && r.ptr == e;
}

template <typename T>
constexpr bool kIsText = std::is_array_v<T> && std::is_same_v<std::remove_extent_t<T>, WCHAR>;

// How many numbers a field takes: WCHAR[260] takes 0 (it is text), Rect16 takes 4, Rect16[3] takes
// 12, and any other scalar takes 1.
template <typename T>
constexpr int NumbersOf() {
  if constexpr (kIsText<T>)
    return 0;
  else if constexpr (std::is_array_v<T>)
    return int(std::extent_v<T>) * NumbersOf<std::remove_extent_t<T>>();
  else if constexpr (std::is_same_v<T, fm::Rect16>)
    return 4;
  else
    return 1;
}

// A number fits a field of the same width, read signed or unsigned.
template <typename T>
bool Fits(long long v) {
  using S = std::make_signed_t<T>;
  using U = std::make_unsigned_t<T>;
  // Any value one of the two readings of the width can hold is taken, then stored by a cast. For a
  // 16-bit field that is -32768 to 65535, and 65535 lands as the bit pattern of -1 in a signed
  // field.
  return v >= (long long)std::numeric_limits<S>::min() && (v < 0 || (unsigned long long)v <= std::numeric_limits<U>::max());
}

template <typename T>
bool Store(T& field, const long long* n) {
  // `n` must point at NumbersOf<T>() values. If an element does not fit, the elements before it
  // have already been written.
  if constexpr (std::is_array_v<T>) {
    constexpr int step = NumbersOf<std::remove_extent_t<T>>();
    for (size_t i = 0; i < std::extent_v<T>; ++i)
      if (!Store(field[i], n + i * step)) return false;
    return true;
  } else if constexpr (std::is_same_v<T, fm::Rect16>) {
    // The four numbers are taken in the order left, top, width, height.
    return Store(field.Left, n) && Store(field.Top, n + 1) && Store(field.Width, n + 2) && Store(field.Height, n + 3);
  } else if constexpr (std::is_same_v<T, dc::U64Le>) {
    // Any non-negative long long fits the 64-bit field; a negative one is refused.
    if (*n < 0) return false;
    field.Set(uint64_t(*n));
    return true;
  } else {
    if (!Fits<T>(*n)) return false;
    field = T(*n);
    return true;
  }
}

// Writes the arguments into a field; `path` resolves a relative text
// against the description's folder and refuses a bitmap the format library
// cannot read (it would print the card without the mask, without a word).
template <typename T>
std::string Put(T& field, const Args& a, const JobRecords& r, bool path) {
  if constexpr (kIsText<T>) {
    std::string text = a.text;
    // With `path`, a relative text is joined to the description's folder before the length check,
    // so the joined path is what must fit.
    if (path && !text.empty() && std::filesystem::path(text).is_relative()) text = (r.folder / text).string();
    std::u16string wide = plat::Utf8ToUtf16(text);
    // The length is counted in UTF-16 units and one unit is kept for the terminator: a WCHAR[260]
    // field takes at most 259.
    if (wide.size() >= std::extent_v<T>) return "the text is longer than " + std::to_string(std::extent_v<T> - 1);
    std::string fault;
    // The bitmap is checked only after the length check, and an empty path is never checked.
    if (path && !text.empty() && !fm::BitmapReader::CheckFile(text, &fault)) return text + ": " + fault;
    plat::CopyBounded(field, wide);
    return {};
  } else {
    return Store(field, a.numbers.data()) ? std::string() : "a value does not fit the field";
  }
}

template <typename Get>
void AddSide(Table& t, const std::string& name, Get get, bool path = false, Range range = {}) {
  using T = std::remove_reference_t<decltype(get(std::declval<fm::SideSettings&>()))>;
  // The range is checked before anything is written. A side argument below 0 writes every side; 0
  // or 1 writes only that side. A Put failure on a later side leaves the earlier side already
  // written.
  t[Lower(name)] = Entry{NumbersOf<T>(), [get, path, name, range](JobRecords& r, int side, const Args& a) {
                           if (std::string why = OutOf(name, range, a.numbers); !why.empty()) return why;
                           for (int i = 0; i < fm::kSides; ++i)
                             if (side < 0 || side == i) {
                               std::string why = Put(get(r.priv->Graphic[i]), a, r, path);
                               if (!why.empty()) return why;
                             }
                           return std::string();
                         }};
}

template <typename Get>
void AddRecord(Table& t, const std::string& name, Get get, Range range = {}) {
  using T = std::remove_reference_t<decltype(get(std::declval<dc::PrivateDevMode&>()))>;
  t[Lower(name)] = Entry{NumbersOf<T>(), [get, name, range](JobRecords& r, int side, const Args& a) {
                           // Private record fields are not per side, so a setting given for one
                           // side is refused here.
                           if (side >= 0) return std::string("it is not a side setting");
                           if (std::string why = OutOf(name, range, a.numbers); !why.empty()) return why;
                           return Put(get(*r.priv), a, r, false);
                         }};
}

template <typename Get>
void AddPublic(Table& t, const std::string& name, DWORD flag, Get get, Range range = {}) {
  // The key is used as given, not lowercased, so only lowercase names can be found. The DM_ flag
  // is set in dmFields only after the value was stored, marking that public field as set.
  t[name] = Entry{1, [flag, get, name, range](JobRecords& r, int side, const Args& a) {
                    if (side >= 0) return std::string("it is not a side setting");
                    if (std::string why = OutOf(name, range, a.numbers); !why.empty()) return why;
                    if (!Store(get(*r.pub), a.numbers.data())) return std::string("a value does not fit the field");
                    r.pub->dmFields |= flag;
                    return std::string();
                  }};
}

// #field makes the member's own name the setting name. __VA_OPT__ appends a Range only when bounds
// are given, and the explicit false fills AddSide's path parameter so a Range lands in the right
// place.
#define V350_SIDE(field, ...) \
  AddSide(t, #field, [](fm::SideSettings& s) -> auto& { return s.field; }, false __VA_OPT__(, Range{__VA_ARGS__}))
#define V350_RECORD(field, ...) \
  AddRecord(t, #field, [](dc::PrivateDevMode& p) -> auto& { return p.field; } __VA_OPT__(, Range{__VA_ARGS__}))
#define V350_ALIAS(alias, field, ...) \
  AddRecord(t, alias, [](dc::PrivateDevMode& p) -> auto& { return p.field; } __VA_OPT__(, Range{__VA_ARGS__}))

// The private record's fields that the render plug-in or the format library
// reads, by their names.
void AddPrivateFields(Table& t) {
  // AddRecord lowercases the names, so this is looked up as "rotate".
  V350_RECORD(Rotate, 0, 4);
  V350_RECORD(Ribbon);
  V350_RECORD(CardType);
  V350_RECORD(UseBack, 0, 3);
  V350_RECORD(RibbonMode);
  V350_RECORD(RibbonHVal);
  V350_RECORD(AutoRbCheck);
  V350_RECORD(IsSmEnable);
  V350_RECORD(IsMnlEjectCrd);
  V350_RECORD(PrinterInfoWord);
  V350_RECORD(SupportedRibbons);
  V350_RECORD(DuplexUnit);
  V350_RECORD(LaminatorL);
  V350_RECORD(LaminatorR);
  V350_RECORD(LaminatorCode, 0, 3);
  V350_RECORD(CompressData);
  V350_RECORD(ColorOrder);
  V350_RECORD(LockPrintSide);
  V350_RECORD(LockedDuplex);
  V350_RECORD(IccProfilePath);
  V350_RECORD(ColorManagement);
  // The alias reaches a nested member, which the one-name macro could not name.
  V350_ALIAS("Coercivity", Encoding.Coercivity);
  // Earlier short names. The private Duplex is only "colorflag": "duplex"
  // names the public field.
  V350_ALIAS("colorflag", Duplex, 1, 2);
  V350_ALIAS("autoribboncheck", AutoRbCheck);
  V350_ALIAS("statusmonitor", IsSmEnable);
  V350_ALIAS("manualeject", IsMnlEjectCrd);
  V350_ALIAS("compression", CompressData);
  V350_ALIAS("iccprofile", IccProfilePath);
}

void AddSideFields(Table& t) {
  V350_SIDE(BlackMode);
  V350_SIDE(HalftoneMethod, 0, 4);
  V350_SIDE(Brightness, -100, 100);
  V350_SIDE(Contrast, -100, 100);
  V350_SIDE(Chroma, -100, 100);
  V350_SIDE(Sharpness);
  V350_SIDE(UseBlackRibbon, 0, 1);
  V350_SIDE(BlackKOnly, 0, 1);
  V350_SIDE(BlackCmyAndK, 0, 1);
  V350_SIDE(BlackCmy, 0, 1);
  V350_SIDE(NoBlackAreaOn, 0, 1);
  V350_SIDE(BlackArea);
  V350_SIDE(BlackText);
  V350_SIDE(BlackFigure);
  V350_SIDE(BlackInColorImage);
  V350_SIDE(BlackInMonoImage);
  V350_SIDE(BlackLevel);  // blue, green, red
  V350_SIDE(HalftoneParam);
  V350_SIDE(UseWatermark);
  V350_SIDE(TwiceTransfer, 0, 2);
  V350_SIDE(ProtectMode);
  V350_SIDE(ProtectArea, 0, 3);
  // Registered with path set, so the file is resolved and checked as soon as it is set, not only
  // in CheckJobBitmaps.
  AddSide(t, "ProtectBitmapPath", [](fm::SideSettings& s) -> auto& { return s.ProtectBitmapPath; }, true);
  V350_SIDE(GammaMode);
  V350_SIDE(GammaR);
  V350_SIDE(GammaG);
  V350_SIDE(GammaB);
  V350_SIDE(GammaRGB);
  // Each element gets its own name, such as "noblackarea[1]", taking four numbers; CheckRects
  // matches these exact keys.
  for (int i = 0; i < 3; ++i)
    AddSide(t, "NoBlackArea[" + std::to_string(i) + "]",
            [i](fm::SideSettings& s) -> auto& { return s.NoBlackArea[i]; });
  // Each of the four layers gets five names, for example "layers[2].coverage"; the BitmapPath
  // names resolve and check their file when set.
  for (int i = 0; i < 4; ++i) {
    std::string layer = "Layers[" + std::to_string(i) + "].";
    AddSide(t, layer + "Value", [i](fm::SideSettings& s) -> auto& { return s.Layers[i].Value; });
    AddSide(t, layer + "Coverage", [i](fm::SideSettings& s) -> auto& { return s.Layers[i].Coverage; });
    AddSide(t, layer + "Color", [i](fm::SideSettings& s) -> auto& { return s.Layers[i].Color; });
    AddSide(t, layer + "Halftone", [i](fm::SideSettings& s) -> auto& { return s.Layers[i].Halftone; });
    AddSide(t, layer + "BitmapPath", [i](fm::SideSettings& s) -> auto& { return s.Layers[i].BitmapPath; }, true);
  }
  // R, G, B at once.
  t["gamma"] = Entry{3, [](JobRecords& r, int side, const Args& a) {
                       for (int i = 0; i < fm::kSides; ++i)
                         if (side < 0 || side == i) {
                           fm::SideSettings& s = r.priv->Graphic[i];
                           if (!Store(s.GammaR, &a.numbers[0]) || !Store(s.GammaG, &a.numbers[1]) ||
                               !Store(s.GammaB, &a.numbers[2]))
                             return std::string("a value does not fit the field");
                         }
                       return std::string();
                     }};
}

#undef V350_SIDE
#undef V350_RECORD
#undef V350_ALIAS

void AddPublicFields(Table& t) {
  // The accepted values 1 to 3 are the DMDUP_ constants defined for dmDuplex.
  AddPublic(t, "duplex", DM_DUPLEX, [](DEVMODEW& d) -> auto& { return d.dmDuplex; }, Range{1, 3});
  AddPublic(t, "collate", DM_COLLATE, [](DEVMODEW& d) -> auto& { return d.dmCollate; });
  // kMinCopies and kMaxCopies bound the value before the cast to SHORT.
  t["copies"] = Entry{1, [](JobRecords& r, int side, const Args& a) {
                        if (side >= 0) return std::string("it is not a side setting");
                        long long v = a.numbers[0];
                        if (v < kMinCopies || v > kMaxCopies)
                          return "copies must be " + std::to_string(kMinCopies) + " to " + std::to_string(kMaxCopies);
                        r.pub->dmCopies = SHORT(v);
                        r.pub->dmFields |= DM_COPIES;
                        return std::string();
                      }};
  // Sets dmYResolution and dmPrintQuality but no dmFields flag. RectOutOf later reads
  // dmYResolution as the job's resolution.
  t["resolution"] = Entry{1, [](JobRecords& r, int side, const Args& a) {
                            if (side >= 0) return std::string("it is not a side setting");
                            long long v = a.numbers[0];
                            if (v != 600 && v != 1200) return std::string("the resolution is 600 or 1200");
                            r.pub->dmYResolution = SHORT(v);
                            r.pub->dmPrintQuality = SHORT(v);
                            return std::string();
                          }};
  // Takes one text: a name or its numeric form, with "1" for portrait and "2" for landscape.
  t["orientation"] = Entry{0, [](JobRecords& r, int side, const Args& a) {
                             if (side >= 0) return std::string("it is not a side setting");
                             if (a.text == "portrait" || a.text == "1")
                               r.pub->dmOrientation = DMORIENT_PORTRAIT;
                             else if (a.text == "landscape" || a.text == "2")
                               r.pub->dmOrientation = DMORIENT_LANDSCAPE;
                             else
                               return std::string("the orientation is portrait or landscape");
                             r.pub->dmFields |= DM_ORIENTATION;
                             return std::string();
                           }};
}

// Track markers (TRACK TEXT) and the host's own settings.
void AddHostSettings(Table& t) {
  // The track is checked as 1 to 3 and mapped to index track - 1; for example "trackprefix 2 %"
  // writes TrackPrefix[1].
  auto marker = [](bool prefix) {
    return Entry{kTrackAndText, [prefix](JobRecords& r, int side, const Args& a) {
                   if (side >= 0) return std::string("it is not a side setting");
                   long long track = a.numbers[0];
                   if (track < 1 || track > 3) return std::string("the track is 1, 2 or 3");
                   auto& enc = r.priv->Encoding;
                   auto& text = prefix ? enc.TrackPrefix[track - 1] : enc.TrackSuffix[track - 1];
                   std::string why = Put(text, a, r, false);
                   if (!why.empty()) return why;
                   (prefix ? enc.TrackPrefixLen : enc.TrackSuffixLen)[track - 1] = INT(plat::ViewOf(text).size());
                   return std::string();
                 }};
  };
  t["trackprefix"] = marker(true);
  t["tracksuffix"] = marker(false);
  // The side is ignored, so a side-qualified bandheight is accepted like a plain one.
  t["bandheight"] = Entry{1, [](JobRecords& r, int, const Args& a) {
                            if (a.numbers[0] < 1 || a.numbers[0] > 100000) return std::string("bands are 1 to 100000 rows");
                            r.bandHeight = LONG(a.numbers[0]);
                            return std::string();
                          }};
  t["document"] = Entry{0, [](JobRecords& r, int, const Args& a) {
                          r.document = plat::Utf8ToUtf16(a.text);
                          return std::string();
                        }};
}

// Built on first use; static initialisation makes the build happen once even across threads. A
// name registered twice keeps the later handler.
const Table& SettingTable() {
  static const Table table = [] {
    Table t;
    AddPrivateFields(t);
    AddSideFields(t);
    AddPublicFields(t);
    AddHostSettings(t);
    return t;
  }();
  return table;
}

// A rectangle {left, top, width, height} the driver's settings check keeps:
// its corner inside the landscape printable area at the job's resolution,
// its size at most the area's. Empty when kept, else the rule.
std::string RectOutOf(const std::string& name, const fm::Rect16& r, const JobRecords& records) {
  // Works on a copy so the resolution can be set for the area lookup without changing the job's
  // record.
  auto probe = std::make_unique<dc::PrivateDevMode>(*records.priv);
  probe->Resolution = records.pub->dmYResolution;
  dc::PrintableArea area{};
  dc::GetPrintableArea(probe.get(), 0, DMORIENT_LANDSCAPE, &area);
  // An area dimension above 32767 is treated as 0, and then every rectangle is refused. Example:
  // an area of 1000 by 600 allows left 0 to 999, top 0 to 599, width 0 to 1000 and height 0 to
  // 600.
  const int w = area.Width > 32767 ? 0 : int(area.Width), h = area.Height > 32767 ? 0 : int(area.Height);
  if (r.Left >= 0 && r.Left < w && r.Top >= 0 && r.Top < h && r.Width >= 0 && r.Width <= w && r.Height >= 0 &&
      r.Height <= h)
    return {};
  return name + " must lie in the printable area: left 0 to " + std::to_string(w - 1) + ", top 0 to " +
         std::to_string(h - 1) + ", width 0 to " + std::to_string(w) + ", height 0 to " + std::to_string(h);
}

// The side rectangles as set, checked once the job's resolution is known.
std::string CheckRects(const std::vector<Setting>& settings, const JobRecords& records, int* line) {
  for (const Setting& s : settings) {
    for (int side = 0; side < fm::kSides; ++side) {
      if (s.side >= 0 && s.side != side) continue;
      const fm::SideSettings& g = records.priv->Graphic[side];
      std::string why;
      if (s.name == "blackarea") why = RectOutOf("BlackArea", g.BlackArea, records);
      for (int i = 0; i < 3 && why.empty(); ++i)
        if (s.name == "noblackarea[" + std::to_string(i) + "]")
          why = RectOutOf("NoBlackArea[" + std::to_string(i) + "]", g.NoBlackArea[i], records);
      if (!why.empty()) {
        *line = s.line;
        return why;
      }
    }
  }
  return {};
}

}  // namespace

// Stops at the first bad line, leaving the records changed by earlier lines. The "line N: " prefix
// is what lets the caller in main name the description file.
bool ApplySettings(const std::vector<Setting>& settings, JobRecords& records, std::string* error) {
  for (const Setting& s : settings) {
    auto bad = [&](const std::string& why) {
      *error = "line " + std::to_string(s.line) + ": " + why;
      return false;
    };
    auto it = SettingTable().find(s.name);
    if (it == SettingTable().end()) return bad("unknown setting " + s.name);
    const Entry& e = it->second;
    Args a;
    if (e.count == 0) {
      if (s.args.size() > 1) {
        // Words a blank split: say how the text goes whole.
        std::string joined;
        for (const std::string& w : s.args) {
          if (!joined.empty()) joined += ' ';
          for (char c : w) joined += c == '"' || c == '\\' ? std::string{'\\', c} : std::string(1, c);
        }
        return bad("setting " + s.name + " takes one text; a text or path with blanks is quoted: \"" + joined + "\"");
      }
      // Reached only when there are no words at all.
      if (s.args.size() != 1) return bad("setting " + s.name + " takes one text");
      a.text = s.args[0];
    } else if (e.count == kTrackAndText) {
      long long track = 0;
      // The track must be a number; the text is taken as the second word, unchecked here.
      if (s.args.size() != 2 || !ToInt(s.args[0], &track)) return bad("setting " + s.name + " takes TRACK TEXT");
      a.numbers.push_back(track);
      a.text = s.args[1];
    } else {
      // The count is fixed by the field's type, such as 4 for a rectangle, so a short or long list
      // is refused before parsing.
      if (s.args.size() != size_t(e.count))
        return bad("setting " + s.name + " takes " + std::to_string(e.count) + (e.count == 1 ? " number" : " numbers"));
      for (const std::string& arg : s.args) {
        long long v = 0;
        if (!ToInt(arg, &v)) return bad("not a number: " + arg);
        a.numbers.push_back(v);
      }
    }
    std::string why = e.apply(records, s.side, a);
    if (!why.empty()) return bad("bad value for " + s.name + ": " + why);
  }
  int line = 0;
  if (std::string why = CheckRects(settings, records, &line); !why.empty()) {
    *error = "line " + std::to_string(line) + ": bad value: " + why;
    return false;
  }
  return true;
}

std::string CheckJobBitmaps(const dc::PrivateDevMode& priv, bool back) {
  // The special panels' layer slots of a ribbon (YMCKSI has two).
  bool slots[4] = {};
  // A slot of 4 stands for a ribbon with two special panels, which covers slots 1 and 2. A slot
  // outside 0 to 4 marks none.
  const INT slot = dc::RibbonLayerSlot(priv.Ribbon);
  // With the ribbon check on, every slot is checked, since any of them may be used.
  if (priv.AutoRbCheck != 0) std::fill(std::begin(slots), std::end(slots), true);
  else if (slot == 4) slots[1] = slots[2] = true;
  else if (slot >= 0 && slot < 4) slots[slot] = true;
  // Without `back`, only the front side is checked.
  for (int side = 0; side < (back ? fm::kSides : 1); ++side) {
    const fm::SideSettings& s = priv.Graphic[side];
    const std::string prefix = side == 0 ? "front." : "back.";
    auto check = [&](const std::string& name, const WCHAR (&field)[260]) {
      // An empty path means no bitmap is set and is accepted.
      const std::string path = plat::Utf16ToUtf8(plat::ViewOf(field));
      std::string fault;
      if (path.empty() || fm::BitmapReader::CheckFile(path, &fault)) return std::string();
      return prefix + name + ": " + path + ": " + fault;
    };
    // The protect bitmap is checked only when ProtectMode is on and ProtectArea is 3.
    if (s.ProtectMode != 0 && s.ProtectArea == 3)
      if (std::string why = check("ProtectBitmapPath", s.ProtectBitmapPath); !why.empty()) return why;
    if (s.UseWatermark == 0) continue;
    // Only layers in a marked slot with Coverage 2 have their bitmap checked. The first fault is
    // returned, prefixed with its side.
    for (int i = 0; i < 4; ++i)
      if (slots[i] && s.Layers[i].Coverage == 2)
        if (std::string why = check("Layers[" + std::to_string(i) + "].BitmapPath", s.Layers[i].BitmapPath);
            !why.empty())
          return why;
  }
  return {};
}

}  // namespace plat::unidrv
