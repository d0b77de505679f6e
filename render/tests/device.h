// An in-process device for the plug-in's hooks: settings, a device object
// with its render record, and a 24-bit band surface whose Unidrv functions
// are the host's rasteriser.
#pragma once
#include <cstring>
#include <vector>

#include "drivercommon/publicsettings.h"
#include "drivercommon/settings.h"
#include "platform/unidrv/engine.h"
#include "platform/unidrv/raster.h"
#include "render/hooks.h"
#include "render/monitor.h"
#include "render/pdev.h"
#include "testing/scriptedpipe.h"

namespace rtest {

// Packs colour components as 0xRRGGBB. Value reads the surface's B, G, R bytes back into this
// order.
inline ULONG Rgb(BYTE r, BYTE g, BYTE b) { return (ULONG(r) << 16) | (ULONG(g) << 8) | b; }

// Owns the devmode buffer, the render record and the band. pub and priv point into devmode, and
// so.pvBits points into bits, so copying is deleted.
struct Device {
  vtest::ScriptedPipe pipe;
  std::vector<BYTE> devmode;
  DEVMODEW* pub = nullptr;
  dc::PrivateDevMode* priv = nullptr;
  DEVOBJ obj{};
  GDIINFO gdi{};
  DEVINFO info{};
  render::RenderPdev* pdev = nullptr;
  std::vector<BYTE> bits;
  SURFOBJ so{};
  LONG stride = 0;

  explicit Device(SHORT orientation = DMORIENT_LANDSCAPE, SIZEL phys = SIZEL{2112, 1324}, LONG bandRows = 0,
                  ULONG bpp = 24) {
    // The pipe is installed before the record is created, so the message written at creation is
    // captured.
    render::SetMonitorTransport(&pipe);
    // A single zeroed buffer holds the public devmode with the private part directly after it.
    devmode.assign(sizeof(DEVMODEW) + sizeof(dc::PrivateDevMode), 0);
    pub = reinterpret_cast<DEVMODEW*>(devmode.data());
    priv = reinterpret_cast<dc::PrivateDevMode*>(devmode.data() + sizeof(DEVMODEW));
    dc::DefaultPublicDevMode(nullptr, pub);
    dc::DefaultPrivateDevMode(nullptr, priv);
    pub->dmOrientation = orientation;
    // Tests turn the black options on as they need them.
    for (auto& side : priv->Graphic) side.BlackText = side.BlackFigure = side.BlackInColorImage = side.BlackInMonoImage = 0;
    pub->dmDuplex = 1;
    obj.dwSize = sizeof(obj);
    obj.pPublicDM = pub;
    obj.pOEMDM = priv;
    gdi.cBitsPixel = bpp;
    gdi.szlPhysSize = phys;
    // The record is created from the devmode reached through obj, and only then stored back into
    // obj.
    pdev = render::CreateRenderPdev(&obj, u"Card", &gdi, &info, &plat::unidrv::UnidrvEnableData());
    obj.pdevOEM = pdev;
    // Brushes the engine realises are routed to the plug-in's own realise hook.
    plat::unidrv::SetRealizeBrushHandler(Hook<PFN_DrvRealizeBrush>(INDEX_DrvRealizeBrush));
    // A band height of 0 or less means the band covers the full page height.
    SetBand(bandRows > 0 ? bandRows : phys.cy, phys.cx);
  }
  // Teardown undoes the constructor's global settings in reverse order.
  ~Device() {
    plat::unidrv::SetRealizeBrushHandler(nullptr);
    render::DestroyRenderPdev(pdev);
    render::SetMonitorTransport(nullptr);
  }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  void SetBand(LONG rows, LONG width) {
    // Rows are rounded up to 4 bytes: width 173 gives 519 bytes, rounded to 520.
    stride = LONG(((width * 24 + 31) / 32) * 4);
    // The band starts white.
    bits.assign(size_t(stride) * size_t(rows), 0xFF);
    // The surface is rebuilt whole, top-down: scan 0 is the first byte, and each row is one
    // positive stride further on.
    so = SURFOBJ{};
    so.dhpdev = &obj;
    so.sizlBitmap = SIZEL{width, rows};
    so.pvBits = bits.data();
    so.pvScan0 = bits.data();
    so.lDelta = stride;
    so.cjBits = ULONG(bits.size());
    so.iBitmapFormat = BMF_24BPP;
  }

  template <typename F>
  static F Hook(ULONG index) {
    // A linear search of the plug-in's hook table. It returns null when the index is absent.
    for (const DRVFN& e : render::kDdiHookTable)
      if (e.iFunc == index) return reinterpret_cast<F>(e.pfn);
    return nullptr;
  }

  fm::SideSettings& Front() { return priv->Graphic[0]; }
  // Mask byte of a surface pixel (0 when it has none).
  BYTE Mask(LONG x, LONG y) {
    BYTE* a = render::MaskAt(pdev, x, y);
    return a ? *a : 0;
  }
  ULONG Value(LONG x, LONG y) const {
    // The pixel sits at y * stride + x * 3, and no bounds are checked.
    const BYTE* p = bits.data() + size_t(y) * size_t(stride) + size_t(x) * 3;
    return Rgb(p[2], p[1], p[0]);
  }
  void Fill(const RECTL& r, ULONG colour) {
    for (LONG y = r.top; y < r.bottom; ++y)
      for (LONG x = r.left; x < r.right; ++x) {
        BYTE* p = bits.data() + size_t(y) * size_t(stride) + size_t(x) * 3;
        p[0] = BYTE(colour);
        p[1] = BYTE(colour >> 8);
        p[2] = BYTE(colour >> 16);
      }
  }
  // Tests that read or compare the mask call this first.
  void MakeMask() { render::EnsureMask(&obj, pdev); }
};

// A brush the engine can realise.
struct Brush {
  BRUSHOBJ bo{};
  Brush(ULONG colour, SURFOBJ* target) {
    bo.iSolidColor = colour;
    plat::unidrv::RegisterBrush(&bo, target);
  }
  ~Brush() { plat::unidrv::UnregisterBrush(&bo); }
};

}  // namespace rtest
