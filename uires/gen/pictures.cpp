/*
 * Draws the UI's pictures in software into RGBA Canvas buffers: a banner, card side previews, a
 * sample scene and its grey halftone source, a protected-area card, tile and monitor icons, plus a
 * median-cut palette with nearest-colour lookup. Each shape is a signed distance function,
 * negative inside, handed to Painter::Shape, which samples every pixel centre in the shape's box,
 * turns distance into coverage over a one-pixel band and blends through Canvas::Blend. CardFrame
 * and IconPainter map unit coordinates onto pixels, and card previews are flattened onto a key
 * colour by OntoKey after drawing.
 */
#include "uires/gen/pictures.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace uires {

// Four bytes per pixel in row-major order; coordinates outside the canvas are ignored, which lets
// Fill run past the edges.
void Canvas::Set(int x, int y, Rgb c, uint8_t a) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
  p[3] = a;
}

// Each pixel goes through Set, so the rectangle is clipped to the canvas; a zero or negative w or
// h draws nothing.
void Canvas::Fill(int x, int y, int w, int h, Rgb c, uint8_t a) {
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) Set(i, j, c, a);
}

// No bounds check: callers pass coordinates inside the canvas. Alpha is left out.
Rgb Canvas::Get(int x, int y) const {
  const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
  return {p[0], p[1], p[2]};
}

void Canvas::Blend(int x, int y, Rgb c, double a) {
  if (x < 0 || y < 0 || x >= width || y >= height || a <= 0) return;
  if (a > 1) a = 1;
  uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
  const double da = p[3] / 255.0, oa = a + da * (1 - a);
  const auto mix = [&](uint8_t src, uint8_t dst) { return uint8_t(std::lround((src * a + dst * da * (1 - a)) / oa)); };
  p[0] = mix(c.r, p[0]);
  p[1] = mix(c.g, p[1]);
  p[2] = mix(c.b, p[2]);
  p[3] = uint8_t(std::lround(oa * 255));
}

namespace {

// Colours of the one style every picture shares.
constexpr Rgb kInk{44, 62, 80};
constexpr Rgb kAccent{38, 120, 178};
constexpr Rgb kAccentLight{196, 220, 238};
constexpr Rgb kCard{252, 252, 250};
constexpr Rgb kCardEdge{150, 162, 176};
constexpr Rgb kLine{172, 182, 194};
constexpr Rgb kSkin{236, 194, 160};
constexpr Rgb kHair{72, 52, 40};
constexpr Rgb kPhotoGround{212, 228, 242};
constexpr Rgb kStripe{40, 44, 52};
constexpr Rgb kBody{226, 231, 237};
constexpr Rgb kBodyMid{170, 182, 196};
constexpr Rgb kBodyDark{92, 108, 126};
constexpr Rgb kGreen{46, 158, 92};
constexpr Rgb kFace{240, 240, 240};  // the dialogs' face colour

// Linear blend per channel with t clamped to 0..1, so callers may pass t beyond either end;
// Mix(black, white, 0.5) gives 128 as 127.5 rounds up.
Rgb Mix(Rgb a, Rgb b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {uint8_t(std::lround(a.r + (b.r - a.r) * t)), uint8_t(std::lround(a.g + (b.g - a.g) * t)),
          uint8_t(std::lround(a.b + (b.b - a.b) * t))};
}

// Signed distances in pixels; negative inside.
double RoundRectDistance(double x, double y, double x0, double y0, double x1, double y1, double r) {
  // r is first limited to half the shorter side. For the box 0..10 × 0..10 with r = 2, the centre
  // gives qx = qy = -3 and a distance of -5; the point (12, 5) gives qx = 4, qy = -3, so 4 + 0 - 2
  // = 2.
  const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  r = std::min({r, (x1 - x0) / 2, (y1 - y0) / 2});
  const double qx = std::abs(x - cx) - ((x1 - x0) / 2 - r), qy = std::abs(y - cy) - ((y1 - y0) / 2 - r);
  const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - r;
}

// Radius-normalised distance scaled by the smaller radius: exact for circles, an estimate for
// ellipses that only needs to hold near the edge, where coverage is decided.
double EllipseDistance(double x, double y, double cx, double cy, double rx, double ry) {
  const double dx = (x - cx) / rx, dy = (y - cy) / ry;
  return (std::sqrt(dx * dx + dy * dy) - 1) * std::min(rx, ry);
}

// Projects onto the segment with t clamped to its ends; a zero-length segment gives the distance
// to a.
double SegmentDistance(double x, double y, double ax, double ay, double bx, double by) {
  const double px = x - ax, py = y - ay, vx = bx - ax, vy = by - ay;
  const double len = vx * vx + vy * vy;
  const double t = len > 0 ? std::clamp((px * vx + py * vy) / len, 0.0, 1.0) : 0;
  const double dx = px - vx * t, dy = py - vy * t;
  return std::sqrt(dx * dx + dy * dy);
}

struct Pt {
  double x, y;
};

// Distance to the nearest edge, signed by an even-odd count of crossings of a ray to the right. j
// starts at the last vertex so the closing edge is included, and the division only runs when the
// edge straddles y, so its two y values differ.
double PolygonDistance(double x, double y, const std::vector<Pt>& v) {
  double d = 1e18;
  bool inside = false;
  for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
    d = std::min(d, SegmentDistance(x, y, v[j].x, v[j].y, v[i].x, v[i].y));
    if ((v[i].y > y) != (v[j].y > y) && x < (v[j].x - v[i].x) * (y - v[i].y) / (v[j].y - v[i].y) + v[i].x)
      inside = !inside;
  }
  return inside ? -d : d;
}

using Distance = std::function<double(double, double)>;
using Paint = std::function<Rgb(double, double)>;

// Draws shapes with anti-aliased edges, inside an optional clip shape.
struct Painter {
  Canvas& c;
  // When set, coverage is limited to the clip shape's own coverage; an empty function leaves
  // drawing unclipped.
  Distance clip;

