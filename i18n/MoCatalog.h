#pragma once
// A reader for GNU gettext MO catalogs (either byte order, revision 0).

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace dravell {

class MoCatalog {
 public:
  // Throws std::runtime_error when the bytes are not a well-formed catalog.
  explicit MoCatalog(std::string_view bytes);

  // The translation of `key`, or null when the catalog has none.
  const std::string* Find(const std::string& key) const;

  // Every entry, the header (empty key) included, in the stored order.
  const std::vector<std::pair<std::string, std::string>>& Entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
  std::unordered_map<std::string, size_t> index_;
};

}  // namespace dravell
