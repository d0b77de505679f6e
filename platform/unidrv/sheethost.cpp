/*
 * Hosts the sheet callback a UI plug-in calls, and runs the modal sheet of the pages it added.
 * Each SheetHost registers itself under its own handle in a process-wide map, so the static
 * Callback routes calls to a live host and ignores stale handles. Run lays the copied pages out
 * for PropertySheetW. A thread-local pointer lets the sheet's callback record the window.
 * CommonUiModule keeps a string table registered under a module name while any instance lives.
 */
#include "platform/unidrv/sheethost.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/module.h"
#include "platform/resources.h"
#include "platform/text.h"

namespace plat::unidrv {

namespace {

// Live hosts by handle: a stale or made-up handle finds nothing.
std::mutex g_mutex;
// Allocated once and never freed, so the map stays usable even when a host is destroyed during
// static teardown.
std::map<HANDLE, SheetHost*>& Hosts() {
  static auto* hosts = new std::map<HANDLE, SheetHost*>;
  return *hosts;
}
std::atomic<uintptr_t> g_nextHandle{0x5C0000};

// An added page record must reach at least this far; shorter or null records are refused with 0.
constexpr size_t kMinPageSize = offsetof(PROPSHEETPAGEW, pszHeaderTitle);

}  // namespace

// The host whose sheet this thread is opening.
thread_local SheetHost* t_running = nullptr;

namespace {

}  // namespace

std::u16string SheetCaption(std::u16string_view printer, bool documentSheet) {
  return std::u16string(printer) + (documentSheet ? u" Printing Preferences" : u" Properties");
}

SheetHost::SheetHost(std::u16string caption)
    : handle_(reinterpret_cast<HANDLE>(g_nextHandle.fetch_add(0x10))), caption_(std::move(caption)) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Hosts()[handle_] = this;
}

SheetHost::~SheetHost() {
  std::lock_guard<std::mutex> lock(g_mutex);
  Hosts().erase(handle_);
}

// An unknown handle returns 0 without touching any host; the lock is released before Handle runs.
LONG_PTR SheetHost::Callback(HANDLE sheet, UINT function, LPARAM lParam1, LPARAM lParam2) {
  SheetHost* host = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = Hosts().find(sheet);
    if (it != Hosts().end()) host = it->second;
  }
  return host ? host->Handle(function, lParam1, lParam2) : 0;
}

LONG_PTR SheetHost::Handle(UINT function, LPARAM lParam1, LPARAM lParam2) {
  calls_.push_back(function);
  switch (function) {
    case CPSFUNC_ADD_PROPSHEETPAGEW: {
      const auto* psp = reinterpret_cast<const PROPSHEETPAGEW*>(lParam1);
      if (!psp || psp->dwSize < kMinPageSize) return 0;
      Page page;
      // The copy keeps the caller's dwSize bytes, then is zero-padded to a full PROPSHEETPAGEW, so
      // later fields of a short record read as zero.
      page.record.assign(reinterpret_cast<const BYTE*>(psp), reinterpret_cast<const BYTE*>(psp) + psp->dwSize);
      page.record.resize(std::max<size_t>(page.record.size(), sizeof(PROPSHEETPAGEW)), 0);
      // Only a string title is copied; a resource-id title leaves title empty and stays as it is
      // in the record.
      if ((psp->dwFlags & PSP_USETITLE) && psp->pszTitle && !IS_INTRESOURCE(psp->pszTitle))
        page.title = plat::ViewOf(psp->pszTitle, 1024);
      pages_.push_back(std::move(page));
      return LONG_PTR(pages_.size());  // the page's handle
    }
    case CPSFUNC_SET_RESULT:
      results_.push_back(LRESULT(lParam2));
      return 1;
    case CPSFUNC_GET_PAGECOUNT:
      return LONG_PTR(pages_.size());
    default:
      return 0;
  }
}