  // The box is widened by a pixel and limited to the canvas. Coverage 0.5 - d is full at d <=
  // -0.5, none at d >= 0.5 and linear between: a centre 0.2 px outside covers 0.3. opacity scales
  // what is blended.
  void Shape(double x0, double y0, double x1, double y1, const Distance& d, const Paint& paint, double opacity = 1) {
    const int ix0 = std::max(0, int(std::floor(x0)) - 1), iy0 = std::max(0, int(std::floor(y0)) - 1);
    const int ix1 = std::min(c.width - 1, int(std::ceil(x1)) + 1), iy1 = std::min(c.height - 1, int(std::ceil(y1)) + 1);
    for (int y = iy0; y <= iy1; ++y)
      for (int x = ix0; x <= ix1; ++x) {
        const double px = x + 0.5, py = y + 0.5;
        double cover = std::clamp(0.5 - d(px, py), 0.0, 1.0);
        if (cover <= 0) continue;
        if (clip) cover = std::min(cover, std::clamp(0.5 - clip(px, py), 0.0, 1.0));
        if (cover > 0) c.Blend(x, y, paint(px, py), cover * opacity);
      }
  }
  void Shape(double x0, double y0, double x1, double y1, const Distance& d, Rgb colour, double opacity = 1) {
    Shape(
        x0, y0, x1, y1, d, [colour](double, double) { return colour; }, opacity);
  }
  // Corners may arrive in either order, as from a turned CardFrame, and are swapped into place.
  void Rect(double x0, double y0, double x1, double y1, double r, Rgb colour, double opacity = 1) {
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    Shape(
        x0, y0, x1, y1, [=](double x, double y) { return RoundRectDistance(x, y, x0, y0, x1, y1, r); }, colour,
        opacity);
  }
  void RectPaint(double x0, double y0, double x1, double y1, double r, const Paint& paint) {
    Shape(
        x0, y0, x1, y1, [=](double x, double y) { return RoundRectDistance(x, y, x0, y0, x1, y1, r); }, paint);
  }
  // A rounded rectangle's outline of the given width, inside its edge.
  void Frame(double x0, double y0, double x1, double y1, double r, double w, Rgb colour) {
    Shape(
        x0, y0, x1, y1,
        [=](double x, double y) {
          const double d = RoundRectDistance(x, y, x0, y0, x1, y1, r);
          // Negative only for -w < d < 0, the band from the edge to w pixels in: with w = 1, d =
          // -0.5 gives -0.5 and is fully covered.
          return std::max(d, -d - w);
        },
        colour);
  }
  void Ellipse(double cx, double cy, double rx, double ry, Rgb colour, double opacity = 1) {
    Shape(
        cx - rx, cy - ry, cx + rx, cy + ry, [=](double x, double y) { return EllipseDistance(x, y, cx, cy, rx, ry); },
        colour, opacity);
  }
  // The centre line lies at r - w/2 so the outer edge falls at r, inside the box.
  void Ring(double cx, double cy, double r, double w, Rgb colour) {
    Shape(
        cx - r, cy - r, cx + r, cy + r,
        [=](double x, double y) { return std::abs(std::hypot(x - cx, y - cy) - (r - w / 2)) - w / 2; }, colour);
  }
  // The box is padded by w; distance minus w/2 gives a stroke w wide with round ends.
  void Line(double ax, double ay, double bx, double by, double w, Rgb colour) {
    Shape(
        std::min(ax, bx) - w, std::min(ay, by) - w, std::max(ax, bx) + w, std::max(ay, by) + w,
        [=](double x, double y) { return SegmentDistance(x, y, ax, ay, bx, by) - w / 2; }, colour);
  }
  // The box comes from the vertex extremes; capturing v by reference holds because Shape finishes
  // before returning.
  void Polygon(const std::vector<Pt>& v, Rgb colour) {
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const Pt& p : v)
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    Shape(
        x0, y0, x1, y1, [&v](double x, double y) { return PolygonDistance(x, y, v); }, colour);
  }
};

// A stroke font of capitals and digits on a 4 x 6 grid.
struct Glyph {
  char ch;
  std::vector<std::vector<Pt>> strokes;
};

// Glyphs are polylines in grid units, x 0..4 across and y 0..6 down; O and 0 share one outline and
// R is P plus a leg. Characters with no entry, such as a space, draw nothing.
const std::vector<Glyph>& Font() {
  static const std::vector<Pt> kO = {{1, 0}, {3, 0}, {4, 1}, {4, 5}, {3, 6}, {1, 6}, {0, 5}, {0, 1}, {1, 0}};
  static const std::vector<Pt> kP = {{0, 6}, {0, 0}, {3, 0}, {4, 1}, {4, 2.5}, {3, 3.5}, {0, 3.5}};
  static const std::vector<Glyph> font = {
      {'A', {{{0, 6}, {2, 0}, {4, 6}}, {{0.7, 4}, {3.3, 4}}}},
      {'B', {{{0, 3}, {3, 3}, {4, 4}, {4, 5}, {3, 6}, {0, 6}, {0, 0}, {2.8, 0}, {3.7, 0.8}, {3.7, 2.2}, {2.8, 3}}}},
      {'C', {{{4, 1}, {3, 0}, {1, 0}, {0, 1}, {0, 5}, {1, 6}, {3, 6}, {4, 5}}}},
      {'D', {{{0, 0}, {0, 6}, {2.5, 6}, {4, 4.5}, {4, 1.5}, {2.5, 0}, {0, 0}}}},
      {'E', {{{4, 0}, {0, 0}, {0, 6}, {4, 6}}, {{0, 3}, {3, 3}}}},
      {'F', {{{4, 0}, {0, 0}, {0, 6}}, {{0, 3}, {3, 3}}}},
      {'G', {{{4, 1}, {3, 0}, {1, 0}, {0, 1}, {0, 5}, {1, 6}, {3, 6}, {4, 5}, {4, 3.2}, {2.3, 3.2}}}},
      {'H', {{{0, 0}, {0, 6}}, {{4, 0}, {4, 6}}, {{0, 3}, {4, 3}}}},
      {'I', {{{2, 0}, {2, 6}}, {{1, 0}, {3, 0}}, {{1, 6}, {3, 6}}}},
      {'J', {{{4, 0}, {4, 5}, {3, 6}, {1, 6}, {0, 5}}}},
      {'K', {{{0, 0}, {0, 6}}, {{4, 0}, {0, 3.5}}, {{1.3, 2.7}, {4, 6}}}},
      {'L', {{{0, 0}, {0, 6}, {4, 6}}}},
      {'M', {{{0, 6}, {0, 0}, {2, 3.5}, {4, 0}, {4, 6}}}},
      {'N', {{{0, 6}, {0, 0}, {4, 6}, {4, 0}}}},
      {'O', {kO}},
      {'P', {kP}},
      {'R', {kP, {{2, 3.5}, {4, 6}}}},
      {'S', {{{4, 1}, {3, 0}, {1, 0}, {0, 1}, {0, 2}, {1, 3}, {3, 3}, {4, 4}, {4, 5}, {3, 6}, {1, 6}, {0, 5}}}},
      {'T', {{{0, 0}, {4, 0}}, {{2, 0}, {2, 6}}}},
      {'U', {{{0, 0}, {0, 5}, {1, 6}, {3, 6}, {4, 5}, {4, 0}}}},
      {'V', {{{0, 0}, {2, 6}, {4, 0}}}},
      {'W', {{{0, 0}, {1, 6}, {2, 2.5}, {3, 6}, {4, 0}}}},
      {'X', {{{0, 0}, {4, 6}}, {{4, 0}, {0, 6}}}},
      {'Y', {{{0, 0}, {2, 3}, {4, 0}}, {{2, 3}, {2, 6}}}},
      {'Z', {{{0, 0}, {4, 0}, {0, 6}, {4, 6}}}},
      {'0', {kO}},
      {'1', {{{1, 1}, {2, 0}, {2, 6}}, {{1, 6}, {3, 6}}}},
      {'2', {{{0, 1}, {1, 0}, {3, 0}, {4, 1}, {4, 2}, {0, 6}, {4, 6}}}},
      {'3', {{{0, 0}, {4, 0}, {2, 2.5}, {3, 2.5}, {4, 3.5}, {4, 5}, {3, 6}, {1, 6}, {0, 5}}}},
      {'4', {{{3, 6}, {3, 0}, {0, 4}, {4, 4}}}},
      {'5', {{{4, 0}, {0.3, 0}, {0, 2.8}, {3, 2.6}, {4, 3.6}, {4, 5}, {3, 6}, {1, 6}, {0, 5}}}},
      {'6', {{{3.5, 0}, {1.5, 0}, {0, 2}, {0, 5}, {1, 6}, {3, 6}, {4, 5}, {4, 4}, {3, 3}, {1, 3}, {0, 4}}}},
      {'7', {{{0, 0}, {4, 0}, {1.5, 6}}}},
      {'8',
       {{{1, 3},
         {0, 2},
         {0, 1},
         {1, 0},
         {3, 0},
         {4, 1},
         {4, 2},
         {3, 3},
         {1, 3},
         {0, 4},
         {0, 5},
         {1, 6},
         {3, 6},
         {4, 5},
         {4, 4},
         {3, 3}}}},
      {'9', {{{0.5, 6}, {2.5, 6}, {4, 4}, {4, 1}, {3, 0}, {1, 0}, {0, 1}, {0, 2}, {1, 3}, {3, 3}, {4, 2}}}},
  };
  return font;
}

