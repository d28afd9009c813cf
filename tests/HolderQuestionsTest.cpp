// How a run asks who holds its files: within a limit read on the run's
// clock, with the window pumped meanwhile, and never again of a service
// that was late or refused.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/HolderQuestions.h"

namespace dravell {
namespace {

using std::chrono::nanoseconds;
const std::string kService = kRestartManager;

// A question that answers only once the test lets it.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool asked = false, open = false, ended = false;

  void Open() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    changed.notify_all();
  }
  void WaitUntilEnded() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return ended; });
  }
  bool Asked() {
    std::lock_guard<std::mutex> lock(mutex);
    return asked;
  }
};

std::function<int()> Question(std::shared_ptr<Gate> gate, int answer) {
  return [gate, answer] {
    std::unique_lock<std::mutex> lock(gate->mutex);
    gate->asked = true;
    gate->changed.notify_all();
    gate->changed.wait(lock, [&] { return gate->open; });
    gate->ended = true;
    gate->changed.notify_all();
    return answer;
  };
}

// The window is pumped while the question waits; the answer is the
// question's, whatever time the machine takes, on a clock that stands still.
TEST(HolderQuestions, AnAnswerInTimeIsGivenAndTheWindowPumpedMeanwhile) {
  auto gate = std::make_shared<Gate>();
  int pumped = 0;
  HolderQuestions::Options options;
  options.now = [] { return nanoseconds(0); };
  options.whileWaiting = [&] {
    if (++pumped == 3) gate->Open();  // answers only after the window was pumped
  };
  HolderQuestions questions(options);
  std::optional<int> answer = questions.Ask<int>(kService, Question(gate, 42));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, 42);
  EXPECT_GE(pumped, 3);
  EXPECT_FALSE(questions.Silence(kService));
}

// A question that never answers is given up once the clock has passed the
// limit, not before; the run goes on, and the service is not asked again.
// The clock reads 0 when the question starts and stands still until it
// has been asked, then reads the limit's last moment, then the limit.
TEST(HolderQuestions, AQuestionPastItsLimitIsAbandonedAndNotAskedAgain) {
  auto gate = std::make_shared<Gate>();
  const nanoseconds limit = std::chrono::seconds(2);
  enum { Start, Before, AtTheEdge, Past } phase = Start;
  int looksAtTheEdge = 0;
  HolderQuestions::Options options;
  options.limit = limit;
  options.now = [&]() -> nanoseconds {
    if (phase == Start || (phase == Before && !gate->Asked())) {
      phase = Before;  // the first reading is the one the limit is counted from
      return nanoseconds(0);
    }
    if (phase == Before) phase = AtTheEdge;
    if (phase == AtTheEdge && ++looksAtTheEdge <= 2) return limit - nanoseconds(1);
    phase = Past;
    return limit;
  };
  HolderQuestions questions(options);
  EXPECT_FALSE(questions.Ask<int>(kService, Question(gate, 1)).has_value());
  EXPECT_TRUE(gate->Asked()) << "a limit that holds only because nothing was asked proves nothing";
  EXPECT_EQ(phase, Past);
  ASSERT_TRUE(questions.Silence(kService));
  EXPECT_EQ(questions.Silence(kService)->why, Untold::Why::Late);

  bool askedAgain = false;
  EXPECT_FALSE(questions.Ask<int>(kService, [&] { return askedAgain = true, 2; }).has_value());
  EXPECT_FALSE(askedAgain);
  // A run of its own asks again.
  HolderQuestions next;
  EXPECT_EQ(next.Ask<int>(kService, [] { return 3; }), 3);
  // The abandoned question ends whenever its call returns, touching only
  // what it owns.
  gate->Open();
  gate->WaitUntilEnded();
}

