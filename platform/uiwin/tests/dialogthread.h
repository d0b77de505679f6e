// A modeless dialog made on a thread of its own with a running message
// loop, as another program's window would be; destroyed with the object.
#pragma once
#include <atomic>
#include <future>
#include <thread>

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