// Four units of letter plus 1.6 of spacing.
constexpr double kAdvance = 5.6;  // grid units from one letter to the next

// n letters without the last spacing: "V350" at height 60 spans (22.4 - 1.6) × 10 = 208 px.
double TextWidth(const std::string& text, double height) {
  return text.empty() ? 0 : (kAdvance * double(text.size()) - (kAdvance - 4)) * height / 6;
}

// Text whose cap height is height pixels, from its top-left corner.
void Text(Painter& p, const std::string& text, double x, double y, double height, double weight, Rgb colour) {
  const double s = height / 6;
  std::vector<std::pair<Pt, Pt>> segments;
  // Letter k sits k advances along even when it has no glyph, so unknown characters leave a gap.
  for (size_t k = 0; k < text.size(); ++k) {
    for (const Glyph& g : Font()) {
      if (g.ch != text[k]) continue;
      for (const auto& stroke : g.strokes)
        for (size_t i = 1; i < stroke.size(); ++i)
          segments.push_back({{x + (stroke[i - 1].x + kAdvance * double(k)) * s, y + stroke[i - 1].y * s},
                              {x + (stroke[i].x + kAdvance * double(k)) * s, y + stroke[i].y * s}});
    }
  }
  if (segments.empty()) return;
  // All strokes form one shape whose distance is to the nearest segment, so joins and crossings
  // are covered once instead of blended twice; each pixel checks every segment.
  p.Shape(
      x - weight, y - weight, x + TextWidth(text, height) + weight, y + height + weight,
      [&segments, weight](double px, double py) {
        double d = 1e9;
        for (const auto& [a, b] : segments) d = std::min(d, SegmentDistance(px, py, a.x, a.y, b.x, b.y));
        return d - weight / 2;
      },
      colour);
}

void CentredText(Painter& p, const std::string& text, double cx, double y, double height, double weight, Rgb colour) {
  Text(p, text, cx - TextWidth(text, height) / 2, y, height, weight, colour);
}

// A card's face: unit coordinates (u right, v down) mapped onto pixels,
// turned by 180 degrees when asked.
struct CardFrame {
  double x, y, w, h;
  bool turned;
  // turned mirrors both axes, a half turn about the face's centre: u = 0.2 maps to x + 0.8 w.
  double X(double u) const { return x + (turned ? 1 - u : u) * w; }
  double Y(double v) const { return y + (turned ? 1 - v : v) * h; }
  // Turned frames give Painter::Rect reversed corners, which it swaps.
  void Rect(Painter& p, double u0, double v0, double u1, double v1, double r, Rgb c) const {
    p.Rect(X(u0), Y(v0), X(u1), Y(v1), r, c);
  }
};

// The card's 3.18 mm corner over its 85.6 mm width, or 54 mm when portrait, scaled to f.w: a 136
// px landscape card gets about 5.05 px.
double CornerRadius(const CardFrame& f, bool portrait) { return 3.18 / (portrait ? 54.0 : 85.6) * f.w; }

void CardBody(Painter& p, const CardFrame& f, bool portrait, Rgb face) {
  const double r = CornerRadius(f, portrait);
  // Edge colour first, then the face inset 1 px with radius r - 1 over it, leaving a 1 px border.
  p.Rect(f.x, f.y, f.x + f.w, f.y + f.h, r, kCardEdge);
  p.Rect(f.x + 1, f.y + 1, f.x + f.w - 1, f.y + f.h - 1, r - 1, face);
}

// The photo of the front design: a head and shoulders on a pale ground.
void Portrait(Painter& p, const CardFrame& f, double u0, double v0, double u1, double v1) {
  // min and max undo the reversed corners a turned frame gives.
  const double x0 = std::min(f.X(u0), f.X(u1)), x1 = std::max(f.X(u0), f.X(u1));
  const double y0 = std::min(f.Y(v0), f.Y(v1)), y1 = std::max(f.Y(v0), f.Y(v1));
  p.Rect(x0, y0, x1, y1, 1, kPhotoGround);
  // Clipped to the photo's rectangle so shoulders and hair stop at its edge.
  Painter inner{p.c, [=](double x, double y) { return RoundRectDistance(x, y, x0, y0, x1, y1, 1); }};
  // s flips the vertical offsets when turned, so the figure turns with the card.
  const double w = x1 - x0, h = y1 - y0, s = f.turned ? -1 : 1;
  const double cx = (x0 + x1) / 2, cy = f.turned ? y1 - h * 0.42 : y0 + h * 0.42;
  const double head = std::min(w, h) * 0.22;
  inner.Ellipse(cx, cy + s * h * 0.58, w * 0.46, h * 0.3, kAccent);                             // shoulders
  inner.Rect(cx - head * 0.35, cy, cx + head * 0.35, cy + s * head * 1.3, 0, {220, 176, 142});  // neck
  inner.Ellipse(cx, cy - s * head * 0.12, head * 1.08, head * 1.12, kHair);                     // hair
  inner.Ellipse(cx, cy + s * head * 0.1, head * 0.9, head * 1.0, kSkin);                        // face
  p.Frame(x0, y0, x1, y1, 1, 1, kCardEdge);
}

// Page 1: a photo card. Page 2: the back with its magnetic stripe.
void FrontDesign(Painter& p, const CardFrame& f, bool portrait) {
  // line doubles as the corner radius that rounds the text bars, and is at least 1.5 px.
  const double line = std::max(1.5, f.h * 0.035);
  if (!portrait) {
    f.Rect(p, 0, 0, 1, 0.2, 0, kAccent);
    p.Ellipse(f.X(0.09), f.Y(0.1), f.h * 0.06, f.h * 0.06, kCard);
    f.Rect(p, 0.17, 0.075, 0.52, 0.125, line, kAccentLight);
    Portrait(p, f, 0.06, 0.28, 0.34, 0.9);
    f.Rect(p, 0.40, 0.32, 0.88, 0.40, line, kInk);
    f.Rect(p, 0.40, 0.50, 0.80, 0.55, line, kLine);
    f.Rect(p, 0.40, 0.62, 0.86, 0.67, line, kLine);
    f.Rect(p, 0.40, 0.74, 0.68, 0.79, line, kLine);
  } else {
    f.Rect(p, 0, 0, 1, 0.13, 0, kAccent);
    p.Ellipse(f.X(0.14), f.Y(0.065), f.w * 0.06, f.w * 0.06, kCard);
    f.Rect(p, 0.26, 0.045, 0.75, 0.085, line, kAccentLight);
    Portrait(p, f, 0.2, 0.19, 0.8, 0.57);
    f.Rect(p, 0.14, 0.64, 0.86, 0.70, line, kInk);
    f.Rect(p, 0.2, 0.75, 0.8, 0.78, line, kLine);
    f.Rect(p, 0.26, 0.83, 0.74, 0.86, line, kLine);
  }
}

void Barcode(Painter& p, const CardFrame& f, double u0, double v0, double u1, double v1) {
  // Even indices are bars and odd ones spaces, widths in steps. The widths add up to 30, so a step
  // is a 31st of the span, and bars fill 80% of their width.
  static const int kBars[] = {2, 1, 1, 3, 1, 2, 2, 1, 3, 1, 1, 2, 1, 1, 2, 3, 1, 2};
  int total = 0;
  for (int b : kBars) total += b;
  const double step = (u1 - u0) / (total + 1);
  double u = u0;
  for (size_t i = 0; i < std::size(kBars); ++i) {
    if (i % 2 == 0) f.Rect(p, u, v0, u + kBars[i] * step * 0.8, v1, 0, kInk);
    u += kBars[i] * step;
  }
}

