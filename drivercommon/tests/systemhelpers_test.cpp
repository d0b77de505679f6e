/*
 * Tests small helpers: decimal parsing with digit limits, wide-to-OEM conversion that refuses to
 * cut text short, trimming a path back to its directory, and classifying the Windows version and
 * processor. The last two tests run under a FreshMachine whose version and environment can be set.
 */
#include "drivercommon/systemhelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "drivercommon/tests/machine.h"
#include "platform/sysinfo.h"

namespace dc {
namespace {

TEST(ParseDecimalText, Table) {
  // after limits the digits after the point and before the digits before it. A result of 1 means
  // value was written.
  struct Case {
    std::u16string text;
    int after, before;
    int result;
    double value;
  } cases[] = {
      {u"55.5", 1, 3, 1, 55.5},
      {u"55.55", 1, 3, 0, 0},
      {u"5a", 1, 3, 0, 0},
      {u"12.", 1, 3, 1, 12},
      {u"123.4", 1, 2, 0, 0},     // point beyond the digits allowed before it
      {u"123", 1, 3, 1, 123},
      {u"1234", 1, 3, 0, 0},      // too long without a point
      {u"1234", 0, 3, 1, 1234},   // length unchecked when a limit is 0
      {u".5", 1, 3, 1, 0.5},      // a leading point counts as none
      {u"1.2.3", 5, 5, 0, 0},     // a second point
      {u"-1", 1, 3, 0, 0},
      {u"9999999999.99", 2, 10, 1, 9999999999.99},
      {u"", 1, 3, 1, 0},
  };
  for (const auto& c : cases) {
    double value = -1;
    EXPECT_EQ(ParseDecimalText(c.text.c_str(), c.text.size(), &value, c.after, c.before), c.result)
        << std::string(c.text.begin(), c.text.end());
    // value is checked only on success; a failed parse makes no claim about it.
    if (c.result) {
      EXPECT_DOUBLE_EQ(value, c.value);
    }
  }
  // A null output pointer fails.
  EXPECT_EQ(ParseDecimalText(u"1", 1, nullptr, 1, 3), 0);
}

TEST(SystemHelpers, WideToOemStringNeverCuts) {
  char out[8];
  // The expected bytes are the UTF-8 form, in which é takes two bytes. "café" needs 5 bytes plus a
  // terminator, so it fits in 8 but not in 5, and a refused conversion leaves an empty string.
  EXPECT_EQ(WideToOemString(out, sizeof out, u"caf\u00e9"), 1);
  EXPECT_STREQ(out, "caf\xc3\xa9");
  EXPECT_EQ(WideToOemString(out, 5, u"caf\u00e9"), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(WideToOemString(out, sizeof out, nullptr), 0);
}

TEST(SystemHelpers, StripFileName) {
  std::u16string a = u"C:\\dir\\file.bmp", b = u"/tmp/x/y.icm", c = u"plain";
  // Cuts after the last backslash or slash and keeps that separator. A name with neither is left
  // unchanged.
  StripFileName(a.data());
  StripFileName(b.data());
  StripFileName(c.data());
  EXPECT_EQ(std::u16string(a.c_str()), u"C:\\dir\\");
  EXPECT_EQ(std::u16string(b.c_str()), u"/tmp/x/");
  EXPECT_EQ(std::u16string(c.c_str()), u"plain");
}

TEST(SystemHelpers, VersionAndProcessorClasses) {
  test::FreshMachine machine;
  // A fresh machine reports class 3. Versions 5.1, 6.0, 6.1 to 6.3 and 10.0 map to classes 0, 1, 2
  // and 3.
  EXPECT_EQ(GetWindowsVersionClass(), 3);
  const std::pair<std::pair<int, int>, int> versions[] = {
      {{5, 1}, 0}, {{6, 0}, 1}, {{6, 1}, 2}, {{6, 3}, 2}, {{10, 0}, 3}};
  for (auto [version, cls] : versions) {
    plat::SetWindowsVersion(version.first, version.second);
    EXPECT_EQ(GetWindowsVersionClass(), cls);
  }
#if defined(__x86_64__)
  EXPECT_EQ(GetProcessorClass(), 1);
#else
  EXPECT_EQ(GetProcessorClass(), 0);
#endif
  // On a platform outside the NT family the processor class is 0, whatever the build architecture.
  plat::SetWindowsVersion(4, 10, 1);  // not of the NT family
  EXPECT_EQ(GetProcessorClass(), 0);
}

TEST(SystemHelpers, PublicVariable) {
  test::FreshMachine machine;
  WCHAR buffer[300];
  const DWORD n = GetEnvironmentVariableW(u"PUBLIC", buffer, 300);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(std::u16string(buffer, n), (machine.root() / "public").u16string());
  // A buffer that is too small gets back the size needed including the terminator, n + 1.
  EXPECT_EQ(GetEnvironmentVariableW(u"PUBLIC", buffer, 3), n + 1);
  // Clearing the override named in lower case also removes PUBLIC, so names match regardless of
  // case.
  plat::SetEnvironmentOverride(u"public", std::nullopt);
  EXPECT_EQ(GetEnvironmentVariableW(u"PUBLIC", buffer, 300), 0u);
}

}  // namespace
}  // namespace dc
