/*
 * Tests the registry functions against the FreshMachine fixture, where no Run key exists yet. One
 * test covers a full life cycle: create, set, reopen, query, delete value, delete key. Key and
 * value names match without regard to case, queries report sizes in bytes, and a key with sub-keys
 * cannot be deleted. A second test damages the file that stores a key's values and expects reads
 * and writes of that key to fail with ERROR_FILE_CORRUPT.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "ipc_test_support.h"
#include "platform/errors.h"
#include "platform/registry.h"

namespace {

using Registry = FreshMachine;

constexpr char16_t kRun[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

TEST_F(Registry, RunValue) {
  HKEY run = nullptr;
  // On a fresh machine the Run key is absent, so opening it fails.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRun, 0, KEY_READ, &run), LSTATUS(ERROR_FILE_NOT_FOUND));
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRun, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &run, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  const std::u16string path = u"C:\\Windows\\system32\\TavrolinSM.exe";
  // The byte count is two per UTF-16 unit and includes the terminating NUL.
  const DWORD bytes = DWORD((path.size() + 1) * 2);
  EXPECT_EQ(RegSetValueExW(run, u"QVV350", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()), bytes),
            ERROR_SUCCESS);
  RegCloseKey(run);

  // Another opening, names in another case.
  HKEY again = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software\\MICROSOFT\\windows\\currentversion\\run", 0, KEY_READ,
                          &again),
            ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  // With a null data pointer the query still reports the type and the full size.
  EXPECT_EQ(RegQueryValueExW(again, u"qvv350", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, bytes);
  WCHAR small[4];
  // Four WCHARs are 8 bytes, too few for the path. The result is ERROR_MORE_DATA, and size is set
  // to the bytes needed.
  size = sizeof(small);
  EXPECT_EQ(RegQueryValueExW(again, u"QVV350", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size),
            LSTATUS(ERROR_MORE_DATA));
  EXPECT_EQ(size, bytes);
  WCHAR value[128];
  size = sizeof(value);
  EXPECT_EQ(RegQueryValueExW(again, u"QVV350", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(value), path);

  EXPECT_EQ(RegDeleteValueW(again, u"QVV350"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(again, u"QVV350"), LSTATUS(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(RegQueryValueExW(again, u"QVV350", nullptr, nullptr, nullptr, &size), LSTATUS(ERROR_FILE_NOT_FOUND));
  RegCloseKey(again);
  // A key that still has sub-keys cannot be deleted. The Run key, which has none, can.
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft"), LSTATUS(ERROR_ACCESS_DENIED));  // has sub-keys
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, kRun), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRun, 0, KEY_READ, &run), LSTATUS(ERROR_FILE_NOT_FOUND));
}

TEST_F(Registry, DamagedValuesFileIsAnError) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Damaged", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  DWORD one = 1;
  ASSERT_EQ(RegSetValueExW(key, u"n", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_SUCCESS);
  std::filesystem::path values;
  // Finds the file named "values" under the registry folder. When there are several, the last one
  // visited wins.
  for (auto& item : std::filesystem::recursive_directory_iterator(plat::RegistryFolder()))
    if (item.path().filename() == "values") values = item.path();
  ASSERT_FALSE(values.empty());
  // The file keeps its first line but gets a value line that does not parse.
  std::ofstream(values, std::ios::trunc) << "v350-registry 1\n6e00\t4\tzz\n";
  DWORD size = 4;
  EXPECT_EQ(RegQueryValueExW(key, u"n", nullptr, nullptr, reinterpret_cast<BYTE*>(&one), &size),
            LSTATUS(ERROR_FILE_CORRUPT));
  // Setting a new value also fails, rather than overwriting the damaged file.
  EXPECT_EQ(RegSetValueExW(key, u"m", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), LSTATUS(ERROR_FILE_CORRUPT));
  RegCloseKey(key);
}

}  // namespace
