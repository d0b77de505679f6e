// The utility tool's main dialog: the user's commands. The buttons, the
// tree's group and the list's row, the modes, the customer characters, and
// Import and Export of a configuration.
#include <algorithm>

#include "utility/configfiledialogs.h"
#include "utility/maindialogtemplate.h"
#include "utility/passworddlg.h"
#include "utility/toolmessages.h"
#include "utility/utilitytooldlg.h"

namespace utility {

namespace {

// This message is shown when the applied text is longer than kCustomerTextMax characters.
constexpr char16_t kTooLong[] = u"Length of customer characters can not more than 26";
constexpr uint32_t kCleanRecordTitle = 443;
// The applied text is first cut to this many characters, and only then compared with
// kCustomerTextMax.
constexpr int kCustomerInputMax = 127;

// Replaces the first "%s" or "%d" of a format.
std::u16string Format(std::u16string_view format, std::u16string_view value) {
  std::u16string out(format);
  // Each '%' is examined in turn; one that is last in the string is not examined, and one followed
  // by anything else is skipped. For example Format(u"No.%d's Print Counts", u"3") gives "No.3's
  // Print Counts", and a format with neither "%s" nor "%d" comes back unchanged.
  for (size_t at = out.find(u'%'); at != std::u16string::npos && at + 1 < out.size(); at = out.find(u'%', at + 1)) {
    if (out[at + 1] == u's' || out[at + 1] == u'd') return out.replace(at, 2, value);
  }
  return out;
}

std::u16string Description(std::u16string_view name, std::u16string_view text) {
  // For example, name "Card Type" and text "X" give "Card Type:", a blank line, then two spaces
  // and "X".
  return std::u16string(name) + u":\r\n\r\n  " + std::u16string(text);
}

}  // namespace

// Focus goes to the list first and then to the tree, so the tree ends up focused after the list
// has held focus and lost it.
void CV350UtilityToolDlg::FocusListThenTree() {
  ::SetFocus(GetDlgItem(IDC_PARAM_LIST));
  ::SetFocus(GetDlgItem(IDC_GROUP_TREE));
}

BOOL CV350UtilityToolDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  // Each change in the customer text box is filtered here. Every other notification that is not a
  // button click goes to the base class.
  if (LOWORD(wParam) == IDC_CUSTOMER_TEXT && HIWORD(wParam) == EN_CHANGE) {
    OnCustomerTyped();
    return TRUE;
  }
  if (HIWORD(wParam) != BN_CLICKED) return CDialog::OnCommand(wParam, lParam);
  switch (LOWORD(wParam)) {
    // Read, Write and Restore All move focus to the list and commit any open in-place edit before
    // their worker starts. Read and Restore All also drop an imported configuration, while Write
    // keeps it for the write.
    case IDC_READ:
      ::SetFocus(GetDlgItem(IDC_PARAM_LIST));
      listCtrl_->CommitEdit();
      ClearImportedConfig();
      StartWorker(&CV350UtilityToolDlg::ReadParamsThread);
      return TRUE;
    case IDC_WRITE:
      ::SetFocus(GetDlgItem(IDC_PARAM_LIST));
      listCtrl_->CommitEdit();
      StartWorker(&CV350UtilityToolDlg::WriteParamsThread);
      return TRUE;
    case IDC_SERVICE_MODE: OnServiceMode(); return TRUE;
    case IDC_USER_MODE: OnUserMode(); return TRUE;
    case IDC_FACTORY_MENU: OnMenuType(true); return TRUE;
    case IDC_USER_MENU: OnMenuType(false); return TRUE;
    case IDC_RESTORE_ALL:
      ClearImportedConfig();
      ::SetFocus(GetDlgItem(IDC_PARAM_LIST));
      listCtrl_->CommitEdit();
      StartWorker(&CV350UtilityToolDlg::RestorePrinterThread);
      return TRUE;
    // Refresh wakes the status poll, if there is one, and rereads the customer text in a worker.
    case IDC_REFRESH:
      if (poll_) poll_->Wake();
      StartWorker(&CV350UtilityToolDlg::ReadCustomerTextThread);
      return TRUE;
    case IDCANCEL:
      // Clearing treeReady_ before closing makes OnGroupChanged return early, so tree changes
      // during teardown start no read.
      treeReady_ = false;
      OnCancel();
      return TRUE;
    case IDC_MODIFY: OnCustomerModify(); return TRUE;
    case IDC_CUSTOMER_CANCEL: OnCustomerCancel(); return TRUE;
    case IDC_CUSTOMER_APPLY: OnCustomerApply(); return TRUE;
    case IDC_IMPORT: OnImport(); return TRUE;
    case IDC_EXPORT: OnExport(); return TRUE;
    // These two only record the write scope in workers_; neither starts an exchange.
    case IDC_WRITE_PRESENT: workers_->writePresentOnly = true; return TRUE;
    case IDC_WRITE_ALL: workers_->writePresentOnly = false; return TRUE;
    case IDC_CLEAR_CLEAN: StartWorker(&CV350UtilityToolDlg::ClearCleanInfoThread); return TRUE;
    default: return CDialog::OnCommand(wParam, lParam);
  }
}

