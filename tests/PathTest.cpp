// Path text rules of both systems, whatever system the tests run on.
#include "platform/Path.h"

#include <gtest/gtest.h>

namespace dravell {
namespace {

constexpr PathStyle P = PathStyle::Posix, W = PathStyle::Windows;

// A share counts as a root with or without its last separator, but a drive needs one: "C:" alone
// is not a root. A UNC path must name both server and share, so "\\SERVER\" fails, and a drive
// must be a letter, so "1:\" fails too.
TEST(Path, RootsAreKnown) {
  struct Case {
    PathStyle style;
    const char* path;
    bool root;
  } cases[] = {
      {P, "/", true},           {P, "", false},          {P, "/tmp", false},
      {P, "//", false},         {W, "C:\\", true},       {W, "c:\\", true},
      {W, "C:", false},         {W, "\\", true},         {W, "C:\\DATA", false},
      {W, "\\\\SERVER\\DATA\\", true},                   {W, "\\\\SERVER\\DATA", true},
      {W, "\\\\SERVER\\", false}, {W, "\\\\SERVER\\DATA\\X", false},
      {W, "\\\\?\\C:\\", true}, {W, "\\\\?\\UNC\\SERVER\\DATA\\", true},
      {W, "1:\\", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsRootPath(c.path, c.style), c.root) << c.path;
}

// Only one separator goes per call, so "/tmp//" still ends in one. A root keeps its own because
// "C:\" cut to "C:" would no longer be a root.
TEST(Path, AFinalSeparatorGoesOnceAndNeverFromARoot) {
  struct Case {
    PathStyle style;
    const char* in;
    const char* out;
  } cases[] = {
      {P, "/", "/"},         {P, "/tmp/", "/tmp"},        {P, "/tmp//", "/tmp/"},
      {P, "", ""},           {P, "a", "a"},               {W, "C:\\", "C:\\"},
      {W, "C:\\DATA\\", "C:\\DATA"}, {W, "\\\\SERVER\\DATA\\", "\\\\SERVER\\DATA\\"},
      {W, "\\\\SERVER\\DATA\\SUB\\", "\\\\SERVER\\DATA\\SUB"},
  };
  for (const Case& c : cases) EXPECT_EQ(StripTrailingSeparator(c.in, c.style), c.out) << c.in;
}

// What counts is whether the root already ends in a separator: "\\SERVER\DATA" is a root too, yet
// it gets one. Elsewhere nothing is collapsed, so "/srv/" gives "/srv//x" and a folder should be
// stripped before it is joined.
TEST(Path, JoinAddsOneSeparatorButNoneAfterARoot) {
  struct Case {
    PathStyle style;
    const char* folder;
    const char* name;
    const char* out;
  } cases[] = {
      {P, "/", "PARADOX.LCK", "/PARADOX.LCK"},   {P, "/srv", "x", "/srv/x"},
      {P, "/srv/", "x", "/srv//x"},              {P, "", "x", "/x"},
      {W, "C:\\", "PDOXUSRS.NET", "C:\\PDOXUSRS.NET"}, {W, "C:", "x", "C:\\x"},
      {W, "\\\\SERVER\\DATA\\", "x", "\\\\SERVER\\DATA\\x"},
      {W, "\\\\SERVER\\DATA", "x", "\\\\SERVER\\DATA\\x"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(JoinPath(c.folder, c.name, c.style), c.out) << c.folder << " + " << c.name;
}

// The folder loses the separator before the name unless it is a root, which keeps it. Joining the
// parts does not always restore the path: "C:x" splits into "C:" and "x", which join as "C:\x".
TEST(Path, SplitsIntoFolderAndName) {
  struct Case {
    PathStyle style;
    const char* path;
    const char* folder;
    const char* name;
  } cases[] = {
      {P, "/PARADOX.LCK", "/", "PARADOX.LCK"},  {P, "/a/b/x", "/a/b", "x"},
      {P, "x", "", "x"},                        {P, "/a//x", "/a/", "x"},
      {W, "C:\\x", "C:\\", "x"},                {W, "C:\\a\\x", "C:\\a", "x"},
      {W, "C:x", "C:", "x"},                    {W, "\\\\S\\D\\x", "\\\\S\\D\\", "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FolderPart(c.path, c.style), c.folder) << c.path;
    EXPECT_EQ(NamePart(c.path, c.style), c.name) << c.path;
  }
}

TEST(Path, StartFolderTextAsTyped) {
  EXPECT_EQ(StartFolderText("", P), "/");
  EXPECT_EQ(StartFolderText("/srv/data", P), "/srv/data");
  EXPECT_EQ(StartFolderText("a\\b", P), "a\\b");  // a POSIX name may hold "\"
  EXPECT_EQ(StartFolderText("", W), "\\");
  EXPECT_EQ(StartFolderText("//SERVER/DATA/", W), "\\\\SERVER\\DATA\\");
  // A root typed without its last separator is that root, so that every
  // path the walk builds lies below the folder it holds.
  EXPECT_EQ(StartFolderText("C:", W), "C:\\");
  EXPECT_EQ(StartFolderText("\\\\SERVER\\DATA", W), "\\\\SERVER\\DATA\\");
  EXPECT_EQ(StartFolderText("C:DATA", W), "C:DATA");
  // "\\SERVER\DATA" becomes "\\SERVER\DATA\", keeps that separator when stripped, and FolderPart
  // of the joined file gives the same text back. Without the added separator the two would differ.
  for (const char* typed : {"C:", "\\\\SERVER\\DATA", "C:\\DATA\\", "\\"}) {
    std::string folder = StripTrailingSeparator(StartFolderText(typed, W), W);
    std::string file = JoinPath(folder, "PARADOX.LCK", W);
    EXPECT_EQ(FolderPart(file, W), folder) << typed;
  }
}

// The last component decides: empty, "." or ".." names a folder, while ".b" is an ordinary name.
TEST(Path, SomePathsNameAFolderItself) {
  for (const char* p : {"/a/", "/a/.", "/a/..", "/", ""}) EXPECT_TRUE(NamesFolderItself(p, P)) << p;
  for (const char* p : {"/a/b", "/a/.b", "x"}) EXPECT_FALSE(NamesFolderItself(p, P)) << p;
  EXPECT_TRUE(NamesFolderItself("C:\\", W));
  EXPECT_FALSE(NamesFolderItself("C:\\x", W));
}

TEST(Path, BelowMeansInsideAndNotEqual) {
  std::string_view rest;
  EXPECT_TRUE(IsBelow("/a/b/c", "/a", rest, P));
  EXPECT_EQ(rest, "b/c");
  EXPECT_TRUE(IsBelow("/a", "/", rest, P));
  EXPECT_EQ(rest, "a");
  // A shared text prefix is not enough; a separator must follow the parent's name.
  EXPECT_FALSE(IsBelow("/ab", "/a", rest, P));
  EXPECT_FALSE(IsBelow("/a", "/a", rest, P));
  // The parent here already ends in its separator, so no second one is expected before the rest.
  EXPECT_TRUE(IsBelow("C:\\a\\b", "C:\\", rest, W));
  EXPECT_EQ(rest, "a\\b");
  // Lexically inside, but the way down climbs out.
  EXPECT_FALSE(IsBelow("/a/../b", "/a", rest, P));
  EXPECT_FALSE(IsBelow("/a/b/..", "/a", rest, P));
  EXPECT_FALSE(IsBelow("C:\\a\\..\\b", "C:\\a", rest, W));
  // Dots climb only as a whole component; "..b" and "c.." are plain names.
  EXPECT_TRUE(IsBelow("/a/..b/c..", "/a", rest, P));
}

}  // namespace
}  // namespace dravell