void BackDesign(Painter& p, const CardFrame& f, bool portrait) {
  const double line = std::max(1.5, f.h * 0.03);
  // The stripe 4.0 to 16.6 mm off the card's long edge, as the format
  // library keeps it free of ink.
  const double s0 = 4.0 / 54, s1 = 16.6 / 54;
  // Landscape cards have their 54 mm side as height, so the stripe runs across v; portrait ones
  // have it as width, so it runs across u.
  if (!portrait) {
    f.Rect(p, 0, s0, 1, s1, 0, kStripe);
    f.Rect(p, 0.06, 0.40, 0.58, 0.44, line, kLine);
    f.Rect(p, 0.06, 0.49, 0.46, 0.53, line, kLine);
    f.Rect(p, 0.06, 0.62, 0.62, 0.80, 1, {238, 234, 222});
    for (int i = 0; i < 3; ++i) f.Rect(p, 0.08, 0.66 + i * 0.045, 0.60, 0.67 + i * 0.045, 0, {214, 206, 190});
    Barcode(p, f, 0.68, 0.62, 0.94, 0.86);
    p.Ellipse(f.X(0.88), f.Y(0.46), f.h * 0.07, f.h * 0.07, kAccent);
  } else {
    f.Rect(p, s0, 0, s1, 1, 0, kStripe);
    f.Rect(p, 0.40, 0.08, 0.90, 0.11, line, kLine);
    f.Rect(p, 0.40, 0.15, 0.80, 0.18, line, kLine);
    f.Rect(p, 0.40, 0.24, 0.86, 0.27, line, kLine);
    f.Rect(p, 0.40, 0.40, 0.92, 0.52, 1, {238, 234, 222});
    for (int i = 0; i < 3; ++i) f.Rect(p, 0.42, 0.43 + i * 0.03, 0.90, 0.435 + i * 0.03, 0, {214, 206, 190});
    Barcode(p, f, 0.40, 0.72, 0.92, 0.86);
    p.Ellipse(f.X(0.66), f.Y(0.62), f.w * 0.07, f.w * 0.07, kAccent);
  }
}

// A half-turn arrow, centred on (cx, cy).
void TurnMark(Painter& p, double cx, double cy, double r, Rgb colour) {
  // Stroke width, at least 1.6 px.
  const double w = std::max(1.6, r * 0.35);
  p.Shape(
      cx - r, cy - r, cx + r, cy + r,
      [=](double x, double y) {
        const double ring = std::abs(std::hypot(x - cx, y - cy) - (r - w / 2)) - w / 2;
        return y < cy - w * 0.2 && x > cx ? std::max(ring, cx - x) : ring;  // open in the upper right
      },
      colour);
  // The arrowhead is a triangle at the ring's top, pointing to the right.
  p.Polygon(
      {{cx + r * 0.05, cy - r - w * 0.2}, {cx + r * 0.95, cy - r * 0.55}, {cx + r * 0.05, cy + w * 0.2 - r * 0.2}},
      colour);
}

// What a card preview shows: for each side the page on it (0 none, 1 the
// front image, 2 the back image) and whether it is turned.
struct PreviewCase {
  int id;
  bool portrait;
  int frontPage, backPage;
  bool frontTurned, backTurned;
};

constexpr PreviewCase kPreviews[] = {
    // One-sided: the image on the front, or with "print to back" on the back.
    {1119, false, 1, 0, false, false},
    {1120, false, 1, 0, true, false},
    {1121, false, 0, 1, false, false},
    {1122, false, 0, 1, false, true},
    {1124, true, 1, 0, false, false},
    {1126, true, 1, 0, true, false},
    {1128, true, 0, 1, false, false},
    {1127, true, 0, 1, false, true},
    // Two-sided, the images on their own sides.
    {1191, false, 1, 2, false, false},
    {1194, false, 1, 2, true, false},
    {1196, false, 1, 2, false, true},
    {1195, false, 1, 2, true, true},
    {1199, true, 1, 2, false, false},
    {1198, true, 1, 2, true, false},
    {1192, true, 1, 2, false, true},
    {1197, true, 1, 2, true, true},
    // Two-sided with the back image on the front side.
    {1201, false, 2, 1, false, false},
    {1204, false, 2, 1, true, false},
    {1202, false, 2, 1, false, true},
    {1203, false, 2, 1, true, true},
    {1207, true, 2, 1, false, false},
    {1206, true, 2, 1, true, false},
    {1208, true, 2, 1, false, true},
    {1205, true, 2, 1, true, true},
};

void PreviewSide(Painter& p, const std::string& name, int page, bool turned, bool portrait, double top) {
  // Card sizes for the 150 px wide preview, centred across: a 136 px landscape card leaves 7 px
  // each side.
  const double cardW = portrait ? 81 : 136, cardH = portrait ? 128 : 86;
  const double labelH = 9, x = (150 - cardW) / 2;
  const Rgb labelColour = page ? kInk : Rgb{150, 158, 168};
  const double labelW = TextWidth(name, labelH);
  // When turned, the label and the turn mark (13 px plus a 5 px gap) are centred together about x
  // = 75.
  const double markR = 6.5, markGap = turned ? 2 * markR + 5 : 0;
  Text(p, name, 75 - (labelW + markGap) / 2, top, labelH, 1.7, labelColour);
  if (turned) TurnMark(p, 75 + (labelW + markGap) / 2 - markR, top + labelH / 2, markR, kAccent);
  // The card's top is 6 px below the 9 px label.
  const CardFrame f{x, top + labelH + 6, cardW, cardH, turned};
  // A side with no page gets a greyer label and face.
  CardBody(p, f, portrait, page ? kCard : Rgb{236, 238, 241});
  // Designs are clipped to the face inside its 1 px border.
  Painter inside{p.c, [&](double px, double py) {
                   return RoundRectDistance(px, py, f.x + 1, f.y + 1, f.x + f.w - 1, f.y + f.h - 1,
                                            CornerRadius(f, portrait) - 1);
                 }};
  if (page == 1) FrontDesign(inside, f, portrait);
  if (page == 2) BackDesign(inside, f, portrait);
  // An empty side shows "NO" above and "PRINT" below the card's centre.
  if (page == 0) {
    const double h = portrait ? 6 : 7;
    CentredText(p, "NO", f.x + f.w / 2, f.y + f.h / 2 - h - 2, h, 1.2, {168, 176, 186});
    CentredText(p, "PRINT", f.x + f.w / 2, f.y + f.h / 2 + 2, h, 1.2, {168, 176, 186});
  }
}

// Flattens a drawing onto the key: what is mostly covered keeps its colour
// over the face colour, the rest becomes the key.
void OntoKey(Canvas& c) {
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      // The threshold is alpha 128; at 255 the drawn colour is kept whole, at 128 it lies about
      // halfway from the face colour.
      const uint8_t a = c.Alpha(x, y);
      if (a < 128) c.Set(x, y, kKey);
      else c.Set(x, y, Mix(kFace, c.Get(x, y), a / 255.0));
    }
}

