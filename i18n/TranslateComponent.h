#pragma once
// Translation of a window and everything it owns: every string property
// whose value is a catalog key is replaced by the key's text.

#include <wx/string.h>

#include <functional>
#include <string>
#include <vector>

class wxWindow;

namespace dravell {

// One string property, named by the class that declares it, so that it
// can be left out of translation for that class and all derived ones.
struct StringProperty {
  std::string declaringClass;
  std::string name;
  wxString value;
  std::function<void(const wxString&)> set;
};

// A component that is not a window (the walk, a menu), or a window with
// properties of its own beyond its kind's, lists them here.
class TranslatableComponent {
 public:
  virtual ~TranslatableComponent() = default;
  virtual void ListStringProperties(std::vector<StringProperty>& out) = 0;
};

// Leaves property `name` of class `declaringClass` out of translation.
void TP_GlobalIgnoreClassProperty(const std::string& declaringClass, const std::string& name);

// Translates `root`, every window below it, and the components it owns.
void TranslateComponent(wxWindow* root, const std::vector<TranslatableComponent*>& owned);

}  // namespace dravell
