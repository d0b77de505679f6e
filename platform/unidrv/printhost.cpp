/*
 * Runs one print job end to end through a render plug-in loaded from a module. It reads the
 * queue's stored settings, has the plug-in build defaults, convert the stored record and merge the
 * description's named settings, then enables the plug-in's device and starts a spooler job.
 * HostSession draws each page's objects into a white 24-bit band through a function table, the
 * engine's entries replaced by the plug-in's hooks, and hands every finished band to the plug-in's
 * ImageProcessing. Results carry an exit code: 1 for errors tied to a description line, 2 for
 * queue, plug-in or drawing-call errors, and 3 when delivery to a network port fails.
 */
#include "platform/unidrv/printhost.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "drivercommon/privatedevmode.h"
#include "platform/module.h"
#include "platform/spooler.h"
#include "platform/text.h"
#include "platform/unidrv/bmp.h"
#include "platform/unidrv/engine.h"
#include "platform/unidrv/raster.h"
#include "printerlink/printerport.h"

namespace plat::unidrv {
namespace {

// Class ID asked of the plug-in's DllGetClassObject in RunPrintHost.
inline constexpr GUID kRenderClsid = {0x6D6ABF26, 0x9F38, 0x11D1, {0x88, 0x2A, 0x00, 0xC0, 0x4F, 0xB9, 0x61, 0xEC}};
// Passed as the callback ID on every ImageProcessing call in HandBand.
constexpr DWORD kCallback24 = 5;
// Horizontal page resolution and the font's logical resolution; PhysicalPage also uses it for the
// short side, and for the long side unless the job asks for 1200 dpi or more.
constexpr LONG kDpi = 600;

// Builds a failed result from the exit code and message, leaving the other HostResult fields at
// their defaults.
HostResult Fail(int code, std::string message) {
  HostResult r;
  r.exitCode = code;
  r.message = std::move(message);
  return r;
}

// Parses the whole string as a decimal integer, or as hex after a 0x or 0X prefix, and returns
// false on empty input, trailing characters or overflow. Example: "0x1F" gives 31 and "12a" fails.
// "0x" alone is too short to switch to hex, so it is read as decimal and fails.
bool ToInt(const std::string& s, long long* v) {
  int base = 10;
  const char* b = s.data();
  const char* e = s.data() + s.size();
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    b += 2;
  }
  auto r = std::from_chars(b, e, *v, base);
  // Requiring the parse to consume every character rejects input such as "5 ", where from_chars
  // would stop part way and still report success.
  return r.ec == std::errc() && r.ptr == e;
}

// ---- settings by name ----

struct Records {
  // Public record the settings write; points into the working copy in RunPrintHost.
  DEVMODEW* pub = nullptr;
  // Driver-private record that follows the public one in the same buffer; the side settings write
  // its Graphic[0] and Graphic[1].
  dc::PrivateDevMode* priv = nullptr;
  // Rows per band asked for by the bandheight setting; 0 means no request, and HostSession then
  // uses the whole page.
  LONG bandHeight = 0;
  // Job name; starts as the host option and is replaced by the document setting.
  std::u16string document;
};

using Apply = std::function<bool(Records&, int side, const std::vector<long long>& n, const Setting& s)>;

template <typename T>
bool Put(T& field, long long v) {
  field = T(v);
  return true;
}

// Builds the name-to-setting table once, as a function-local static, and returns it. Each entry
// pairs a count with its handler. A positive count means ApplySettings has already parsed exactly
// that many numbers into n. A count of 0 means the handler reads the raw strings in s.args itself.
std::map<std::string, std::pair<int, Apply>>& SettingTable() {
  static std::map<std::string, std::pair<int, Apply>> table = [] {
    std::map<std::string, std::pair<int, Apply>> t;
    // pub and priv register one-number settings that write the public or the private record.
    auto pub = [&](const char* name, std::function<void(DEVMODEW*, long long)> f) {
      t[name] = {1, [f](Records& r, int, const std::vector<long long>& n, const Setting&) {
                   f(r.pub, n[0]);
                   return true;
                 }};
    };
    auto priv = [&](const char* name, std::function<void(dc::PrivateDevMode*, long long)> f) {
      t[name] = {1, [f](Records& r, int, const std::vector<long long>& n, const Setting&) {
                   f(r.priv, n[0]);
                   return true;
                 }};
    };
    // side registers settings for the private per-side graphics. A side below 0 writes both
    // Graphic[0] and Graphic[1], a side of 0 or 1 writes only that one, and any other side writes
    // neither.
    auto side = [&](const char* name, int count, std::function<void(fm::SideSettings&, const std::vector<long long>&)> f) {
      t[name] = {count, [f](Records& r, int s, const std::vector<long long>& n, const Setting&) {
                   for (int i = 0; i < 2; ++i)
                     if (s < 0 || s == i) f(r.priv->Graphic[i], n);
                   return true;
                 }};
    };
    // Setting a public field also raises its DM_ flag in dmFields, so the field counts as present.
    pub("duplex", [](DEVMODEW* d, long long v) { d->dmDuplex = SHORT(v); d->dmFields |= DM_DUPLEX; });
    pub("copies", [](DEVMODEW* d, long long v) { d->dmCopies = SHORT(v); d->dmFields |= DM_COPIES; });
    pub("collate", [](DEVMODEW* d, long long v) { d->dmCollate = SHORT(v); d->dmFields |= DM_COLLATE; });
    // The value goes into both the vertical resolution and the print quality; no dmFields flag is
    // raised here.
    pub("resolution", [](DEVMODEW* d, long long v) {
      d->dmYResolution = SHORT(v);
      d->dmPrintQuality = SHORT(v);
    });
    priv("ribbon", [](dc::PrivateDevMode* p, long long v) { p->Ribbon = SHORT(v); });
    priv("ribbonmode", [](dc::PrivateDevMode* p, long long v) { p->RibbonMode = BYTE(v); });
    priv("ribbonhval", [](dc::PrivateDevMode* p, long long v) { p->RibbonHVal = BYTE(v); });
    priv("autoribboncheck", [](dc::PrivateDevMode* p, long long v) { p->AutoRbCheck = INT(v); });
    priv("rotate", [](dc::PrivateDevMode* p, long long v) { p->Rotate = SHORT(v); });
    priv("useback", [](dc::PrivateDevMode* p, long long v) { p->UseBack = SHORT(v); });
    priv("colormanagement", [](dc::PrivateDevMode* p, long long v) { p->ColorManagement = INT(v); });
    priv("compression", [](dc::PrivateDevMode* p, long long v) { p->CompressData = SHORT(v); });
    priv("colororder", [](dc::PrivateDevMode* p, long long v) { p->ColorOrder = SHORT(v); });
    priv("lockprintside", [](dc::PrivateDevMode* p, long long v) { p->LockPrintSide = INT(v); });
    priv("lockedduplex", [](dc::PrivateDevMode* p, long long v) { p->LockedDuplex = SHORT(v); });
    priv("statusmonitor", [](dc::PrivateDevMode* p, long long v) { p->IsSmEnable = INT(v); });
    priv("coercivity", [](dc::PrivateDevMode* p, long long v) { p->Encoding.Coercivity = INT(v); });
    priv("cardtype", [](dc::PrivateDevMode* p, long long v) { p->CardType = SHORT(v); });
    // The colorflag name writes the private Duplex field, which is separate from the public
    // dmDuplex that duplex sets.
    priv("colorflag", [](dc::PrivateDevMode* p, long long v) { p->Duplex = SHORT(v); });
    priv("manualeject", [](dc::PrivateDevMode* p, long long v) { p->IsMnlEjectCrd = INT(v); });
    // The number, limited to 48 bits by ApplySettings' range check, becomes the set of supported
    // ribbons.
    priv("supportedribbons", [](dc::PrivateDevMode* p, long long v) { p->SupportedRibbons.Set(uint64_t(v)); });
    side("blackmode", 1, [](fm::SideSettings& s, const std::vector<long long>& n) { s.BlackMode = SHORT(n[0]); });
    side("useblackribbon", 1, [](fm::SideSettings& s, const std::vector<long long>& n) { s.UseBlackRibbon = SHORT(n[0]); });
    side("blacktext", 1, [](fm::SideSettings& s, const std::vector<long long>& n) { s.BlackText = SHORT(n[0]); });
    side("blackfigure", 1, [](fm::SideSettings& s, const std::vector<long long>& n) { s.BlackFigure = SHORT(n[0]); });
    side("blackincolorimage", 1,
         [](fm::SideSettings& s, const std::vector<long long>& n) { s.BlackInColorImage = SHORT(n[0]); });
    side("blackinmonoimage", 1,
         [](fm::SideSettings& s, const std::vector<long long>& n) { s.BlackInMonoImage = SHORT(n[0]); });
    side("blacklevel", 3, [](fm::SideSettings& s, const std::vector<long long>& n) {
      for (int i = 0; i < 3; ++i) s.BlackLevel[i] = SHORT(n[i]);  // blue, green, red
    });
    side("blackkonly", 1, [](fm::SideSettings& s, const std::vector<long long>& n) { s.BlackKOnly = SHORT(n[0]); });
    side("blackcmyandk", 1, [](fm::SideSettings& s, const std::vector<long long>& n) { s.BlackCmyAndK = SHORT(n[0]); });
    side("blackcmy", 1, [](fm::SideSettings& s, const std::vector<long long>& n) { s.BlackCmy = SHORT(n[0]); });
    side("brightness", 1, [](fm::SideSettings& s, const std::vector<long long>& n) { s.Brightness = SHORT(n[0]); });
    side("contrast", 1, [](fm::SideSettings& s, const std::vector<long long>& n) { s.Contrast = SHORT(n[0]); });
    side("chroma", 1, [](fm::SideSettings& s, const std::vector<long long>& n) { s.Chroma = SHORT(n[0]); });
    side("sharpness", 1, [](fm::SideSettings& s, const std::vector<long long>& n) { s.Sharpness = SHORT(n[0]); });
    side("gammamode", 1, [](fm::SideSettings& s, const std::vector<long long>& n) { s.GammaMode = SHORT(n[0]); });
    // Three numbers in red, green, blue order, the reverse of blacklevel's order.
    side("gamma", 3, [](fm::SideSettings& s, const std::vector<long long>& n) {
      s.GammaR = SHORT(n[0]);
      s.GammaG = SHORT(n[1]);
      s.GammaB = SHORT(n[2]);
    });
    side("gammargb", 1, [](fm::SideSettings& s, const std::vector<long long>& n) { s.GammaRGB = SHORT(n[0]); });
    // orientation takes a word or its number: portrait or 1, landscape or 2. Any other value is
    // refused, so ApplySettings reports a bad value.
    t["orientation"] = {0, [](Records& r, int, const std::vector<long long>&, const Setting& s) {
                          const std::string& v = s.args[0];
                          if (v == "portrait" || v == "1")
                            r.pub->dmOrientation = DMORIENT_PORTRAIT;
                          else if (v == "landscape" || v == "2")
                            r.pub->dmOrientation = DMORIENT_LANDSCAPE;
                          else
                            return false;
                          r.pub->dmFields |= DM_ORIENTATION;
                          return true;
                        }};
    // Copies the path as UTF-16, cut by CopyBounded to fit the fixed field.
    t["iccprofile"] = {0, [](Records& r, int, const std::vector<long long>&, const Setting& s) {
                         plat::CopyBounded(r.priv->IccProfilePath, plat::Utf8ToUtf16(s.args[0]));
                         return true;
                       }};
    // Builds the handler for trackprefix or tracksuffix, which takes two arguments: a track from 1
    // to 3 and the text. The track indexes the arrays from 0, and the stored length is measured
    // from the field after the bounded copy, so a cut text records its cut length. Example:
    // trackprefix 2 AB writes TrackPrefix[1] and sets TrackPrefixLen[1] to 2.
    auto marker = [](bool prefix) {
      return [prefix](Records& r, int, const std::vector<long long>&, const Setting& s) {
        long long track = 0;
        if (s.args.size() != 2 || !ToInt(s.args[0], &track) || track < 1 || track > 3) return false;
        std::u16string text = plat::Utf8ToUtf16(s.args[1]);
        auto& enc = r.priv->Encoding;
        if (prefix) {
          plat::CopyBounded(enc.TrackPrefix[track - 1], text);
          enc.TrackPrefixLen[track - 1] = INT(plat::ViewOf(enc.TrackPrefix[track - 1]).size());
        } else {
          plat::CopyBounded(enc.TrackSuffix[track - 1], text);
          enc.TrackSuffixLen[track - 1] = INT(plat::ViewOf(enc.TrackSuffix[track - 1]).size());
        }
        return true;
      };
    };
    t["trackprefix"] = {0, marker(true)};
    t["tracksuffix"] = {0, marker(false)};
    // Accepts 1 to 100000 rows; HostSession still caps the value at the page height.
    t["bandheight"] = {1, [](Records& r, int, const std::vector<long long>& n, const Setting&) {
                         if (n[0] < 1 || n[0] > 100000) return false;
                         r.bandHeight = LONG(n[0]);
                         return true;
                       }};
    // Replaces the job name used for StartDocPrinter and the driver's StartDoc.
    t["document"] = {0, [](Records& r, int, const std::vector<long long>&, const Setting& s) {
                       r.document = plat::Utf8ToUtf16(s.args[0]);
                       return true;
                     }};
    return t;
  }();
  return table;
}

// Applies each setting in description order, so a later line for the same name overrides an
// earlier one. It stops at the first error, with a message naming the description line: an unknown
// name, a wrong number count, a number outside -2147483648 to 0xFFFFFFFFFFFF, or a handler
// refusing the value. Settings applied before the error stay written in the records.
bool ApplySettings(const PageDescription& d, Records& r, std::string* error) {
  for (const Setting& s : d.settings) {
    auto it = SettingTable().find(s.name);
    auto bad = [&](const std::string& why) {
      *error = "line " + std::to_string(s.line) + ": " + why;
      return false;
    };
    if (it == SettingTable().end()) return bad("unknown setting " + s.name);
    int count = it->second.first;
    std::vector<long long> numbers;
    // Count-0 settings skip parsing here and take their strings as they are.
    if (count > 0) {
      if (s.args.size() != size_t(count)) return bad("setting " + s.name + " takes " + std::to_string(count) + " numbers");
      for (const std::string& a : s.args) {
        long long v = 0;
        // The range admits both negative 32-bit values and 48-bit masks; each handler then narrows
        // the value to its field type.
        if (!ToInt(a, &v) || v < -2147483648LL || v > 0xFFFFFFFFFFFFLL) return bad("not a number: " + a);
        numbers.push_back(v);
      }
    }
    if (!it->second.second(r, s.side, numbers, s)) return bad("bad value for " + s.name);
  }
  return true;
}

// ---- the host's driver interface ----

class HostDriver final : public IPrintOemDriverUni {
 public:
  // Hands out this object for IUnknown and IPrintOemDriverUni only, adding a reference each time.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPrintOemDriverUni) {
      *ppv = static_cast<IPrintOemDriverUni*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The count is only tracked. Release never deletes, because the object lives on RunPrintHost's
  // stack for the whole job.
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override { return --refs_; }
  HRESULT DrvGetDriverSetting(void*, const char*, void*, DWORD, DWORD*, DWORD*) override { return E_NOTIMPL; }
  // Writes the plug-in's bytes to the job with WritePrinter on the device's printer handle. A null
  // device gives E_FAIL and zero bytes written.
  HRESULT DrvWriteSpoolBuf(DEVOBJ* pdevobj, void* buffer, DWORD size, DWORD* written) override {
    DWORD n = 0;
    BOOL ok = pdevobj && WritePrinter(pdevobj->hPrinter, buffer, size, &n);
    if (written) *written = n;
    return ok ? S_OK : E_FAIL;
  }
  HRESULT DrvXMoveTo(DEVOBJ*, INT, DWORD, INT*) override { return E_NOTIMPL; }
  HRESULT DrvYMoveTo(DEVOBJ*, INT, DWORD, INT*) override { return E_NOTIMPL; }
  HRESULT DrvGetStandardVariable(DEVOBJ*, DWORD, void*, DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT DrvGetGPDData(DEVOBJ*, DWORD, void*, void*, DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT DrvUniTextOut(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*,
                        MIX) override {
    return E_NOTIMPL;
  }
  HRESULT DrvWriteAbortBuf(DEVOBJ*, void*, DWORD, DWORD) override { return E_NOTIMPL; }
  ULONG refs() const { return refs_; }

 private:
  // Starts at 1 for the owner's reference; QueryInterface raises it.
  ULONG refs_ = 1;
};

// ---- the loaded plug-in ----

struct Plugin {
  HMODULE module = nullptr;
  PFN_DllCanUnloadNow canUnload = nullptr;
  IPrintOemUni2* object = nullptr;
  // Releases the plug-in object before the module holding its code may be unloaded.
  ~Plugin() {
    if (object) object->Release();
    object = nullptr;
    // Unloaded only when the module agrees.
    if (module && (!canUnload || canUnload() == S_OK)) plat::FreeModule(module);
  }
};

// ---- drawing into a band ----

struct Fonts {
  EngFont font;
  // Builds a font for printable ASCII 0x20 to 0x7E: one run of 95 glyphs whose handles are 1000
  // plus the character code. DrawObject puts the same handles into each glyph position.
  Fonts() {
    for (HGLYPH c = 0x20; c <= 0x7E; ++c) font.handles.push_back(1000 + c);
    font.runHandles = font.handles;
    // One run starting at 0x20, with as many glyphs as there are handles, pointing into the font's
    // own runHandles.
    font.runs.push_back(WCRUN{0x20, USHORT(font.runHandles.size()), font.runHandles.data()});
    font.BuildGlyphSet();
    font.sizLogResPpi = SIZE{kDpi, kDpi};
  }
};

// Drawing session for one job. It owns a top-down 24-bit band buffer that the drawing functions
// paint, and passes each finished band to the plug-in's ImageProcessing before clearing it to
// white. A page either fits in one band and ends with DrvSendPage, or is walked band by band
// through DrvStartBanding and DrvNextBand, while the session's SendPage, StartBanding and NextBand
// members move the band and hand it off. Every object is redrawn for each band, clipped to that
// band, with page y turned into band y by subtracting the band's origin.
class HostSession final : public BandSink {
 public:
  // A bandHeight of 0 or less means one band for the whole page; a larger value is capped at the
  // page height.
  HostSession(IPrintOemUni2* plugin, DEVOBJ* devobj, const DRVFN* hooks, ULONG hookCount, LONG pageWidth,
              LONG pageHeight, LONG bandHeight, const std::filesystem::path& pictures)
      : plugin_(plugin), devobj_(devobj), pageW_(pageWidth), pageH_(pageHeight),
        bandH_(bandHeight > 0 ? std::min(bandHeight, pageHeight) : pageHeight), pictures_(pictures) {
    const DRVENABLEDATA& unidrv = UnidrvEnableData();
    // The engine's functions fill the table first; then each plug-in hook whose index is within
    // INDEX_LAST replaces the entry with that index.
    for (ULONG i = 0; i < unidrv.c; ++i) fn_[unidrv.pdrvfn[i].iFunc] = unidrv.pdrvfn[i].pfn;
    for (ULONG i = 0; i < hookCount; ++i)
      if (hooks[i].iFunc <= INDEX_LAST) fn_[hooks[i].iFunc] = hooks[i].pfn;
    // Each row of 3 bytes per pixel is padded up to a multiple of 4 bytes. Example: a width of
    // 1011 dots needs 3033 bytes and gets a stride of 3036.
    stride_ = ((size_t(pageW_) * 24 + 31) / 32) * 4;
    // The buffer holds one full band and starts white (0xFF in every channel); a shorter last band
    // uses only its first rows.
    band_.assign(stride_ * size_t(bandH_), 0xFF);
    surface_ = SURFOBJ{};
    // The session travels with the surface as its device surface.
    surface_.dhsurf = static_cast<BandSink*>(this);
    surface_.dhpdev = devobj_;
    surface_.iBitmapFormat = BMF_24BPP;
    surface_.iType = STYPE_BITMAP;
    surface_.fjBitmap = BMF_TOPDOWN;
    SetBand(0);
    // Brush realisation goes to the table's DrvRealizeBrush for the session's lifetime; the
    // destructor clears the handler.
    SetRealizeBrushHandler(Fn<PFN_DrvRealizeBrush>(INDEX_DrvRealizeBrush));
  }
  ~HostSession() override { SetRealizeBrushHandler(nullptr); }

  // Looks up a function by its DRVFN index and casts it to the wanted type; an index found in
  // neither table gives null.
  template <typename F>
  F Fn(ULONG index) const {
    auto it = fn_.find(index);
    return it == fn_.end() ? nullptr : reinterpret_cast<F>(it->second);
  }

  SURFOBJ* Surface() { return &surface_; }
  const std::string& Error() const { return error_; }

  BOOL StartDoc(SURFOBJ*, WCHAR*, DWORD) override { return TRUE; }
  BOOL EndDoc(SURFOBJ*, FLONG) override { return TRUE; }
  BOOL StartPage(SURFOBJ*) override { return TRUE; }
  // Without banding the page is a single band, so sending the page hands that band to the plug-in;
  // during banding, NextBand hands the bands over instead.
  BOOL SendPage(SURFOBJ*) override { return banding_ ? TRUE : HandBand(); }
  // Starts at the page top with a clean band and gives the caller the top-left origin.
  BOOL StartBanding(SURFOBJ*, POINTL* origin) override {
    banding_ = true;
    SetBand(0);
    if (origin) *origin = POINTL{0, 0};
    return TRUE;
  }
  // Hands the finished band to the plug-in, then moves down by its rows. Example: a 1000-row page
  // in 400-row bands has bands at 0, 400 and 800, the last only 200 rows. After the third band
  // next is 1000, so the origin becomes -1,-1, which ends PlayPage's loop, and banding stops.
  BOOL NextBand(SURFOBJ*, POINTL* origin) override {
    if (!HandBand()) return FALSE;
    LONG next = origin_ + rows_;
    if (next >= pageH_) {
      if (origin) *origin = POINTL{-1, -1};
      banding_ = false;
      return TRUE;
    }
    SetBand(next);
    if (origin) *origin = POINTL{0, next};
    return TRUE;
  }

  // Plays one page: one band through SendPage, several through banding.
  bool PlayPage(const std::vector<PageObject>& objects) {
    // One band covers the page, so it is drawn once and DrvSendPage finishes it.
    if (bandH_ >= pageH_) {
      SetBand(0);
      if (!DrawBand(objects)) return false;
      auto send = Fn<PFN_DrvSendPage>(INDEX_DrvSendPage);
      // A missing DrvSendPage, or a FALSE from it, fails the page.
      if (!send || !send(&surface_)) return Failed("SendPage failed");
      return true;
    }
    auto start = Fn<PFN_DrvStartBanding>(INDEX_DrvStartBanding);
    auto next = Fn<PFN_DrvNextBand>(INDEX_DrvNextBand);
    POINTL origin{0, 0};
    if (!start || !next || !start(&surface_, &origin)) return Failed("StartBanding failed");
    // NextBand sets x to -1 after the last band, which ends the loop; each pass draws all objects
    // into the current band.
    while (origin.x != -1) {
      if (!DrawBand(objects)) return false;
      if (!next(&surface_, &origin)) return Failed("NextBand failed");
    }
    return true;
  }

 private:
  // Keeps only the first error and returns false, so callers can return its result directly.
  bool Failed(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return false;
  }

  // Points the surface at the start of the shared buffer for a band beginning at page row origin.
  // The band's rows are the band height or what remains of the page, whichever is less, and the
  // band counts as blank until an object touches it.
  void SetBand(LONG origin) {
    origin_ = origin;
    rows_ = std::min(bandH_, pageH_ - origin);
    drawn_ = false;
    surface_.sizlBitmap = SIZEL{pageW_, rows_};
    surface_.pvBits = band_.data();
    surface_.pvScan0 = band_.data();
    surface_.lDelta = LONG(stride_);
    surface_.cjBits = ULONG(stride_ * size_t(rows_));
  }

  // Describes the band as a 24-bit RGB bitmap of rows lines and tells the plug-in where the band
  // sits on the page and whether anything was drawn in it. On success the buffer is cleared to
  // white for the next band; on failure the error is recorded and FALSE returned, with the buffer
  // left as it was.
  BOOL HandBand() {
    BITMAPINFOHEADER info{};
    info.biSize = sizeof(info);
    info.biWidth = pageW_;
    info.biHeight = rows_;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = DWORD(stride_ * size_t(rows_));
    IPPARAMS ip{};
    ip.dwSize = sizeof(ip);
    ip.ptOffset = POINT{0, origin_};
    ip.bBanding = banding_ ? TRUE : FALSE;
    ip.bBlankBand = drawn_ ? FALSE : TRUE;
    BYTE* result = nullptr;
    // The result pointer is not used after the call.
    HRESULT hr = plugin_->ImageProcessing(devobj_, band_.data(), &info, nullptr, kCallback24, &ip, &result);
    if (FAILED(hr)) return Failed("ImageProcessing refused a band"), FALSE;
    std::memset(band_.data(), 0xFF, band_.size());
    return TRUE;
  }

  // The object's rectangle on the page.
  static RECTL BoundsOf(const PageObject& o, const Picture* picture) {
    switch (o.type) {
      case PageObject::Type::Line: {
        LONG half = o.width / 2 + 1;
        return RECTL{std::min(o.x, o.x + o.w) - half, std::min(o.y, o.y + o.h) - half,
                     std::max(o.x, o.x + o.w) + half + 1, std::max(o.y, o.y + o.h) + half + 1};
      }
      case PageObject::Type::Image:
        if (picture && (o.call == DrawCall::CopyBits || o.call == DrawCall::BitBlt))
          return RECTL{o.x, o.y, o.x + std::min(o.w, picture->width), o.y + std::min(o.h, picture->height)};
        return RECTL{o.x, o.y, o.x + o.w, o.y + o.h};
      default:
        return RECTL{o.x, o.y, o.x + o.w, o.y + o.h};
    }
  }

  // Loads each picture file once per session, keyed by the file name as written in the
  // description; a relative name is taken from the picture folder. The returned pointer stays
  // valid because map nodes do not move. A failed read records an error starting with line and the
  // description line, which RunPrintHost turns into exit code 1, and returns null. The failed name
  // is not cached.
  const Picture* PictureOf(const PageObject& o) {
    auto it = pictureCache_.find(o.file);
    if (it != pictureCache_.end()) return &it->second;
    Picture p;
    std::string why;
    std::filesystem::path path = o.file;
    if (path.is_relative()) path = pictures_ / path;
    if (!ReadBmpFile(path.string(), &p, &why)) {
      Failed("line " + std::to_string(o.line) + ": " + o.file + ": " + why);
      return nullptr;
    }
    return &pictureCache_.emplace(o.file, std::move(p)).first->second;
  }

  // Draws every object into the current band in description order, stopping at the first failure.
  bool DrawBand(const std::vector<PageObject>& objects) {
    for (const PageObject& o : objects)
      if (!DrawObject(o)) return false;
    return true;
  }

  // Draws one object clipped to the current band. An object that misses the band returns true
  // without any call, so a band no object meets stays blank. Text gets an integer scale from its
  // point size: 12 points is 100 dots at 600 dpi, which is divided by kFontCellHeight and rounded
  // to the nearest, never below 1. The text box is one scaled cell per character.
  bool DrawObject(const PageObject& o) {
    const Picture* picture = nullptr;
    // A picture that cannot be read ends the band with the error PictureOf recorded.
    if (o.type == PageObject::Type::Image && !(picture = PictureOf(o))) return false;
    LONG scale = 1;
    size_t glyphCount = o.text.size();
    RECTL page = BoundsOf(o, picture);
    if (o.type == PageObject::Type::Text) {
      scale = std::max<LONG>(1, LONG((o.points * kDpi / 72.0) / kFontCellHeight + 0.5));
      page = RECTL{o.x, o.y, o.x + LONG(glyphCount) * kFontCellWidth * scale, o.y + kFontCellHeight * scale};
    }
    RECTL band{0, origin_, pageW_, origin_ + rows_};
    RECTL meet{std::max(page.left, band.left), std::max(page.top, band.top), std::min(page.right, band.right),
               std::min(page.bottom, band.bottom)};
    // An empty overlap means the object lies outside this band.
    if (meet.right <= meet.left || meet.bottom <= meet.top) return true;
    drawn_ = true;
    // Adding dy turns page rows into band rows: with the band at 400, an object at page row 450 is
    // drawn at band row 50.
    LONG dy = -origin_;
    CLIPOBJ clip{};
    clip.iDComplexity = DC_RECT;
    clip.rclBounds = RECTL{meet.left, meet.top + dy, meet.right, meet.bottom + dy};
    BRUSHOBJ brush{};
    brush.iSolidColor = o.color & 0xFFFFFF;
    // The brush is registered with the engine only while this object is drawn; Unregister's
    // destructor removes it on every path out of the function.
    RegisterBrush(&brush, &surface_);
    struct Unregister {
      BRUSHOBJ* b;
      ~Unregister() { UnregisterBrush(b); }
    } unregister{&brush};
    POINTL org{0, 0};
    XFORMOBJ xform{};
    BOOL ok = TRUE;
    switch (o.type) {
      case PageObject::Type::Image: ok = DrawImage(o, *picture, &clip, dy); break;
      case PageObject::Type::Text: {
        HostString s;
        s.draw.scale = scale;
        s.draw.chars = o.text;
        LONG advance = kFontCellWidth * scale;
        for (size_t i = 0; i < glyphCount; ++i) {
          char16_t c = o.text[i];
          // Characters outside printable ASCII get glyph handle 0, which is not among the font's
          // handles.
          HGLYPH h = (c >= 0x20 && c <= 0x7E) ? 1000 + c : 0;
          // Each glyph origin sits 7 scaled rows below the object's top, one scaled cell width to
          // the right of the previous glyph.
          s.positions.push_back(GLYPHPOS{h, nullptr, POINTL{o.x + LONG(i) * advance, o.y + 7 * scale + dy}});
          s.advances.push_back(advance);
        }
        // In glyph-index mode each character is sent as its position in the font's run (code minus
        // 0x20), and any other character as 0xFFFF; otherwise the text goes as characters.
        if (o.glyphs) {
          for (char16_t c : o.text) s.text.push_back((c >= 0x20 && c <= 0x7E) ? char16_t(c - 0x20) : char16_t(0xFFFF));
          s.flAccel = SO_GLYPHINDEX_TEXTOUT | SO_HORIZONTAL;
        } else {
          s.text = o.text;
          s.flAccel = SO_HORIZONTAL;
        }
        s.cGlyphs = ULONG(glyphCount);
        // The STROBJ points into s's own vectors, which stay alive until the call returns.
        s.pwszOrg = s.text.data();
        s.pgp = s.positions.data();
        s.ulCharInc = ULONG(advance);
        s.rclBkGround = RECTL{page.left, page.top + dy, page.right, page.bottom + dy};
        auto text = Fn<PFN_DrvTextOut>(INDEX_DrvTextOut);
        ok = text && text(&surface_, &s, &fonts_.font, &clip, nullptr, nullptr, &brush, nullptr, &org, R2_COPYPEN);
        break;
      }
      case PageObject::Type::Rect: {
        // The rectangle's corners in band coordinates, used as a single four-point figure by the
        // path calls.
        RECTL r{o.x, o.y + dy, o.x + o.w, o.y + o.h + dy};
        EngPath path;
        path.figures.push_back({POINTL{r.left, r.top}, POINTL{r.right, r.top}, POINTL{r.right, r.bottom},
                                POINTL{r.left, r.bottom}});
        LINEATTRS la{};
        la.elWidth.l = 1;
        if (o.call == DrawCall::FillPath) {
          auto f = Fn<PFN_DrvFillPath>(INDEX_DrvFillPath);
          ok = f && f(&surface_, &path, &clip, &brush, &org, R2_COPYPEN, 0);
        } else if (o.call == DrawCall::StrokeAndFillPath) {
          auto f = Fn<PFN_DrvStrokeAndFillPath>(INDEX_DrvStrokeAndFillPath);
          ok = f && f(&surface_, &path, &clip, &xform, &brush, &la, &brush, &org, R2_COPYPEN, 0);
        } else if (o.call == DrawCall::StrokePath) {
          auto f = Fn<PFN_DrvStrokePath>(INDEX_DrvStrokePath);
          ok = f && f(&surface_, &path, &clip, &xform, &brush, &org, &la, R2_COPYPEN);
        } else {
          auto f = Fn<PFN_DrvBitBlt>(INDEX_DrvBitBlt);
          // A negative rop means none was given, and the rectangle is filled with the brush.
          // Blackness and whiteness need no brush, so none is passed for them.
          BYTE rop = o.rop >= 0 ? BYTE(o.rop) : ROP_PATCOPY;
          bool brushless = rop == ROP_BLACKNESS || rop == ROP_WHITENESS;
          ok = f && f(&surface_, nullptr, nullptr, &clip, nullptr, &r, nullptr, nullptr, brushless ? nullptr : &brush,
                      &org, MakeRop4(rop));
        }
        break;
      }
      case PageObject::Type::Line: {
        LONG x1 = o.x, y1 = o.y + dy, x2 = o.x + o.w, y2 = o.y + o.h + dy;
        // Wide lines, and lines that name StrokePath, use a two-point open path with the line's
        // width; a one-dot line goes through DrvLineTo with a copy of the clip bounds.
        if (o.call == DrawCall::StrokePath || o.width > 1) {
          EngPath path;
          path.closed = false;
          path.figures.push_back({POINTL{x1, y1}, POINTL{x2, y2}});
          LINEATTRS la{};
          la.elWidth.l = o.width;
          auto f = Fn<PFN_DrvStrokePath>(INDEX_DrvStrokePath);
          ok = f && f(&surface_, &path, &clip, &xform, &brush, &org, &la, R2_COPYPEN);
        } else {
          auto f = Fn<PFN_DrvLineTo>(INDEX_DrvLineTo);
          RECTL bounds = clip.rclBounds;
          ok = f && f(&surface_, &clip, &brush, x1, y1, x2, y2, &bounds, R2_COPYPEN);
        }
        break;
      }
    }
    // A missing function counts as a failed call; the line prefix makes RunPrintHost report exit
    // code 1.
    if (!ok) return Failed("line " + std::to_string(o.line) + ": the drawing call failed");
    return true;
  }

  // Wraps the picture's rows as a source bitmap and calls the function the object names, or
  // StretchBlt when it names none of the others. A 1-bit picture gets a two-entry table mapping
  // its indices to the palette colours; a 24-bit picture goes untranslated. CopyBits and BitBlt
  // copy at most the picture's size to the object's corner; the stretch, transparent and alpha
  // calls map the whole picture onto the object's rectangle.
  BOOL DrawImage(const PageObject& o, const Picture& p, CLIPOBJ* clip, LONG dy) {
    SURFOBJ src{};
    src.sizlBitmap = SIZEL{p.width, p.height};
    src.pvBits = const_cast<BYTE*>(p.rows.data());
    src.pvScan0 = src.pvBits;
    src.lDelta = LONG(p.stride);
    src.cjBits = ULONG(p.rows.size());
    src.iBitmapFormat = p.bits == 1 ? BMF_1BPP : BMF_24BPP;
    src.iType = STYPE_BITMAP;
    ULONG table[2] = {p.palette[0], p.palette[1]};
    XLATEOBJ xlate{};
    xlate.flXlate = XO_TABLE;
    xlate.iSrcType = PAL_INDEXED;
    xlate.iDstType = PAL_BGR;
    xlate.cEntries = 2;
    xlate.pulXlate = table;
    XLATEOBJ* pxlo = p.bits == 1 ? &xlate : nullptr;
    // Destination in band coordinates for the calls that stretch.
    RECTL dst{o.x, o.y + dy, o.x + o.w, o.y + o.h + dy};
    RECTL whole{0, 0, p.width, p.height};
    POINTL srcOrg{0, 0};
    switch (o.call) {
      case DrawCall::CopyBits: {
        RECTL r{o.x, o.y + dy, o.x + std::min(o.w, p.width), o.y + dy + std::min(o.h, p.height)};
        auto f = Fn<PFN_DrvCopyBits>(INDEX_DrvCopyBits);
        return f && f(&surface_, &src, clip, pxlo, &r, &srcOrg);
      }
      case DrawCall::BitBlt: {
        RECTL r{o.x, o.y + dy, o.x + std::min(o.w, p.width), o.y + dy + std::min(o.h, p.height)};
        auto f = Fn<PFN_DrvBitBlt>(INDEX_DrvBitBlt);
        BYTE rop = o.rop >= 0 ? BYTE(o.rop) : ROP_SRCCOPY;
        return f && f(&surface_, &src, nullptr, clip, pxlo, &r, &srcOrg, nullptr, nullptr, nullptr, MakeRop4(rop));
      }
      case DrawCall::StretchBltROP: {
        auto f = Fn<PFN_DrvStretchBltROP>(INDEX_DrvStretchBltROP);
        BYTE rop = o.rop >= 0 ? BYTE(o.rop) : ROP_SRCCOPY;
        return f && f(&surface_, &src, nullptr, clip, pxlo, nullptr, nullptr, &dst, &whole, nullptr, 3, nullptr,
                      MakeRop4(rop));
      }
      case DrawCall::TransparentBlt: {
        auto f = Fn<PFN_DrvTransparentBlt>(INDEX_DrvTransparentBlt);
        ULONG colour = o.transparent >= 0 ? ULONG(o.transparent) : 0xFFFFFF;
        // For a 1-bit picture the transparent colour becomes an index: 1 when it equals palette
        // entry 1, otherwise 0. With a black-and-white palette and the default white, index 1 is
        // transparent; a colour matching neither entry makes index 0 transparent.
        if (p.bits == 1) colour = p.palette[1] == colour ? 1 : 0;
        return f && f(&surface_, &src, clip, pxlo, &dst, &whole, colour, 0);
      }
      case DrawCall::AlphaBlend: {
        auto f = Fn<PFN_DrvAlphaBlend>(INDEX_DrvAlphaBlend);
        // Constant source alpha of 255, with no per-pixel alpha.
        BLENDOBJ blend{{0, 0, 255, 0}};
        return f && f(&surface_, &src, clip, pxlo, &dst, &whole, &blend);
      }
      default: {
        auto f = Fn<PFN_DrvStretchBlt>(INDEX_DrvStretchBlt);
        return f && f(&surface_, &src, nullptr, clip, pxlo, nullptr, nullptr, &dst, &whole, nullptr, 3);
      }
    }
  }

  IPrintOemUni2* plugin_;
  DEVOBJ* devobj_;
  std::map<ULONG, PFN> fn_;
  LONG pageW_, pageH_, bandH_;
  std::filesystem::path pictures_;
  size_t stride_ = 0;
  std::vector<BYTE> band_;
  SURFOBJ surface_{};
  LONG origin_ = 0, rows_ = 0;
  bool drawn_ = false;
  bool banding_ = false;
  std::string error_;
  std::map<std::string, Picture> pictureCache_;
  Fonts fonts_;
};

// Closes the printer handle when it leaves scope, on every return path of RunPrintHost.
struct PrinterHandle {
  HANDLE h = nullptr;
  ~PrinterHandle() {
    if (h) ClosePrinter(h);
  }
};

// The form's physical page in dots: the short side at 600 dpi, the long
// side at the job's resolution.
SIZEL PhysicalPage(HANDLE printer, const DEVMODEW& pub) {
  // Used as a 54 by 85.6 mm page when the form cannot be read.
  LONG w = 54000, l = 85600;  // thousandths of a millimetre
  DWORD needed = 0;
  // The first call only asks for the size; a size too small for FORM_INFO_1W, or a failed second
  // call, keeps the defaults.
  GetFormW(printer, pub.dmFormName, 1, nullptr, 0, &needed);
  if (needed >= sizeof(FORM_INFO_1W)) {
    std::vector<BYTE> buffer(needed);
    if (GetFormW(printer, pub.dmFormName, 1, buffer.data(), needed, &needed)) {
      auto* f = reinterpret_cast<FORM_INFO_1W*>(buffer.data());
      // The form's smaller dimension is the short side, whichever way round the form is stored.
      w = std::min(f->Size.cx, f->Size.cy);
      l = std::max(f->Size.cx, f->Size.cy);
    }
  }
  LONG dpiLong = pub.dmYResolution >= 1200 ? 1200 : kDpi;
  // Converts thousandths of a millimetre to dots, rounding to the nearest by adding half an inch
  // (12700) before dividing by an inch (25400). Example: 54000 at 600 dpi gives 1276; 85600 gives
  // 2022 at 600 dpi and 4044 at 1200.
  LONG shortDots = LONG((int64_t(w) * kDpi + 12700) / 25400);
  LONG longDots = LONG((int64_t(l) * dpiLong + 12700) / 25400);
  // Only portrait puts the short side across; any other orientation value puts the long side
  // across.
  return pub.dmOrientation == DMORIENT_PORTRAIT ? SIZEL{shortDots, longDots} : SIZEL{longDots, shortDots};
}

}  // namespace

// Runs the job in a fixed order: read the queue's stored record, load and create the plug-in,
// build the job settings, open the job's printer handle, enable the plug-in's device, start the
// spooler document, play every page and end the document. Then it checks that the job still exists
// and, when asked, delivers it. Once StartDocPrinter has been attempted, each return first
// disables the device and the driver.
HostResult RunPrintHost(const HostOptions& options) {
  if (options.description.pages.empty()) return Fail(1, "the description has no page");
  std::filesystem::path pluginPath =
      options.plugin.empty() ? V350_THIS_MODULE_FOLDER() / plat::ModuleFileName("TavrolinUNI.dll") : options.plugin;

  // The queue and its stored settings.
  PrinterHandle query;
  if (!OpenPrinterW(options.printer.c_str(), &query.h, nullptr))
    return Fail(2, "cannot open the printer queue " + plat::Utf16ToUtf8(options.printer));
  std::vector<BYTE> stored;
  {
    DWORD needed = 0;
    // The first call gives the size; a queue without a stored record, or with one smaller than
    // DEVMODEW, leaves stored empty.
    GetPrinterW(query.h, 2, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    if (needed && GetPrinterW(query.h, 2, buffer.data(), needed, &needed)) {
      auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
      if (info->pDevMode && info->pDevMode->dmSize >= sizeof(DEVMODEW)) {
        const BYTE* b = reinterpret_cast<const BYTE*>(info->pDevMode);
        // Keeps the public part and its driver-private tail together, dmSize plus dmDriverExtra
        // bytes in all.
        stored.assign(b, b + info->pDevMode->dmSize + info->pDevMode->dmDriverExtra);
      }
    }
  }

  // The plug-in.
  Plugin plugin;
  plugin.module = plat::LoadModule(pluginPath);
  if (!plugin.module) return Fail(2, "cannot load the render plug-in " + pluginPath.string());
  auto getClass = reinterpret_cast<PFN_DllGetClassObject>(plat::ModuleSymbol(plugin.module, "DllGetClassObject"));
  plugin.canUnload = reinterpret_cast<PFN_DllCanUnloadNow>(plat::ModuleSymbol(plugin.module, "DllCanUnloadNow"));
  // Both exports are required.
  if (!getClass || !plugin.canUnload) return Fail(2, "the render plug-in lacks its exports");
  IClassFactory* factory = nullptr;
  if (FAILED(getClass(kRenderClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory))) || !factory)
    return Fail(2, "the render plug-in has no class factory");
  HRESULT hr = factory->CreateInstance(nullptr, IID_IPrintOemUni2, reinterpret_cast<void**>(&plugin.object));
  // The factory is no longer needed once the instance exists.
  factory->Release();
  if (FAILED(hr) || !plugin.object) return Fail(2, "the render plug-in cannot be created");
  IPrintOemUni2* oem = plugin.object;
  HostDriver driver;
  if (FAILED(oem->PublishDriverInterface(&driver))) return Fail(2, "PublishDriverInterface failed");
  DWORD signature = 0, needed = 0;
  if (FAILED(oem->GetInfo(OEMGI_GETSIGNATURE, &signature, sizeof(signature), &needed)))
    return Fail(2, "GetInfo failed");
  // The answer is not used.
  oem->GetImplementedMethod("ImageProcessing");

  // Settings: size, defaults, the queue's stored record, the description.
  OEMDMPARAM param{};
  param.cbSize = sizeof(param);
  // The private size must cover PrivateDevMode, because the settings cast the private part to that
  // type.
  if (FAILED(oem->DevMode(OEMDM_SIZE, &param)) || param.cbBufSize < sizeof(dc::PrivateDevMode))
    return Fail(2, "the plug-in's DevMode gives no settings size");
  DWORD privateSize = param.cbBufSize;
  auto newJobDevMode = [&] {
    // A zeroed buffer holding the public record followed by privateSize private bytes, with the
    // size fields describing that layout.
    std::vector<BYTE> b(sizeof(DEVMODEW) + privateSize, 0);
    auto* d = reinterpret_cast<DEVMODEW*>(b.data());
    plat::CopyBounded(d->dmDeviceName, options.printer);
    d->dmSpecVersion = DM_SPECVERSION;
    d->dmSize = sizeof(DEVMODEW);
    d->dmDriverExtra = WORD(privateSize);
    return b;
  };
  std::vector<BYTE> job = newJobDevMode();
  auto* pub = reinterpret_cast<DEVMODEW*>(job.data());
  void* priv = job.data() + sizeof(DEVMODEW);
  param = OEMDMPARAM{sizeof(OEMDMPARAM), nullptr, query.h, plugin.module, pub, pub, nullptr, priv, privateSize};
  // The plug-in fills the private part with its defaults, reading and writing the same public
  // record.
  if (FAILED(oem->DevMode(OEMDM_DEFAULT, &param))) return Fail(2, "the plug-in's DevMode gives no defaults");
  if (stored.size() > sizeof(DEVMODEW)) {
    const auto* storedPub = reinterpret_cast<const DEVMODEW*>(stored.data());
    // Takes the stored public fields that come before dmDriverExtra, puts back this job's size
    // fields, then takes everything from dmFields on. Every public field except dmSize and
    // dmDriverExtra therefore comes from the queue.
    std::memcpy(pub, storedPub, offsetof(DEVMODEW, dmDriverExtra));
    pub->dmSize = sizeof(DEVMODEW);
    pub->dmDriverExtra = WORD(privateSize);
    std::memcpy(reinterpret_cast<BYTE*>(pub) + offsetof(DEVMODEW, dmFields),
                stored.data() + offsetof(DEVMODEW, dmFields), sizeof(DEVMODEW) - offsetof(DEVMODEW, dmFields));
    // The stored private part starts at the stored dmSize and is zero-padded to at least
    // privateSize. The conversion's result is not checked.
    std::vector<BYTE> storedPriv(stored.begin() + ptrdiff_t(storedPub->dmSize), stored.end());
    storedPriv.resize(std::max<size_t>(storedPriv.size(), privateSize), 0);
    param = OEMDMPARAM{sizeof(OEMDMPARAM), nullptr, query.h, plugin.module, pub, pub, storedPriv.data(), priv,
                       privateSize};
    oem->DevMode(OEMDM_CONVERT, &param);
  }
  // The stored copy brought its own device name, so the queue name given for the job is put back.
  plat::CopyBounded(pub->dmDeviceName, options.printer);
  // The settings edit a copy, so the merge can take the copy as input and write the job record as
  // output.
  std::vector<BYTE> wanted = job;
  Records records;
  records.pub = reinterpret_cast<DEVMODEW*>(wanted.data());
  records.priv = reinterpret_cast<dc::PrivateDevMode*>(wanted.data() + sizeof(DEVMODEW));
  records.document = options.documentName;
  std::string error;
  if (!ApplySettings(options.description, records, &error)) return Fail(1, error);
  // The merge takes the resolution from the public record it writes.
  pub->dmYResolution = records.pub->dmYResolution;
  pub->dmPrintQuality = records.pub->dmPrintQuality;
  param = OEMDMPARAM{sizeof(OEMDMPARAM), nullptr, query.h, plugin.module, records.pub, pub,
                     wanted.data() + sizeof(DEVMODEW), priv, privateSize};
  if (FAILED(oem->DevMode(OEMDM_MERGE, &param))) return Fail(2, "the plug-in's DevMode merge failed");
  // After the merge the requested resolution is written back, so the job record ends with the
  // settings' value whatever the merge wrote.
  pub->dmYResolution = records.pub->dmYResolution;
  pub->dmPrintQuality = records.pub->dmPrintQuality;

  // The job's printer handle carries the job's settings.
  PRINTER_DEFAULTSW defaults{nullptr, pub, PRINTER_ACCESS_USE};
  PrinterHandle printer;
  // Opening the handle with the job record as its default gives the spooler job these settings.
  if (!OpenPrinterW(options.printer.c_str(), &printer.h, &defaults)) return Fail(2, "cannot open the printer queue");

  DRVENABLEDATA hooks{};
  // The plug-in's hooks go into hooks; the result is not checked, and a call that fills nothing
  // leaves the engine's table as it is.
  oem->EnableDriver(PRINTER_OEMINTF_VERSION, sizeof(hooks), &hooks);
  SIZEL phys = PhysicalPage(printer.h, *pub);
  GDIINFO gdi{};
  gdi.ulVersion = 0x5000;
  gdi.cBitsPixel = 24;
  gdi.cPlanes = 1;
  gdi.ulHorzRes = ULONG(phys.cx);
  gdi.ulVertRes = ULONG(phys.cy);
  gdi.ulLogPixelsX = kDpi;
  // The vertical resolution follows the job record while the horizontal stays 600, matching
  // PhysicalPage.
  gdi.ulLogPixelsY = ULONG(pub->dmYResolution > 0 ? pub->dmYResolution : kDpi);
  gdi.szlPhysSize = phys;
  DEVINFO devinfo{};
  devinfo.hpalDefault = nullptr;
  DEVOBJ devobj{};
  devobj.dwSize = sizeof(devobj);
  devobj.hPrinter = printer.h;
  devobj.pPublicDM = pub;
  devobj.pOEMDM = priv;
  std::u16string printerName = options.printer;
  DRVENABLEDATA unidrv = UnidrvEnableData();
  PDEVOEM pdevOem = nullptr;
  if (FAILED(oem->EnablePDEV(&devobj, printerName.data(), 0, nullptr, sizeof(gdi), &gdi, sizeof(devinfo), &devinfo,
                             &unidrv, &pdevOem)) ||
      !pdevOem)
    return Fail(2, "EnablePDEV failed");
  // Later plug-in calls, including ImageProcessing, reach the plug-in's device through devobj.
  devobj.pdevOEM = pdevOem;

  HostResult result;
  // Falls back to the option only when a document setting set the name empty.
  std::u16string document = records.document.empty() ? options.documentName : records.document;
  DOC_INFO_1W doc{document.data(), nullptr, nullptr};
  DWORD jobId = StartDocPrinterW(printer.h, 1, reinterpret_cast<BYTE*>(&doc));
  if (!jobId) {
    oem->DisablePDEV(&devobj);
    oem->DisableDriver();
    return Fail(2, "StartDocPrinter failed");
  }
  result.jobId = jobId;
  // The spooler knows the page count before the driver starts the document.
  for (size_t i = 0; i < options.description.pages.size(); ++i) {
    StartPagePrinter(printer.h);
    EndPagePrinter(printer.h);
  }
  {
    // The session is scoped so that its brush handler is cleared before the document ends and the
    // device is disabled.
    HostSession session(oem, &devobj, hooks.pdrvfn, hooks.c, phys.cx, phys.cy, records.bandHeight,
                        options.pictureFolder);
    auto startDoc = session.Fn<PFN_DrvStartDoc>(INDEX_DrvStartDoc);
    auto startPage = session.Fn<PFN_DrvStartPage>(INDEX_DrvStartPage);
    auto endDoc = session.Fn<PFN_DrvEndDoc>(INDEX_DrvEndDoc);
    // A refused document start is reported as a deleted job, and the job id is kept in the result.
    if (!startDoc(session.Surface(), document.data(), jobId)) {
      result = Fail(2, "the job was deleted at document start (ribbon check)");
      result.jobId = jobId;
    } else {
      for (const auto& page : options.description.pages) {
        if (!startPage(session.Surface())) {
          result = Fail(2, "StartPage failed");
          break;
        }
        if (!session.PlayPage(page)) {
          // Errors tied to a description line start with line and give exit code 1; all others
          // give 2.
          result = Fail(session.Error().rfind("line ", 0) == 0 ? 1 : 2, session.Error());
          break;
        }
      }
      // The document is ended even after a page failure; an EndDoc failure becomes the result only
      // when there was no earlier error.
      if (!endDoc(session.Surface(), 0) && result.exitCode == 0) result = Fail(2, "EndDoc failed");
      result.jobId = jobId;
    }
  }
  EndDocPrinter(printer.h);
  oem->DisablePDEV(&devobj);
  oem->DisableDriver();
  // After an error the job check and delivery are skipped; the job id is still returned.
  if (result.exitCode != 0) return result;

  // A deleted job is an error.
  DWORD size = 0;
  // Only the size is asked for; zero means the spooler no longer has the job.
  GetJobW(printer.h, jobId, 2, nullptr, 0, &size);
  if (size == 0) return Fail(2, "the job was deleted");
  if (options.deliver) {
    bool sent = false;
    std::string why;
    // A failed delivery gives exit code 3 with the reason, and the job id stays in the result.
    if (!DeliverJob(options.printer, jobId, &why, &sent)) {
      result.exitCode = 3;
      result.message = why;
    }
  }
  return result;
}

// Sends a spooled job's bytes straight to a network printer. A port that is not a network port
// needs nothing, so the call succeeds with sent left false. Reading the queue, reading the job's
// bytes and sending can each fail with a message, and sent becomes true only after a delivery
// succeeds.
bool DeliverJob(std::u16string_view printerName, DWORD jobId, std::string* message, bool* sent) {
  *sent = false;
  SpoolPrinter printer;
  if (!ReadSpoolPrinter(printerName, printer)) {
    *message = "cannot read the printer queue";
    return false;
  }
  CPrinterPort link;
  if (link.ClassifyPort(printer.port) != kPortNetwork) return true;
  std::vector<BYTE> bytes;
  if (!ReadSpoolJobData(printerName, jobId, bytes)) {
    *message = "cannot read the job's bytes; the job is kept";
    return false;
  }
  const std::u16string name(printerName);
  std::string reason;
  if (link.SendJob(name.c_str(), bytes.data(), bytes.size(), &reason) != JobDelivery::Delivered) {
    *message = reason + "; the job is kept";
    return false;
  }
  *sent = true;
  return true;
}

}  // namespace plat::unidrv
