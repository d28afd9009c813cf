#pragma once
// A folder field: a text box and a browse button that opens the folder
// browser at the folder the text names.

#include <wx/panel.h>

#include <functional>
#include <string>

#include "i18n/TranslateComponent.h"

class wxTextCtrl;
class wxButton;
class wxKeyEvent;

namespace dravell {

class TJvDirectoryEdit : public wxPanel, public TranslatableComponent {
 public:
  TJvDirectoryEdit(wxWindow* parent, const wxPoint& pos, const wxSize& size);

  wxString GetText() const;
  void SetText(const wxString& text);
  wxString InitialDir;

  // Where the browser opens: the initial folder when the text is empty,
  // the root "\" (of the current drive, on Windows) when the text names no
  // existing folder, else the text.
  wxString BrowseStart() const;
  // Opens the browser; on confirm the choice becomes the text and the
  // initial folder. Replaceable, so that tests need no real dialog.
  std::function<bool(const wxString& start, wxString& chosen)> ChooseFolder;
  void Browse();
  // Ctrl+Enter and Alt+Down in the text open the browser.
  static bool OpensBrowser(const wxKeyEvent& key);

  wxTextCtrl* Edit() const { return edit_; }
  wxButton* BrowseButton() const { return button_; }
  void ListStringProperties(std::vector<StringProperty>& out) override;

 private:
  wxTextCtrl* edit_;
  wxButton* button_;
};

}  // namespace dravell
