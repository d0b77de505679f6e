// A test program that starts the UI as the programs do and shows one message
// box: the test main's own test starts it with a user's settings.
#include <gtest/gtest.h>

#include "platform/ui/msgbox.h"
#include "platform/ui/uimode.h"

TEST(Probe, MessageBoxIsAnsweredHeadless) {
  EXPECT_FALSE(plat::ui::StartUi());  // no windows (a caller's V350_UI=windows without a display would end it here)
  EXPECT_EQ(MessageBoxW(nullptr, u"probe text", u"Probe", MB_OKCANCEL), IDCANCEL);
}
