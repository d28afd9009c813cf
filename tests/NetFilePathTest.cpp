#include "search/NetFilePath.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "TempTree.h"
#include "i18n/Translate.h"
#include "platform/posix/PosixFileSystem.h"

namespace dravell {
namespace {

using testing::RecordingWindow;
using testing::TempTree;

std::string Header(size_t n = 110) { return std::string(n, '\x01'); }

std::string Repeat(const std::string& piece, size_t times) {
  std::string s;
  for (size_t i = 0; i < times; ++i) s += piece;
  return s;
}

std::string Read(const std::string& path, RecordingWindow& window, std::string result = "") {
  ReadNetFilePath(path, 110, result, SystemFileSystem(), window);
  return result;
}

TEST(NetFilePath, ReadsFromOffset110ToTheFirstZero) {
  struct Case {
    const char* what;
    std::string content;
    std::string expected;
  } cases[] = {
      {"empty file", "", ""},
      {"shorter than the offset", Header(50), ""},
      {"exactly 110 bytes", Header(), ""},
      {"zero at 110", Header() + std::string("\0X:\\", 4), ""},
      {"terminated", Header() + std::string("\\\\SRV\\DATA\\\0junk", 16), "\\\\SRV\\DATA\\"},
      {"no zero byte", Header() + "C:\\NET", "C:\\NET"},
      {"zero before the offset is not looked at", std::string(110, '\0') + "Z:\\", "Z:\\"},
      {"ANSI bytes", Header() + "D:\\donn\xE9" "es\x80\x81" + std::string(1, '\0'),
       "D:\\donn\xC3\xA9" "es\xE2\x82\xAC\xC2\x81"},
      {"longer than one block", Header() + std::string(10000, 'a'), std::string(10000, 'a')},
      // The end of the file is where a read comes back short.
      {"exactly one read, no zero", Header() + std::string(65536, 'c'), std::string(65536, 'c')},
      {"exactly one read, then a zero", Header() + std::string(65536, 'd') + std::string(1, '\0'),
       std::string(65536, 'd')},
      // Past the first read: measured, then read again into its place.
      {"several reads, no zero", Header() + std::string(200000, '\xE9'), Repeat("\xC3\xA9", 200000)},
      {"several reads, then a zero", Header() + std::string(150000, 'b') + std::string(1, '\0') + "tail",
       std::string(150000, 'b')},
  };
  for (const Case& c : cases) {
    TempTree t;
    RecordingWindow window;
    EXPECT_EQ(Read(t.File("PDOXUSRS.LCK", c.content), window), c.expected) << c.what;
    EXPECT_TRUE(window.messages.empty()) << c.what;
  }
}

TEST(NetFilePath, ReadsTheRealLockFiles) {
  struct Case {
    const char* file;
    const char* expected;
  } cases[] = {{"unc-netdir-PDOXUSRS.LCK", "\\\\SERVER\\CASH\\DATA\\"},
               {"local-netdir-PDOXUSRS.LCK", "C:\\"},
               {"small-PDOXUSRS.LCK", "C:\\"},
               {"PARADOX.LCK", ""}};
  for (const Case& c : cases) {
    RecordingWindow window;
    EXPECT_EQ(Read(std::string(DRAVELL_FIXTURES) + "/" + c.file, window), c.expected) << c.file;
    EXPECT_TRUE(window.messages.empty());
  }
}

TEST(NetFilePath, SaysSoWhenTheFileCannotBeOpenedAndLeavesTheResult) {
  UseLanguage("fr");
  TempTree t;
  ASSERT_EQ(mkfifo(t.Path("PDOXUSRS.LCK").c_str(), 0666), 0);  // must not hang
  for (const std::string& path : {t.Path("PDOXUSRS.LCK"), t.Path("absent/PDOXUSRS.LCK")}) {
    RecordingWindow window;
    EXPECT_EQ(Read(path, window, "before"), "before");
    EXPECT_EQ(window.messages, std::vector<std::string>{"Impossible d'ouvrir " + path});
  }
}

TEST(NetFilePath, AFileTheUserMayNotReadCannotBeOpened) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
  UseLanguage("fr");
  TempTree t;
  std::string path = t.File("PDOXUSRS.LCK", Header() + "X:\\");
  chmod(path.c_str(), 0200);
  int status = testing::AsNobody([&] {
    RecordingWindow window;
    std::string result = Read(path, window);
    bool ok = result.empty() && window.messages == std::vector<std::string>{"Impossible d'ouvrir " + path};
    return ok ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
}

// Another process holds a lease on the file, as a file server does for a
// file its client has open: the open fails at once while the lease is being
// broken. The reader tries again for a short while, and no longer.
class LeaseHolder {
 public:
  explicit LeaseHolder(const std::string& path) {
    int ready[2], go[2], done[2];
    if (pipe(ready) != 0 || pipe(go) != 0 || pipe(done) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      static volatile sig_atomic_t asked = 0;
      signal(SIGIO, [](int) { asked = 1; });
      int fd = open(path.c_str(), O_RDONLY);
      char ok = fd >= 0 && fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 'y' : 'n';
      if (write(ready[1], &ok, 1) != 1) _exit(1);
      // Told when to answer its server's break: 'y' once it has.
      char c;
      while (read(go[0], &c, 1) < 0 && errno == EINTR) {
      }
      char answered = asked && fcntl(fd, F_SETLEASE, F_UNLCK) == 0 ? 'y' : 'n';
      if (write(done[1], &answered, 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    close(go[0]);
    close(done[1]);
    go_ = go[1];
    done_ = done[0];
    char ok = 'n';
    bool got = read(ready[0], &ok, 1) == 1;
    close(ready[0]);
    if (!got || ok != 'y') throw std::runtime_error("no lease");
  }
  ~LeaseHolder() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    close(go_);
    close(done_);
  }
  // Lets the lease go, as a client answering the break does; true once it
  // has, having been asked.
  bool LetGo() {
    char c = 'g', answered = 'n';
    return write(go_, &c, 1) == 1 && read(done_, &answered, 1) == 1 && answered == 'y';
  }

 private:
  pid_t pid_;
  int go_, done_;
};

// The reader's pauses pass on a clock of the test's own: the holder answers
// after a fifth of a second of them, or never.
TEST(NetFilePath, ALeaseBeingBrokenIsWaitedOutBriefly) {
  UseLanguage("fr");
  TempTree t;
  std::string path = t.File("PDOXUSRS.LCK", Header() + "\\\\SRV\\DATA\\");
  using std::chrono::milliseconds;
  for (bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "the holder answers" : "the holder never answers");
    LeaseHolder holder(path);
    PosixFileSystem fs;
    milliseconds waited{0};
    bool letGo = false;
    int pausesAfter = 0;
    fs.pauseForALease = [&](milliseconds pause) {
      if (letGo) ++pausesAfter;
      waited += pause;
      if (answers && !letGo && waited >= milliseconds(200)) letGo = holder.LetGo();
    };
    RecordingWindow window;
    std::string result;
    ReadNetFilePath(path, 110, result, fs, window);
    if (answers) {
      EXPECT_TRUE(letGo) << "the holder was never asked to let go, or could not";
      EXPECT_EQ(result, "\\\\SRV\\DATA\\");
      EXPECT_TRUE(window.messages.empty());
      EXPECT_EQ(pausesAfter, 0) << "it waited on once the lease was let go";
    } else {
      // It would take the kernel 45 s to break it.
      EXPECT_EQ(result, "");
      EXPECT_EQ(window.messages, std::vector<std::string>{"Impossible d'ouvrir " + path});
      EXPECT_GE(waited.count(), 500) << "ms: given up too soon";
      EXPECT_LE(waited.count(), 2000) << "ms: waited too long";
    }
  }
}

}  // namespace
}  // namespace dravell
