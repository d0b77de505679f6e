// The UI host: drives the UI plug-in as the printing core does, for a
// queue of the stand-in machine. It loads the plug-in by its full path,
// publishes a core object (IPrintCoreHelper, IPrintOemDriverUI), makes the
// sheet's settings (size, defaults, the queue's stored settings converted
// and merged),
// and opens each sheet asked for with INIT, runs it by script (or leaves it
// to the user from the script's "wait" on), then
// SET_RESULT and DESTROY. An applied sheet's records become the queue's
// stored settings. Test support, not a deliverable.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/unidrv/corehelper.h"
#include "tools/uihost/uiscript.h"

namespace plat::unidrv {

// The UI plug-in's class.
inline constexpr GUID kUiPluginClsid = {0xABCE80D7, 0x9F46, 0x11D1, {0x88, 0x2A, 0x00, 0xC0, 0x4F, 0xB9, 0x61, 0xEC}};

enum class SheetKind { Document, Device };

struct UiHostOptions {
  std::u16string printer;
  std::vector<SheetKind> sheets{SheetKind::Document};
  std::vector<ScriptStep> script;
  std::filesystem::path plugin;          // empty: "TavrolinUI.dll" beside the host
  std::string snapshotFolder;            // empty: the dialog model's (V350_UI_SNAPSHOTS)
  std::filesystem::path settingsFile;    // written on every apply when set
  bool noPermission = false;             // open the queue for use only
  PrintCore* core = nullptr;             // the core object; null: the stand-in's own
};

struct SheetRun {
  SheetKind kind = SheetKind::Document;
  HRESULT init = S_OK;
  LRESULT result = CPSUI_CANCEL;       // what the host told with SET_RESULT
  std::vector<LRESULT> pluginResults;  // what the plug-in told the host
  size_t pages = 0;  // the plug-in's (the document sheet adds the host's "Advanced")
  bool stored = false;
};

struct UiHostResult {
  int exitCode = 0;  // 0 done; 1 bad input; 2 the queue or the plug-in failed; 3 the script failed
  std::string message;
  std::vector<SheetRun> sheets;
  bool noPermission = false;  // the flag the sheets were opened with
  bool unloaded = false;      // DllCanUnloadNow agreed and the plug-in was unloaded
  std::vector<std::string> snapshots;
  std::vector<std::string> cutTexts;  // texts cut in the snapshots' windows, after each snapshot's name
};

UiHostResult RunUiHost(const UiHostOptions& options);

}  // namespace plat::unidrv
