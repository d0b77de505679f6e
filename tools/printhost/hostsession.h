// One page of a description played through the render plug-in's drawing
// hooks, band by band, as Unidrv would: the band is whitened, the page's
// objects drawn into it, and the band handed to ImageProcessing.
#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/largebuffer.h"
#include "platform/types.h"
#include "platform/unidrv/engine.h"
#include "platform/unidrv/raster.h"
#include "tools/printhost/bmp.h"
#include "tools/printhost/pagedesc.h"

namespace plat::unidrv {

// Description dots per inch, and the device's across the card.
constexpr LONG kDpi = 600;

struct Fonts {
  EngFont font;
  Fonts() {
    for (HGLYPH c = 0x20; c <= 0x7E; ++c) font.handles.push_back(1000 + c);
    font.runHandles = font.handles;
    font.runs.push_back(WCRUN{0x20, USHORT(font.runHandles.size()), font.runHandles.data()});
    font.BuildGlyphSet();
    font.sizLogResPpi = SIZE{kDpi, kDpi};
  }
};

class HostSession final : public BandSink {
 public:
  // `dots` is the device's dots per description dot across and down.
  HostSession(IPrintOemUni2* plugin, DEVOBJ* devobj, const DRVFN* hooks, ULONG hookCount, SIZEL page, SIZEL dots,
              LONG bandHeight, const std::filesystem::path& pictures);
  ~HostSession() override { SetRealizeBrushHandler(nullptr); }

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
  BOOL SendPage(SURFOBJ*) override { return banding_ ? TRUE : HandBand(); }
  BOOL StartBanding(SURFOBJ*, POINTL* origin) override {
    banding_ = true;
    SetBand(0);
    if (origin) *origin = POINTL{0, 0};
    return TRUE;
  }
  BOOL NextBand(SURFOBJ*, POINTL* origin) override;

  // Plays one page: one band through SendPage, several through banding.
  bool PlayPage(const std::vector<PageObject>& objects);

 private:
  bool Failed(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return false;
  }

  // The band's bytes are whitened as it is drawn (DrawBand): the plug-in
  // may have written into the band it was handed.
  void SetBand(LONG origin);

  BOOL HandBand();

  // The object's rectangle on the page.
  static RECTL BoundsOf(const PageObject& o, const Picture* picture);

  // Null when the picture cannot be read; `report` makes that the run's
  // error.
  const Picture* PictureOf(const PageObject& o, bool report = true);

  // A text run's font unit in description dots.
  static LONG FontUnit(const PageObject& o) {
    return std::max<LONG>(1, LONG((o.points * kDpi / 72.0) / kFontCellHeight + 0.5));
  }

  // The object's rectangle on the page, text runs by their cells.
  RECTL PageRect(const PageObject& o, const Picture* picture) const;

  // Where a page rectangle meets the band (page coordinates); false where
  // it does not.
  bool InBand(const RECTL& page, RECTL* meet) const;

  // White before drawing, but for what the band's first object copies a
  // picture over whole: that is written whatever was under it.
  void WhitenForDrawing(const std::vector<PageObject>& objects);

  bool DrawBand(const std::vector<PageObject>& objects);

  // The object in device dots: descriptions give 600-dpi dots of the card.
  PageObject ToDevice(const PageObject& described) const;

  bool DrawObject(const PageObject& described);

  BOOL DrawImage(const PageObject& o, const Picture& p, CLIPOBJ* clip, LONG dy);

  IPrintOemUni2* plugin_;
  DEVOBJ* devobj_;
  std::map<ULONG, PFN> fn_;
  LONG pageW_, pageH_, dotsX_, dotsY_, bandH_;
  std::filesystem::path pictures_;
  size_t stride_ = 0;
  // A band of the page's size, not set when it comes: huge pages fill it
  // with a few faults.
  struct BandFree {
    size_t bytes;
    void operator()(BYTE* p) const noexcept { plat::FreeLarge(p, bytes); }
  };
  using Band = std::unique_ptr<BYTE[], BandFree>;
  Band band_{nullptr, BandFree{0}};
  SURFOBJ surface_{};
  LONG origin_ = 0, rows_ = 0;
  bool drawn_ = false;
  bool banding_ = false;
  std::string error_;
  std::map<std::string, std::shared_ptr<const Picture>> pictureCache_;
  Fonts fonts_;
};

}  // namespace plat::unidrv
