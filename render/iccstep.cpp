// The colour steps of the page road: the ICC transform to the job's output
// profile (one kept across jobs) and the colour adjustment of a pixel.
#include <lcms2.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/color.h"
#include "platform/filehandle.h"
#include "platform/module.h"
#include "platform/text.h"
#include "render/hooks.h"
#include "render/pageroad.h"

namespace render {

std::string OutputProfilePath(const dc::PrivateDevMode* p) {
  std::filesystem::path own = V350_THIS_MODULE_FOLDER();
  switch (p->ColorManagement) {
    case 258: return (own / "TavrolinCMS.dat").string();
    case 259: return (own / "TavrolinCMS1.dat").string();
    case 260: {
      std::string user = plat::Utf16ToUtf8(plat::ViewOf(p->IccProfilePath));
      std::error_code ec;
      if (!user.empty() && std::filesystem::is_regular_file(user, ec)) return user;
      return (own / "TavrolinCMS.dat").string();
    }
    default: return {};
  }
}

namespace {

// A profile's bytes, only from a regular file below 64 MiB.
std::optional<std::string> ProfileBytes(const std::string& path) {
  if (path.empty()) return std::nullopt;
  auto bytes = plat::ReadFileBytes(path, (64 << 20) - 1, plat::Links::kFollow);
  if (!bytes || bytes->empty()) return std::nullopt;
  return bytes;
}

// The transform the last job gave up, with the profile bytes it was made
// from; a job takes it out, so no two jobs use one transform at once.
struct KeptTransform {
  std::mutex lock;
  cmsHTRANSFORM transform = nullptr;
  std::string profiles;
};

// Never destroyed: the plug-in stays loaded for the process.
KeptTransform& Kept() {
  static auto* kept = new KeptTransform;
  return *kept;
}

cmsHTRANSFORM TakeKeptTransform(const std::string& profiles) {
  KeptTransform& k = Kept();
  std::lock_guard<std::mutex> guard(k.lock);
  if (!k.transform || k.profiles != profiles) return nullptr;
  std::string().swap(k.profiles);
  return std::exchange(k.transform, nullptr);
}

cmsHTRANSFORM MakeTransform(const std::string& in, const std::string& out) {
  cmsHPROFILE pin = cmsOpenProfileFromMem(in.data(), cmsUInt32Number(in.size()));
  cmsHPROFILE pout = cmsOpenProfileFromMem(out.data(), cmsUInt32Number(out.size()));
  cmsHTRANSFORM t = nullptr;
  if (pin && pout) t = cmsCreateTransform(pin, TYPE_BGR_8, pout, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
  if (pin) cmsCloseProfile(pin);
  if (pout) cmsCloseProfile(pout);
  return t;
}

}  // namespace

void* CreateIccTransform(DEVOBJ* pdevobj) {
  const dc::PrivateDevMode* p = PrivateOf(pdevobj);
  RenderPdev* pdev = RecordOf(pdevobj);
  if (!p || !pdev) return nullptr;
  std::string output = OutputProfilePath(p);
  if (output.empty()) return nullptr;
  std::string input = plat::StandardProfilePath(LCS_sRGB);
  std::string key = input + '\n' + output + '\n' + std::to_string(p->ColorManagement);
  JobState& j = pdev->job;
  if (j.iccTransform && j.iccKey == key) return j.iccTransform;
  ReleaseIccTransform(j);
  const auto in = ProfileBytes(input), out = ProfileBytes(output);
  if (!in || !out) return nullptr;
  // Both profiles whole, each behind its length, so no two pairs join alike.
  std::string profiles = std::to_string(in->size()) + '\n' + *in + *out;
  cmsHTRANSFORM t = TakeKeptTransform(profiles);
  if (!t) t = MakeTransform(*in, *out);
  if (!t) return nullptr;
  j.iccTransform = t;
  j.iccKey = std::move(key);
  j.iccProfiles = std::move(profiles);
  return t;
}

void ReleaseIccTransform(JobState& j) {
  cmsHTRANSFORM dropped = static_cast<cmsHTRANSFORM>(j.iccTransform);
  if (dropped) {
    KeptTransform& k = Kept();
    std::lock_guard<std::mutex> guard(k.lock);
    std::swap(k.transform, dropped);
    k.profiles.swap(j.iccProfiles);
  }
  if (dropped) cmsDeleteTransform(dropped);
  j.iccTransform = nullptr;
  j.iccKey.clear();
  j.iccProfiles.clear();
}

void AdjustPixelColor(DEVOBJ* pdevobj, RenderPdev* pdev, BYTE* r, BYTE* g, BYTE* b) {
  const dc::PrivateDevMode* p = PrivateOf(pdevobj);
  const DEVMODEW* d = pdevobj->pPublicDM;
  if (!p || !d || !pdev->job.ColorAdjustmentN) return;
  bool white = *r == 255 && *g == 255 && *b == 255, black = *r == 0 && *g == 0 && *b == 0;
  if (white || black) return;
  const fm::SideSettings& s = PageSideOf(p, d, pdev->job.pageNumber);
  auto in = [](SHORT v) { return v >= -100 && v <= 100; };
  if ((s.Brightness == 0 && s.Contrast == 0 && s.Chroma == 0) || !in(s.Brightness) || !in(s.Contrast) ||
      !in(s.Chroma))
    return;
  BYTE rgb[3] = {*r, *g, *b};
  pdev->job.ColorAdjustmentN(rgb, 1, static_cast<signed char>(s.Brightness), static_cast<signed char>(s.Contrast),
                             static_cast<signed char>(s.Chroma));
  *r = rgb[0];
  *g = rgb[1];
  *b = rgb[2];
}

}  // namespace render