BOOL CV350UtilityToolDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
  // Notifications that arrive before initialisation is done go straight to the base class.
  if (!hdr || !initialised_) return CDialog::OnNotify(wParam, lParam, result);
  if (hdr->idFrom == UINT_PTR(IDC_GROUP_TREE)) {
    if (hdr->code == NM_SETFOCUS) {
      // An open in-place edit of the list is committed first.
      listCtrl_->CommitEdit();
      *result = 0;
      return TRUE;
    }
    if (hdr->code == TVN_SELCHANGED) {
      OnGroupChanged(*reinterpret_cast<const NMTREEVIEWW*>(lParam));
      *result = 0;
      return TRUE;
    }
  }
  if (hdr->idFrom == UINT_PTR(IDC_PARAM_LIST)) {
    if (hdr->code == LVN_ITEMCHANGED) {
      OnRowChanged(*reinterpret_cast<const NMLISTVIEW*>(lParam));
      *result = 0;
      return TRUE;
    }
    // The list losing focus is swallowed and not passed on.
    if (hdr->code == NM_KILLFOCUS) {
      *result = 0;
      return TRUE;
    }
  }
  return CDialog::OnNotify(wParam, lParam, result);
}

void CV350UtilityToolDlg::OnGroupChanged(const NMTREEVIEWW& nm) {
  listCtrl_->CommitEdit();
  // Only a real change is acted on: the new item is selected, the old one is no longer selected,
  // and the tree is ready.
  if (!(nm.itemNew.state & TVIS_SELECTED) || (nm.itemOld.state & TVIS_SELECTED) || !treeReady_) return;
  const auto it = std::find(groupItems_.begin(), groupItems_.end(), nm.itemNew.hItem);
  if (!nm.itemNew.hItem || it == groupItems_.end()) return;
  // The group index is the item's position in groupItems_.
  currentGroup_ = int(it - groupItems_.begin());
  // A read starts only while reserved_ is clear and no imported configuration is pending;
  // otherwise the list is filled from the store as it stands.
  if (!reserved_ && !store_.configImported) StartWorker(&CV350UtilityToolDlg::ReadParamsThread);
  ResetEvent(workers_->readDone);
  list_->CloseEditors();
  list_->ResetEditing();
  paramList_->FillParamList(currentGroup_);
  SetDlgItemText(IDC_DESCRIPTION, u"");
}

