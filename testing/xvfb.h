// Real windows in tests: an Xvfb server on a free display (1920 x 1080 at
// 24 bits) and the comparison of a screenshot with the model's drawing.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/ui/winuser.h"

namespace vtest {

class XvfbServer {
 public:
  XvfbServer() = default;
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  // Starts Xvfb on a display it picks itself; false with why when Xvfb is
  // missing or does not come up within the bound.
  bool Start(std::string* why);
  const std::string& display() const { return display_; }
  void Kill();

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// True when the tests under Xvfb must run (V350_REQUIRE_XVFB=1): a missing
// Xvfb then fails them instead of skipping them.
bool XvfbRequired();

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  uint32_t At(int x, int y) const;  // 0xRRGGBB
};
// The model's drawing of a window (plat::ui::DrawWindow).
Picture ModelPicture(HWND window);

struct PictureCheck {
  std::string failures;  // empty when the screenshot passes
};
struct ControlArea {
  RECT rect;
  std::string name;
  bool pixelEqual = false;  // owner-draw surfaces and pictures
};
// The screenshot against the model's picture: the same size; ink (pixels
// unlike the face colour) inside every area where the model's picture has
// ink; at most 1 % ink outside the areas widened by 3 pixels; pixel-equal
// areas equal. On failure (or always with V350_KEEP_PICTURES=1) both
// pictures and a difference picture are kept in keepFolder under name.
PictureCheck ComparePictures(const Picture& model, const Picture& screen, const std::vector<ControlArea>& areas,
                             const std::string& keepFolder, const std::string& name);

// The screenshot of a window of this process once the display shows its
// settled state (empty when it is not shown).
Picture SettledScreenshot(HWND window);
// A window of this process: its screenshot, once the display shows its
// settled state, against the model's picture and the visible controls.
PictureCheck CompareWithModel(HWND topLevel, const std::string& keepFolder, const std::string& name);

// A PNG file's pixels; false when it is missing or unreadable.
bool ReadPicture(const std::string& path, Picture* picture);

// A pair that a program wrote to its snapshot folder (V350_UI_SNAPSHOTS):
// "<base>.png", "<base>-screen.png" and "<base>-controls.txt", waiting up
// to seconds for the screenshot, which the display writes last.
PictureCheck ComparePair(const std::string& base, int seconds, const std::string& keepFolder,
                         const std::string& name);

}  // namespace vtest
