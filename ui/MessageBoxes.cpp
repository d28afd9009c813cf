#include "ui/MessageBoxes.h"

#include <wx/msgdlg.h>
#ifndef __WXMSW__
// After msgdlg.h, which it needs.
#include <wx/generic/msgdlgg.h>
#endif

#include <cctype>

#ifdef __WXMSW__
#include <wx/modalhook.h>
#include <wx/utils.h>
#include <windows.h>
#include <commctrl.h>
// windows.h names GetMessage for GetMessageW; wx's own names come back.
#include <wx/msw/winundef.h>
#else
#include <unistd.h>
#endif

#include "ui/Text.h"

namespace dravell {
namespace {
#ifdef __WXMSW__
using TaskDialogFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// Only the version 6 common controls have task dialogs: looked up, so that
// a program without their manifest still starts.
TaskDialogFunction FindTaskDialog() {
  HMODULE controls = ::GetModuleHandleW(L"comctl32.dll");
  if (!controls) controls = ::LoadLibraryW(L"comctl32.dll");
  if (!controls) return nullptr;
  void* found = reinterpret_cast<void*>(::GetProcAddress(controls, "TaskDialogIndirect"));
  return reinterpret_cast<TaskDialogFunction>(found);
}

// The system's own box: a task dialog, which takes the French button
// labels. wx's task dialog is always centred on its owner and shows no
// question icon (task dialogs have none of their own): this one is centred
// on the screen and shows the system's question icon.
class Box : public wxMessageDialog {
 public:
  using wxMessageDialog::wxMessageDialog;

  int ShowModal() override {
    static const TaskDialogFunction taskDialog = FindTaskDialog();
    if (!taskDialog) return wxMessageDialog::ShowModal();
    WX_HOOK_MODAL_DIALOG();
    wxWindow* owner = GetParentForModalDialog();
    wxWindowDisabler others(this, owner);

    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner ? static_cast<HWND>(owner->GetHandle()) : nullptr;
    config.hInstance = ::GetModuleHandleW(nullptr);
    // Not TDF_POSITION_RELATIVE_TO_WINDOW: centred on the owner's screen.
    config.dwFlags = TDF_SIZE_TO_CONTENT | TDF_ALLOW_DIALOG_CANCELLATION;
    std::wstring title = GetCaption().ToStdWstring(), text = GetMessage().ToStdWstring();
    config.pszWindowTitle = title.c_str();
    config.pszContent = text.c_str();
    long style = GetMessageDialogStyle();
    if (style & wxICON_ERROR) config.pszMainIcon = TD_ERROR_ICON;
    if (style & wxICON_INFORMATION) config.pszMainIcon = TD_INFORMATION_ICON;
    if (style & wxICON_QUESTION) {
      config.dwFlags |= TDF_USE_HICON_MAIN;
      config.hMainIcon = ::LoadIconW(nullptr, IDI_QUESTION);
    }
    std::wstring ok = GetOKLabel().ToStdWstring(), cancel = GetCancelLabel().ToStdWstring();
    TASKDIALOG_BUTTON buttons[] = {{IDOK, ok.c_str()}, {IDCANCEL, cancel.c_str()}};
    config.pButtons = buttons;
    config.cButtons = (style & wxCANCEL) ? 2 : 1;
    config.nDefaultButton = IDOK;
    int pressed = IDCANCEL;
    if (FAILED(taskDialog(&config, &pressed, nullptr, nullptr))) return wxID_CANCEL;
    return pressed == IDOK ? wxID_OK : wxID_CANCEL;
  }
};
constexpr long kCentring = 0;
// Windows' box would show an information icon unless told otherwise.
constexpr long kNoIcon = wxICON_NONE;
#else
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
constexpr long kCentring = wxCENTRE;  // on the screen, by DoCentre above
// The generic box draws an icon for any icon flag, wxICON_NONE included
// (which it then rejects with an assertion): the plain box gets none.
constexpr long kNoIcon = 0;
#endif

long BoxStyle(BoxKind kind) {
  switch (kind) {
    case BoxKind::Error: return wxOK | wxICON_ERROR;
    case BoxKind::Information: return wxOK | wxICON_INFORMATION;
    case BoxKind::Confirmation: return wxOK | wxCANCEL | wxICON_QUESTION;
    case BoxKind::Plain: break;
  }
  return wxOK | kNoIcon;
}

std::string BoxTitle(BoxKind kind) {
  switch (kind) {
    case BoxKind::Error: return "Erreur";
    case BoxKind::Information: return "Information";
    case BoxKind::Confirmation: return "Confirmation";
    case BoxKind::Plain: break;
  }
  return ApplicationTitle();
}

std::string ProgramFilePath() {
#ifdef __WXMSW__
  wchar_t path[32768];
  DWORD length = ::GetModuleFileNameW(nullptr, path, sizeof path / sizeof path[0]);
  return ToU8(wxString(path, length));
#else
  char path[4096];
  ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
#endif
}

std::string FileNamePart(const std::string& path) {
  size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}
}  // namespace

std::string TitleFromProgramFileName(const std::string& fileName) {
  std::string title = fileName.substr(0, fileName.find('.'));
  for (size_t i = 1; i < title.size(); ++i)
    title[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(title[i])));
  return title;
}

const std::string& ApplicationTitle() {
  static const std::string title = TitleFromProgramFileName(FileNamePart(ProgramFilePath()));
  return title;
}

bool ShowBox(wxWindow* parent, BoxKind kind, const std::string& text) {
  Box box(parent, DisplayText(text), U8(BoxTitle(kind)), BoxStyle(kind) | kCentring);
  if (kind == BoxKind::Confirmation)
    box.SetOKCancelLabels("OK", "Annuler");
  else
    box.SetOKLabel("OK");
  return box.ShowModal() == wxID_OK;
}

}  // namespace dravell
