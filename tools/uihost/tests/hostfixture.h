// The UI host's test fixture: a stand-in machine with the plug-in, runs of
// scripts on a queue's sheets and the queue's stored records.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "drivercommon/privatedevmode.h"
#include "platform/spooler.h"
#include "testing/uifixture.h"
#include "tools/uihost/uihost.h"

using namespace plat::unidrv;

// True when the file decodes as a PNG picture of at least 1 x 1 pixels.
bool DecodesAsPicture(const std::string& path);
// True when the PNG file shows bitmap id of the module (its top left corner
// pixel for pixel).
bool ShowsBitmap(const std::string& path, HMODULE module, int id);

// A field of a stored record at its offset.
template <typename T>
void Put(std::vector<BYTE>& bytes, size_t offset, T value) {
  ASSERT_LE(offset + sizeof value, bytes.size());
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}
template <typename T>
T Get(const std::vector<BYTE>& bytes, size_t offset) {
  T value{};
  if (offset + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// The offsets at which two records differ.
inline std::vector<size_t> Differences(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
  std::vector<size_t> out;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) out.push_back(i);
  if (a.size() != b.size()) out.push_back(std::min(a.size(), b.size()));
  return out;
}
// An example script of examples/ui.
inline std::string ReadExample(const char* name) {
  std::ifstream in(std::filesystem::path(V350_SOURCE_DIR) / "examples/ui" / name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::vector<ScriptStep> Script(const std::string& text) {
  std::vector<ScriptStep> steps;
  std::string error;
  EXPECT_TRUE(ParseUiScript(text, &steps, &error)) << error;
  return steps;
}

class UiHostTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(machine.ok()); }

  UiHostResult Run(const std::u16string& printer, const std::string& script,
                   std::vector<SheetKind> sheets = {SheetKind::Document}) {
    UiHostOptions o;
    o.printer = printer;
    o.plugin = machine.PluginPath();
    o.sheets = std::move(sheets);
    o.script = Script(script);
    o.snapshotFolder = snapshots;
    o.noPermission = noPermission;
    return RunUiHost(o);
  }

  // The queue's stored settings split into the public and private records.
  std::vector<BYTE> Private(const std::u16string& printer) {
    std::vector<BYTE> stored = machine.StoredDevMode(printer);
    if (stored.size() < sizeof(DEVMODEW)) return {};
    const auto* pub = reinterpret_cast<const DEVMODEW*>(stored.data());
    return std::vector<BYTE>(stored.begin() + pub->dmSize, stored.end());
  }
  // Stores settings of the plug-in's making with a private field changed.
  template <typename Field>
  void Seed(const std::u16string& printer, size_t offset, Field value) {
    ASSERT_EQ(Run(printer, "ok\n").exitCode, 0);
    std::vector<BYTE> stored = machine.StoredDevMode(printer);
    ASSERT_GE(stored.size(), sizeof(DEVMODEW) + sizeof(dc::PrivateDevMode));
    std::memcpy(stored.data() + sizeof(DEVMODEW) + offset, &value, sizeof value);
    Store(printer, stored);
  }

  // A queue whose stored settings are the plug-in's, without the ribbon
  // check (no printer answers on its port), plus `edit`.
  template <typename Edit>
  std::vector<BYTE> Prepare(const std::u16string& name, Edit edit) {
    EXPECT_TRUE(machine.AddPrinter(name));
    Seed(name, 13192, INT(0));
    std::vector<BYTE> stored = machine.StoredDevMode(name);
    edit(stored);
    Store(name, stored);
    return stored;
  }
  // Runs the script on the queue's document sheet; its stored settings after.
  std::vector<BYTE> RunAndRead(const std::u16string& name, const std::string& script) {
    UiHostResult r = Run(name, script);
    EXPECT_EQ(r.exitCode, 0) << r.message;
    return machine.StoredDevMode(name);
  }

  // Replaces the queue's stored settings (public and private records).
  void Store(const std::u16string& printer, const std::vector<BYTE>& stored) {
    plat::SpoolPrinter p;
    ASSERT_TRUE(plat::ReadSpoolPrinter(printer, p));
    p.devMode = stored;
    ASSERT_TRUE(plat::UpdateSpoolPrinter(p));
  }

  vtest::UiMachine machine;
  std::string snapshots;
  bool noPermission = false;
};
