/*
 * Holds the one active catalog of the process, which UseLanguage replaces and TranslateText reads.
 */
#include "i18n/Translate.h"

#include <memory>

#include "i18n/MoCatalog.h"

namespace dravell {
namespace {

std::unique_ptr<MoCatalog>& Active() {
  static std::unique_ptr<MoCatalog> catalog;
  return catalog;
}

}  // namespace

std::string TranslateText(const std::string& key) {
  if (const auto& catalog = Active()) {
    if (const std::string* text = catalog->Find(key)) return *text;
  }
  return key;
}

bool UseLanguage(const std::string& language) {
  std::string_view bytes =
      EmbeddedResource("locale/" + language + "/LC_MESSAGES/default.mo");
  // The new catalog is built before the assignment, so if its bytes are malformed the exception
  // leaves the previous one active.
  Active() = bytes.empty() ? nullptr : std::make_unique<MoCatalog>(bytes);
  return Active() != nullptr;
}

}  // namespace dravell