// A printer seen from the front, a card coming out at the front, the input
// hopper on top; fitted into the box (x, y, w) with height 0.8 w.
void Printer(Painter& p, double x, double y, double w, bool cardOut) {
  // Coordinates are hundredths of w; the body runs from 22u to 76u down.
  const double u = w / 100;
  // Hopper with its stack of cards.
  p.Rect(x + 52 * u, y + 2 * u, x + 90 * u, y + 26 * u, 2 * u, kBodyMid);
  for (int i = 0; i < 4; ++i) p.Rect(x + 56 * u, y + (6 + i * 4) * u, x + 86 * u, y + (8 + i * 4) * u, u, kCard);
  // Body and cover.
  p.Rect(x + 2 * u, y + 22 * u, x + 98 * u, y + 76 * u, 6 * u, kBodyDark);
  p.Rect(x + 4 * u, y + 24 * u, x + 96 * u, y + 74 * u, 5 * u, kBody);
  p.Rect(x + 4 * u, y + 24 * u, x + 96 * u, y + 40 * u, 5 * u, {206, 214, 224});
  p.Rect(x + 4 * u, y + 36 * u, x + 96 * u, y + 40 * u, 0, {206, 214, 224});
  // Panel: display, light and key.
  p.Rect(x + 64 * u, y + 46 * u, x + 88 * u, y + 56 * u, 1.5 * u, {60, 84, 96});
  p.Rect(x + 66 * u, y + 48 * u, x + 86 * u, y + 54 * u, u, {150, 214, 206});
  p.Ellipse(x + 68 * u, y + 64 * u, 2.6 * u, 2.6 * u, kGreen);
  p.Rect(x + 76 * u, y + 61.5 * u, x + 88 * u, y + 66.5 * u, 2 * u, kBodyMid);
  // Output slot.
  p.Rect(x + 10 * u, y + 50 * u, x + 56 * u, y + 55 * u, 2 * u, {40, 48, 60});
  if (cardOut) {
    // The card comes out of the slot at 52u, 42u wide at the 85.6:54 ratio, so about 26.5u high.
    const CardFrame f{x + 12 * u, y + 52 * u, 42 * u, 42 * u * 54 / 85.6, false};
    CardBody(p, f, false, kCard);
    Painter inside{p.c, [&](double px, double py) {
                     return RoundRectDistance(px, py, f.x + 1, f.y + 1, f.x + f.w - 1, f.y + f.h - 1, 1);
                   }};
    FrontDesign(inside, f, false);
  }
}

}  // namespace

Canvas Banner(int width, int height) {
  Canvas c(width, height);
  // Vertical gradient, drawn one row at a time.
  for (int y = 0; y < height; ++y) c.Fill(0, y, width, 1, Mix({238, 243, 248}, {204, 218, 232}, double(y) / height));
  Painter p{c, {}};
  const double w = width;
  // Name, then what it is.
  const double nameH = w * 0.2;
  CentredText(p, "V350", w / 2, height * 0.07, nameH, nameH * 0.2, kInk);
  const double subH = std::max(6.0, w * 0.05);
  CentredText(p, "CARD PRINTER", w / 2, height * 0.07 + nameH * 1.45, subH, std::max(1.3, subH * 0.2), kAccent);
  // A 2 px rule under the subtitle, across the middle 40%.
  p.Rect(w * 0.3, height * 0.07 + nameH * 1.45 + subH * 2.2, w * 0.7, height * 0.07 + nameH * 1.45 + subH * 2.2 + 2, 1,
         kAccent);
  // The printer and, below it, a card.
  const double pw = w * 0.82, py = height * (height > width * 2 ? 0.31 : 0.42);
  // A soft shadow at 45% opacity under the printer, whose height is 0.8 of its width.
  p.Ellipse(w / 2, py + pw * 0.78, pw * 0.52, pw * 0.05, {150, 166, 184}, 0.45);
  Printer(p, (w - pw) / 2, py, pw, true);
  if (height > width * 2) {
    const double cw = w * 0.7, ch = cw * 54 / 85.6, cy = height * 0.6;  // inside the short Utility page too
    const CardFrame f{(w - cw) / 2, cy, cw, ch, false};
    p.Ellipse(w / 2, cy + ch + 4, cw * 0.5, 4, {150, 166, 184}, 0.45);
    CardBody(p, f, false, kCard);
    Painter inside{c, [&](double px, double py2) {
                     return RoundRectDistance(px, py2, f.x + 1, f.y + 1, f.x + f.w - 1, f.y + f.h - 1,
                                              CornerRadius(f, false) - 1);
                   }};
    FrontDesign(inside, f, false);
  }
  return c;
}

Canvas CardPreview(int id) {
  Canvas c(150, 323);
  // Cleared to fully transparent so OntoKey turns everything undrawn into the key.
  std::fill(c.rgba.begin(), c.rgba.end(), 0);
  Painter p{c, {}};
  for (const PreviewCase& k : kPreviews) {
    // Only the matching case is drawn; an unknown id leaves the canvas empty and all of it becomes
    // the key.
    if (k.id != id) continue;
    // Each side is label 9 + gap 6 + card height; landscape gives block 101, gap 18 and top (323 -
    // 202 - 18) / 2 = 51.5.
    const double block = 9 + 6 + (k.portrait ? 128 : 86), gap = k.portrait ? 12 : 18;
    const double top = (323 - 2 * block - gap) / 2;
    PreviewSide(p, "FRONT", k.frontPage, k.frontTurned, k.portrait, top);
    PreviewSide(p, "BACK", k.backPage, k.backTurned, k.portrait, top + block + gap);
  }
  OntoKey(c);
  return c;
}

namespace {

// A deterministic noise in -1..1.
double Noise(int x, int y, int seed) {
  // Unsigned arithmetic wraps modulo 2^32, so the result depends only on x, y and seed.
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  // The low 16 bits map onto -1..1: 0 gives -1, 65535 gives 1.
  return (h & 0xFFFF) / 32767.5 - 1;
}

}  // namespace

