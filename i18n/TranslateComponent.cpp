/*
 * Walks a window tree and replaces texts that the active catalog knows. For each window it first
 * gathers a list of properties, each with its current value and a function that writes a new one,
 * then runs the list through Translate. Components that are not windows supply their own lists and
 * take the same path. The set of ignored properties is shared by the whole process and consulted
 * at each translation.
 */
#include "i18n/TranslateComponent.h"

#include <wx/dataview.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <set>
#include <utility>

#include "i18n/Translate.h"

namespace dravell {
namespace {

std::set<std::pair<std::string, std::string>>& Ignored() {
  static std::set<std::pair<std::string, std::string>> ignored;
  return ignored;
}

void AddFontName(wxWindow* w, std::vector<StringProperty>& out) {
  wxFont font = w->GetFont();
  if (!font.IsOk()) return;
  out.push_back({"TFont", "Name", font.GetFaceName(), [w](const wxString& face) {
                   // Starts from the window's font at the time of the call, so that only the face
                   // changes and the size and weight stay.
                   wxFont changed = w->GetFont();
                   changed.SetFaceName(face);
                   w->SetFont(changed);
                 }});
}

void AddColumns(wxDataViewCtrl* list, std::vector<StringProperty>& out) {
  for (unsigned i = 0; i < list->GetColumnCount(); ++i) {
    wxDataViewColumn* column = list->GetColumn(i);
    out.push_back({"TListColumn", "Caption", column->GetTitle(),
                   [column](const wxString& t) { column->SetTitle(t); }});
  }
}

// A report-style list view (the system's own on Windows).
void AddColumns(wxListCtrl* list, std::vector<StringProperty>& out) {
  for (int i = 0; i < list->GetColumnCount(); ++i) {
    wxListItem item;
    item.SetMask(wxLIST_MASK_TEXT);
    list->GetColumn(i, item);
    // The setter remembers the column by its index, so columns must not be added or removed
    // between listing and translating. The mask limits the change to the title.
    out.push_back({"TListColumn", "Caption", item.GetText(), [list, i](const wxString& t) {
                     wxListItem changed;
                     changed.SetMask(wxLIST_MASK_TEXT);
                     changed.SetText(t);
                     list->SetColumn(i, changed);
                   }});
  }
}

void AddPages(wxNotebook* book, std::vector<StringProperty>& out) {
  for (size_t i = 0; i < book->GetPageCount(); ++i)
    out.push_back({"TNotebook", "Pages", book->GetPageText(i),
                   [book, i](const wxString& t) { book->SetPageText(i, t); }});
}

// The string properties a window carries, by its kind.
std::vector<StringProperty> WindowStringProperties(wxWindow* w) {
  std::vector<StringProperty> out;
  out.push_back({"TControl", "HelpKeyword", w->GetHelpText(),
                 [w](const wxString& t) { w->SetHelpText(t); }});
  AddFontName(w, out);
  // The order matters: text fields, lists and notebooks are wxControls too, so the general
  // wxControl case has to come last or it would take them all.
  if (auto* top = dynamic_cast<wxTopLevelWindow*>(w)) {
    out.push_back({"TForm", "Caption", top->GetTitle(), [top](const wxString& t) { top->SetTitle(t); }});
  } else if (auto* text = dynamic_cast<wxTextCtrl*>(w)) {
    out.push_back({"TCustomEdit", "Text", text->GetValue(),
                   [text](const wxString& t) { text->ChangeValue(t); }});
  } else if (auto* list = dynamic_cast<wxDataViewCtrl*>(w)) {
    AddColumns(list, out);
  } else if (auto* view = dynamic_cast<wxListCtrl*>(w)) {
    AddColumns(view, out);
  } else if (auto* book = dynamic_cast<wxNotebook*>(w)) {
    AddPages(book, out);
  } else if (auto* control = dynamic_cast<wxControl*>(w)) {
    out.push_back({"TControl", "Caption", control->GetLabel(),
                   [control](const wxString& t) { control->SetLabel(t); }});
  }
  return out;
}

void Translate(std::vector<StringProperty>& properties) {
  for (StringProperty& p : properties) {
    // An empty value must be skipped, because the empty key is the catalog's header and its text
    // would end up in the window.
    if (Ignored().count({p.declaringClass, p.name}) || p.value.empty()) continue;
    std::string key(p.value.utf8_str());
    std::string text = TranslateText(key);
    // The current value serves as the key, so once replaced the English key is gone and a second
    // pass looks up the translated text. An unchanged text is not written back.
    if (text != key) p.set(wxString::FromUTF8(text.data(), text.size()));
  }
}

void TranslateTree(wxWindow* w) {
  std::vector<StringProperty> properties = WindowStringProperties(w);
  // A window with properties of its own adds them to those of its kind, so it need not appear in
  // `owned` as well.
  if (auto* own = dynamic_cast<TranslatableComponent*>(w)) own->ListStringProperties(properties);
  Translate(properties);
  for (wxWindow* child : w->GetChildren()) TranslateTree(child);
}

}  // namespace

// Must be called before TranslateComponent, as texts already replaced are not restored. The class
// is the one named in the property list: "TControl" with "Caption" spares plain control labels,
// but not window titles, which are listed under "TForm".
void TP_GlobalIgnoreClassProperty(const std::string& declaringClass, const std::string& name) {
  Ignored().insert({declaringClass, name});
}

void TranslateComponent(wxWindow* root, const std::vector<TranslatableComponent*>& owned) {
  TranslateTree(root);
  for (TranslatableComponent* c : owned) {
    std::vector<StringProperty> properties;
    c->ListStringProperties(properties);
    Translate(properties);
  }
}

}  // namespace dravell
