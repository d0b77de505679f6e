// The hand-off between the model's threads and a display: a fake display
// with its own thread takes the changes as the windows module does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/text.h"
#include "platform/threads.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/display.h"
#include "platform/ui/ui.h"
#include "platform/windowtitles.h"

using namespace plat::ui;

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
// Control 100 is the static whose text the fake display reads for every changed window. Control
// 101 is the auto check box that the input test clicks and the stress test toggles.
const ControlTemplate kControls[] = {
    {100, u"Static", u"start", 10, 10, 80, 12, kChild, 0},
    {101, u"Button", u"Check", 10, 26, 80, 10, kChild | BS_AUTOCHECKBOX, 0},
};
const DialogTemplate kDialog = {1, u"Display Test", u"MS Shell Dlg", 8, 0, 0, 120, 60, WS_POPUP | WS_CAPTION, 0,
                                kControls, std::size(kControls)};

// Returns nonzero only for WM_INITDIALOG and reports every other message as unhandled.
INT_PTR Proc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// Applies every batch on its own thread, slowly, reading the state of the
// changed windows as the windows module does.
class FakeDisplay : public WindowDisplay, public std::enable_shared_from_this<FakeDisplay> {
 public:
  // The thread starts in the initializer. This relies on thread_ being the last member, so that
  // mutex_, both condition variables and the flags are already constructed when Loop first runs.
  FakeDisplay() : thread_([this] { Loop(); }) {}
  ~FakeDisplay() override {
    {
      std::lock_guard lock(mutex_);
      // Set under the lock so that Loop's wait predicate cannot miss it. Loop returns on stop_
      // even when woken_ is also set, so a batch still pending at destruction is never taken.
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void Wake() override {
    {
      std::lock_guard lock(mutex_);
      // Every call is counted, but woken_ is just a flag. Several wakes that arrive before Loop
      // clears it collapse into one application, so Wakes equals Applications only when the model
      // wakes once per batch.
      ++wakes_;
      woken_ = true;
    }
    cv_.notify_all();
  }
  // Waits until the window's applied counter reaches its change counter.
  bool WaitApplied(HWND window, std::chrono::seconds bound) {
    std::unique_lock lock(mutex_);
    // This compares against the window's live change counter, so any change made after the last
    // batch keeps it waiting. A window with no entry yet also waits. It returns false when the
    // bound runs out.
    return applied_cv_.wait_for(lock, bound, [&] {
      auto it = applied_.find(window);
      return it != applied_.end() && it->second.counter == WindowChangeCounter(window);
    });
  }
  struct Applied {
    uint64_t counter = 0;
    std::u16string text;
  };
  Applied Get(HWND window) {
    std::lock_guard lock(mutex_);
    // operator[] inserts an empty entry, with counter 0, for a window that has never been applied,
    // and that entry then counts in LiveWindows.
    return applied_[window];
  }
  int Applications() {
    std::lock_guard lock(mutex_);
    return applications_;
  }
  int Wakes() {
    std::lock_guard lock(mutex_);
    return wakes_;
  }
  size_t LiveWindows() {
    std::lock_guard lock(mutex_);
    return applied_.size();
  }

 private:
  void Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      // The predicate covers spurious wakeups and a Wake that came before the wait began.
      cv_.wait(lock, [&] { return woken_ || stop_; });
      if (stop_) return;
      // woken_ is cleared before unlocking, so a Wake that lands during the sleep or the take sets
      // it again and causes one more pass.
      woken_ = false;
      // TakeWindowChanges and ReadControl run without mutex_, so Wake and the getters are not held
      // up behind a slow batch.
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a display slower than the model
      std::map<HWND, Applied> batch;
      std::vector<HWND> gone;
      // Within one batch a later change to the same window overwrites an earlier one in batch, so
      // only its final counter and text are applied.
      for (const WindowChange& c : TakeWindowChanges()) {
        if (c.destroyed) {
          gone.push_back(c.window);
          continue;
        }
        ControlState s;
        Applied a{c.counter, u""};
        // When ReadControl fails, the entry keeps its counter but has empty text.
        if (ReadControl(GetDlgItem(c.window, 100), &s)) a.text = s.text;
        batch[c.window] = a;
      }
      lock.lock();
      ++applications_;
      // Updates go in before erasures. A window that changed and was destroyed in the same batch
      // therefore ends up absent.
      for (auto& [w, a] : batch) applied_[w] = a;
      for (HWND w : gone) applied_.erase(w);
      // Wakes WaitApplied so it can recheck its window against the new entries.
      applied_cv_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_, applied_cv_;
  bool woken_ = false, stop_ = false;
  // applications_ counts passes through Loop, including passes whose batch was empty.
  int wakes_ = 0, applications_ = 0;
  // Holds the last applied counter and text of each window the display still shows. Entries are
  // removed when a destroy arrives.
  std::map<HWND, Applied> applied_;
  std::thread thread_;
};

// Attaches the display for a test's scope. The destructor body detaches it before the display
// member is released.
struct Attached {
  std::shared_ptr<FakeDisplay> display = std::make_shared<FakeDisplay>();
  Attached() { AttachDisplay(display); }
  ~Attached() { AttachDisplay(nullptr); }
};

TEST(DisplayHandOff, ABurstArrivesWithItsFinalStateInFewApplications) {
  Attached a;
  HWND dialog = CreateDialogIndirectParamW(nullptr, &kDialog, nullptr, Proc, 0);
  ASSERT_NE(dialog, nullptr);
  ShowWindow(dialog, SW_SHOW);
  const uint64_t before = WindowChangeCounter(dialog);
  constexpr int kChanges = 2000;
  for (int i = 1; i <= kChanges; ++i)
    SetDlgItemTextW(dialog, 100, plat::Utf8ToUtf16("text " + std::to_string(i)).c_str());
  // Each of the 2000 text changes raises the counter at least once.
  EXPECT_GE(WindowChangeCounter(dialog), before + kChanges);
  ASSERT_TRUE(a.display->WaitApplied(dialog, std::chrono::seconds(60)));
  EXPECT_EQ(a.display->Get(dialog).text, u"text 2000");
  // The display's 1 ms sleep lets changes pile up, so the burst must arrive in fewer than 500
  // applications.
  EXPECT_LT(a.display->Applications(), kChanges / 4);
  EXPECT_EQ(a.display->Wakes(), a.display->Applications());  // one wake per batch
  DestroyWindow(dialog);
}

// Four threads each make 40 dialogs and apply 20 rounds of three changes to each dialog before
// destroying it.
TEST(DisplayHandOff, ThreadsThatMakeChangeAndDestroyWindowsNeverDeadlock) {
  Attached a;
  std::atomic<bool> failed{false};
  std::vector<std::future<void>> workers;
  for (int t = 0; t < 4; ++t)
    workers.push_back(std::async(std::launch::async, [&failed, t] {
      for (int round = 0; round < 40; ++round) {
        HWND dialog = CreateDialogIndirectParamW(nullptr, &kDialog, nullptr, Proc, 0);
        if (!dialog) {
          failed = true;
          return;
        }
        ShowWindow(dialog, SW_SHOW);
        for (int i = 0; i < 20; ++i) {
          SetDlgItemTextW(dialog, 100, plat::Utf8ToUtf16(std::to_string(t * 1000 + i)).c_str());
          CheckDlgButton(dialog, 101, i % 2);
          EnableWindow(GetDlgItem(dialog, 101), i % 3 != 0);
        }
        DestroyWindow(dialog);
      }
    }));
  // A worker that is not finished within 120 s is reported as a deadlock.
  for (auto& w : workers) ASSERT_EQ(w.wait_for(std::chrono::seconds(120)), std::future_status::ready) << "deadlock";
  EXPECT_FALSE(failed);
  // The last batch removes every window the display still showed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Polls every 5 ms for up to 60 s, since the display's final batch may still be in flight after
  // the workers end.
  while (a.display->LiveWindows() != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(a.display->LiveWindows(), 0u);
}

TEST(DisplayHandOff, InputPostedToTheOwnerRunsThereOnceWithoutWaiting) {
  std::promise<HWND> made;
  std::atomic<int> clicks{0};
  std::thread owner([&] {
    HWND dialog = CreateDialogIndirectParamW(
        nullptr, &kDialog, nullptr,
        [](HWND dlg, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
          if (message == WM_COMMAND && LOWORD(wParam) == 101 && HIWORD(wParam) == BN_CLICKED)
            ++*reinterpret_cast<std::atomic<int>*>(GetWindowLongPtrW(dlg, DWLP_USER));
          return message == WM_INITDIALOG;
        },
        0);
    SetWindowLongPtrW(dialog, DWLP_USER, LONG_PTR(&clicks));
    // The handle is published only after DWLP_USER is set, so no click is posted before the
    // counter is reachable.
    made.set_value(dialog);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
    DestroyWindow(dialog);
  });
  HWND dialog = made.get_future().get();
  HWND check = GetDlgItem(dialog, 101);
  const DWORD self = GetCurrentThreadId();
  std::promise<DWORD> ranOn;
  EXPECT_TRUE(PostInput(dialog, [check, &ranOn] {
    Click(check);
    ranOn.set_value(GetCurrentThreadId());
  }));
  auto ran = ranOn.get_future();
  ASSERT_EQ(ran.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  // Confirms that the posted input ran on the owner thread and not on the poster's thread.
  EXPECT_NE(ran.get(), self);
  EXPECT_EQ(clicks.load(), 1);
  EXPECT_EQ(IsDlgButtonChecked(dialog, 101), BST_CHECKED);
  EXPECT_TRUE(PostInput(dialog, [] { PostQuitMessage(0); }));
  owner.join();
  // Once the owner thread has exited and destroyed the dialog, PostInput refuses and returns
  // false.
  EXPECT_FALSE(PostInput(dialog, [] {}));
}

// SetForegroundWindow records the window, then asks the display to bring
// it forward: a window of this process as its top-level window, another
// process's as the X window its registry entry holds now, nothing when it
// has none.
TEST(DisplayForeground, BringsAWindowOrAnotherProcesssXWindowForward) {
  std::vector<std::pair<HWND, uint64_t>> asked;
  SetForegroundHandler([&](HWND own, uint64_t xWindow) { asked.emplace_back(own, xWindow); });
  HWND dialog = CreateDialogIndirectParamW(nullptr, &kDialog, nullptr, Proc, 0);
  ASSERT_NE(dialog, nullptr);
  // A child control is brought forward as its top-level dialog, with 0 as the X window, which
  // gives the first expected entry.
  EXPECT_TRUE(SetForegroundWindow(GetDlgItem(dialog, 101)));
  // Stands for another process's window: a handle that names an entry.
  const uint64_t shown = 0x7A0001, hidden = 0x7A0002;
  ASSERT_TRUE(plat::RegisterWindowTitle(shown, u"Shown elsewhere"));
  ASSERT_TRUE(plat::RegisterWindowTitle(hidden, u"Not shown elsewhere"));
  HWND other = ForeignWindowHandle(DWORD(::getpid()), shown);
  // The entry has no X window yet, so nothing reaches the handler.
  EXPECT_TRUE(SetForegroundWindow(other));  // not shown yet: nothing to raise
  plat::SetWindowXid(shown, 0x2C00005);
  EXPECT_TRUE(SetForegroundWindow(other));
  // hidden never got an X window, so the handler is not called, but the window is still recorded
  // as the foreground.
  EXPECT_TRUE(SetForegroundWindow(ForeignWindowHandle(DWORD(::getpid()), hidden)));
  EXPECT_EQ(GetForegroundWindow(), ForeignWindowHandle(DWORD(::getpid()), hidden));
  SetForegroundHandler(nullptr);
  // With no handler set, the call only records the window and appends nothing.
  EXPECT_TRUE(SetForegroundWindow(dialog));  // no display: only recorded
  const std::vector<std::pair<HWND, uint64_t>> want = {{dialog, 0}, {nullptr, 0x2C00005}};
  EXPECT_EQ(asked, want);
  plat::UnregisterWindowTitle(shown);
  plat::UnregisterWindowTitle(hidden);
  DestroyWindow(dialog);
}

TEST(DisplayWorkArea, TheDisplaysWorkAreaServesUnlessOneWasSet) {
  auto area = [] {
    RECT r{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
    return std::vector<LONG>{r.left, r.top, r.right, r.bottom};
  };
  // Before anything is set, the display's default area serves.
  EXPECT_EQ(area(), (std::vector<LONG>{0, 0, 1920, 1040}));
  SetDisplayWorkArea(RECT{0, 0, 1280, 994});
  EXPECT_EQ(area(), (std::vector<LONG>{0, 0, 1280, 994}));
  SetWorkArea(RECT{10, 20, 810, 620});
  SetDisplayWorkArea(RECT{0, 0, 1600, 900});
  // A work area set with SetWorkArea wins over any display area set after it.
  EXPECT_EQ(area(), (std::vector<LONG>{10, 20, 810, 620}));
  // Puts back the rectangle seen at the start.
  SetWorkArea(RECT{0, 0, 1920, 1040});
}

}  // namespace