Canvas SampleScene(int width, int height) {
  Canvas c(width, height);
  // Drawn in a 190 × 160 design space, scaled separately on each axis.
  const double sx = width / 190.0, sy = height / 160.0;
  Painter p{c, {}};
  // The sky gradient uses t = (y / horizon)^1.3, pale at the horizon; Mix clamps t for rows below
  // it.
  const double horizon = 92 * sy;
  // Sky, deep at the top and pale at the horizon, with clouds.
  for (int y = 0; y < height; ++y)
    c.Fill(0, y, width, 1, Mix({34, 84, 168}, {196, 220, 240}, std::pow(y / horizon, 1.3)));
  p.Ellipse(40 * sx, 22 * sy, 26 * sx, 9 * sy, {236, 242, 248});
  p.Ellipse(56 * sx, 16 * sy, 16 * sx, 10 * sy, {250, 252, 254});
  p.Ellipse(60 * sx, 17 * sy, 7 * sx, 5 * sy, {255, 255, 255});
  p.Ellipse(138 * sx, 36 * sy, 18 * sx, 5 * sy, {226, 234, 244});
  // Sun.
  p.Ellipse(164 * sx, 20 * sy, 11 * sx, 11 * sx, {255, 236, 160}, 0.5);
  p.Ellipse(164 * sx, 20 * sy, 7 * sx, 7 * sx, {255, 248, 214});
  // Far hills and the meadow.
  p.Shape(0, 70 * sy, width, horizon + 10,
          [&](double x, double y) { return (horizon - 14 * sy + 8 * sy * std::sin(x / (22 * sx))) - y; },
          {104, 142, 132});
  // Hills and meadow use the signed height above a sine curve, negative below it, so everything
  // beneath the curve is filled.
  p.Shape(
      0, horizon - 6, width, height,
      [&](double x, double y) { return (horizon + 4 * sy * std::sin(x / (30 * sx) + 1)) - y; },
      [&](double x, double y) {
        // t runs from 0 at the horizon to 1 at the bottom; two noise octaves shift it by up to
        // ±0.14.
        const double t = (y - horizon) / (height - horizon);
        const double n = Noise(int(x), int(y), 1) * 0.08 + Noise(int(x) / 3, int(y) / 2, 2) * 0.06;
        return Mix({96, 170, 58}, {22, 86, 30}, t + n);
      });
  // A dark tree at the left.
  p.Rect(14 * sx, 56 * sy, 21 * sx, 112 * sy, 2, {58, 42, 30});
  p.Ellipse(18 * sx, 50 * sy, 20 * sx, 24 * sy, {28, 72, 34});
  p.Ellipse(10 * sx, 62 * sy, 12 * sx, 12 * sy, {20, 58, 28});
  p.Ellipse(27 * sx, 60 * sy, 12 * sx, 13 * sy, {36, 86, 40});
  // Flowers: saturated yellows, oranges and magentas.
  const Rgb flowers[] = {{246, 204, 32}, {228, 92, 28}, {200, 40, 140}, {250, 240, 230}};
  // 46 flowers in the left 118 design units below the horizon, placed by Noise seeds 3 and 4;
  // radii grow from 1.2 to 3.0 × sx with depth, and colours cycle through the four.
  for (int i = 0; i < 46; ++i) {
    const double fx = (Noise(i, 7, 3) + 1) / 2 * 118 * sx,
                 fy = horizon + (Noise(i, 9, 4) + 1) / 2 * (height - horizon - 6);
    const double r = (1.2 + (fy - horizon) / (height - horizon) * 1.8) * sx;
    p.Ellipse(fx, fy, r, r, flowers[i % 4]);
  }
  // A person: hair, face with its shading, eyes, mouth, shirt.
  const double cx = 138 * sx, cy = 88 * sy;
  p.Rect(cx - 9 * sx, cy + 14 * sy, cx + 9 * sx, cy + 50 * sy, 4 * sx, {200, 144, 110});  // neck
  p.Ellipse(cx, cy + 72 * sy, 44 * sx, 34 * sy, {30, 56, 128});                           // shoulders
  p.Polygon({{cx - 10 * sx, 140 * sy}, {cx + 10 * sx, 140 * sy}, {cx, 154 * sy}}, {206, 150, 116});
  p.Ellipse(cx, cy - 6 * sy, 27 * sx, 33 * sy, {46, 30, 22});  // hair
  p.Shape(
      cx - 24 * sx, cy - 28 * sy, cx + 24 * sx, cy + 34 * sy,
      [&](double x, double y) { return EllipseDistance(x, y, cx, cy + 4 * sy, 21 * sx, 28 * sy); },
      [&](double x, double y) {
        // Face shading darkens with distance from a point above and left of centre.
        const double lx = (x - (cx - 8 * sx)) / (30 * sx), ly = (y - (cy - 6 * sy)) / (36 * sy);
        return Mix({246, 214, 186}, {176, 118, 86}, std::sqrt(lx * lx + ly * ly));
      });
  p.Ellipse(cx, cy - 22 * sy, 22 * sx, 9 * sy, {46, 30, 22});  // fringe
  for (int side : {-1, 1}) {
    p.Ellipse(cx + side * 8 * sx, cy + 1 * sy, 3.6 * sx, 2.2 * sy, {250, 250, 246});
    p.Ellipse(cx + side * 8 * sx, cy + 1 * sy, 1.9 * sx, 1.9 * sy, {52, 36, 26});
    p.Line(cx + side * 4.5 * sx, cy - 4.5 * sy, cx + side * 12 * sx, cy - 5 * sy, 1.4 * sx, {70, 46, 32});
  }
  p.Ellipse(cx, cy + 17 * sy, 6.5 * sx, 2.4 * sy, {186, 84, 86});  // mouth
  p.Ellipse(cx + 2 * sx, cy + 8 * sy, 2.2 * sx, 1.4 * sy, {196, 136, 106}, 0.7);
  // A collar and a button: small bright details for sharpening to bite.
  p.Polygon({{cx - 14 * sx, 148 * sy}, {cx, 156 * sy}, {cx - 4 * sx, 144 * sy}}, {244, 244, 240});
  p.Polygon({{cx + 14 * sx, 148 * sy}, {cx, 156 * sy}, {cx + 4 * sx, 144 * sy}}, {244, 244, 240});
  return c;
}

// Luma with the 0.299, 0.587 and 0.114 weights, rounded, one byte per pixel in row-major order.
std::vector<uint8_t> GreyOf(const Canvas& c) {
  std::vector<uint8_t> g(size_t(c.width) * c.height);
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      const Rgb p = c.Get(x, y);
      g[size_t(y) * c.width + x] = uint8_t(std::lround(0.299 * p.r + 0.587 * p.g + 0.114 * p.b));
    }
  return g;
}

std::vector<uint8_t> HalftoneSource(int width, int height) {
  // The bottom tenth is the ramp: a height of 160 gives 16 rows.
  const int ramp = height / 10;
  std::vector<uint8_t> g = GreyOf(SampleScene(width, height - ramp));
  // Ramp rows run from 0 at the left to 255 at the right; a width of 256 gives x itself.
  for (int y = 0; y < ramp; ++y)
    for (int x = 0; x < width; ++x) g.push_back(uint8_t(x * 255 / (width - 1)));
  return g;
}

Canvas ProtectedCardPicture(int width, int height, ProtectedCard kind) {
  Canvas c(width, height);
  // The grey shows only outside the card's rounded corners.
  c.Fill(0, 0, width, height, {130, 130, 130});  // the preview's own grey
  Painter p{c, {}};
  // The card fills the picture: 85.6 x 54.0 mm, a page as it lies on it.
  const double mx = width / 85.6, my = height / 54.0;
  const double r = 3.18 * mx;
  p.Rect(0, 0, width, height, r, kCardEdge);
  p.Rect(1.5, 1.5, width - 1.5, height - 1.5, r - 1.5, kCard);
  Painter inside{
      c, [&](double x, double y) { return RoundRectDistance(x, y, 1.5, 1.5, width - 1.5, height - 1.5, r - 1.5); }};
  // The stripe covers the full width from 4.0 to 16.6 mm down.
  if (kind == ProtectedCard::MagneticStripe) inside.Rect(0, 4.0 * my, width, 16.6 * my, 0, kStripe);
  if (kind == ProtectedCard::Chip || kind == ProtectedCard::ChipTurned) {
    // Contacts 13.0 x 12.0 mm: 64.1 mm from the left and 23.5 mm from the
    // top, or turned, 8.5 mm and 18.5 mm.
    const bool turned = kind == ProtectedCard::ChipTurned;
    const double x0 = (turned ? 8.5 : 64.1) * mx, y0 = (turned ? 18.5 : 23.5) * my;
    const double x1 = x0 + 13.0 * mx, y1 = y0 + 12.0 * my;
    const Rgb gold{214, 176, 84}, groove{150, 116, 44};
    p.Rect(x0, y0, x1, y1, 0.6 * mx, gold);
    // Groove width, at least 1 px.
    const double w = std::max(1.0, 0.35 * mx);
    p.Line(x0 + 1.2 * mx, (y0 + y1) / 2, x1 - 1.2 * mx, (y0 + y1) / 2, w, groove);
    for (double t : {1.0 / 3, 2.0 / 3}) {
      p.Line(x0 + (x1 - x0) * t, y0 + 1.0 * my, x0 + (x1 - x0) * t, y1 - 1.0 * my, w, groove);
    }
    // A framed inner pad over the middle of the contacts.
    p.Rect(x0 + (x1 - x0) * 0.36, y0 + (y1 - y0) * 0.32, x0 + (x1 - x0) * 0.64, y1 - (y1 - y0) * 0.32, 0.8 * mx, gold);
    p.Frame(x0 + (x1 - x0) * 0.36, y0 + (y1 - y0) * 0.32, x0 + (x1 - x0) * 0.64, y1 - (y1 - y0) * 0.32, 0.8 * mx, w,
            groove);
  }
  return c;
}

