// The UI host's test fixture: a stand-in machine with the plug-in, runs of
// scripts on a queue's sheets and the queue's stored records.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drivercommon/privatedevmode.h"
#include "platform/spooler.h"
#include "testing/uifixture.h"
#include "tools/uihost/uihost.h"

using namespace plat::unidrv;

// True when the file decodes as a PNG picture of at least 1 x 1 pixels.
bool DecodesAsPicture(const std::string& path);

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
