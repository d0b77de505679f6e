#include "tools/printhost/printhost_settings.h"

#include <cctype>
#include <charconv>
#include <functional>
#include <limits>
#include <map>
#include <type_traits>

#include "platform/text.h"

namespace plat::unidrv {
namespace {

struct Args {
  std::vector<long long> numbers;
  std::string text;
};

// Empty when taken, else why not.
using Apply = std::function<std::string(JobRecords&, int side, const Args&)>;

constexpr int kTrackAndText = -1;

struct Entry {
  int count = 1;  // numbers taken; 0: one text; kTrackAndText: a number and a text
  Apply apply;
};

using Table = std::map<std::string, Entry>;

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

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
  return v >= (long long)std::numeric_limits<S>::min() && (v < 0 || (unsigned long long)v <= std::numeric_limits<U>::max());
}

template <typename T>
bool Store(T& field, const long long* n) {
  if constexpr (std::is_array_v<T>) {
    constexpr int step = NumbersOf<std::remove_extent_t<T>>();
    for (size_t i = 0; i < std::extent_v<T>; ++i)
      if (!Store(field[i], n + i * step)) return false;
    return true;
  } else if constexpr (std::is_same_v<T, fm::Rect16>) {
    return Store(field.Left, n) && Store(field.Top, n + 1) && Store(field.Width, n + 2) && Store(field.Height, n + 3);
  } else if constexpr (std::is_same_v<T, dc::U64Le>) {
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
// against the description's folder.
template <typename T>
std::string Put(T& field, const Args& a, const JobRecords& r, bool path) {
  if constexpr (kIsText<T>) {
    std::string text = a.text;
    if (path && !text.empty() && std::filesystem::path(text).is_relative()) text = (r.folder / text).string();
    std::u16string wide = plat::Utf8ToUtf16(text);
    if (wide.size() >= std::extent_v<T>) return "the text is longer than " + std::to_string(std::extent_v<T> - 1);
    plat::CopyBounded(field, wide);
    return {};
  } else {
    return Store(field, a.numbers.data()) ? std::string() : "a value does not fit the field";
  }
}

template <typename Get>
void AddSide(Table& t, const std::string& name, Get get, bool path = false) {
  using T = std::remove_reference_t<decltype(get(std::declval<fm::SideSettings&>()))>;
  t[Lower(name)] = Entry{NumbersOf<T>(), [get, path](JobRecords& r, int side, const Args& a) {
                           for (int i = 0; i < fm::kSides; ++i)
                             if (side < 0 || side == i) {
                               std::string why = Put(get(r.priv->Graphic[i]), a, r, path);
                               if (!why.empty()) return why;
                             }
                           return std::string();
                         }};
}

template <typename Get>
void AddRecord(Table& t, const std::string& name, Get get) {
  using T = std::remove_reference_t<decltype(get(std::declval<dc::PrivateDevMode&>()))>;
  t[Lower(name)] = Entry{NumbersOf<T>(), [get](JobRecords& r, int side, const Args& a) {
                           if (side >= 0) return std::string("it is not a side setting");
                           return Put(get(*r.priv), a, r, false);
                         }};
}

template <typename Get>
void AddPublic(Table& t, const std::string& name, DWORD flag, Get get) {
  t[name] = Entry{1, [flag, get](JobRecords& r, int side, const Args& a) {
                    if (side >= 0) return std::string("it is not a side setting");
                    if (!Store(get(*r.pub), a.numbers.data())) return std::string("a value does not fit the field");
                    r.pub->dmFields |= flag;
                    return std::string();
                  }};
}

#define V350_SIDE(field) AddSide(t, #field, [](fm::SideSettings& s) -> auto& { return s.field; })
#define V350_RECORD(field) AddRecord(t, #field, [](dc::PrivateDevMode& p) -> auto& { return p.field; })
#define V350_ALIAS(alias, field) AddRecord(t, alias, [](dc::PrivateDevMode& p) -> auto& { return p.field; })

// The private record's fields that the render plug-in or the format library
// reads, by their names.
void AddPrivateFields(Table& t) {
  V350_RECORD(Duplex);
  V350_RECORD(Rotate);
  V350_RECORD(Ribbon);
  V350_RECORD(CardType);
  V350_RECORD(UseBack);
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
  V350_RECORD(LaminatorCode);
  V350_RECORD(CompressData);
  V350_RECORD(ColorOrder);
  V350_RECORD(LockPrintSide);
  V350_RECORD(LockedDuplex);
  V350_RECORD(IccProfilePath);
  V350_RECORD(ColorManagement);
  V350_ALIAS("Coercivity", Encoding.Coercivity);
  // Earlier short names.
  V350_ALIAS("colorflag", Duplex);
  V350_ALIAS("autoribboncheck", AutoRbCheck);
  V350_ALIAS("statusmonitor", IsSmEnable);
  V350_ALIAS("manualeject", IsMnlEjectCrd);
  V350_ALIAS("compression", CompressData);
  V350_ALIAS("iccprofile", IccProfilePath);
}

void AddSideFields(Table& t) {
  V350_SIDE(BlackMode);
  V350_SIDE(HalftoneMethod);
  V350_SIDE(Brightness);
  V350_SIDE(Contrast);
  V350_SIDE(Chroma);
  V350_SIDE(Sharpness);
  V350_SIDE(UseBlackRibbon);
  V350_SIDE(BlackKOnly);
  V350_SIDE(BlackCmyAndK);
  V350_SIDE(BlackCmy);
  V350_SIDE(NoBlackAreaOn);
  V350_SIDE(BlackArea);
  V350_SIDE(BlackText);
  V350_SIDE(BlackFigure);
  V350_SIDE(BlackInColorImage);
  V350_SIDE(BlackInMonoImage);
  V350_SIDE(BlackLevel);  // blue, green, red
  V350_SIDE(HalftoneParam);
  V350_SIDE(UseWatermark);
  V350_SIDE(TwiceTransfer);
  V350_SIDE(ProtectMode);
  V350_SIDE(ProtectArea);
  AddSide(t, "ProtectBitmapPath", [](fm::SideSettings& s) -> auto& { return s.ProtectBitmapPath; }, true);
  V350_SIDE(GammaMode);
  V350_SIDE(GammaR);
  V350_SIDE(GammaG);
  V350_SIDE(GammaB);
  V350_SIDE(GammaRGB);
  for (int i = 0; i < 3; ++i)
    AddSide(t, "NoBlackArea[" + std::to_string(i) + "]",
            [i](fm::SideSettings& s) -> auto& { return s.NoBlackArea[i]; });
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
  AddPublic(t, "duplex", DM_DUPLEX, [](DEVMODEW& d) -> auto& { return d.dmDuplex; });
  AddPublic(t, "collate", DM_COLLATE, [](DEVMODEW& d) -> auto& { return d.dmCollate; });
  t["copies"] = Entry{1, [](JobRecords& r, int side, const Args& a) {
                        if (side >= 0) return std::string("it is not a side setting");
                        long long v = a.numbers[0];
                        if (v < kMinCopies || v > kMaxCopies)
                          return "copies must be " + std::to_string(kMinCopies) + " to " + std::to_string(kMaxCopies);
                        r.pub->dmCopies = SHORT(v);
                        r.pub->dmFields |= DM_COPIES;
                        return std::string();
                      }};
  t["resolution"] = Entry{1, [](JobRecords& r, int side, const Args& a) {
                            if (side >= 0) return std::string("it is not a side setting");
                            long long v = a.numbers[0];
                            if (v != 600 && v != 1200) return std::string("the resolution is 600 or 1200");
                            r.pub->dmYResolution = SHORT(v);
                            r.pub->dmPrintQuality = SHORT(v);
                            return std::string();
                          }};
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

}  // namespace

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
      if (s.args.size() != 1) return bad("setting " + s.name + " takes one text");
      a.text = s.args[0];
    } else if (e.count == kTrackAndText) {
      long long track = 0;
      if (s.args.size() != 2 || !ToInt(s.args[0], &track)) return bad("setting " + s.name + " takes TRACK TEXT");
      a.numbers.push_back(track);
      a.text = s.args[1];
    } else {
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
  return true;
}

}  // namespace plat::unidrv