namespace {

// Luma moved 55% of the way to 240: black gives 132, white 247.
Rgb Greyed(Rgb c) {
  const double g = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
  const uint8_t v = uint8_t(std::lround(g + (240 - g) * 0.55));
  return {v, v, v};
}

// Symbols on a unit square, drawn by a painter that maps it onto pixels.
struct IconPainter {
  Painter& p;
  // ox and oy are the top-left in pixels, s pixels per unit.
  double ox, oy, s;
  bool grey;
  // grey turns every colour to Greyed, for disabled tiles.
  Rgb C(Rgb c) const { return grey ? Greyed(c) : c; }
  double X(double u) const { return ox + u * s; }
  double Y(double v) const { return oy + v * s; }
  // Corner radii are in units too, scaled by s.
  void Rect(double u0, double v0, double u1, double v1, double r, Rgb c) const {
    p.Rect(X(u0), Y(v0), X(u1), Y(v1), r * s, C(c));
  }
  void Circle(double u, double v, double r, Rgb c) const { p.Ellipse(X(u), Y(v), r * s, r * s, C(c)); }
  void Line(double u0, double v0, double u1, double v1, double w, Rgb c) const {
    p.Line(X(u0), Y(v0), X(u1), Y(v1), w * s, C(c));
  }
  // v is taken by value so its points can be mapped in place.
  void Poly(std::vector<Pt> v, Rgb c) const {
    for (Pt& q : v) q = {X(q.x), Y(q.y)};
    p.Polygon(v, C(c));
  }
};

// The printer in the unit square; with card, a card sticks out of the slot downwards.
void IconPrinter(const IconPainter& ip, bool card) {
  ip.Rect(0.46, 0.12, 0.84, 0.34, 0.04, kBodyMid);
  ip.Rect(0.50, 0.17, 0.80, 0.21, 0.01, kCard);
  ip.Rect(0.50, 0.24, 0.80, 0.28, 0.01, kCard);
  ip.Rect(0.08, 0.30, 0.92, 0.74, 0.08, kBodyDark);
  ip.Rect(0.12, 0.34, 0.88, 0.70, 0.06, kBody);
  ip.Rect(0.16, 0.48, 0.58, 0.54, 0.02, {40, 48, 60});
  ip.Circle(0.76, 0.60, 0.045, kGreen);
  if (card) {
    ip.Rect(0.16, 0.51, 0.58, 0.80, 0.03, kCardEdge);
    ip.Rect(0.175, 0.525, 0.565, 0.785, 0.025, kCard);
    ip.Rect(0.175, 0.525, 0.565, 0.58, 0.0, kAccent);
    ip.Rect(0.21, 0.61, 0.32, 0.75, 0.01, kSkin);
    ip.Rect(0.36, 0.63, 0.53, 0.66, 0.015, kInk);
    ip.Rect(0.36, 0.70, 0.50, 0.73, 0.015, kLine);
  }
}

// A white disk of radius 0.22 under a coloured one of 0.19 leaves a 0.03 white ring at the lower
// right.
void Badge(const IconPainter& ip, Rgb ground) {
  ip.Circle(0.74, 0.72, 0.22, {255, 255, 255});
  ip.Circle(0.74, 0.72, 0.19, ground);
}

void Gear(const IconPainter& ip, double cu, double cv, double r, Rgb colour, Rgb hole) {
  std::vector<Pt> v;
  const int teeth = 8;
  // 32 vertices, four per tooth: positions 1 and 2 of each four at r, 0 and 3 at 0.74 r, giving
  // eight flat-topped teeth; the start is turned back half a step.
  for (int i = 0; i < teeth * 4; ++i) {
    const double a = (i / double(teeth * 4)) * 2 * M_PI - M_PI / (teeth * 4);
    const double rr = (i % 4 == 1 || i % 4 == 2) ? r : r * 0.74;
    v.push_back({cu + rr * std::cos(a), cv + rr * std::sin(a)});
  }
  ip.Poly(v, colour);
  ip.Circle(cu, cv, r * 0.34, hole);
}

void Symbol(const IconPainter& ip, TileDesign design) {
  const Rgb white{255, 255, 255};
  switch (design) {
    case TileDesign::TestPrint: IconPrinter(ip, true); break;
    case TileDesign::PrinterInfo:
      IconPrinter(ip, false);
      Badge(ip, kAccent);
      ip.Circle(0.74, 0.62, 0.035, white);
      ip.Rect(0.71, 0.68, 0.77, 0.84, 0.02, white);
      break;
    case TileDesign::PrinterSetting:
      IconPrinter(ip, false);
      Badge(ip, kInk);
      Gear(ip, 0.74, 0.72, 0.15, white, kInk);
      break;
    case TileDesign::Firmware: {
      ip.Rect(0.16, 0.24, 0.64, 0.72, 0.04, kInk);
      for (int i = 0; i < 4; ++i) {
        const double t = 0.30 + i * 0.12;
        ip.Rect(t, 0.14, t + 0.05, 0.24, 0, kBodyMid);
        ip.Rect(t, 0.72, t + 0.05, 0.82, 0, kBodyMid);
        ip.Rect(0.06, t - 0.02, 0.16, t + 0.03, 0, kBodyMid);
        ip.Rect(0.64, t - 0.02, 0.74, t + 0.03, 0, kBodyMid);
      }
      ip.Rect(0.26, 0.34, 0.54, 0.62, 0.03, {70, 92, 112});
      Badge(ip, kGreen);
      ip.Rect(0.71, 0.58, 0.77, 0.74, 0.01, white);
      ip.Poly({{0.63, 0.72}, {0.85, 0.72}, {0.74, 0.85}}, white);
      break;
    }
    case TileDesign::History:
      ip.Rect(0.16, 0.10, 0.66, 0.86, 0.04, kCardEdge);
      ip.Rect(0.18, 0.12, 0.64, 0.84, 0.03, kCard);
      for (int i = 0; i < 5; ++i) ip.Rect(0.24, 0.22 + i * 0.11, 0.58 - (i % 2) * 0.1, 0.26 + i * 0.11, 0.02, kLine);
      Badge(ip, kAccent);
      ip.Line(0.74, 0.72, 0.74, 0.60, 0.05, white);
      ip.Line(0.74, 0.72, 0.83, 0.76, 0.05, white);
      break;
    case TileDesign::Settings:
      for (int i = 0; i < 3; ++i) {
        // Knobs land at 0.3, 0.67 and 0.54.
        const double v = 0.26 + i * 0.24, knob = 0.3 + ((i * 37) % 50) / 100.0;
        ip.Rect(0.12, v - 0.03, 0.88, v + 0.03, 0.03, kBodyMid);
        ip.Circle(knob, v, 0.09, kAccent);
        ip.Circle(knob, v, 0.045, white);
      }
      break;
    case TileDesign::Lock:
      // The shackle: a ring above cy, two upright bars at cx ± r below it, pushed outside past
      // Y(0.5) by the added term; the body drawn next covers the lower part.
      ip.p.Shape(
          ip.X(0.24), ip.Y(0.08), ip.X(0.76), ip.Y(0.5),
          [&](double x, double y) {
            const double cx = ip.X(0.5), cy = ip.Y(0.38), r = 0.2 * ip.s, w = 0.08 * ip.s;
            const double ring = std::abs(std::hypot(x - cx, y - cy) - r) - w / 2;
            return y > cy ? std::abs(std::abs(x - cx) - r) - w / 2 + std::max(0.0, y - ip.Y(0.5)) : ring;
          },
          ip.C(kBodyDark));
      ip.Rect(0.18, 0.44, 0.82, 0.88, 0.08, kAccent);
      ip.Circle(0.5, 0.62, 0.07, white);
      ip.Rect(0.47, 0.62, 0.53, 0.76, 0.02, white);
      break;
    case TileDesign::Ribbon:
      ip.Rect(0.10, 0.30, 0.90, 0.70, 0.06, kBodyDark);
      ip.Rect(0.30, 0.36, 0.70, 0.64, 0.0, {246, 204, 32});
      ip.Rect(0.38, 0.36, 0.46, 0.64, 0.0, {200, 40, 140});
      ip.Rect(0.46, 0.36, 0.54, 0.64, 0.0, {0, 160, 220});
      ip.Rect(0.54, 0.36, 0.62, 0.64, 0.0, kInk);
      ip.Circle(0.22, 0.5, 0.16, kBodyMid);
      ip.Circle(0.78, 0.5, 0.16, kBodyMid);
      ip.Circle(0.22, 0.5, 0.06, kBody);
      ip.Circle(0.78, 0.5, 0.06, kBody);
      break;
    case TileDesign::Network:
      ip.Line(0.5, 0.26, 0.22, 0.74, 0.05, kBodyDark);
      ip.Line(0.5, 0.26, 0.78, 0.74, 0.05, kBodyDark);
      ip.Line(0.22, 0.74, 0.78, 0.74, 0.05, kBodyDark);
      for (Pt q : std::vector<Pt>{{0.5, 0.26}, {0.22, 0.74}, {0.78, 0.74}}) ip.Circle(q.x, q.y, 0.13, kAccent);
      break;
    case TileDesign::Card: {
      ip.Rect(0.08, 0.22, 0.92, 0.78, 0.05, kCardEdge);
      ip.Rect(0.10, 0.24, 0.90, 0.76, 0.04, kCard);
      ip.Rect(0.10, 0.24, 0.90, 0.36, 0.0, kAccent);
      ip.Rect(0.16, 0.42, 0.38, 0.70, 0.02, kSkin);
      ip.Rect(0.44, 0.46, 0.84, 0.51, 0.02, kInk);
      ip.Rect(0.44, 0.58, 0.76, 0.62, 0.02, kLine);
      break;
    }
  }
}

}  // namespace

