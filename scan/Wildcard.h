#pragma once

#include <string>
#include <string_view>

namespace dravell {

// A file-name pattern with the wildcard rules of the Windows file system:
// "*" any run of characters, "?" any one character, letters compared without
// regard to case, "*.*" every name (with or without a dot), and an empty
// pattern no name at all.
class WildcardPattern {
 public:
  explicit WildcardPattern(std::string_view text);
  bool Matches(std::string_view name) const;

 private:
  std::string folded_;  // lower-cased pattern
  bool literal_;        // no wildcard: a plain comparison will do
};

}  // namespace dravell
