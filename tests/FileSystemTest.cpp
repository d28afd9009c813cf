#include "platform/FileSystem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

TEST(FileSystem, AFileOutsideThePackedYearsIsStillPresent) {
  TempTree t;
  t.File("old");
  t.SetLastWrite("old", -86400 * 365 * 20);  // 1950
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
  std::error_code error;
  auto file = fs.OpenForReading(t.Path("regular"), error);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Size(), 3u);
  char buf[8];
  EXPECT_EQ(file->ReadAt(1, buf, sizeof buf), 2u);
  EXPECT_EQ(std::string(buf, 2), "bc");
  for (const char* rel : {"folder", "fifo", "link", "absent"})
    EXPECT_FALSE(fs.OpenForReading(t.Path(rel), error)) << rel;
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

}  // namespace
}  // namespace dravell
