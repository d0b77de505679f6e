// The print host stopped by a signal while it writes a long job.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/tests/child_process.h"
#include "testing/renderfixture.h"
#include "tools/tests/usbmachine.h"

namespace {

using InterruptTest = toolstest::UsbMachineTest;

// Ctrl+C or SIGTERM in the middle of a 250-card job: the part written is
// not left queued as if it were the whole job.
TEST_F(InterruptTest, SignalWhileTheJobIsWrittenDeletesIt) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    const auto description = root_.path() / "long.txt";
    std::ofstream(description) << "set autoribboncheck 0\nset compression 1\nset copies 250\nset collate 1\n"
                                  "page\nrect 0 0 2112 1324 ff0000\n";
    testsupport::Child host(
        {std::string(V350_TEST_BIN_DIR) + "/v350print", "--no-deliver", "V350 Card Printer", description.string()});
    ASSERT_TRUE(host.started());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (vtest::QueuedJobs(u"V350 Card Printer") != 1 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(vtest::QueuedJobs(u"V350 Card Printer"), 1u) << host.Err();
    ::kill(host.Pid(), signal);
    EXPECT_EQ(host.Wait(), 2) << host.Err();
    EXPECT_NE(host.Err().find("interrupted: the job was deleted"), std::string::npos) << host.Err();
    EXPECT_EQ(vtest::QueuedJobs(u"V350 Card Printer"), 0u);
  }
}

}  // namespace
