// Writes the two printer profiles the render plug-in uses as output
// profiles: RGB profiles with narrower primaries than sRGB and their own
// tone curves, different from each other.
#include <lcms2.h>

#include <cstdio>
#include <string>

namespace {

bool Write(const std::string& path, cmsCIExyYTRIPLE primaries, double gamma, const char* description) {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  if (!p) return false;
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(mlu, "en", "US", description);
  cmsWriteTag(p, cmsSigProfileDescriptionTag, mlu);
  cmsMLUfree(mlu);
  bool ok = cmsSaveProfileToFile(p, path.c_str()) != 0;
  cmsCloseProfile(p);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: v350makeprofiles FIRST SECOND\n");
    return 2;
  }
  cmsCIExyYTRIPLE first = {{0.620, 0.330, 1.0}, {0.310, 0.570, 1.0}, {0.155, 0.085, 1.0}};
  cmsCIExyYTRIPLE second = {{0.600, 0.340, 1.0}, {0.330, 0.540, 1.0}, {0.160, 0.100, 1.0}};
  if (!Write(argv[1], first, 2.0, "V350 card printer (built-in 1)") ||
      !Write(argv[2], second, 1.8, "V350 card printer (built-in 2)")) {
    std::fprintf(stderr, "v350makeprofiles: cannot write the profiles\n");
    return 1;
  }
  return 0;
}
