// The spooler's forms: the built-in ones, those added to the machine, and
// the form calls.
#include <algorithm>

#include "platform/errors.h"
#include "platform/spooler.h"
#include "platform/spooler_internal.h"
#include "platform/text.h"

namespace fs = std::filesystem;
using namespace plat::spool;

namespace plat::spool {

namespace {

// The list is built once, on the first call, and shared by every later call. Each entry is flagged
// FORM_BUILTIN, keeps seq 0 and has no file in FormsFolder. Sizes are in thousandths of a
// millimetre, so Letter's 215900 is 215.9 mm.
const std::vector<Form>& BuiltinForms() {
  // In the order of their DMPAPER numbers (Letter = 1).
  static const std::vector<Form> forms = [] {
    struct Def {
      const char16_t* name;
      LONG cx, cy;
    };
    const Def defs[] = {{u"Letter", 215900, 279400},    {u"Letter Small", 215900, 279400},
                        {u"Tabloid", 279400, 431800},   {u"Ledger", 431800, 279400},
                        {u"Legal", 215900, 355600},     {u"Statement", 139700, 215900},
                        {u"Executive", 184150, 266700}, {u"A3", 297000, 420000},
                        {u"A4", 210000, 297000},        {u"A4 Small", 210000, 297000},
                        {u"A5", 148000, 210000}};
    std::vector<Form> out;
    // The imageable area covers the whole sheet, so A4 gets {0, 0, 210000, 297000}.
    for (const auto& d : defs) out.push_back({d.name, FORM_BUILTIN, {d.cx, d.cy}, {0, 0, d.cx, d.cy}, 0});
    return out;
  }();
  return forms;
}

// Any kMissing or kDamaged result from ReadRecord is passed straight back. The name, seq and all
// seven numbers must be present, or the file counts as damaged. Only seq may use the full 64 bits;
// the others are held to GetNumber's 32-bit default.
Load LoadFormFile(const fs::path& path, Form& f) {
  Record r;
  Load l = ReadRecord(path, "form", r);
  if (l != Load::kOk) return l;
  uint64_t v[7];
  const char* keys[7] = {"flags", "cx", "cy", "left", "top", "right", "bottom"};
  bool ok = GetText(r, "name", f.name) && GetNumber(r, "seq", f.seq, UINT64_MAX);
  for (int i = 0; ok && i < 7; ++i) ok = GetNumber(r, keys[i], v[i]);
  if (!ok) {
    Problem(path, "missing or bad form field");
    return Load::kDamaged;
  }
  f.flags = DWORD(v[0]);
  // This reverses FormRecord's uint32_t cast, so a stored LONG of -1, written as 4294967295, reads
  // back as -1.
  f.size = {LONG(uint32_t(v[1])), LONG(uint32_t(v[2]))};
  f.area = {LONG(uint32_t(v[3])), LONG(uint32_t(v[4])), LONG(uint32_t(v[5])), LONG(uint32_t(v[6]))};
  return Load::kOk;
}


}  // namespace

// Each coordinate goes through uint32_t, so a negative value is stored as a 32-bit number that
// LoadFormFile's default GetNumber limit accepts.
Record FormRecord(const Form& f) {
  Record r;
  r.kind = "form";
  r.Set("name", f.name);
  r.Set("flags", uint64_t(f.flags));
  r.Set("cx", uint64_t(uint32_t(f.size.cx)));
  r.Set("cy", uint64_t(uint32_t(f.size.cy)));
  r.Set("left", uint64_t(uint32_t(f.area.left)));
  r.Set("top", uint64_t(uint32_t(f.area.top)));
  r.Set("right", uint64_t(uint32_t(f.area.right)));
  r.Set("bottom", uint64_t(uint32_t(f.area.bottom)));
  r.Set("seq", f.seq);
  return r;
}


fs::path FormPath(std::u16string_view name) { return FormsFolder() / (FileKey(name) + ".form"); }

// User forms are sorted by seq, the counter value taken when each was added, so the folder's
// listing order never shows. A single damaged form file fails the whole list.
bool ListForms(std::vector<Form>& out) {
  std::vector<Form> user;
  if (!ListFolder(FormsFolder(), ".form", user, LoadFormFile)) return false;
  std::sort(user.begin(), user.end(), [](const Form& a, const Form& b) { return a.seq < b.seq; });
  out = BuiltinForms();
  out.insert(out.end(), user.begin(), user.end());
  return true;
}

// The match ignores case and the first one wins, so a built-in form shadows a user form of the
// same name. The pointer stays valid only while `forms` is unchanged.
const Form* FindForm(const std::vector<Form>& forms, std::u16string_view name) {
  for (const auto& f : forms)
    if (plat::EqualNoCase(f.name, name)) return &f;
  return nullptr;
}

namespace {

// The caller's bytes are copied out with memcpy rather than read in place. The form is rejected
// unless the size is positive and the area is non-empty and lies inside the sheet. For example,
// area {10, 0, 10, 50} fails because left is not less than right. A caller cannot add or set a
// form flagged FORM_BUILTIN.
bool FormFromInfo(const BYTE* pForm, Form& f) {
  if (!pForm) return false;
  FORM_INFO_1W info;
  std::memcpy(&info, pForm, sizeof info);
  f.name = TextOf(info.pName);
  f.flags = info.Flags;
  f.size = info.Size;
  f.area = info.ImageableArea;
  return f.size.cx > 0 && f.size.cy > 0 && f.area.left >= 0 && f.area.top >= 0 && f.area.left < f.area.right &&
         f.area.top < f.area.bottom && f.area.right <= f.size.cx && f.area.bottom <= f.size.cy &&
         !(f.flags & FORM_BUILTIN);
}

// PackRecords calls this twice. The first call has a null record and only lets the Packer measure
// the name; the second writes the record.
void FillForm(const Form& f, void* record, Packer& p) {
  FORM_INFO_1W r{};
  r.Flags = f.flags;
  r.pName = p.Str(f.name);
  r.Size = f.size;
  r.ImageableArea = f.area;
  if (record) std::memcpy(record, &r, sizeof r);
}

// The machine's forms, read under the state lock it holds.
struct FormList {
  FormList() { listed = lock.ok() && ListForms(all); }
  bool ok() const { return listed; }
  // The named form; null with ERROR_INVALID_FORM_NAME.
  const Form* Named(std::u16string_view name) const {
    const Form* f = FindForm(all, name);
    if (!f) SetLastError(ERROR_INVALID_FORM_NAME);
    return f;
  }

