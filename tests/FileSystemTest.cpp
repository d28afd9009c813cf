#include "platform/FileSystem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <thread>

#include "TempTree.h"
#include "search/SearchRun.h"

namespace dravell {
namespace {

using testing::TempTree;

TEST(FileSystem, LookUpTellsFilesFromFoldersAndFollowsNoFileLink) {
  TempTree t;
  t.File("file", "12345");
  t.Dir("folder");
  t.Link(t.Path("folder"), "folder-link");
  t.Link(t.Path("file"), "file-link");
  t.Link(t.Path("nowhere"), "dangling");
  struct Case {
    const char* rel;
    bool present;
  } cases[] = {{"file", true},      {"folder", false},  {"folder-link", false},
               {"file-link", true}, {"dangling", true}, {"absent", false}};
  for (const Case& c : cases) EXPECT_EQ(FileIsPresent(t.Path(c.rel)), c.present) << c.rel;
}

// A file system whose listings, read with typesLater, give no entry's kind
// (as some shares give none): the kernel's is forgotten.
class GivingNoKinds : public PosixFileSystem {
 protected:
  std::error_code ListFolder(Handle h, Folder& out, bool typesLater) override {
    if (!typesLater) return PosixFileSystem::ListFolder(h, out, false);
    Folder typed;
    if (auto e = PosixFileSystem::ListFolder(h, typed, false)) return e;
    for (size_t i = 0; i < typed.Count(); ++i)
      AddUntypedEntry(out, typed.Name(i), typed.Attributes(i) & ~uint32_t{kAttrDirectory}, false);
    return {};
  }
};

// Each entry's kind, looked up later and on two threads at once, is what
// the kernel's listing gives: links are links, and a folder a link leads to
// counts as a folder. An entry gone meanwhile is a file, as one a listing
// looked up would be; one replaced meanwhile is what it is now.
TEST(FileSystem, KindsLookedUpAfterTheListingAreTheListingsOwn) {
  TempTree t;
  t.File("d/file", "1");
  t.Dir("d/folder");
  t.Dir("d/.hidden");
  t.Link(t.Path("d/folder"), "d/folder-link");
  t.Link(t.Path("d/file"), "d/file-link");
  t.Link(t.Path("nowhere"), "d/dangling");
  t.File("d/gone");
  t.File("d/replaced");
  for (int i = 0; i < 10; ++i) t.File("d/more" + std::to_string(i));
  GivingNoKinds fs;
  Folder root, later;
  ASSERT_FALSE(fs.ReadFolder(t.root(), root));
  ASSERT_FALSE(fs.ReadSubfolder(root, "d", later, {false, false, /*typesLater=*/true}));
  for (size_t i = 0; i < later.Count(); ++i) EXPECT_FALSE(later.IsTyped(i)) << later.Name(i);
  ASSERT_EQ(::unlink(t.Path("d/gone").c_str()), 0);
  ASSERT_EQ(::unlink(t.Path("d/replaced").c_str()), 0);
  t.Dir("d/replaced");
  size_t half = later.Count() / 2;
  std::error_code first, second;
  std::thread other([&] { first = fs.TypeEntries(later, 0, half); });
  second = fs.TypeEntries(later, half, later.Count());
  other.join();
  EXPECT_FALSE(first);
  EXPECT_FALSE(second);
  Folder now;
  ASSERT_FALSE(fs.ReadSubfolder(root, "d", now));
  std::map<std::string, size_t> inNow;
  for (size_t i = 0; i < now.Count(); ++i) inNow[std::string(now.Name(i))] = i;
  ASSERT_EQ(later.Count(), now.Count() + 1);  // "gone"
  for (size_t i = 0; i < later.Count(); ++i) {
    std::string name(later.Name(i));
    SCOPED_TRACE(name);
    EXPECT_TRUE(later.IsTyped(i));
    if (name == "gone") {
      EXPECT_FALSE(later.IsFolder(i) || later.IsLink(i));
      continue;
    }
    ASSERT_TRUE(inNow.count(name));
    EXPECT_EQ(later.Attributes(i), now.Attributes(inNow[name]));
    EXPECT_EQ(later.IsLink(i), now.IsLink(inNow[name]));
    struct Kind {
      bool folder, link;
    };
    static const std::map<std::string, Kind> kKinds = {
        {"file", {false, false}},     {"folder", {true, false}},    {".hidden", {true, false}},
        {"folder-link", {true, true}}, {"file-link", {false, true}}, {"dangling", {false, true}},
        {"replaced", {true, false}},  {".", {true, false}},         {"..", {true, false}}};
    auto kind = kKinds.find(name);
    if (kind == kKinds.end()) kind = kKinds.find("file");
    EXPECT_EQ(later.IsFolder(i), kind->second.folder);
    EXPECT_EQ(later.IsLink(i), kind->second.link);
  }
  // A folder no longer held can't be asked: its entries stay as they were.
  Folder closed;
  ASSERT_FALSE(fs.ReadSubfolder(root, "d", closed, {false, false, true}));
  fs.CloseFolder(closed);
  EXPECT_TRUE(fs.TypeEntries(closed, 0, closed.Count()));
  EXPECT_FALSE(closed.IsTyped(0));
}

TEST(FileSystem, AFileOutsideThePackedYearsIsStillPresent) {
  TempTree t;
  t.File("old");
  t.SetLastWrite("old", int64_t(-86400) * 365 * 20);  // 1950
  t.File("far");
  t.SetLastWrite("far", int64_t(86400) * 365 * 300);  // 2269
  EXPECT_TRUE(FileIsPresent(t.Path("old")));
  EXPECT_TRUE(FileIsPresent(t.Path("far")));
}

TEST(FileSystem, OpensOnlyRegularFilesAndNeverBlocks) {
  TempTree t;
  t.File("regular", "abc");
  t.Dir("folder");
  ASSERT_EQ(mkfifo(t.Path("fifo").c_str(), 0666), 0);
  t.Link(t.Path("regular"), "link");
  FileSystem& fs = SystemFileSystem();
  std::unique_ptr<ReadableFile> file;
  ASSERT_FALSE(fs.OpenForReading(t.Path("regular"), file));
  ASSERT_TRUE(file);
  char buf[8];
  EXPECT_EQ(file->ReadAt(1, buf, sizeof buf), 2u);
  EXPECT_EQ(std::string(buf, 2), "bc");
  for (const char* rel : {"folder", "fifo", "link", "absent"}) {
    std::unique_ptr<ReadableFile> other;
    EXPECT_TRUE(fs.OpenForReading(t.Path(rel), other)) << rel;
    EXPECT_FALSE(other) << rel;
  }
}

// Without /proc (a chroot, a container that mounts none), a file is still
// opened, and still only a regular one.
TEST(FileSystem, OpensOnlyRegularFilesWhereNoProcIsMounted) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to unmount /proc in a namespace of its own";
  TempTree t;
  t.File("regular", "abc");
  t.Dir("folder");
  ASSERT_EQ(mkfifo(t.Path("fifo").c_str(), 0666), 0);
  t.Link(t.Path("regular"), "link");
  enum : int { kNoNamespace = 1, kProcStillThere = 2, kRegularUnread = 4, kOtherOpened = 8 };
  pid_t child = fork();
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        umount2("/proc", MNT_DETACH) != 0)
      _exit(kNoNamespace);
    int failed = access("/proc/self/fd", F_OK) == 0 ? kProcStillThere : 0;
    char buf[8];
    std::unique_ptr<ReadableFile> file;
    if (SystemFileSystem().OpenForReading(t.Path("regular"), file) || file->ReadAt(0, buf, sizeof buf) != 3 ||
        std::string(buf, 3) != "abc")
      failed |= kRegularUnread;
    for (const char* rel : {"folder", "fifo", "link"}) {
      std::unique_ptr<ReadableFile> other;
      if (!SystemFileSystem().OpenForReading(t.Path(rel), other) || other) failed |= kOtherOpened;
    }
    _exit(failed);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoNamespace) GTEST_SKIP() << "no mount namespace of its own here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: /proc still there, 4: the file unread, 8: another kind opened";
}

