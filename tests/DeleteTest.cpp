// Deleting refuses what Windows refuses: a file in use by another process
// and a write-protected one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>

#include "ScanProcess.h"
#include "TempTree.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/FileSystem.h"

namespace dravell {
namespace {

using testing::AsNobody;
using testing::Exists;
using testing::Holder;
using testing::NobodyUid;
using testing::TempTree;

FileSystem& Fs() { return SystemFileSystem(); }

void RequireRoot() {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
}

TEST(Delete, RemovesAFileNobodyHolds) {
  TempTree t;
  std::string path = t.File("PDOXUSRS.LCK", "x");
  EXPECT_FALSE(Fs().RemoveFile(path));
  EXPECT_FALSE(Exists(path));
}

TEST(Delete, KeepsAFileAnotherProcessHoldsOpen) {
  TempTree t;
  std::string path = t.File("PDOXUSRS.LCK", "x");
  {
    Holder holder(path);
    EXPECT_TRUE(Fs().RemoveFile(path));
    EXPECT_TRUE(Exists(path));
  }
  EXPECT_FALSE(Fs().RemoveFile(path));  // once let go, it can go
  EXPECT_FALSE(Exists(path));
}

TEST(Delete, SeesAHolderWhereNoLeaseCanBeTaken) {
  RequireRoot();
  // A file owned by root: the unprivileged user may not lease it, so only
  // /proc shows that its own other process has it open.
  TempTree t;
  std::string path = t.File("PDOXUSRS.LCK", "x");
  chmod(path.c_str(), 0666);
  Holder holder(path, NobodyUid());
  EXPECT_EQ(AsNobody([&] { return SystemFileSystem().RemoveFile(path) == FsErrc::InUse ? 0 : 1; }),
            0);
  EXPECT_TRUE(Exists(path));
}

TEST(Delete, AnUnprivilegedUserKeepsAFileItCanNotCheck) {
  RequireRoot();
  // Writable by all but owned by root, and nobody holds it: still the
  // unprivileged user can't lease it nor see root's processes, so it can't
  // know the file is unused, and keeps it.
  TempTree t;
  std::string path = t.File("PDOXUSRS.LCK", "x");
  chmod(path.c_str(), 0666);
  EXPECT_EQ(AsNobody([&] {
              return SystemFileSystem().RemoveFile(path) == FsErrc::CannotCheck ? 0 : 1;
            }),
            0);
  EXPECT_TRUE(Exists(path));
}

TEST(Delete, AnUnprivilegedUserRemovesItsOwnFreeFile) {
  RequireRoot();
  TempTree t;
  std::string path = t.File("PDOXUSRS.LCK", "x");
  ASSERT_EQ(chown(path.c_str(), NobodyUid(), NobodyUid()), 0);
  EXPECT_EQ(AsNobody([&] { return SystemFileSystem().RemoveFile(path) ? 1 : 0; }), 0);
  EXPECT_FALSE(Exists(path));
}

TEST(Delete, KeepsAFileWithoutAnyWriteBitEvenForRoot) {
  TempTree t;
  std::string path = t.File("PARADOX.LCK", "x");
  chmod(path.c_str(), 0444);
  EXPECT_TRUE(Fs().RemoveFile(path));
  EXPECT_TRUE(Exists(path));
}

TEST(Delete, KeepsAFileTheUserMayNotWrite) {
  RequireRoot();
  TempTree t;  // a folder anyone may write in, so unlink alone would succeed
  std::string path = t.File("PARADOX.LCK", "x");
  chmod(path.c_str(), 0644);  // root's, writable by root only
  EXPECT_EQ(AsNobody([&] { return SystemFileSystem().RemoveFile(path) ? 0 : 1; }), 0);
  EXPECT_TRUE(Exists(path));
}

TEST(Delete, RemovesALinkButNotItsTargetAndNeverAFolder) {
  TempTree t;
  std::string target = t.File("target", "x");
  t.Link(target, "PARADOX.LCK");
  t.Dir("pdoxusrs.net");
  EXPECT_FALSE(Fs().RemoveFile(t.Path("PARADOX.LCK")));
  EXPECT_FALSE(Exists(t.Path("PARADOX.LCK")));
  EXPECT_TRUE(Exists(target));
  EXPECT_TRUE(Fs().RemoveFile(t.Path("pdoxusrs.net")));
  EXPECT_TRUE(Exists(t.Path("pdoxusrs.net")));
  EXPECT_TRUE(Fs().RemoveFile(t.Path("absent")));
}

TEST(Delete, ANameThatIsNotUtf8CanBeDeleted) {
  TempTree t;
  std::string path = t.File("caf\xE9/PARADOX.LCK", "x");
  EXPECT_FALSE(Fs().RemoveFile(path));
  EXPECT_FALSE(Exists(path));
}

// A process that mapped the file and closed its descriptor still uses it:
// the lease is refused, and where no lease can be had /proc/PID/maps tells.
TEST(Delete, KeepsAFileThatIsOnlyMapped) {
  for (bool leases : {true, false}) {
    TempTree t;
    std::string path = t.File("PDOXUSRS.LCK", "mapped");
    PosixFileSystem fs({leases, 0});
    {
      Holder mapper(path, 0, true);
      EXPECT_EQ(fs.RemoveFile(path), FsErrc::InUse) << "leases " << leases;
      EXPECT_TRUE(Exists(path));
    }
    // Once let go it can go; without a lease only if /proc showed every
    // process (a container may hide some even from root: then it stays).
    std::error_code e = fs.RemoveFile(path);
    if (leases || e != FsErrc::CannotCheck) {
      EXPECT_FALSE(e) << "leases " << leases << ": " << e.message();
      EXPECT_FALSE(Exists(path));
    } else {
      EXPECT_TRUE(Exists(path));
    }
  }
}

// Waits for /proc/locks to show the lease on the file being broken (the
// other process's open has begun): a minute at most, far more than any
// machine needs to start a process.
bool LeaseOnItBreaking(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  char file[64];  // as /proc/locks names it: device and inode
  std::snprintf(file, sizeof file, " %02x:%02x:%llu ", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  do {
    std::istringstream locks(testing::ReadWhole("/proc/locks"));
    for (std::string line; std::getline(locks, line);)
      if (line.find(" LEASE ") != std::string::npos && line.find(" BREAKING ") != std::string::npos &&
          line.find(file) != std::string::npos)
        return true;
    usleep(10000);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

pid_t OpenInChild(const std::string& path) {
  pid_t pid = fork();
  if (pid == 0) _exit(open(path.c_str(), O_RDONLY) >= 0 ? 0 : 1);
  return pid;
}

TEST(Delete, AFileOpenedWhileTheDeleteHoldsItsLeaseIsKept) {
  TempTree t;
  std::string path = t.File("PDOXUSRS.LCK", "x");
  PosixFileSystem fs;
  pid_t opener = -1;
  bool breaking = false;
  fs.whileLeaseHeld = [&](const std::string& p) {
    opener = OpenInChild(p);  // its open waits until the lease is let go
    breaking = LeaseOnItBreaking(p);
  };
  EXPECT_EQ(fs.RemoveFile(path), FsErrc::InUse);
  ASSERT_GT(opener, 0);
  int status = -1;
  waitpid(opener, &status, 0);
  EXPECT_TRUE(breaking) << "the other open never began to break the lease";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(Exists(path));
}

// The kernel signals a lease's holder when another process opens the file;
// that signal must not end the program.
TEST(Delete, TheLeaseBreakSignalEndsNothing) {
  TempTree t;
  std::string path = t.File("PDOXUSRS.LCK", "x");
  PosixFileSystem fs;  // sets the process up for leases
  int fd = open(path.c_str(), O_RDONLY);
  ASSERT_EQ(fcntl(fd, F_SETLEASE, F_WRLCK), 0);
  pid_t opener = OpenInChild(path);
  EXPECT_TRUE(LeaseOnItBreaking(path)) << "the other open never began to break the lease";
  fcntl(fd, F_SETLEASE, F_UNLCK);
  close(fd);
  int status = -1;
  waitpid(opener, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Delete, AProcessOpeningTheFilesInALoopCanNotEndTheRun) {
  TempTree t;
  std::vector<std::string> files;
  files.reserve(300);
  for (int i = 0; i < 300; ++i) files.push_back(t.File(std::to_string(i) + "/PARADOX.LCK", "x"));
  pid_t looper = fork();
  if (looper == 0) {
    for (;;)
      for (auto& f : files) close(open(f.c_str(), O_RDONLY | O_NONBLOCK));
  }
  auto r = testing::RunScan(t, {"--delete", t.root()});
  kill(looper, SIGKILL);
  waitpid(looper, nullptr, 0);
  EXPECT_EQ(r.signal, 0);
  EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status;
  EXPECT_EQ(testing::Lines(r.out).size(), files.size());
  EXPECT_NE(r.err.find("La recherche / suppression est terminée !"), std::string::npos);
}

}  // namespace
}  // namespace dravell
