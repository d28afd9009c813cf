#include "ui/MessageBoxes.h"

#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>

#include <cctype>

#include "ui/Text.h"

namespace dravell {
namespace {
// Drawn by wx rather than GTK, which no longer shows a box's icon; and
// centred on the screen, wherever the main window has been moved.
class Box : public wxGenericMessageDialog {
 public:
  using wxGenericMessageDialog::wxGenericMessageDialog;

 protected:
  void DoCentre(int direction) override {
    wxGenericMessageDialog::DoCentre(direction | wxCENTRE_ON_SCREEN);
  }
};

std::string& Title() {
  static std::string title = "Dravell";
  return title;
}
}  // namespace

void SetApplicationTitleFrom(const char* programPath) {
  std::string name = programPath ? programPath : "";
  size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  name = name.substr(0, name.find('.'));
  for (size_t i = 1; i < name.size(); ++i)
    name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
  if (!name.empty()) Title() = name;
}

const std::string& ApplicationTitle() { return Title(); }

bool ShowBox(wxWindow* parent, BoxKind kind, const std::string& text) {
  struct Look {
    const char* title;
    long style;
  };
  Look look = kind == BoxKind::Error         ? Look{"Erreur", wxOK | wxICON_ERROR}
              : kind == BoxKind::Information ? Look{"Information", wxOK | wxICON_INFORMATION}
              : kind == BoxKind::Confirmation ? Look{"Confirmation", wxOK | wxCANCEL | wxICON_QUESTION}
                                              : Look{Title().c_str(), wxOK | wxICON_NONE};
  Box box(parent, PathText(text), U8(look.title), look.style | wxCENTRE);
  if (kind == BoxKind::Confirmation)
    box.SetOKCancelLabels("OK", "Annuler");
  else
    box.SetOKLabel("OK");
  return box.ShowModal() == wxID_OK;
}

}  // namespace dravell
