// dravell-scan never reports success for rows it could not write, and stops
// deleting as soon as the record of a deletion can't be kept.
#include <gtest/gtest.h>
#include <unistd.h>

#include "ScanProcess.h"
#include "TempTree.h"
#include "cli/CellEscape.h"

namespace dravell {
namespace {

using testing::Exists;
using testing::RunScan;
using testing::ScanSetup;
using testing::TempTree;

class LostOutput : public ::testing::TestWithParam<const char*> {
 protected:
  ScanSetup OutputTo(int pipeEnd) const {
    ScanSetup s;
    std::string what = GetParam();
    if (what == "full_disk") s.stdoutPath = "/dev/full";
    if (what == "closed_output") s.closeStdout = true;
    if (what == "closed_pipe") {
      s.stdoutFd = pipeEnd;
      s.ignoreSigpipe = true;
    }
    return s;
  }
  const char* Said() const {
    std::string what = GetParam();
    if (what == "full_disk") return "cannot write to standard output (No space left on device)";
    if (what == "closed_pipe") return "cannot write to standard output (Broken pipe)";
    return "standard output is closed";
  }
};

TEST_P(LostOutput, EndsTheRunAtOnceWithStatusTwo) {
  TempTree t;
  std::vector<std::string> files;
  // Names with a backslash, which the row escapes: standard error must
  // not escape it again.
  for (const char* d : {"a\\1", "b\\2", "c\\3", "d\\4"})
    files.push_back(t.File(std::string(d) + "/PARADOX.LCK", "x"));
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  close(pipeEnds[0]);  // nobody will ever read it
  auto r = RunScan(t, {"--delete", t.root()}, OutputTo(pipeEnds[1]));
  close(pipeEnds[1]);

  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(Said()), std::string::npos) << r.err;
  // At most the one row whose line failed was deleted, and standard error
  // repeats it as it was to be written (escaped once, real tabs).
  int gone = 0;
  for (auto& f : files) {
    if (Exists(f)) continue;
    ++gone;
    EXPECT_NE(r.err.find("Row not written: " + EscapeCell(f) + "\t"), std::string::npos) << r.err;
  }
  EXPECT_LE(gone, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, LostOutput,
                         ::testing::Values("full_disk", "closed_output", "closed_pipe"));

TEST(LostOutput, AFailingStandardErrorStopsNothing) {
  for (bool closed : {true, false}) {
    TempTree t;
    std::string file = t.File("PARADOX.LCK", "x");
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    close(pipeEnds[0]);
    ScanSetup s;
    if (closed) s.closeStderr = true; else s.stderrFd = pipeEnds[1];
    auto r = RunScan(t, {"--delete", t.root()}, s);
    close(pipeEnds[1]);
    EXPECT_EQ(r.signal, 0) << closed;
    EXPECT_EQ(r.status, 0) << closed;
    EXPECT_EQ(r.out, file + "\t" + testing::Fields(r.out).at(1) + "\t1\tN/A\tOui\n") << closed;
    EXPECT_FALSE(Exists(file)) << closed;
  }
}

}  // namespace
}  // namespace dravell
