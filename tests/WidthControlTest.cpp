// The width of reading ahead, chosen on a virtual clock against simulated
// file systems: each folder takes the time the simulated one needs at the
// width in use, of which the walk's thread works only a part.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "scan/WidthControl.h"

namespace dravell {
namespace {

using std::chrono::microseconds;

// Folder time at a width, and the thread's working share of it.
struct Simulated {
  std::function<microseconds(int width)> folderTime;
  double busyShare;
};

class Simulation {
 public:
  explicit Simulation(int most)
      : control_(most, {[this] { return std::chrono::nanoseconds(wall_); },
                        [this] { return std::chrono::nanoseconds(cpu_); }, 2}) {}

  // Walks `folders` folders of 20 entries; how many were entered at each width.
  std::map<int, int> Walk(const Simulated& fs, int folders) {
    std::map<int, int> at;
    int width = control_.Width();
    for (int i = 0; i < folders; ++i) {
      microseconds t = fs.folderTime(width);
      wall_ += std::chrono::nanoseconds(t).count();
      cpu_ += static_cast<long long>(static_cast<double>(std::chrono::nanoseconds(t).count()) * fs.busyShare);
      ++at[width];
      width = control_.Entered(20);
    }
    return at;
  }
  int Width() const { return control_.Width(); }

 private:
  long long wall_ = 0, cpu_ = 0;
  WidthControl control_;
};

double Share(const std::map<int, int>& at, int width, int folders) {
  auto it = at.find(width);
  return it == at.end() ? 0 : static_cast<double>(it->second) / folders;
}

// A warm local cache: the thread works all the time, reading ahead is
// never tried, whatever it could have gained.
TEST(WidthControl, AWalkThatNeverWaitsNeverReadsAhead) {
  Simulation s(3);
  auto at = s.Walk({[](int w) { return microseconds(w > 0 ? 10 : 15); }, 1.0}, 50000);
  EXPECT_EQ(Share(at, 0, 50000), 1.0);
}

// A server answering many requests at once: the width doubles up to the
// most allowed and stays there nearly all the time.
TEST(WidthControl, AServerThatAnswersConcurrentlyIsReadWide) {
  Simulation s(32);
  Simulated server{[](int w) { return microseconds(5000 / std::max(1, std::min(w, 32)) + 20); }, 0.02};
  auto at = s.Walk(server, 20000);
  EXPECT_EQ(s.Width(), 32);
  EXPECT_GT(Share(at, 32, 20000), 0.9);
}

// One answering one request at a time: widening gains nothing, so the
// walk stays at none, trying again less and less often.
TEST(WidthControl, AServerThatAnswersOneAtATimeIsReadOneFolderAtATime) {
  Simulation s(32);
  Simulated serial{[](int w) { return microseconds(w > 0 ? 1050 : 1000); }, 0.05};
  auto at = s.Walk(serial, 20000);
  EXPECT_EQ(s.Width(), 0);
  EXPECT_GT(Share(at, 0, 20000), 0.97);
}

// Where the gains stop at 4 (four requests at once), the width stays near
// 4; then on a part of the tree where reading ahead gains nothing (a local
// folder below the share), it narrows to none; back on the share it widens
// again.
TEST(WidthControl, ItFollowsTheTreeAsItChanges) {
  Simulation s(32);
  Simulated four{[](int w) { return microseconds(4000 / std::max(1, std::min(w, 4))); }, 0.05};
  Simulated flat{[](int) { return microseconds(500); }, 0.5};
  auto first = s.Walk(four, 4000);
  EXPECT_GT(Share(first, 4, 4000) + Share(first, 8, 4000), 0.8);
  auto local = s.Walk(flat, 20000);
  EXPECT_GT(Share(local, 0, 20000), 0.9);
  auto again = s.Walk(four, 4000);
  EXPECT_GT(Share(again, 4, 4000) + Share(again, 8, 4000), 0.7);
}

TEST(WidthControl, NoneAllowedIsNone) {
  Simulation s(0);
  auto at = s.Walk({[](int w) { return microseconds(5000 / (w + 1)); }, 0.0}, 1000);
  EXPECT_EQ(Share(at, 0, 1000), 1.0);
}

}  // namespace
}  // namespace dravell
