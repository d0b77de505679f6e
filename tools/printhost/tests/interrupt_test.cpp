// The print host stopped by a signal while it writes a long job.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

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
    std::string err;
    EXPECT_EQ(toolstest::SignalOnceTheJobShows({std::string(V350_TEST_BIN_DIR) + "/v350print", "--no-deliver",
                                                "V350 Card Printer", description.string()},
                                               signal, &err),
              2)
        << err;
    EXPECT_NE(err.find("interrupted: the job was deleted"), std::string::npos) << err;
    EXPECT_EQ(vtest::QueuedJobs(u"V350 Card Printer"), 0u);
  }
}

}  // namespace