void CV350UtilityToolDlg::OnRowChanged(const NMLISTVIEW& nm) {
  if (nm.uNewState == 0) {
    SetDlgItemText(IDC_DESCRIPTION, u"");
    return;
  }
  const int r = nm.iItem;
  if (r < 0) return;
  const uint32_t title = catalog_.TitleAt(currentGroup_);
  const std::vector<ParamRow> rows = ShownRows(currentGroup_);
  if (rows.empty()) return;
  // Card Type rows repeat once for each card type: row r shows parameter r % n of type r / n, and
  // the type's name sits in column 1 of that type's first row. For example, with 3 parameters, row
  // 7 is parameter 1 of type 2, named in row 6.
  if (title == kCardTypeTitle) {
    const ParamRow& row = rows[size_t(r) % rows.size()];
    const int type = r / int(rows.size());
    const std::u16string typeName = listCtrl_->GetItemText(type * int(rows.size()), 1);
    SetDlgItemText(IDC_DESCRIPTION, Description(Text(row.nameId), Format(Text(row.descriptionId), typeName)));
    // An editor is set up here only for rows past 8; earlier rows only show their description.
    if (r > 8) {
      if (row.access == kAccessTyped) listCtrl_->SetEditKind(0);
      if (row.access == kAccessChoice) paramList_->SetChoiceList(uint32_t(row.nameId));
    }
    return;
  }
  // This group has one row template, and the row index fills the first "%s" or "%d" of both its
  // name and its description.
  if (title == kCleanRecordTitle) {
    const ParamRow& row = rows.front();
    const std::u16string n = Dec(r);
    SetDlgItemText(IDC_DESCRIPTION, Description(Format(Text(row.nameId), n), Format(Text(row.descriptionId), n)));
    return;
  }
  // In other groups rows map one to one, and an index past the shown rows is ignored.
  if (size_t(r) >= rows.size()) return;
  const ParamRow& row = rows[size_t(r)];
  SetDlgItemText(IDC_DESCRIPTION, Description(Text(row.nameId), Text(row.descriptionId)));
  if (row.access == kAccessChoice) paramList_->SetChoiceList(uint32_t(row.nameId));
  if (row.access == kAccessTyped) listCtrl_->SetEditKind(0);
}

void CV350UtilityToolDlg::RebuildMode(bool service) {
  workers_->serviceMode = service;
  workers_->allBlocksRead = false;  // the read after a switch fetches every block again
  // With treeReady_ false and the event reset, tree selection changes are ignored and anything
  // waiting on treeReadyEvent_ blocks until the rebuild ends.
  treeReady_ = false;
  ResetEvent(treeReadyEvent_);
  {
    // A running read asks the tables for its masks under the printer lock,
    // and fills the list from them under the store's: both are held while
    // the tables change. No thread waits for this one while holding either.
    plat::CriticalSectionGuard io(ioLock_);
    std::lock_guard hold(store_.lock);
    catalog_.BuildParamTables(service, store_.ribbonType, portKind_);
    store_.ClearDataBlocks();
    catalog_.BuildGroupMaps();
  }
  BuildTree();
  treeReady_ = true;
  SetEvent(treeReadyEvent_);
  // treeReady_ is set again before this, so the selection made here is not ignored by
  // OnGroupChanged.
  SelectGroup(0);
}

