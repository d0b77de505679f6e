/*
 * Plays a described page through a printer driver's drawing functions and its plugin, band by
 * band, into one 24-bit buffer the session owns. The constructor fills the function table from the
 * core driver's entries, overridden by the plugin's hooks, and points a bitmap surface at the
 * band. PlayPage either draws the whole page once and sends it, or runs StartBanding and NextBand,
 * drawing every object into each band. Each band is first whitened except where its first object
 * overwrites it; NextBand then hands the drawn band to the plugin's ImageProcessing before moving
 * the origin. ToDevice scales described units to dots, and each object is clipped to the band and
 * shifted up by its origin.
 */
#include "tools/printhost/hostsession.h"

#include <algorithm>
#include <cstdlib>

#include "tools/printhost/band.h"

namespace plat::unidrv {
namespace {

constexpr DWORD kCallback24 = 5;

}  // namespace

// A band height of zero or less, or one taller than the page, gives a single band of the whole
// page, which PlayPage draws without banding.
HostSession::HostSession(IPrintOemUni2* plugin, DEVOBJ* devobj, const DRVFN* hooks, ULONG hookCount, SIZEL page,
                         SIZEL dots, LONG bandHeight, const std::filesystem::path& pictures)
    : plugin_(plugin),
      devobj_(devobj),
      pageW_(page.cx),
      pageH_(page.cy),
      dotsX_(dots.cx),
      dotsY_(dots.cy),
      bandH_(bandHeight > 0 ? std::min(bandHeight, page.cy) : page.cy),
      pictures_(pictures) {
  const DRVENABLEDATA& unidrv = UnidrvEnableData();
  for (ULONG i = 0; i < unidrv.c; ++i) fn_[unidrv.pdrvfn[i].iFunc] = unidrv.pdrvfn[i].pfn;
  // A plugin hook replaces the core entry of the same index; hooks with an index past INDEX_LAST
  // are ignored.
  for (ULONG i = 0; i < hookCount; ++i)
    if (hooks[i].iFunc <= INDEX_LAST) fn_[hooks[i].iFunc] = hooks[i].pfn;
  // Rows round up to whole DWORDs: a page 1001 pixels wide needs 3003 bytes a row and gets 3004.
  stride_ = ((size_t(pageW_) * 24 + 31) / 32) * 4;
  // At least one byte is allocated, so an empty page never asks for a zero-byte buffer.
  const size_t bytes = std::max<size_t>(stride_ * size_t(bandH_), 1);
  band_ = Band(static_cast<BYTE*>(plat::AllocateLarge(bytes)), BandFree{bytes});
  surface_ = SURFOBJ{};
  // The surface's dhsurf carries this session as its BandSink and dhpdev the plugin's device
  // object.
  surface_.dhsurf = static_cast<BandSink*>(this);
  surface_.dhpdev = devobj_;
  surface_.iBitmapFormat = BMF_24BPP;
  surface_.iType = STYPE_BITMAP;
  surface_.fjBitmap = BMF_TOPDOWN;
  // Size and pointers are set before any drawing call sees the surface.
  SetBand(0);
  SetRealizeBrushHandler(Fn<PFN_DrvRealizeBrush>(INDEX_DrvRealizeBrush));
}

// For a 1000-row page in 300-row bands the origins are 0, 300, 600 and 900; the last band has 100
// rows, and then next reaches 1000, so the origin becomes (-1, -1), ending PlayPage's loop.
BOOL HostSession::NextBand(SURFOBJ*, POINTL* origin) {
  // The band just drawn goes to the plugin before the origin moves; a refusal stops banding with
  // FALSE.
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

bool HostSession::PlayPage(const std::vector<PageObject>& objects) {
  // A single band is drawn at origin 0 and sent with DrvSendPage rather than through the banding
  // calls.
  if (bandH_ >= pageH_) {
    SetBand(0);
    if (!DrawBand(objects)) return false;
    auto send = Fn<PFN_DrvSendPage>(INDEX_DrvSendPage);
    if (!send || !send(&surface_)) return Failed("SendPage failed");
    return true;
  }
  auto start = Fn<PFN_DrvStartBanding>(INDEX_DrvStartBanding);
  auto next = Fn<PFN_DrvNextBand>(INDEX_DrvNextBand);
  POINTL origin{0, 0};
  if (!start || !next || !start(&surface_, &origin)) return Failed("StartBanding failed");
  // The driver's NextBand writes an x of -1 after the last band, which ends the loop.
  while (origin.x != -1) {
    if (!DrawBand(objects)) return false;
    if (!next(&surface_, &origin)) return Failed("NextBand failed");
  }
  return true;
}

void HostSession::SetBand(LONG origin) {
  origin_ = origin;
  // Only the last band can be shorter than bandH_: 1000 - 900 = 100 rows.
  rows_ = std::min(bandH_, pageH_ - origin);
  // Reset per band, so a band no object meets is reported to the plugin as blank.
  drawn_ = false;
  surface_.sizlBitmap = SIZEL{pageW_, rows_};
  // Every band reuses the start of the same buffer; only the size fields change.
  surface_.pvBits = band_.get();
  surface_.pvScan0 = band_.get();
  surface_.lDelta = LONG(stride_);
  surface_.cjBits = ULONG(stride_ * size_t(rows_));
}

BOOL HostSession::HandBand() {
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
  // ptOffset gives the band's first row on the page, and bBlankBand is set when nothing was drawn
  // into it.
  ip.ptOffset = POINT{0, origin_};
  ip.bBanding = banding_ ? TRUE : FALSE;
  ip.bBlankBand = drawn_ ? FALSE : TRUE;
  BYTE* result = nullptr;
  HRESULT hr = plugin_->ImageProcessing(devobj_, band_.get(), &info, nullptr, kCallback24, &ip, &result);
  if (FAILED(hr)) return Failed("ImageProcessing refused a band"), FALSE;
  return TRUE;
}

// Lines are padded by half the pen plus one on each side, and one more on the far edges because
// right and bottom are exclusive: a horizontal line from (10, 10) with w 100 and pen 4 gives {7,
// 7, 114, 14}.
RECTL HostSession::BoundsOf(const PageObject& o, const Picture* picture) {
  switch (o.type) {
    case PageObject::Type::Line: {
      LONG half = o.width / 2 + 1;
      return RECTL{std::min(o.x, o.x + o.w) - half, std::min(o.y, o.y + o.h) - half,
                   std::max(o.x, o.x + o.w) + half + 1, std::max(o.y, o.y + o.h) + half + 1};
    }
    case PageObject::Type::Image:
      // CopyBits and BitBlt do not stretch, so their rectangle is cut to the picture's size; other
      // calls fill the whole w by h.
      if (picture && (o.call == DrawCall::CopyBits || o.call == DrawCall::BitBlt))
        return RECTL{o.x, o.y, o.x + std::min(o.w, picture->width), o.y + std::min(o.h, picture->height)};
      return RECTL{o.x, o.y, o.x + o.w, o.y + o.h};
    default: return RECTL{o.x, o.y, o.x + o.w, o.y + o.h};
  }
}

// Cached per session under the file name as written in the description, not the resolved path; a
// failure is not cached, so each later call retries.
const Picture* HostSession::PictureOf(const PageObject& o, bool report) {
  auto it = pictureCache_.find(o.file);
  if (it != pictureCache_.end()) return it->second.get();
  std::string why;
  std::filesystem::path path = o.file;
  // Relative names resolve under the session's pictures folder.
  if (path.is_relative()) path = pictures_ / path;
  std::shared_ptr<const Picture> p = SharedBmpFile(path.string(), &why);
  if (!p) {
    // WhitenForDrawing passes false so an unreadable picture is reported once, by DrawObject.
    if (report) Failed("line " + std::to_string(o.line) + ": " + o.file + ": " + why);
    return nullptr;
  }
  return pictureCache_.emplace(o.file, std::move(p)).first->second.get();
}

RECTL HostSession::PageRect(const PageObject& o, const Picture* picture) const {
  if (o.type != PageObject::Type::Text) return BoundsOf(o, picture);
  const LONG unit = FontUnit(o), scaleX = unit * dotsX_, scaleY = unit * dotsY_;
  // Text spans its character count times the cell width times unit times dotsX, and one cell
  // height times unit times dotsY.
  return RECTL{o.x, o.y, o.x + LONG(o.text.size()) * kFontCellWidth * scaleX, o.y + kFontCellHeight * scaleY};
}

// Works in page coordinates: the rectangle is cut to the page's width and to the band's rows; an
// empty result means the object misses the band.
bool HostSession::InBand(const RECTL& page, RECTL* meet) const {
  *meet = RECTL{std::max<LONG>(page.left, 0), std::max(page.top, origin_), std::min(page.right, pageW_),
                std::min(page.bottom, origin_ + rows_)};
  return meet->right > meet->left && meet->bottom > meet->top;
}

// Only the first object meeting the band decides what is kept: if it copies over its rectangle,
// that part holds stale bytes from the last band, which the copy then overwrites before anything
// else draws; in any other case kept stays empty and the whole band is whitened.
void HostSession::WhitenForDrawing(const std::vector<PageObject>& objects) {
  RECTL kept{0, 0, 0, 0};
  for (const PageObject& described : objects) {
    const PageObject o = ToDevice(described);
    const Picture* picture = nullptr;
    // A picture that cannot be read fails the band (DrawObject says
    // why): it is whitened whole.
    if (o.type == PageObject::Type::Image && !(picture = PictureOf(o, false))) break;
    RECTL meet;
    if (!InBand(PageRect(o, picture), &meet)) continue;
    if (picture && CopiesOverItsRectangle(o, *picture))
      kept = RECTL{meet.left, meet.top - origin_, meet.right, meet.bottom - origin_};
    break;
  }
  WhitenBand(band_.get(), stride_, pageW_, rows_, kept);
}

// Drawing stops at the first object that fails; the rest are not drawn and the failure reaches
// PlayPage.
bool HostSession::DrawBand(const std::vector<PageObject>& objects) {
  WhitenForDrawing(objects);
  for (const PageObject& o : objects)
    if (!DrawObject(o)) return false;
  return true;
}

PageObject HostSession::ToDevice(const PageObject& described) const {
  PageObject o = described;
  o.x *= dotsX_;
  o.w *= dotsX_;
  o.y *= dotsY_;
  o.h *= dotsY_;
  // A pen is as thick across the line as described.
  if (o.type == PageObject::Type::Line) o.width *= std::abs(o.w) >= std::abs(o.h) ? dotsY_ : dotsX_;
  return o;
}

bool HostSession::DrawObject(const PageObject& described) {
  const PageObject o = ToDevice(described);
  const Picture* picture = nullptr;
  if (o.type == PageObject::Type::Image && !(picture = PictureOf(o))) return false;
  LONG unit = FontUnit(o);
  LONG scaleX = unit * dotsX_, scaleY = unit * dotsY_;
  size_t glyphCount = o.text.size();
  const RECTL page = PageRect(o, picture);
  RECTL meet;
  // An object outside the band succeeds without drawing and leaves drawn_ as it was.
  if (!InBand(page, &meet)) return true;
  drawn_ = true;
  // dy shifts page rows into band rows: on the band at 300, page row 310 becomes row 10.
  LONG dy = -origin_;
  CLIPOBJ clip{};
  clip.iDComplexity = DC_RECT;
  clip.rclBounds = RECTL{meet.left, meet.top + dy, meet.right, meet.bottom + dy};
  BRUSHOBJ brush{};
  brush.iSolidColor = o.colour & 0xFFFFFF;
  // Registered for this call only; the Unregister guard's destructor removes it on every return
  // path.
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
      s.draw.scale = scaleX;
      s.draw.scaleY = scaleY;
      s.draw.chars = o.text;
      LONG advance = kFontCellWidth * scaleX;
      for (size_t i = 0; i < glyphCount; ++i) {
        char16_t c = o.text[i];
        // Printable ASCII gets glyph handle 1000 plus its code, and any other character gets 0.
        HGLYPH h = (c >= 0x20 && c <= 0x7E) ? 1000 + c : 0;
        // The baseline sits 7 scaled units below the object's top.
        s.positions.push_back(GLYPHPOS{h, nullptr, POINTL{o.x + LONG(i) * advance, o.y + 7 * scaleY + dy}});
        s.advances.push_back(advance);
      }
      if (o.glyphs) {
        // In glyph-index mode printable characters become indexes from 0 (space), and others
        // 0xFFFF.
        for (char16_t c : o.text) s.text.push_back((c >= 0x20 && c <= 0x7E) ? char16_t(c - 0x20) : char16_t(0xFFFF));
        s.flAccel = SO_GLYPHINDEX_TEXTOUT | SO_HORIZONTAL;
      } else {
        s.text = o.text;
        s.flAccel = SO_HORIZONTAL;
      }
      s.cGlyphs = ULONG(glyphCount);
      // The pointers are taken after every push_back, so no later growth of the vectors moves the
      // data under them.
      s.pwszOrg = s.text.data();
      s.pgp = s.positions.data();
      s.ulCharInc = ULONG(advance);
      s.rclBkGround = RECTL{page.left, page.top + dy, page.right, page.bottom + dy};
      auto text = Fn<PFN_DrvTextOut>(INDEX_DrvTextOut);
      ok = text && text(&surface_, &s, &fonts_.font, &clip, nullptr, nullptr, &brush, nullptr, &org, R2_COPYPEN);
      break;
    }
    case PageObject::Type::Rect: {
      RECTL r{o.x, o.y + dy, o.x + o.w, o.y + o.h + dy};
      EngPath path;
      path.figures.push_back(
          {POINTL{r.left, r.top}, POINTL{r.right, r.top}, POINTL{r.right, r.bottom}, POINTL{r.left, r.bottom}});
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
        // With no rop given a filled rectangle uses PATCOPY; BLACKNESS and WHITENESS need no
        // brush, so none is passed.
        BYTE rop = o.rop >= 0 ? BYTE(o.rop) : ROP_PATCOPY;
        bool brushless = rop == ROP_BLACKNESS || rop == ROP_WHITENESS;
        ok = f && f(&surface_, nullptr, nullptr, &clip, nullptr, &r, nullptr, nullptr, brushless ? nullptr : &brush,
                    &org, MakeRop4(rop));
      }
      break;
    }
    case PageObject::Type::Line: {
      LONG x1 = o.x, y1 = o.y + dy, x2 = o.x + o.w, y2 = o.y + o.h + dy;
      // A pen wider than one dot, or an explicit StrokePath, goes through a path; a one-dot line
      // uses LineTo.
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
  if (!ok) return Failed("line " + std::to_string(o.line) + ": the drawing call failed");
  return true;
}

// A 1-bit picture is drawn through a two-entry table of its palette; a 24-bit one needs no
// translation.
BOOL HostSession::DrawImage(const PageObject& o, const Picture& p, CLIPOBJ* clip, LONG dy) {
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
  RECTL dst{o.x, o.y + dy, o.x + o.w, o.y + o.h + dy};
  RECTL whole{0, 0, p.width, p.height};
  POINTL srcOrg{0, 0};
  switch (o.call) {
    case DrawCall::CopyBits: {
      // CopyBits and BitBlt draw the picture unscaled from its top left, cut to both the object's
      // size and the picture's.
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
      // The transparent colour defaults to white; for a 1-bit picture it becomes palette index 1
      // when that entry matches, else index 0.
      ULONG colour = o.transparent >= 0 ? ULONG(o.transparent) : 0xFFFFFF;
      if (p.bits == 1) colour = p.palette[1] == colour ? 1 : 0;
      return f && f(&surface_, &src, clip, pxlo, &dst, &whole, colour, 0);
    }
    case DrawCall::AlphaBlend: {
      auto f = Fn<PFN_DrvAlphaBlend>(INDEX_DrvAlphaBlend);
      // Constant source alpha 255 with no per-pixel alpha in the picture.
      BLENDOBJ blend{{0, 0, 255, 0}};
      return f && f(&surface_, &src, clip, pxlo, &dst, &whole, &blend);
    }
    default: {
      // StretchBlt and any other image call stretch the whole picture over the object's rectangle.
      auto f = Fn<PFN_DrvStretchBlt>(INDEX_DrvStretchBlt);
      return f && f(&surface_, &src, nullptr, clip, pxlo, nullptr, nullptr, &dst, &whole, nullptr, 3);
    }
  }
}

}  // namespace plat::unidrv
