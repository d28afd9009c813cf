#include "ui/DirectoryEdit.h"

#include <wx/button.h>
#include <wx/dirdlg.h>
#include <wx/filename.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#ifdef __WXMSW__
#include <windows.h>
#endif

#include "platform/FileSystem.h"
#include "ui/Text.h"

namespace dravell {
namespace {

// The root "\": on Windows that of the current drive (or share), as the
// system itself resolves "\".
wxString CurrentRoot() {
#ifdef __WXMSW__
  wchar_t full[MAX_PATH];
  DWORD length = ::GetFullPathNameW(L"\\", MAX_PATH, full, nullptr);
  if (length > 0 && length < MAX_PATH) return wxString(full, length);
#endif
  return RootFolderText();
}

bool NativeChooseFolder(wxWindow* parent, const wxString& start, wxString& chosen) {
  wxDirDialog dialog(parent, wxEmptyString, start, wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return false;
  chosen = dialog.GetPath();
  return true;
}

}  // namespace

TJvDirectoryEdit::TJvDirectoryEdit(wxWindow* parent, const wxPoint& pos, const wxSize& size)
    : wxPanel(parent, wxID_ANY, pos, size, wxTAB_TRAVERSAL | wxNO_BORDER, "JvDirectoryEdit"),
      InitialDir(RootFolderText()) {
  edit_ = new wxTextCtrl(this, wxID_ANY, RootFolderText());
  button_ = new wxButton(this, wxID_ANY, "...", wxDefaultPosition, wxSize(size.y + 8, -1),
                         wxBU_EXACTFIT);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(edit_, 1, wxEXPAND);
  row->Add(button_, 0, wxEXPAND);
  SetSizer(row);
  Layout();  // Windows sends no size event to a control made at its final size
  ChooseFolder = [this](const wxString& start, wxString& chosen) {
    return NativeChooseFolder(this, start, chosen);
  };
  button_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Browse(); });
  // The field is one stop in the tab order; from the keyboard the browser
  // opens as a combo box's list does, or with Ctrl+Enter.
  button_->DisableFocusFromKeyboard();
  edit_->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
    if (OpensBrowser(e))
      Browse();
    else
      e.Skip();
  });
}

bool TJvDirectoryEdit::OpensBrowser(const wxKeyEvent& key) {
  int code = key.GetKeyCode();
  bool enter = code == WXK_RETURN || code == WXK_NUMPAD_ENTER;
  bool down = code == WXK_DOWN || code == WXK_NUMPAD_DOWN;
  return (enter && key.GetModifiers() == wxMOD_CONTROL) || (down && key.GetModifiers() == wxMOD_ALT);
}

wxString TJvDirectoryEdit::GetText() const { return edit_->GetValue(); }
void TJvDirectoryEdit::SetText(const wxString& text) { edit_->ChangeValue(text); }

wxString TJvDirectoryEdit::BrowseStart() const {
  wxString text = GetText();
  if (text.empty()) return InitialDir;
  return wxFileName::DirExists(text) ? text : CurrentRoot();
}

void TJvDirectoryEdit::Browse() {
  wxString chosen;
  if (!ChooseFolder(BrowseStart(), chosen)) return;
  SetText(chosen);
  InitialDir = chosen;
}

void TJvDirectoryEdit::ListStringProperties(std::vector<StringProperty>& out) {
  out.push_back({"TJvDirectoryEdit", "InitialDir", InitialDir,
                 [this](const wxString& t) { InitialDir = t; }});
}

}  // namespace dravell
