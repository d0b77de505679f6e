/*
 * Builds the plug-in's view of the core's features. FeatureCollection::Acquire lists the core's
 * features once, and each FeatureRecord enumerates its options, looks up display names in fixed
 * keyword tables and finds the current option. A display name is either loaded from a named
 * module's string table or kept as a bare resource id. BuildOptionPairs turns the DEVMODE values
 * for duplex, orientation and colour mode into feature/option keyword pairs, and SyncOptions hands
 * those pairs to the core.
 */
#include "ui/features.h"

#include <cstdlib>
#include <cstring>

#include "platform/errors.h"
#include "platform/resources.h"
#include "ui/settings.h"

namespace ui {

namespace {

constexpr WCHAR kCommonUi[] = u"COMPSTUI.DLL";
// What a lookup returns for a null or unknown keyword: no module, string id 0 and kind 0.
constexpr DisplayNameEntry kEmptyEntry = {"", nullptr, 0, 0};

// Acquire tallies the kind 1 and kind 2 features; an entry with a null module keeps its id as a
// number.
constexpr DisplayNameEntry kFeatureEntries[] = {
    {"RESDLL", nullptr, 106, 2},
    {"Orientation", kCommonUi, 64738, 1},
    {"Duplex", kCommonUi, 64745, 1},
};

constexpr DisplayNameEntry kOptionEntries[] = {
    {"ON", kCommonUi, 64731, 0},       {"OFF", kCommonUi, 64730, 0},        {"None", kCommonUi, 64734, 0},
    {"True", kCommonUi, 64727, 0},     {"False", kCommonUi, 64726, 0},      {"UniresDLL", nullptr, 108, 0},
    {"PORTRAIT", kCommonUi, 64753, 0}, {"LANDSCAPE", kCommonUi, 64754, 0},  {"LANDSCAPE_CC90", kCommonUi, 64755, 0},
    {"NONE", kCommonUi, 64734, 0},     {"HORIZONTAL", kCommonUi, 64768, 0}, {"VERTICAL", kCommonUi, 64769, 0},
};

template <size_t N>
const DisplayNameEntry& Lookup(const DisplayNameEntry (&table)[N], const char* keyword) {
  // The first row whose keyword matches exactly, letter case included, is returned.
  if (keyword)
    for (const DisplayNameEntry& entry : table)
      if (std::strcmp(entry.keyword, keyword) == 0) return entry;
  return kEmptyEntry;
}

HRESULT FromLastError() {
  const DWORD error = GetLastError();
  // Wraps the last Win32 error as an HRESULT: error 5 gives 0x80070005, and no error set gives
  // E_FAIL.
  return error == 0 ? E_FAIL : HRESULT(0x80070000u | (error & 0xFFFF));
}

// A heap handle for the loads of the collection when the core gave none.
HANDLE HeapOf(HANDLE heap) { return heap ? heap : reinterpret_cast<HANDLE>(uintptr_t(1)); }

}  // namespace

const DisplayNameEntry& FeatureDisplayEntry(const char* keyword) { return Lookup(kFeatureEntries, keyword); }
const DisplayNameEntry& OptionDisplayEntry(const char* keyword) { return Lookup(kOptionEntries, keyword); }

HRESULT LoadStringAlloc(HANDLE heap, HMODULE module, UINT stringId, WCHAR** out) {
  if (!heap || !out) return E_INVALIDARG;
  *out = nullptr;
  // The string is loaded into a 260-character block, so longer resources come back cut short; the
  // block is then shrunk to the length plus the terminator.
  constexpr int kFirst = 260;
  auto* block = static_cast<WCHAR*>(std::calloc(kFirst, sizeof(WCHAR)));
  if (!block) return E_OUTOFMEMORY;
  // The error is cleared first, so FromLastError can tell a missing string that sets no error
  // (E_FAIL) from a real error.
  SetLastError(0);
  const int length = LoadStringW(module, stringId, block, kFirst);
  if (length <= 0) {
    const HRESULT hr = FromLastError();
    std::free(block);
    return hr;
  }
  // If shrinking fails, the larger block is kept; it is still valid and terminated.
  auto* fitted = static_cast<WCHAR*>(std::realloc(block, size_t(length + 1) * sizeof(WCHAR)));
  *out = fitted ? fitted : block;
  return S_OK;
}

HRESULT LoadDisplayName(HANDLE heap, const DisplayNameEntry& entry, DisplayName* out) {
  if (!out) return E_INVALIDARG;
  *out = DisplayName{};
  // An entry without a module keeps the resource number as the name instead of loading text.
  if (!entry.module) {
    out->stringId = entry.stringId;
    out->isId = true;
    return S_OK;
  }
  HMODULE module = GetModuleHandleW(entry.module);
  if (!module) return FromLastError();
  WCHAR* text = nullptr;
  const HRESULT hr = LoadStringAlloc(heap, module, entry.stringId, &text);
  if (FAILED(hr)) return hr;
  // The text is copied into the string before the loaded block is freed.
  out->text = text;
  std::free(text);
  return S_OK;
}

HRESULT FeatureRecord::Init(HANDLE heap, IPrintCoreHelper* helper, const char* featureKeyword) {
  if (!helper || !featureKeyword) return E_INVALIDARG;
  // A record already filled for the same keyword is kept as it is.
  if (!options.empty() && keyword == featureKeyword) return S_OK;
  Clear();
  keyword = featureKeyword;
  entry = FeatureDisplayEntry(featureKeyword);
  // A name that cannot be loaded stays empty; the feature is listed all the same.
  LoadDisplayName(heap, entry, &displayName);

  const char** list = nullptr;
  DWORD count = 0;
  HRESULT hr = helper->EnumOptions(featureKeyword, &list, &count);
  if (FAILED(hr)) {
    Clear();
    return hr;
  }
  // A non-zero count with no list is treated as a failure.
  if (count && !list) {
    Clear();
    return E_FAIL;
  }
  options.resize(count);
  for (DWORD i = 0; i < count; ++i) {
    OptionRecord& option = options[i];
    option.keyword = list[i] ? list[i] : "";
    option.entry = OptionDisplayEntry(option.keyword.c_str());
    LoadDisplayName(heap, option.entry, &option.displayName);
  }
  if (count) {
    const char* currentKeyword = nullptr;
    hr = helper->GetOption(nullptr, 0, featureKeyword, &currentKeyword);
    // E_FAIL from GetOption keeps the options, with the first one marked current.
    if (hr == E_FAIL) return S_OK;
    if (FAILED(hr)) {
      Clear();
      return hr;
    }
    // A current keyword that is not among the options also leaves index 0 current.
    for (DWORD i = 0; currentKeyword && i < count; ++i)
      if (options[i].keyword == currentKeyword) {
        current = i;
        break;
      }
  }
  return S_OK;
}

void FeatureRecord::Clear() {
  entry = kEmptyEntry;
  displayName = DisplayName{};
  keyword.clear();
  options.clear();
  current = 0;
}

HRESULT FeatureCollection::Acquire(HANDLE heap, IPrintCoreHelper* helper) {
  // The collection is filled only once: later calls return S_OK without asking the core again,
  // until Clear empties it.
  if (!features_.empty()) return S_OK;
  if (!helper) return E_INVALIDARG;
  // LoadStringAlloc only checks the heap for null, so a missing heap is replaced by a non-null
  // value and display names can still load.
  heap_ = HeapOf(heap);
  const char** list = nullptr;
  DWORD count = 0;
  HRESULT hr = helper->EnumFeatures(&list, &count);
  if (SUCCEEDED(hr) && count && !list) hr = E_FAIL;
  if (FAILED(hr)) {
    Clear();
    return hr;
  }
  try {
    features_.resize(count);
  } catch (const std::bad_alloc&) {
    Clear();
    return E_OUTOFMEMORY;
  }
  for (DWORD i = 0; i < count; ++i) {
    hr = features_[i].Init(heap_, helper, list[i]);
    if (FAILED(hr)) {
      Clear();
      return hr;
    }
    // RESDLL counts as kind 2, Orientation and Duplex as kind 1; features missing from the table
    // count as neither.
    if (features_[i].entry.kind == 1) ++kindOne_;
    if (features_[i].entry.kind == 2) ++kindTwo_;
  }
  return S_OK;
}

void FeatureCollection::Clear() {
  features_.clear();
  kindOne_ = kindTwo_ = 0;
}

const FeatureRecord* FeatureCollection::Find(const char* keyword) const {
  for (const FeatureRecord& feature : features_)
    if (feature.keyword == keyword) return &feature;
  return nullptr;
}

HRESULT BuildOptionPairs(PageContext* ctx, OptionPairList* out) {
  if (!ctx || !out) return E_INVALIDARG;
  struct Fixed {
    const char* feature;
    const char* option;
  };
  constexpr Fixed kPairs[3] = {{"Duplex", "NONE"}, {"Orientation", "LANDSCAPE"}, {"ColorMode", "Color"}};
  const DEVMODEW* dm = ctx->publicDM;
  out->count = 0;
  for (const Fixed& fixed : kPairs) {
    INT index = 0;
    SHORT value = 0;
    if (std::strcmp(fixed.feature, "Duplex") == 0) {
      SHORT duplex = 0;
      // When the private Duplex field can be read, only the public dmDuplex decides: vertical or
      // horizontal gives option 1, and anything else gives option 0.
      if (SUCCEEDED(GetPrivateField(ctx, "Duplex", &duplex, sizeof duplex))) {
        index = dm && (dm->dmDuplex == DMDUP_VERTICAL || dm->dmDuplex == DMDUP_HORIZONTAL) ? 1 : 0;
      } else {
        GetPublicField(ctx, DM_DUPLEX, &value);
        // The public value is 1-based: DMDUP_SIMPLEX (1) gives option 0 and DMDUP_VERTICAL (2)
        // gives option 1.
        index = value - 1;
      }
    } else if (std::strcmp(fixed.feature, "Orientation") == 0) {
      GetPublicField(ctx, DM_ORIENTATION, &value);
      // DMORIENT_PORTRAIT (1) gives option 0 and DMORIENT_LANDSCAPE (2) gives option 1.
      index = value - 1;
    } else {
      SHORT colorMode = 0;
      // A private ColorMode of 1 maps to option 0 and 2 maps to option 1; any other value is used
      // as the index directly. Without the field, dmColor minus 1 is used, and a null DEVMODE
      // gives -1.
      if (SUCCEEDED(GetPrivateField(ctx, "ColorMode", &colorMode, sizeof colorMode)))
        index = colorMode == 1 ? 0 : colorMode == 2 ? 1 : colorMode;
      else index = (dm ? dm->dmColor : 0) - 1;
    }
    const DWORD n = out->count;
    // A feature missing from the collection falls back to its fixed default pair, so a success
    // always yields all three pairs.
    const FeatureRecord* feature = ctx->features ? ctx->features->Find(fixed.feature) : nullptr;
    if (feature) {
      // An index outside the feature's options fails the whole list.
      if (index < 0 || DWORD(index) >= feature->options.size()) return E_FAIL;
      out->feature[n] = feature->keyword;
      out->option[n] = feature->options[DWORD(index)].keyword;
    } else {
      out->feature[n] = fixed.feature;
      out->option[n] = fixed.option;
    }
    ++out->count;
  }
  // The pointers are taken only after every string is final, so they point at the strings' current
  // buffers; the list has to stay where it is while they are used.
  for (DWORD i = 0; i < out->count; ++i) out->pairs[i] = {out->feature[i].c_str(), out->option[i].c_str()};
  return S_OK;
}

HRESULT SyncOptions(IPrintCoreHelper* helper, PageContext* ctx) {
  if (!helper) return E_INVALIDARG;
  OptionPairList list;
  const HRESULT hr = BuildOptionPairs(ctx, &list);
  if (FAILED(hr)) return hr;
  DWORD written = 0, result = 0;
  // All three pairs are set in one call, and the written count and result are discarded.
  return helper->SetOptions(nullptr, 0, FALSE, list.pairs, list.count, &written, &result);
}

}  // namespace ui
