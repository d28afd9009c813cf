/*
 * Checks WildcardPattern against a table of patterns and names, one test per row, each row
 * carrying the answer expected. The rows cover letter case, names longer or shorter than the
 * pattern, several "*" in one pattern, empty patterns and bytes outside ASCII.
 */
#include "scan/Wildcard.h"

#include <gtest/gtest.h>

namespace dravell {
namespace {

struct Case {
  const char* pattern;
  const char* name;
  bool matches;
};

// GoogleTest finds this through the namespace of Case, so it has to stay in the same one; a row is
// then shown as its pattern and name.
void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.pattern << "\" ~ \"" << c.name << '"'; }

class WildcardTest : public ::testing::TestWithParam<Case> {};

TEST_P(WildcardTest, MatchesAsTheWindowsFileSystemDoes) {
  const Case& c = GetParam();
  EXPECT_EQ(WildcardPattern(c.pattern).Matches(c.name), c.matches)
      << "pattern '" << c.pattern << "' name '" << c.name << "'";
}

// "*.*" takes README, so its dot need not be in the name. "a*b*c" refuses aXXcYYb because the only
// b comes last, with no c after it. An empty pattern matches nothing, not even an empty name.
INSTANTIATE_TEST_SUITE_P(
    Table, WildcardTest,
    ::testing::Values(
        Case{"pdoxusrs.lck", "PDOXUSRS.LCK", true}, Case{"pdoxusrs.lck", "Pdoxusrs.Lck", true},
        Case{"PDOXUSRS.LCK", "pdoxusrs.lck", true}, Case{"pdoxusrs.lck", "pdoxusrs.lck2", false},
        Case{"pdoxusrs.lck", "xpdoxusrs.lck", false}, Case{"pdoxusrs.lck", "pdoxusrs.net", false},
        Case{"paradox.lck", "paradox.lc", false},
        Case{"*.*", "README", true}, Case{"*.*", "a.b.c", true}, Case{"*.*", ".hidden", true},
        Case{"*", "anything", true}, Case{"*.lck", "PARADOX.LCK", true},
        Case{"*.lck", "paradox.lck.bak", false}, Case{"p*.l?k", "pdoxusrs.lck", true},
        Case{"p*.l?k", "pdoxusrs.lk", false}, Case{"?", "a", true}, Case{"?", "ab", false},
        Case{"a*b*c", "aXXbYYc", true}, Case{"a*b*c", "aXXcYYb", false},
        Case{"**x", "abx", true}, Case{"", "", false}, Case{"", "a", false},
        Case{" pdoxusrs.lck", "pdoxusrs.lck", false},  // blanks are part of the pattern
        Case{"\xE9t\xE9", "\xE9t\xE9", true},            // other bytes compare as they are
        Case{"\xE9t\xE9", "\xC9t\xC9", false},
        // A "*" in the name is a character like any other.
        Case{"a*", "a*b", true}, Case{"*b", "a*b", true}, Case{"a*c", "a*b", false},
        Case{"a?b", "a*b", true}, Case{"*.lck", "*.lck", true}, Case{"a*", "a*", true}));

}  // namespace
}  // namespace dravell
