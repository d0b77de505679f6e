// Printer data: a key tree per printer, kept in the printer's "data" file.
#include <algorithm>

#include "platform/errors.h"
#include "platform/spooler.h"
#include "platform/spooler_internal.h"
#include "platform/text.h"

namespace fs = std::filesystem;
using namespace plat::spool;

namespace {

// Longest single part of a key path that ParsePath accepts, in UTF-16 units.
constexpr size_t kMaxKeyName = 255;
// Longest value name SetPrinterDataExW accepts. ValueName reads one unit more, so a longer name
// shows up as too long instead of being cut to fit.
constexpr size_t kMaxValueName = 16383;
// Largest value SetPrinterDataExW stores: 4 << 20 bytes, 4 MiB.
constexpr size_t kMaxValueData = 4u << 20;

// One named value: the type number exactly as the caller gave it, and the raw bytes.
struct DataValue {
  std::u16string name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// One key of the tree. Value and subkey names are matched case-insensitively. Subkeys are held
// through unique_ptr, so a DataKey pointer stays valid while its parent's keys vector grows.
struct DataKey {
  std::u16string name;
  std::vector<DataValue> values;
  std::vector<std::unique_ptr<DataKey>> keys;

  // Linear search by case-insensitive name; returns the first match, or null.
  DataKey* Child(std::u16string_view n) {
    for (auto& k : keys)
      if (plat::EqualNoCase(k->name, n)) return k.get();
    return nullptr;
  }
  // The same search over values. The pointer it returns is invalidated by the next push_back to
  // values.
  DataValue* Value(std::u16string_view n) {
    for (auto& v : values)
      if (plat::EqualNoCase(v.name, n)) return &v;
    return nullptr;
  }
};

using Path = std::vector<std::u16string>;

// A name as the data file keeps it (UTF-8): an unpaired surrogate reads back
// as U+FFFD, so it is one from the start and a name finds what it stored.
std::u16string StoredName(std::u16string_view name) { return plat::Utf8ToUtf16(plat::Utf16ToUtf8(name)); }

// "A\B\" names the key A\B; empty parts and an empty path are refused.
DWORD ParsePath(const WCHAR* key, Path& out) {
  // A null key is refused before ViewOf reads it; 32768 is the bound handed to ViewOf.
  if (!key) return ERROR_INVALID_PARAMETER;
  std::u16string_view text = plat::ViewOf(key, 32768);
  while (!text.empty() && text.back() == u'\\') text.remove_suffix(1);
  // Trailing backslashes are already stripped, so an empty string or one made only of backslashes
  // is refused here.
  if (text.empty()) return ERROR_INVALID_PARAMETER;
  // The caller's path is cleared only after the whole-text checks pass, so those refusals leave it
  // untouched; a refusal inside the loop leaves it partly filled.
  out.clear();
  size_t start = 0;
  for (;;) {
    size_t end = text.find(u'\\', start);
    // With no further backslash, substr(start, npos) takes the rest. For "A\B" the first pass
    // takes "A" (end 1) and the second takes "B" up to the end.
    std::u16string_view part = text.substr(start, end == std::u16string_view::npos ? end : end - start);
    // A leading or doubled backslash yields an empty part and is refused. The length limit counts
    // UTF-16 units before StoredName normalizes the part.
    if (part.empty() || part.size() > kMaxKeyName) return ERROR_INVALID_PARAMETER;
    // Parts are kept in their stored form, so later comparisons match the names the data file
    // reads back.
    out.push_back(StoredName(part));
    if (end == std::u16string_view::npos) break;
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

// Walks an existing path without creating anything; an empty path yields root itself.
DataKey* Find(DataKey& root, const Path& path) {
  DataKey* k = &root;
  for (const auto& part : path) {
    k = k->Child(part);
    if (!k) return nullptr;
  }
  return k;
}

// Like Find, but each missing key along the path is created, so the result is never null. A new
// key takes the spelling found in path.
DataKey* Make(DataKey& root, const Path& path) {
  DataKey* k = &root;
  for (const auto& part : path) {
    DataKey* child = k->Child(part);
    if (!child) {
      // New keys are appended, so EnumPrinterKeyW lists subkeys in the order they were created or
      // loaded.
      k->keys.push_back(std::make_unique<DataKey>());
      child = k->keys.back().get();
      child->name = part;
    }
    k = child;
  }
  return k;
}

fs::path DataPath(std::u16string_view printer) { return PrinterFolder(printer) / "data"; }

// Writes the subtree depth first: a "key" line with the backslash-joined path, one "value" line
// per value, then the subkeys. The root is called with an empty path and writes no line of its
// own. A key with no values or subkeys still gets its "key" line, which LoadTree turns back into
// an empty key.
void Save(const DataKey& key, const std::u16string& path, Record& r) {
  if (!path.empty()) {
    // Each value line holds the escaped UTF-8 name, a tab, the decimal type, a tab, and the data
    // as lowercase hex. Escaping the name keeps a tab inside it from splitting the line.
    r.Set("key", path);
    for (const auto& v : key.values)
      r.Set("value", Escape(plat::Utf16ToUtf8(v.name)) + "\t" + std::to_string(v.type) + "\t" +
                         Hex(v.data.data(), v.data.size()));
  }
  for (const auto& k : key.keys) Save(*k, path.empty() ? k->name : path + u"\\" + k->name, r);
}

// Loads the tree; ERROR_SUCCESS, or ERROR_FILE_CORRUPT.
DWORD LoadTree(std::u16string_view printer, DataKey& root) {
  fs::path path = DataPath(printer);
  Record r;
  Load l = ReadRecord(path, "printerdata", r);
  // A printer without a data file has an empty tree; this is not an error.
  if (l == Load::kMissing) return ERROR_SUCCESS;
  if (l == Load::kDamaged) return ERROR_FILE_CORRUPT;
  // Values attach to the key named by the latest "key" line. A "value" line before any key falls
  // through to the unexpected-line branch.
  DataKey* current = nullptr;
  for (const auto& [k, v] : r.fields) {
    if (k == "key") {
      std::u16string text = plat::Utf8ToUtf16(v);
      Path parts;
      // Stored paths are checked by the same rules as callers' paths. A path with an empty or
      // overlong part makes the whole file corrupt.
      if (ParsePath(text.c_str(), parts) != ERROR_SUCCESS) {
        Problem(path, "bad key path");
        return ERROR_FILE_CORRUPT;
      }
      // Make is used, so a repeated key line reopens the same key and adds further values to it.
      current = Make(root, parts);
    } else if (k == "value" && current) {
      // t1 ends the name and t2 ends the type; the data is everything after t2. Example:
      // "Res\t3\t0a0b" gives the name "Res", the type 3 and the two bytes 0a 0b.
      size_t t1 = v.find('\t'), t2 = t1 == std::string::npos ? t1 : v.find('\t', t1 + 1);
      DataValue value;
      std::string name;
      uint64_t type = 0;
      Record one;
      // The type text goes through a one-field Record so that GetNumber's whole-string decimal
      // check applies to it.
      one.Set("n", v.substr(t1 + 1, t2 == std::string::npos ? 0 : t2 - t1 - 1));
      if (t2 == std::string::npos || !Unescape(v.substr(0, t1), name) || !GetNumber(one, "n", type) ||
          !Unhex(std::string_view(v).substr(t2 + 1), value.data)) {
        Problem(path, "bad value line");
        return ERROR_FILE_CORRUPT;
      }
      value.name = plat::Utf8ToUtf16(name);
      value.type = DWORD(type);
      current->values.push_back(std::move(value));
    } else {
      Problem(path, "unexpected line " + k);
      return ERROR_FILE_CORRUPT;
    }
  }
  return ERROR_SUCCESS;
}

DWORD SaveTree(std::u16string_view printer, const DataKey& root) {
  Record r;
  r.kind = "printerdata";
  Save(root, u"", r);
  // When WriteRecord fails without setting a last error, ERROR_DISK_FULL is reported.
  if (!WriteRecord(DataPath(printer), r)) return GetLastError() ? GetLastError() : ERROR_DISK_FULL;
  return ERROR_SUCCESS;
}

// Finds the handle's printer; an error number or ERROR_SUCCESS.
DWORD Begin(HANDLE hPrinter, bool change, std::u16string& printer) {
  auto h = FindHandle(hPrinter);
  // Reads only need a printer handle; changes also need PRINTER_ACCESS_ADMINISTER on it.
  if (!h || h->kind != HandleKind::kPrinter) return ERROR_INVALID_HANDLE;
  if (change && !(h->access & PRINTER_ACCESS_ADMINISTER)) return ERROR_ACCESS_DENIED;
  printer = h->name;
  return ERROR_SUCCESS;
}

// Runs op(tree) on the printer's data under the state lock.
template <typename Op>
DWORD WithTree(HANDLE hPrinter, bool change, Op op) {
  // Any exception, from the tree's allocations or from op, is reported as ERROR_NOT_ENOUGH_MEMORY.
  try {
    std::u16string printer;
    // The handle and its access are checked before the lock is taken, so a refused call never
    // touches the spool folder.
    DWORD e = Begin(hPrinter, change, printer);
    if (e != ERROR_SUCCESS) return e;
    // One lock covers the load, op and the save, so two callers cannot interleave a
    // read-modify-write of the data file.
    StateLock lock;
    if (!lock.ok()) return GetLastError();
    plat::SpoolPrinter p;
    // The printer record is loaded only to confirm that the printer still exists; p is not used
    // after this.
    Load l = LoadPrinter(printer, p);
    if (l == Load::kMissing) return ERROR_PRINTER_DELETED;
    if (l == Load::kDamaged) return ERROR_FILE_CORRUPT;
    DataKey root;
    e = LoadTree(printer, root);
    if (e != ERROR_SUCCESS) return e;
    bool dirty = false;
    e = op(root, dirty);
    // The tree is saved only when op succeeded and set dirty. Read-only calls and failed changes
    // leave the file as it was.
    if (e == ERROR_SUCCESS && dirty) e = SaveTree(printer, root);
    return e;
  } catch (...) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
}

// A null name reads as the empty name. At most kMaxValueName + 1 units are read, so a name over
// the limit is still seen as too long.
std::u16string ValueName(const WCHAR* name) { return name ? StoredName(plat::ViewOf(name, kMaxValueName + 1)) : u""; }

}  // namespace

// Reports the value's size and type even when the buffer is too small, and copies only when the
// whole value fits. Example: for a 12-byte value with nSize 8, *pcbNeeded becomes 12 and the call
// returns ERROR_MORE_DATA.
DWORD GetPrinterDataExW(HANDLE hPrinter, const WCHAR* pKeyName, const WCHAR* pValueName, DWORD* pType, BYTE* pData,
                        DWORD nSize, DWORD* pcbNeeded) {
  return WithTree(hPrinter, false, [&](DataKey& root, bool&) -> DWORD {
    Path path;
    if (DWORD e = ParsePath(pKeyName, path); e != ERROR_SUCCESS) return e;
    // The key path is checked before pcbNeeded, so a bad path is reported first.
    if (!pcbNeeded) return ERROR_INVALID_PARAMETER;
    *pcbNeeded = 0;
    DataKey* key = Find(root, path);
    // A missing key and a missing value both give ERROR_FILE_NOT_FOUND.
    DataValue* value = key ? key->Value(ValueName(pValueName)) : nullptr;
    if (!value) return ERROR_FILE_NOT_FOUND;
    *pcbNeeded = DWORD(value->data.size());
    if (pType) *pType = value->type;
    // A null pData is a size query and always returns ERROR_MORE_DATA.
    if (!pData || nSize < value->data.size()) return ERROR_MORE_DATA;
    if (!value->data.empty()) std::memcpy(pData, value->data.data(), value->data.size());
    return ERROR_SUCCESS;
  });
}

// Creates any missing keys on the path, then adds or overwrites the value. The name's length is
// checked after it is normalized.
DWORD SetPrinterDataExW(HANDLE hPrinter, const WCHAR* pKeyName, const WCHAR* pValueName, DWORD Type, const BYTE* pData,
                        DWORD cbData) {
  return WithTree(hPrinter, true, [&](DataKey& root, bool& dirty) -> DWORD {
    Path path;
    if (DWORD e = ParsePath(pKeyName, path); e != ERROR_SUCCESS) return e;
    std::u16string name = ValueName(pValueName);
    // Null data with a zero length is allowed and stores an empty value.
    if ((!pData && cbData) || cbData > kMaxValueData || name.size() > kMaxValueName) return ERROR_INVALID_PARAMETER;
    DataKey* key = Make(root, path);
    DataValue* value = key->Value(name);
    if (!value) {
      // A new value keeps the caller's spelling of its name. A later set that differs only in case
      // replaces the type and data but keeps the first spelling.
      key->values.push_back(DataValue{name, Type, {}});
      value = &key->values.back();
    }
    value->type = Type;
    value->data.assign(pData, pData + cbData);
    dirty = true;
    return ERROR_SUCCESS;
  });
}

// Removes one value. The key stays, even when it is left empty.
DWORD DeletePrinterDataExW(HANDLE hPrinter, const WCHAR* pKeyName, const WCHAR* pValueName) {
  return WithTree(hPrinter, true, [&](DataKey& root, bool& dirty) -> DWORD {
    Path path;
    if (DWORD e = ParsePath(pKeyName, path); e != ERROR_SUCCESS) return e;
    DataKey* key = Find(root, path);
    if (!key) return ERROR_FILE_NOT_FOUND;
    std::u16string name = ValueName(pValueName);
    auto it = std::find_if(key->values.begin(), key->values.end(),
                           [&](const DataValue& v) { return plat::EqualNoCase(v.name, name); });
    if (it == key->values.end()) return ERROR_FILE_NOT_FOUND;
    key->values.erase(it);
    dirty = true;
    return ERROR_SUCCESS;
  });
}

// Removes the path's last key together with all its subkeys and values. For "A\B" the parent is A;
// for a single part the parent is the root.
DWORD DeletePrinterKeyW(HANDLE hPrinter, const WCHAR* pKeyName) {
  return WithTree(hPrinter, true, [&](DataKey& root, bool& dirty) -> DWORD {
    Path path;
    if (DWORD e = ParsePath(pKeyName, path); e != ERROR_SUCCESS) return e;
    // ParsePath never returns an empty path, so end() - 1 is in range.
    Path parentPath(path.begin(), path.end() - 1);
    DataKey* parent = Find(root, parentPath);
    if (!parent) return ERROR_FILE_NOT_FOUND;
    auto it = std::find_if(parent->keys.begin(), parent->keys.end(),
                           [&](const auto& k) { return plat::EqualNoCase(k->name, path.back()); });
    if (it == parent->keys.end()) return ERROR_FILE_NOT_FOUND;
    parent->keys.erase(it);
    dirty = true;
    return ERROR_SUCCESS;
  });
}

DWORD EnumPrinterDataExW(HANDLE hPrinter, const WCHAR* pKeyName, BYTE* pEnumValues, DWORD cbEnumValues,
                         DWORD* pcbEnumValues, DWORD* pnEnumValues) {
  return WithTree(hPrinter, false, [&](DataKey& root, bool&) -> DWORD {
    Path path;
    if (DWORD e = ParsePath(pKeyName, path); e != ERROR_SUCCESS) return e;
    if (!pcbEnumValues || !pnEnumValues) return ERROR_INVALID_PARAMETER;
    *pcbEnumValues = 0;
    *pnEnumValues = 0;
    DataKey* key = Find(root, path);
    if (!key) return ERROR_FILE_NOT_FOUND;
    const auto& values = key->values;
    bool ok = PackRecords(
        pEnumValues, cbEnumValues, pcbEnumValues, sizeof(PRINTER_ENUM_VALUESW), values.size(),
        [&](size_t i, void* rec, Packer& p) {
          PRINTER_ENUM_VALUESW r{};
          r.pValueName = p.Str(values[i].name);
          // The size counts the terminating null, in bytes: a 5-character name gives 12.
          r.cbValueName = DWORD((values[i].name.size() + 1) * sizeof(WCHAR));
          r.dwType = values[i].type;
          // Each value's data starts at an 8-byte boundary, measured from the start of the
          // Packer's buffer.
          r.pData = static_cast<BYTE*>(p.Block(values[i].data.data(), values[i].data.size(), 8));
          r.cbData = DWORD(values[i].data.size());
          if (rec) std::memcpy(rec, &r, sizeof r);
        },
        ERROR_MORE_DATA);
    if (!ok) return GetLastError();
    *pnEnumValues = DWORD(values.size());
    return ERROR_SUCCESS;
  });
}

// Builds a double-null-terminated list of the key's direct subkeys. Example: subkeys "A" and "Bc"
// give A\0Bc\0\0, which is 6 units or 12 bytes. A key with no subkeys gives a single null, 2
// bytes.
DWORD EnumPrinterKeyW(HANDLE hPrinter, const WCHAR* pKeyName, WCHAR* pSubkey, DWORD cbSubkey, DWORD* pcbSubkey) {
  return WithTree(hPrinter, false, [&](DataKey& root, bool&) -> DWORD {
    Path path;
    if (DWORD e = ParsePath(pKeyName, path); e != ERROR_SUCCESS) return e;
    if (!pcbSubkey) return ERROR_INVALID_PARAMETER;
    DataKey* key = Find(root, path);
    if (!key) return ERROR_FILE_NOT_FOUND;
    std::u16string list;
    for (const auto& k : key->keys) {
      list += k->name;
      list += u'\0';
    }
    list += u'\0';
    DWORD needed = DWORD(list.size() * sizeof(WCHAR));
    *pcbSubkey = needed;
    // The needed size is stored before this check, so a size query with a null buffer learns how
    // much room to give.
    if (!pSubkey || cbSubkey < needed) return ERROR_MORE_DATA;
    std::memcpy(pSubkey, list.data(), needed);
    return ERROR_SUCCESS;
  });
}

DWORD GetPrinterDataW(HANDLE hPrinter, const WCHAR* pValueName, DWORD* pType, BYTE* pData, DWORD nSize,
                      DWORD* pcbNeeded) {
  // The non-Ex calls work on the fixed key "PrinterDriverData".
  return GetPrinterDataExW(hPrinter, u"PrinterDriverData", pValueName, pType, pData, nSize, pcbNeeded);
}

DWORD SetPrinterDataW(HANDLE hPrinter, const WCHAR* pValueName, DWORD Type, const BYTE* pData, DWORD cbData) {
  return SetPrinterDataExW(hPrinter, u"PrinterDriverData", pValueName, Type, pData, cbData);
}
