// A modeless dialog made on a thread of its own with a running message
// loop, as another program's window would be; destroyed with the object.
// And what tests read of a dialog's controls.
#pragma once
#include <atomic>
#include <future>
#include <string>
#include <thread>

#include "platform/text.h"
#include "platform/ui/winuser.h"

class DialogThread {
 public:
  DialogThread(HMODULE module, const plat::ui::DialogTemplate* tpl, DLGPROC proc) {
    std::promise<HWND> made;
    auto future = made.get_future();
    thread_ = std::thread([&made, module, tpl, proc, this] {
      thread_id_ = GetCurrentThreadId();
      HWND dialog = CreateDialogIndirectParamW(module, tpl, nullptr, proc, 0);
      if (dialog) ShowWindow(dialog, SW_SHOW);
      made.set_value(dialog);
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
      if (IsWindow(dialog)) DestroyWindow(dialog);
    });
    dialog_ = future.get();
  }
  ~DialogThread() {
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }
  DialogThread(const DialogThread&) = delete;
  DialogThread& operator=(const DialogThread&) = delete;
  HWND dialog() const { return dialog_; }
  HWND control(int id) const { return GetDlgItem(dialog_, id); }

 private:
  std::thread thread_;
  std::atomic<DWORD> thread_id_{0};
  HWND dialog_ = nullptr;
};

// A modal dialog run on a thread of its own, as a program's modal dialog
// runs its loop there (the test's thread stays free for the window
// manager's part); closed with the object as its close button would.
// dialog() is null when the dialog could not be made.
class ModalDialogThread {
 public:
  ModalDialogThread(const plat::ui::DialogTemplate* tpl, DLGPROC proc) {
    Start start{{}, proc};
    auto future = start.made.get_future();
    thread_ = std::thread([&start, tpl] {
      announced_ = false;
      DialogBoxIndirectParamW(nullptr, tpl, nullptr, Proc, LPARAM(&start));
      if (!announced_) start.made.set_value(nullptr);  // start is alive: the constructor still waits
    });
    dialog_ = future.get();
  }
  ~ModalDialogThread() {
    if (dialog_) PostMessageW(dialog_, WM_CLOSE, 0, 0);
    thread_.join();
  }
  ModalDialogThread(const ModalDialogThread&) = delete;
  ModalDialogThread& operator=(const ModalDialogThread&) = delete;
  HWND dialog() const { return dialog_; }
  HWND control(int id) const { return GetDlgItem(dialog_, id); }

 private:
  struct Start {
    std::promise<HWND> made;
    DLGPROC proc;
  };
  // The dialog's own procedure, kept by its thread; WM_CLOSE that it leaves
  // ends the dialog.
  static INT_PTR Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    Start* start = message == WM_INITDIALOG ? reinterpret_cast<Start*>(lParam) : nullptr;
    if (start) proc_ = start->proc;
    const INT_PTR handled = proc_ ? proc_(dialog, message, wParam, lParam) : FALSE;
    if (start) {  // made once its procedure has set it up
      announced_ = true;
      start->made.set_value(dialog);
    }
    if (message == WM_CLOSE && !handled) EndDialog(dialog, IDCANCEL);
    return handled;
  }
  static inline thread_local DLGPROC proc_ = nullptr;
  static inline thread_local bool announced_ = false;
  std::thread thread_;
  HWND dialog_ = nullptr;
};

// A control's text.
inline std::u16string TextOf(HWND control) {
  WCHAR text[256] = {0};
  GetWindowTextW(control, text, 256);
  return std::u16string(plat::ViewOf(text));
}

// The control's part of a picture of its dialog, less a margin.
inline RECT Within(HWND dialog, HWND control, int margin = 0) {
  RECT d{}, c{};
  GetWindowRect(dialog, &d);
  GetWindowRect(control, &c);
  return RECT{c.left - d.left + margin, c.top - d.top + margin, c.right - d.left - margin, c.bottom - d.top - margin};
}