void CV350UtilityToolDlg::OnServiceMode() {
  // Acts only when the service button is checked and the dialog is not already in service mode.
  if (!IsDlgButtonChecked(m_hWnd, IDC_SERVICE_MODE) || ServiceMode()) return;
  ClearImportedConfig();
  int answer;
  {
    // The password dialog runs modally with the printer lock held, so no exchange needing that
    // lock proceeds while it is open; openVerify_ points at it only for that time.
    plat::CriticalSectionGuard io(ioLock_);
    CDlgPasswordVerify verify(this);
    verify.PrinterNameField = printer_;
    verify.PrinterReserved = &reserved_;
    openVerify_ = &verify;
    answer = int(verify.DoModal());
    openVerify_ = nullptr;
  }
  if (answer != IDOK) {
    Check(IDC_USER_MODE, true);
    Check(IDC_SERVICE_MODE, false);
    MSG pending;
    // Removes one WM_COMMAND already queued for the dialog, so that a command left over from the
    // password box does not run.
    PeekMessageW(&pending, m_hWnd, WM_COMMAND, WM_COMMAND, PM_REMOVE);
    Enable(IDC_FACTORY_MENU, false);
    // exchange clears the factory flag, and the menu buttons are reset only if the flag was set.
    if (workers_->factoryMenuSelected.exchange(false)) {
      Check(IDC_USER_MENU, true);
      Check(IDC_FACTORY_MENU, false);
    }
    return;
  }
  Check(IDC_SERVICE_MODE, true);
  Check(IDC_USER_MODE, false);
  // Modify is enabled only when the customer-text block did not fail.
  Enable(IDC_MODIFY, (store_.failedBlockMask & kBitCustomerText) == 0);
  Enable(IDC_FACTORY_MENU, true);
  RebuildMode(true);
  if (!store_.firstReadDone) {
    // No good read of the printer yet: back to user mode at once.
    Check(IDC_USER_MODE, true);
    Check(IDC_SERVICE_MODE, false);
    Enable(IDC_MODIFY, false);
    Enable(IDC_FACTORY_MENU, false);
    RebuildMode(false);
  }
}

void CV350UtilityToolDlg::OnUserMode() {
  Check(IDC_USER_MODE, true);
  Check(IDC_SERVICE_MODE, false);
  if (!ServiceMode()) return;
  ClearImportedConfig();
  workers_->serviceMode = false;
  OnCustomerCancel();
  Enable(IDC_MODIFY, false);
  Enable(IDC_FACTORY_MENU, false);
  if (workers_->factoryMenuSelected.exchange(false)) {
    Check(IDC_USER_MENU, true);
    Check(IDC_FACTORY_MENU, false);
  }
  RebuildMode(false);
}

void CV350UtilityToolDlg::OnMenuType(bool factory) {
  Check(IDC_FACTORY_MENU, factory);
  Check(IDC_USER_MENU, !factory);
  // A read starts only when the menu type actually changes; clicking the checked one again starts
  // none.
  if (workers_->factoryMenuSelected.exchange(factory) != factory) StartWorker(&CV350UtilityToolDlg::ReadParamsThread);
}

void CV350UtilityToolDlg::OnCustomerModify() {
  Show(IDC_CUSTOMER_APPLY, true);
  Show(IDC_CUSTOMER_CANCEL, true);
  Enable(IDC_CUSTOMER_APPLY, true);
  Enable(IDC_CUSTOMER_CANCEL, true);
  Show(IDC_MODIFY, false);
  Enable(IDC_CUSTOMER_ALIGN, true);
  Enable(IDC_CUSTOMER_SHOW, true);
  SendMessageW(GetDlgItem(IDC_CUSTOMER_TEXT), EM_SETREADONLY, FALSE, 0);
}

void CV350UtilityToolDlg::OnCustomerCancel() {
  Show(IDC_CUSTOMER_APPLY, false);
  Show(IDC_CUSTOMER_CANCEL, false);
  Show(IDC_MODIFY, true);
  Enable(IDC_CUSTOMER_ALIGN, false);
  Enable(IDC_CUSTOMER_SHOW, false);
  SendMessageW(GetDlgItem(IDC_CUSTOMER_TEXT), EM_SETREADONLY, TRUE, 0);
}