  // The lock is declared before `all`, so it is taken before the constructor lists the forms. It
  // is held until the FormList goes out of scope, which keeps a check and the write that follows
  // it under one lock.
  StateLock lock;
  std::vector<Form> all;
  bool listed = false;
};

// A printer or server handle; one that changes forms must also have the
// right to administer it.
bool FormHandleOk(HANDLE hPrinter, bool change = false) {
  auto h = FindHandle(hPrinter);
  if (!h || (h->kind != HandleKind::kPrinter && h->kind != HandleKind::kServer)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // The administer right is checked only for calls that change forms; reading calls pass with any
  // access.
  const DWORD administer = h->kind == HandleKind::kServer ? SERVER_ACCESS_ADMINISTER : PRINTER_ACCESS_ADMINISTER;
  if (change && !(h->access & administer)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

}  // namespace

}  // namespace plat::spool

// ---- Forms -----------------------------------------------------------------

BOOL AddFormW(HANDLE hPrinter, DWORD Level, BYTE* pForm) {
  return Guarded([&]() -> BOOL {
    if (!FormHandleOk(hPrinter, true) || !LevelIn(Level, {1})) return FALSE;
    Form f;
    if (!FormFromInfo(pForm, f) || !ValidName(f.name, 259)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    FormList forms;
    if (!forms.ok()) return FALSE;
    // A listed name blocks the add in any case, built-in names included. So does any entry already
    // at the file's path; symlink_status means a dangling link also counts.
    if (FindForm(forms.all, f.name) || fs::exists(fs::symlink_status(FormPath(f.name)))) {
      SetLastError(ERROR_FILE_EXISTS);
      return FALSE;
    }
    // The seq is taken only after every check has passed, so the new form sorts after all earlier
    // ones.
    if (!NextCounter("form", f.seq)) return FALSE;
    return WriteRecord(FormPath(f.name), FormRecord(f));
  });
}

BOOL DeleteFormW(HANDLE hPrinter, const WCHAR* pFormName) {
  return Guarded([&]() -> BOOL {
    if (!FormHandleOk(hPrinter, true)) return FALSE;
    std::u16string name = TextOf(pFormName);
    FormList forms;
    if (!forms.ok()) return FALSE;
    const Form* f = forms.Named(name);
    if (!f) return FALSE;
    // Built-in forms have no file and cannot be deleted.
    if (f->flags & FORM_BUILTIN) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    ::unlink(FormPath(f->name).c_str());
    return TRUE;
  });
}

BOOL GetFormW(HANDLE hPrinter, const WCHAR* pFormName, DWORD Level, BYTE* pForm, DWORD cbBuf, DWORD* pcbNeeded) {
  return Guarded([&]() -> BOOL {
    if (!FormHandleOk(hPrinter) || !LevelIn(Level, {1})) return FALSE;
    FormList forms;
    if (!forms.ok()) return FALSE;
    const Form* f = forms.Named(TextOf(pFormName));
    if (!f) return FALSE;
    // *pcbNeeded is set even when the buffer is too small.
    return PackRecords(pForm, cbBuf, pcbNeeded, sizeof(FORM_INFO_1W), 1,
                       [&](size_t, void* rec, Packer& p) { FillForm(*f, rec, p); });
  });
}

BOOL SetFormW(HANDLE hPrinter, const WCHAR* pFormName, DWORD Level, BYTE* pForm) {
  return Guarded([&]() -> BOOL {
    if (!FormHandleOk(hPrinter, true) || !LevelIn(Level, {1})) return FALSE;
    Form changed;
    if (!FormFromInfo(pForm, changed)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    FormList forms;
    if (!forms.ok()) return FALSE;
    // Only flags, size and area come from the caller. The stored name and seq are kept, and the
    // name inside pForm is ignored.
    const Form* f = forms.Named(TextOf(pFormName));
    if (!f) return FALSE;
    if (f->flags & FORM_BUILTIN) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    Form updated = *f;
    updated.flags = changed.flags;
    updated.size = changed.size;
    updated.area = changed.area;
    return WriteRecord(FormPath(f->name), FormRecord(updated));
  });
}

BOOL EnumFormsW(HANDLE hPrinter, DWORD Level, BYTE* pForm, DWORD cbBuf, DWORD* pcbNeeded, DWORD* pcReturned) {
  // This is set before anything can fail, so a failed call reports zero returned.
  if (pcReturned) *pcReturned = 0;
  return Guarded([&]() -> BOOL {
    if (!FormHandleOk(hPrinter) || !LevelIn(Level, {1})) return FALSE;
    FormList forms;
    if (!forms.ok()) return FALSE;
    return PackList(pForm, cbBuf, pcbNeeded, pcReturned, sizeof(FORM_INFO_1W), forms.all.size(),
                    [&](size_t i, void* rec, Packer& p) { FillForm(forms.all[i], rec, p); });
  });
}
