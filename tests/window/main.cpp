// Runs the window tests inside a real wx application on the display that
// the test command provides (Xvfb), with assertions turned into failures
// and a watchdog that ends a test stuck on an unexpected box.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/evtloop.h>

#include <cstdio>
#include <cstring>

#include "tests/window/Assertions.h"

namespace {

void OnWatchdog(int) {
  const char text[] = "\nwatchdog: a window test hung (a box nobody expected?)\n";
  ssize_t ignored = write(2, text, sizeof text - 1);
  (void)ignored;
  _exit(3);
}

class Watchdog : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { alarm(60); }
  void OnTestEnd(const ::testing::TestInfo&) override { alarm(0); }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  signal(SIGALRM, OnWatchdog);
  ::testing::UnitTest::GetInstance()->listeners().Append(new Watchdog);

  wxApp::SetInstance(new wxApp);
  char* args[] = {argv[0], nullptr};
  int count = 1;
  if (!wxEntryStart(count, args)) {
    std::fprintf(stderr, "cannot start wx: is there a display?\n");
    return 2;
  }
  wxSetAssertHandler(dravell::windowtest::ReportAssert);
  int result;
  {
    wxGUIEventLoop loop;  // the pump yields through the active loop
    wxEventLoopActivator active(&loop);
    result = RUN_ALL_TESTS();
  }
  wxEntryCleanup();
  if (dravell::windowtest::AssertionFailed()) std::fprintf(stderr, "a wx assertion failed\n");
  return result != 0 || dravell::windowtest::AssertionFailed() ? 1 : 0;
}