void CV350UtilityToolDlg::OnCustomerTyped() {
  // The printer holds printable ASCII: the box refuses other characters as
  // they are typed, so it never shows what would be written otherwise.
  HWND edit = GetDlgItem(IDC_CUSTOMER_TEXT);
  // Setting the kept text below raises EN_CHANGE again; that second call finds nothing to remove
  // and returns at the equality test.
  if (::GetWindowLongPtrW(edit, GWL_STYLE) & ES_READONLY) return;
  const std::u16string typed = GetDlgItemText(IDC_CUSTOMER_TEXT);
  std::u16string kept;
  for (char16_t c : typed)
    if (c >= 0x20 && c < 0x7F) kept += c;
  if (kept == typed) return;
  DWORD caret = 0;
  SendMessageW(edit, EM_GETSEL, 0, LPARAM(&caret));
  const size_t refused = typed.size() - kept.size();
  SetDlgItemText(IDC_CUSTOMER_TEXT, kept);
  // The caret moves back by the number of refused characters, counted over the whole text, and
  // never past the end. For example, typing 'é' after "abc" gives caret 4 and refused 1, so the
  // caret lands at 3.
  const DWORD at = DWORD(std::min(kept.size(), size_t(caret) > refused ? size_t(caret) - refused : size_t(0)));
  SendMessageW(edit, EM_SETSEL, at, at);
  MessageBeep(MB_OK);
}

void CV350UtilityToolDlg::OnCustomerApply() {
  std::u16string text = GetDlgItemText(IDC_CUSTOMER_TEXT);
  if (text.size() > size_t(kCustomerInputMax)) text.resize(size_t(kCustomerInputMax));
  // Text longer than kCustomerTextMax is refused with a message, and nothing is written.
  if (text.size() > kCustomerTextMax) {
    MessageBoxW(m_hWnd, kTooLong, kAppName, MB_OK);
    return;
  }
  CustomerTextRecord record{};
  const int show = int(SendMessageW(GetDlgItem(IDC_CUSTOMER_SHOW), CB_GETCURSEL, 0, 0));
  const int align = int(SendMessageW(GetDlgItem(IDC_CUSTOMER_ALIGN), CB_GETCURSEL, 0, 0));
  // A combo box with no selection returns CB_ERR (-1), which is stored as 0.
  record[0] = uint8_t(show < 0 ? 0 : show);
  record[1] = uint8_t(align < 0 ? 0 : align);
  // From byte 2 on, the record holds the text one byte per character. The record starts zeroed, so
  // unused bytes stay 0, and a character of 0x80 or above is stored as '?'.
  for (size_t i = 0; i < text.size(); ++i) record[2 + i] = text[i] < 0x80 ? uint8_t(text[i]) : uint8_t('?');
  {
    std::lock_guard<std::mutex> lock(textMutex_);
    // The record is stored under textMutex_ before the worker starts, so the worker finds it
    // already set.
    pendingCustomer_ = record;
  }
  // The box goes back to read-only before the write starts.
  OnCustomerCancel();
  StartWorker(&CV350UtilityToolDlg::WriteCustomerTextThread);
}

void CV350UtilityToolDlg::OnImport() {
  listCtrl_->CommitEdit();
  const ConfigFileOwner owner{m_hWnd, printer_, kAppName};
  const bool imported =
      ServiceMode() ? ImportServiceConfig(owner, catalog_, store_) : ImportUserConfig(owner, catalog_, store_);
  // A cancelled or refused file leaves an earlier import pending as it was.
  if (!imported) return;
  {
    std::lock_guard hold(store_.lock);
    // While configImported is set, changing the group starts no read (see OnGroupChanged).
    store_.configImported = true;
  }
  {
    std::lock_guard<std::mutex> lock(textMutex_);
    importedFile_ = store_.importedPath;
  }
  SetDlgItemText(IDC_IMPORTED_FILE, store_.importedPath);
  list_->ResetEditing();
  paramList_->FillParamList(currentGroup_);
  SetDlgItemText(IDC_DESCRIPTION, u"");
  // Both write scopes become available only after an import.
  Enable(IDC_WRITE_PRESENT, true);
  Enable(IDC_WRITE_ALL, true);
}

void CV350UtilityToolDlg::OnExport() {
  listCtrl_->CommitEdit();
  // Export first drops a pending import, as Read and Restore All do.
  ClearImportedConfig();
  const ConfigFileOwner owner{m_hWnd, printer_, kAppName};
  if (ServiceMode()) ExportServiceConfig(owner, store_);
  else ExportUserConfig(owner, store_);
}

}  // namespace utility
