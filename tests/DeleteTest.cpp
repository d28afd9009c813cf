// Deleting refuses what Windows refuses: a file in use by another process
// and a write-protected one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TempTree.h"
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
  EXPECT_EQ(AsNobody([&] { return SystemFileSystem().RemoveFile(path) ? 0 : 1; }), 0);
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

}  // namespace
}  // namespace dravell