// A text is read to where the file ends when it is read, not to a size
// taken at its open: a lock file being written meanwhile is read whole.
TEST(FileSystem, ATextIsReadToTheEndTheFileHasWhenRead) {
  const std::string kLong(2000, 'p');  // read on past the first read
  struct Case {
    const char* what;
    std::string content;
    uint64_t offset;
    size_t most;
    std::string text;
    bool tooLong;
  } cases[] = {
      {"shorter than the most", "..abcdefg", 2, 8, "abcdefg", false},
      {"exactly the most", "..abcdefgh", 2, 8, "abcdefgh", false},
      {"one byte more", "..abcdefghi", 2, 8, "", true},
      {"the most, then a zero", std::string("..abcdefgh\0tail", 15), 2, 8, "abcdefgh", false},
      {"a zero early", std::string("..ab\0cdefghijk", 14), 2, 8, "ab", false},
      {"the offset past the end", "..ab", 10, 8, "", false},
      {"long, to the file's end", ".." + kLong, 2, 4096, kLong, false},
      {"long, then a zero", ".." + kLong + std::string(1, '\0') + "tail", 2, 4096, kLong, false},
      {"long, exactly the most", ".." + kLong, 2, 2000, kLong, false},
      {"long, one byte more", ".." + kLong + "q", 2, 2000, "", true},
  };
  for (const Case& c : cases) {
    TempTree t;
    std::string path = t.File("PDOXUSRS.LCK", "");
    std::unique_ptr<ReadableFile> file;
    ASSERT_FALSE(SystemFileSystem().OpenForReading(path, file)) << c.what;
    ASSERT_TRUE(file) << c.what;
    t.File("PDOXUSRS.LCK", c.content);  // written after the open, as a client does
    std::string text = "left over";
    std::error_code e = ReadText(*file, c.offset, c.most, text);
    EXPECT_EQ(e == std::errc::value_too_large, c.tooLong) << c.what;
    EXPECT_EQ(text, c.text) << c.what;
  }
}

TEST(FileSystem, FactsGiveTheTrueSizeOfAHugeFile) {
  TempTree t;
  std::string path = t.File("huge");
  ASSERT_EQ(truncate(path.c_str(), 5'000'000'000LL), 0);  // sparse: takes no room
  FileSystem& fs = SystemFileSystem();
  Folder folder;
  ASSERT_FALSE(fs.ReadFolder(t.root(), folder));
  size_t i = 0;
  while (folder.Name(i) != "huge") ++i;
  FileFacts facts;
  ASSERT_FALSE(fs.Facts(folder, i, facts));
  EXPECT_EQ(facts.size, 5'000'000'000ULL);
}

// Whether a folder is on a file system another machine serves is the
// kernel's answer where the folder is open, and a failure with its cause
// where nothing is (its callers then take the folder for a local one).
TEST(FileSystem, WhetherAFileSystemIsRemoteIsAnAnswerOrAFailureWithItsCause) {
  int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(proc, 0);
  bool remote = true;
  EXPECT_FALSE(IsRemoteFileSystem(proc, remote));
  EXPECT_FALSE(remote);  // the kernel's own
  close(proc);
  EXPECT_EQ(IsRemoteFileSystem(-1, remote), std::errc::bad_file_descriptor);
}

}  // namespace
}  // namespace dravell
