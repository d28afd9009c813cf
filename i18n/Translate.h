#pragma once
// The program's text lookup: English keys to the active catalog's texts.

#include <string>
#include <string_view>

namespace dravell {

// The active catalog's text for `key`; the key itself when the catalog has
// no entry for it, or while no catalog is active.
std::string TranslateText(const std::string& key);

// Makes the catalog of `language` (domain "default") carried inside the
// program the active one, whatever the system's language settings say.
// False, and no catalog active, when the program carries none for it.
bool UseLanguage(const std::string& language);

// The bytes of a catalog carried inside the program, by its resource name
// ("locale/fr/LC_MESSAGES/default.mo"); empty when there is none.
std::string_view EmbeddedResource(const std::string& name);

}  // namespace dravell
