/*
 * Folds the pattern's ASCII letters once, when it is built, and each name's as it is compared;
 * names without a wildcard to meet are compared straight, others by a glob match.
 */
#include "scan/Wildcard.h"

namespace dravell {
namespace {

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Expects `p` already folded; only `s` is folded here. On a mismatch it goes back to the latest
// star and lets that take one character more: "a*bc" on "abbc" fails at the second b, then matches
// with the star holding "b".
bool GlobMatch(std::string_view p, std::string_view s) {
  size_t pi = 0, si = 0;
  size_t starP = std::string_view::npos, starS = 0;
  while (si < s.size()) {
    // A "*" in the pattern is always a wildcard, even facing a "*" in the name.
    if (pi < p.size() && p[pi] == '*') {
      starP = pi++;
      starS = si;
    } else if (pi < p.size() && (p[pi] == '?' || p[pi] == Fold(s[si]))) {
      ++pi;
      ++si;
    } else if (starP != std::string_view::npos) {
      pi = starP + 1;
      si = ++starS;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

}  // namespace

WildcardPattern::WildcardPattern(std::string_view text) {
  for (char c : text) folded_.push_back(Fold(c));
  if (folded_ == "*.*") folded_ = "*";
  literal_ = folded_.find_first_of("*?") == std::string::npos;
}

bool WildcardPattern::Matches(std::string_view name) const {
  if (folded_.empty() || name.empty()) return false;
  if (literal_) {
    if (name.size() != folded_.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
      if (Fold(name[i]) != folded_[i]) return false;
    return true;
  }
  return GlobMatch(folded_, name);
}

}  // namespace dravell
