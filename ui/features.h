// The printing core's features and options as the plug-in lists them, with
// the display names the driver knows, and the sync of the three options the
// driver's pages decide back into the core.
#pragma once
#include <string>
#include <vector>

#include "platform/unidrv/printoemui.h"

namespace ui {

struct PageContext;

// Where a keyword's display name comes from; module null: `stringId` is a
// resource number of the resource library, kept as a number.
struct DisplayNameEntry {
  const char* keyword;
  const WCHAR* module;
  UINT stringId;
  INT kind;
};
// The entry of a keyword in a table: the first equal row, else the empty one.
const DisplayNameEntry& FeatureDisplayEntry(const char* keyword);
const DisplayNameEntry& OptionDisplayEntry(const char* keyword);

// A display name: a loaded text, or a bare string id.
struct DisplayName {
  std::u16string text;
  UINT stringId = 0;
  bool isId = false;
};

// S_OK with the entry's name; a failure when its module is not loaded or the
// string cannot be loaded.
HRESULT LoadDisplayName(HANDLE heap, const DisplayNameEntry& entry, DisplayName* out);
// S_OK with a block of exactly (length + 1) characters (free()); E_INVALIDARG
// for a null heap or out pointer, E_OUTOFMEMORY, or LoadStringW's error.
HRESULT LoadStringAlloc(HANDLE heap, HMODULE module, UINT stringId, WCHAR** out);

struct OptionRecord {
  DisplayNameEntry entry;
  DisplayName displayName;
  std::string keyword;
};

struct FeatureRecord {
  DisplayNameEntry entry;
  DisplayName displayName;
  std::string keyword;
  std::vector<OptionRecord> options;
  DWORD current = 0;  // index of the current option

  HRESULT Init(HANDLE heap, IPrintCoreHelper* helper, const char* featureKeyword);
  void Clear();
};

class FeatureCollection {
 public:
  // Fills the collection from the core; S_OK at once when it holds features.
  // The first failure clears it and is returned.
  HRESULT Acquire(HANDLE heap, IPrintCoreHelper* helper);
  void Clear();

  DWORD Count() const { return DWORD(features_.size()); }
  DWORD KindOneCount() const { return kindOne_; }
  DWORD KindTwoCount() const { return kindTwo_; }
  const FeatureRecord* Find(const char* keyword) const;
  const std::vector<FeatureRecord>& Features() const { return features_; }

 private:
  DWORD kindOne_ = 0;
  DWORD kindTwo_ = 0;
  HANDLE heap_ = nullptr;
  std::vector<FeatureRecord> features_;
};

// The pairs for "Duplex", "Orientation" and "ColorMode"; E_FAIL when an
// option index lies outside its feature.
struct OptionPairList {
  std::string feature[3];
  std::string option[3];
  PRINT_FEATURE_OPTION pairs[3];
  DWORD count = 0;
};
HRESULT BuildOptionPairs(PageContext* ctx, OptionPairList* out);
// Sets the three options in the core's current settings. E_INVALIDARG for a
// null helper; else BuildOptionPairs' or SetOptions' result.
HRESULT SyncOptions(IPrintCoreHelper* helper, PageContext* ctx);

}  // namespace ui