// The questions of one file share its limit: one asked once the file's
// time is spent is not asked, and its service is not taken for slow.
TEST(HolderQuestions, AQuestionAfterItsFilesTimeIsSpentIsNotAsked) {
  nanoseconds now(0);
  HolderQuestions::Options options;
  options.now = [&] { return now; };
  HolderQuestions questions(options);
  HolderQuestions::Moment deadline = questions.FileDeadline();
  EXPECT_EQ(questions.Ask<int>("first", deadline, [] { return 1; }), 1);
  now = deadline;  // the first took all the file's time
  bool asked = false;
  EXPECT_FALSE(questions.Ask<int>("\\\\SRV", deadline, [&] { return asked = true, 2; }).has_value());
  EXPECT_FALSE(asked);
  EXPECT_FALSE(questions.Silence("\\\\SRV")) << "not late: never asked";
  EXPECT_EQ(questions.Ask<int>("\\\\SRV", [] { return 3; }), 3) << "the next file has its own time";
}

// Questions given up on and still blocked cost a thread each: past a
// few of one service, no run asks it, until they return.
TEST(HolderQuestions, AServiceWithManyQuestionsStillBlockedIsNotAskedByAnyRun) {
  const std::string service = "stuck";
  std::vector<std::shared_ptr<Gate>> gates;
  auto abandonOne = [&] {
    auto gate = std::make_shared<Gate>();
    gates.push_back(gate);
    bool first = true;
    HolderQuestions::Options options;
    options.now = [&first, gate] {
      bool start = first;
      first = false;
      return start || !gate->Asked() ? nanoseconds(0) : std::chrono::hours(1);
    };
    HolderQuestions run(options);  // a run of its own each time
    return run.Ask<int>(service, Question(gate, 1)).has_value();
  };
  int abandoned = 0;
  while (HolderQuestions::StillBlocked(service) == abandoned && abandoned < 100) {
    EXPECT_FALSE(abandonOne());
    ++abandoned;
  }
  // The last one was not asked: the service was taken as late at once.
  ASSERT_LT(abandoned, 100);
  EXPECT_FALSE(gates.back()->Asked());
  EXPECT_EQ(HolderQuestions::StillBlocked(service), abandoned - 1);
  HolderQuestions next;
  bool asked = false;
  EXPECT_FALSE(next.Ask<int>(service, [&] { return asked = true, 2; }).has_value());
  EXPECT_FALSE(asked);
  ASSERT_TRUE(next.Silence(service));
  EXPECT_EQ(next.Silence(service)->why, Untold::Why::Late);
  // Once they return, a run asks it again.
  for (auto& gate : gates) gate->Open();
  for (int spins = 0; HolderQuestions::StillBlocked(service) > 0 && spins < 60000; ++spins)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a poll for a condition, not a wait long enough
  EXPECT_EQ(HolderQuestions::StillBlocked(service), 0);
  HolderQuestions later;
  EXPECT_EQ(later.Ask<int>(service, [] { return 3; }), 3);
}

TEST(HolderQuestions, AServiceThatRefusedIsNotAskedAgain) {
  HolderQuestions questions;
  questions.Refused(kService);
  bool asked = false;
  EXPECT_FALSE(questions.Ask<int>(kService, [&] { return asked = true, 1; }).has_value());
  EXPECT_FALSE(asked);
  ASSERT_TRUE(questions.Silence(kService));
  EXPECT_EQ(questions.Silence(kService)->why, Untold::Why::Refused);
}

// A question that fails has no answer, and the next is asked all the same.
TEST(HolderQuestions, AQuestionThatThrowsHasNoAnswer) {
  HolderQuestions questions;
  EXPECT_FALSE(questions.Ask<int>(kService, []() -> int { throw std::runtime_error("no"); }).has_value());
  EXPECT_FALSE(questions.Silence(kService));
  EXPECT_EQ(questions.Ask<int>(kService, [] { return 5; }), 5);
}

// A window closed while a question waits ends the wait at once; the
// question's thread is left to end by itself.
TEST(HolderQuestions, APumpThatThrowsEndsTheWait) {
  struct Closed {};
  auto gate = std::make_shared<Gate>();
  HolderQuestions::Options options;
  options.now = [] { return nanoseconds(0); };
  options.whileWaiting = [] { throw Closed(); };
  HolderQuestions questions(options);
  EXPECT_THROW(questions.Ask<int>(kService, Question(gate, 1)), Closed);
  gate->Open();
  gate->WaitUntilEnded();
}

}  // namespace
}  // namespace dravell