LRESULT SheetHost::Run(HWND owner) {
  if (pages_.empty()) return -1;
  // The records one after another, each with its own size; titles point at
  // the host's copies.
  size_t total = 0;
  // Each record is rounded up to 16 bytes, so a 100-byte record takes 112, and the rounded size is
  // written back as its dwSize so the sheet steps from record to record.
  for (const auto& p : pages_) total += (p.record.size() + 15) / 16 * 16;
  std::vector<std::max_align_t> storage(total / sizeof(std::max_align_t) + 1);
  BYTE* cursor = reinterpret_cast<BYTE*>(storage.data());
  for (const auto& p : pages_) {
    std::memcpy(cursor, p.record.data(), p.record.size());
    auto* psp = reinterpret_cast<PROPSHEETPAGEW*>(cursor);
    psp->dwSize = DWORD((p.record.size() + 15) / 16 * 16);
    if (!p.title.empty()) psp->pszTitle = p.title.c_str();
    cursor += psp->dwSize;
  }
  PROPSHEETHEADERW header{};
  header.dwSize = sizeof header;
  header.dwFlags = PSH_PROPSHEETPAGE;
  header.hwndParent = owner;
  header.pszCaption = caption_.c_str();
  header.nPages = UINT(pages_.size());
  header.ppsp = reinterpret_cast<const PROPSHEETPAGEW*>(storage.data());
  header.dwFlags |= PSH_USECALLBACK;
  // The sheet calls this without any host pointer, so t_running tells it which host gets the
  // window.
  header.pfnCallback = [](HWND hwnd, UINT message, LPARAM) {
    if (message == PSCB_INITIALIZED && t_running) t_running->window_ = hwnd;
    return 0;
  };
  // The previous host is restored afterwards, so a sheet run from inside another on the same
  // thread leaves the outer one in place.
  SheetHost* outer = t_running;
  t_running = this;
  const INT_PTR r = PropertySheetW(&header);
  t_running = outer;
  window_ = nullptr;
  if (r < 0) return -1;
  // Any positive return from PropertySheetW counts as applied; 0 means cancelled.
  return r >= 1 ? CPSUI_OK : CPSUI_CANCEL;
}

// ---- the common property-sheet UI's strings ----

namespace {

struct CommonString {
  WORD id;
  std::u16string_view text;
};
constexpr CommonString kStrings[] = {
    {64726, u"False"},      {64727, u"True"},      {64730, u"Off"},
    {64731, u"On"},         {64734, u"None"},      {64738, u"Orientation"},
    {64745, u"Duplex"},     {64753, u"Portrait"},  {64754, u"Landscape"},
    {64755, u"Rotated Landscape"}, {64768, u"Horizontal"}, {64769, u"Vertical"},
};

const RESOURCE_TABLE* CommonTable() {
  static const auto* table = [] {
    // Built once: each entry points into the constant text, with its length in bytes and no
    // terminating zero.
    static RESOURCE_ENTRY entries[std::size(kStrings)];
    for (size_t i = 0; i < std::size(kStrings); ++i)
      entries[i] = {RT_STRING, kStrings[i].id, 0, reinterpret_cast<const BYTE*>(kStrings[i].text.data()),
                    DWORD(kStrings[i].text.size() * sizeof(WCHAR))};
    static const RESOURCE_TABLE t{RESOURCE_TABLE_MAGIC, entries, std::size(entries)};
    return &t;
  }();
  return table;
}

constexpr std::u16string_view kCommonUiName = u"COMPSTUI.DLL";
std::atomic<int> g_commonUsers{0};

}  // namespace

CommonUiModule::CommonUiModule() {
  // Only the first live instance registers the name and only the last to go unregisters it, so
  // overlapping instances share one registration.
  if (g_commonUsers++ == 0) plat::RegisterModuleName(kCommonUiName, Module());
}

CommonUiModule::~CommonUiModule() {
  if (--g_commonUsers == 0) plat::UnregisterModuleName(kCommonUiName);
}

HMODULE CommonUiModule::Module() const { return plat::ResourceModuleOf(CommonTable()); }

}  // namespace plat::unidrv