Canvas TileIcon(int size, TileDesign design, TileState state, bool alpha) {
  Canvas c(size, size);
  // With alpha the background is transparent, otherwise the face colour.
  if (alpha) std::fill(c.rgba.begin(), c.rgba.end(), 0);
  else c.Fill(0, 0, size, size, kFace);
  Painter p{c, {}};
  const double s = size;
  const bool pressed = state == TileState::Pressed, disabled = state == TileState::Disabled;
  // The plate: raised when normal, sunk and shaded when pressed, flat grey
  // when the tile does nothing.
  const double inset = s * 0.03;
  // The outer rounded rectangle shows as the plate's border, coloured by state.
  p.Rect(inset, inset, s - inset, s - inset, s * 0.16, pressed ? kAccent : disabled ? Rgb{196, 198, 202} : kCardEdge);
  // The inner plate is inset by b, 5.5% of the size, with a top-to-bottom gradient.
  const double b = s * 0.055;
  p.Shape(
      inset + b, inset + b, s - inset - b, s - inset - b,
      [&](double x, double y) {
        return RoundRectDistance(x, y, inset + b, inset + b, s - inset - b, s - inset - b, s * 0.13);
      },
      [&](double, double y) {
        const double t = y / s;
        if (pressed) return Mix({186, 206, 226}, {214, 228, 242}, t);
        if (disabled) return Rgb{234, 234, 234};
        return Mix({255, 255, 255}, {226, 233, 241}, t);
      });
  // The symbol fills 74% of the tile from 13% in, moved 3.5% down and right when pressed.
  const double shift = pressed ? s * 0.035 : 0;
  IconPainter ip{p, s * 0.13 + shift, s * 0.13 + shift, s * 0.74, disabled};
  Symbol(ip, design);
  return c;
}

// Transparent ground, the printer filling the square, and a green badge with a check.
Canvas MonitorIcon(int size) {
  Canvas c(size, size);
  std::fill(c.rgba.begin(), c.rgba.end(), 0);
  Painter p{c, {}};
  IconPainter ip{p, 0, 0, double(size), false};
  IconPrinter(ip, false);
  ip.Circle(0.72, 0.72, 0.25, {255, 255, 255});
  ip.Circle(0.72, 0.72, 0.21, kGreen);
  ip.Line(0.62, 0.73, 0.69, 0.80, 0.07, {255, 255, 255});
  ip.Line(0.69, 0.80, 0.82, 0.64, 0.07, {255, 255, 255});
  return c;
}

std::vector<Rgb> MedianCutPalette(const Canvas& c, int count) {
  struct Box {
    std::vector<Rgb> px;
  };
  std::vector<Box> boxes(1);
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) boxes[0].px.push_back(c.Get(x, y));
  // Stops at count boxes, or earlier when no box has two pixels and a nonzero range, so the
  // palette may be shorter than count.
  while (int(boxes.size()) < count) {
    // Split the box with the widest channel range weighted by its pixels.
    size_t best = 0;
    double bestScore = -1;
    int bestChannel = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
      if (boxes[i].px.size() < 2) continue;
      int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
      for (const Rgb& q : boxes[i].px) {
        const int v[3] = {q.r, q.g, q.b};
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], v[k]), hi[k] = std::max(hi[k], v[k]);
      }
      for (int k = 0; k < 3; ++k) {
        // Channel range times the square root of the pixel count: a range of 100 over 400 pixels
        // scores 2000, a range of 200 over 25 scores 1000.
        const double score = (hi[k] - lo[k]) * std::sqrt(double(boxes[i].px.size()));
        if (hi[k] > lo[k] && score > bestScore) bestScore = score, best = i, bestChannel = k;
      }
    }
    if (bestScore < 0) break;
    auto& v = boxes[best].px;
    const auto key = [bestChannel](const Rgb& q) { return bestChannel == 0 ? q.r : bestChannel == 1 ? q.g : q.b; };
    // Sorted along the chosen channel and cut at the middle index; with an odd count the new box
    // gets the extra pixel.
    std::sort(v.begin(), v.end(), [&](const Rgb& a, const Rgb& b2) { return key(a) < key(b2); });
    Box other;
    other.px.assign(v.begin() + long(v.size() / 2), v.end());
    v.resize(v.size() / 2);
    boxes.push_back(std::move(other));
  }
  std::vector<Rgb> palette;
  for (const Box& box : boxes) {
    // Each palette entry is its box's mean colour.
    double r = 0, g = 0, bl = 0;
    for (const Rgb& q : box.px) r += q.r, g += q.g, bl += q.b;
    const double n = double(box.px.size());
    Rgb mean{uint8_t(std::lround(r / n)), uint8_t(std::lround(g / n)), uint8_t(std::lround(bl / n))};
    if (mean.r == 255 && mean.g == 0 && mean.b == 0) mean.g = 1;  // never the key
    palette.push_back(mean);
  }
  return palette;
}

// Squared RGB distance; ties keep the lower index, and an empty palette gives 0.
int NearestEntry(const std::vector<Rgb>& palette, Rgb x) {
  int best = 0, bestD = 1 << 30;
  for (size_t i = 0; i < palette.size(); ++i) {
    const int d = (x.r - palette[i].r) * (x.r - palette[i].r) + (x.g - palette[i].g) * (x.g - palette[i].g) +
                  (x.b - palette[i].b) * (x.b - palette[i].b);
    if (d < bestD) bestD = d, best = int(i);
  }
  return best;
}

}  // namespace uires
