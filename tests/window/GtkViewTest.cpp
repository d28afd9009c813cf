// The window as GTK draws it, moves the keyboard focus in it and tells it
// to screen readers: what a person sees and hears of the results list, its
// selection and its row menu, and where Tab goes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include "tests/window/Window.h"
#include "ui/DirectoryEdit.h"
#include "ui/ResultsListLook.h"

#ifdef __WXGTK__

namespace dravell {
namespace {

GtkWidget* TreeView(TfMain* frame) { return frame->ListView->GtkGetTreeView(); }

// What a screen reader is told of a cell, through the list's accessible
// table: its text (its name) or what it says of it besides (its
// description); `none` when it tells nothing.
std::string ToldOfCell(TfMain* frame, int row, int column, const gchar* (*told)(AtkObject*),
                       const char* none) {
  AtkObject* table = gtk_widget_get_accessible(TreeView(frame));
  AtkObject* cell = atk_table_ref_at(ATK_TABLE(table), row, column);
  std::string text = cell && told(cell) ? told(cell) : none;
  if (cell) g_object_unref(cell);
  return text;
}
std::string AccessibleCell(TfMain* frame, int row, int column) {
  return ToldOfCell(frame, row, column, atk_object_get_name, "<none>");
}
std::string AccessibleDescription(TfMain* frame, int row, int column) {
  return ToldOfCell(frame, row, column, atk_object_get_description, "");
}

std::string Css(const GdkRGBA& colour) {
  gchar* text = gdk_rgba_to_string(&colour);
  std::string css = text;
  g_free(text);
  return css;
}

std::string NamedColour(GtkStyleContext* style, const char* name) {
  GdkRGBA colour{};
  EXPECT_TRUE(gtk_style_context_lookup_color(style, name, &colour)) << name;
  return Css(colour);
}

// The background GTK gives a selected row while the list has not the focus.
std::string UnfocusedSelectionBackground(TfMain* frame) {
  GtkStyleContext* style = gtk_widget_get_style_context(TreeView(frame));
  gtk_style_context_save(style);
  gtk_style_context_set_state(style, GTK_STATE_FLAG_SELECTED);
  GdkRGBA* colour = nullptr;
  gtk_style_context_get(style, GTK_STATE_FLAG_SELECTED, "background-color", &colour, nullptr);
  gtk_style_context_restore(style);
  std::string css = Css(*colour);
  gdk_rgba_free(colour);
  return css;
}

// The window's control that has GTK's keyboard focus, if any.
wxWindow* FocusedControl(TfMain* frame, const std::vector<wxWindow*>& controls) {
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(frame->GetHandle()));
  for (wxWindow* control : controls) {
    GtkWidget* widget = control->GetHandle();
    if (focus && (focus == widget || gtk_widget_is_ancestor(focus, widget))) return control;
  }
  return nullptr;
}

struct Listed {
  TempTree t;
  Window w;
  void Search() { WITH_BOXES(w.Search(t.root()), ExpectBox("Information", "La recherche est terminée !")); }
  void SearchTwoFiles() {
    t.File("a/PARADOX.LCK", "x");
    t.File("b/PARADOX.LCK", "x");
    Search();
  }
};

TEST(ResultsList, ARowMenuDeletionReachesScreenReadersThatHadReadTheRow) {
  Listed l;
  std::string path = l.t.File("PARADOX.LCK", "x");
  l.Search();
  EXPECT_EQ(AccessibleCell(l.w.frame, 0, 0), path);
  EXPECT_EQ(AccessibleCell(l.w.frame, 0, 4), "Non");  // read once: the reader keeps it
  l.w->ListView->SelectRow(0);
  WITH_BOXES(l.w->Deletethisfile1Click(),
             ExpectBox("Confirmation", "Supprimer le fichier " + path + " ?", wxID_OK));
  ASSERT_EQ(l.w.Rows()[0][4], "Oui");
  EXPECT_EQ(AccessibleCell(l.w.frame, 0, 4), "Oui");
}

// The kept cell's tooltip and what screen readers are told of it are the
// row's one record: the row menu's newer answer changes both, a delete
// clears both.
TEST(ResultsList, AKeptCellsTipAndDescriptionFollowTheRowMenusAnswers) {
  Listed l;
  std::string held = l.t.File("PARADOX.LCK", "x");
  auto holder = std::make_unique<Holder>(held);
  std::string heldBy = holder->Named(true);
  l.w->CheckBox->SetValue(true);
  l.w->CheckBoxClick();
  WITH_BOXES(l.w.Search(l.t.root()),
             ExpectBox("Information", "La recherche / suppression est terminée !"));
  using Told = std::pair<std::string, std::string>;
  auto told = [&] { return Told{ToU8(l.w->CellTip(0, 4)), AccessibleDescription(l.w.frame, 0, 4)}; };
  EXPECT_EQ(told(), Told(heldBy, heldBy));
  holder.reset();
  ASSERT_EQ(chmod(held.c_str(), 0444), 0);
  l.w->ListView->SelectRow(0);
  WITH_BOXES(l.w->Deletethisfile1Click(),
             ExpectBox("Confirmation", "Supprimer le fichier " + held + " ?", wxID_OK),
             ExpectBox(ApplicationTitle().c_str(),
                       "Impossible de supprimer le fichier " + held + "\nprotégé en écriture"));
  EXPECT_EQ(told(), Told("protégé en écriture", "protégé en écriture"));
  EXPECT_EQ(l.w.Rows()[0][4], "Impossible de supprimer le fichier ");
  ASSERT_EQ(chmod(held.c_str(), 0644), 0);
  WITH_BOXES(l.w->Deletethisfile1Click(),
             ExpectBox("Confirmation", "Supprimer le fichier " + held + " ?", wxID_OK));
  EXPECT_FALSE(Exists(held));
  EXPECT_EQ(l.w.Rows()[0][4], "Oui");
  EXPECT_EQ(told(), Told("", ""));
}

TEST(ResultsList, CellsFilledInDuringARunReachScreenReaders) {
  Listed l;
  std::string fifo = l.t.Path("PDOXUSRS.LCK");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);  // its box shows the row before it is complete
  l.w->CheckBox->SetValue(true);
  l.w->CheckBoxClick();
  std::string whileBoxShown;
  WITH_BOXES(l.w.Search(l.t.root()),
             ExpectBox(ApplicationTitle().c_str(), "Impossible d'ouvrir " + fifo).While([&] {
               whileBoxShown = AccessibleCell(l.w.frame, 0, 4);
             }),
             ExpectBox("Information", "La recherche / suppression est terminée !"));
  EXPECT_EQ(whileBoxShown, "");
  std::string deleted = l.w.Rows()[0][4];
  EXPECT_TRUE(deleted == "Oui" || deleted == "Impossible de supprimer le fichier ") << deleted;
  EXPECT_EQ(AccessibleCell(l.w.frame, 0, 4), deleted);
}

TEST(ResultsList, TextsThatDoNotFitEndInAnEllipsisAndShowWholeAsTooltips) {
  Listed l;
  std::string deep = l.t.File(
      "Archives/Exercice 2025 clôturé/Sauvegardes du service comptabilité/Base clients/PARADOX.LCK", "x");
  std::string held = l.t.File("b/PARADOX.LCK", "x");
  Holder holder(held);
  l.w->CheckBox->SetValue(true);
  l.w->CheckBoxClick();
  WITH_BOXES(l.w.Search(l.t.root()),
             ExpectBox("Information", "La recherche / suppression est terminée !"));
  wxTheApp->Yield(true);
  std::map<std::string, unsigned> rowOf;
  for (unsigned r = 0; r < l.w.Rows().size(); ++r) rowOf[l.w.Rows()[r][0]] = r;
  ASSERT_EQ(rowOf.size(), 2u);
  // The path is cut in its middle, every other text at its end.
  EXPECT_EQ(l.w->ListView->GetColumn(0)->GetRenderer()->GetEllipsizeMode(), wxELLIPSIZE_MIDDLE);
  for (unsigned c = 1; c < 5; ++c)
    EXPECT_EQ(l.w->ListView->GetColumn(c)->GetRenderer()->GetEllipsizeMode(), wxELLIPSIZE_END) << c;
  EXPECT_EQ(ToU8(CutCellText(l.w->ListView, rowOf[deep], 0)), deep);
  EXPECT_EQ(ToU8(CutCellText(l.w->ListView, rowOf[held], 4)), "Impossible de supprimer le fichier ");
  // What fits has no tooltip.
  EXPECT_EQ(ToU8(CutCellText(l.w->ListView, rowOf[held], 2)), "");
  EXPECT_EQ(ToU8(CutCellText(l.w->ListView, rowOf[held], 3)), "");
  EXPECT_TRUE(gtk_widget_get_has_tooltip(TreeView(l.w.frame)));
  // The columns keep their widths.
  std::vector<int> widths;
  for (unsigned c = 0; c < 5; ++c) widths.push_back(l.w->ListView->GetColumn(c)->GetWidth());
  EXPECT_EQ(widths, (std::vector<int>{230, 116, 50, 180, 115}));
}

TEST(ResultsList, HeadersAreDrawnEnabledAndCanBeResizedButDoNotSort) {
  Listed l;
  l.SearchTwoFiles();
  ASSERT_EQ(l.w->ListView->GetItemCount(), 2);
  l.w->ListView->SetTextValue("b", 0, 0);  // out of order, as if edited
  l.w->ListView->SetTextValue("a", 1, 0);
  Window& w = l.w;
  GtkTreeView* view = GTK_TREE_VIEW(TreeView(w.frame));
  for (int c = 0; c < 5; ++c) {
    GtkTreeViewColumn* column = gtk_tree_view_get_column(view, c);
    GtkWidget* header = gtk_tree_view_column_get_button(column);
    GtkStyleContext* style = gtk_widget_get_style_context(header);
    GdkRGBA text;
    gtk_style_context_get_color(style, GTK_STATE_FLAG_NORMAL, &text);
    EXPECT_EQ(Css(text), NamedColour(style, "theme_fg_color")) << c;
    EXPECT_TRUE(gtk_widget_is_sensitive(header)) << c;
    EXPECT_TRUE(gtk_tree_view_column_get_resizable(column)) << c;
    gtk_button_clicked(GTK_BUTTON(header));
    EXPECT_FALSE(gtk_tree_view_column_get_sort_indicator(column)) << c;
  }
  EXPECT_EQ(w.Rows()[0][0], "b");
  EXPECT_EQ(w.Rows()[1][0], "a");
}

TEST(ResultsList, FocusAloneSelectsNoRow) {
  Listed l;
  l.SearchTwoFiles();
  ASSERT_EQ(l.w->ListView->GetItemCount(), 2);
  wxTextCtrl* field = l.w->JvDirectoryEdit->Edit();
  std::vector<wxWindow*> controls = {l.w->ListView, field};
  // The list's own focus call (a click on its empty part comes the same way).
  field->SetFocus();
  l.w->ListView->SetFocus();
  ASSERT_EQ(FocusedControl(l.w.frame, controls), l.w->ListView);
  EXPECT_EQ(l.w->ListView->GetSelectedItemsCount(), 0);
  // Shift+Tab from the field, as GTK moves the focus.
  field->SetFocus();
  gtk_widget_child_focus(GTK_WIDGET(l.w->GetHandle()), GTK_DIR_TAB_BACKWARD);
  ASSERT_EQ(FocusedControl(l.w.frame, controls), l.w->ListView);
  EXPECT_EQ(l.w->ListView->GetSelectedItemsCount(), 0);
  // With nothing selected the menu key offers nothing.
  int menus = 0;
  l.w->ShowMenu = [&](wxMenu&, const wxPoint&) { ++menus; };
  wxContextMenuEvent key(wxEVT_CONTEXT_MENU, l.w->ListView->GetId(), wxDefaultPosition);
  key.SetEventObject(l.w->ListView);
  l.w->ListView->ProcessWindowEvent(key);
  EXPECT_EQ(menus, 0);
  // Moving the cursor, as a click on a row or an arrow key does, still
  // selects.
  GtkTreePath* second = gtk_tree_path_new_from_indices(1, -1);
  gtk_tree_view_set_cursor(GTK_TREE_VIEW(TreeView(l.w.frame)), second, nullptr, FALSE);
  gtk_tree_path_free(second);
  EXPECT_EQ(l.w->ListView->GetSelectedRow(), 1);
}

TEST(ResultsList, ARightClickOnTheEmptyPartClearsTheSelectionAndShowsNoMenu) {
  Listed l;
  l.t.File("PARADOX.LCK", "x");
  l.Search();
  int menus = 0;
  l.w->ShowMenu = [&](wxMenu&, const wxPoint&) { ++menus; };
  l.w->ListView->SelectRow(0);
  wxDataViewEvent click(wxEVT_DATAVIEW_ITEM_CONTEXT_MENU, l.w->ListView, wxDataViewItem());
  l.w->ListView->ProcessWindowEvent(click);
  EXPECT_EQ(menus, 0);
  EXPECT_EQ(l.w->ListView->GetSelectedItemsCount(), 0);
  EXPECT_FALSE(l.w->RowMenuAttached());
}

TEST(ResultsList, TheSelectedRowStaysDrawnWhileTheRowMenuIsOpen) {
  Listed l;
  l.t.File("PARADOX.LCK", "x");
  l.Search();
  GtkStyleContext* style = gtk_widget_get_style_context(TreeView(l.w.frame));
  std::string base = NamedColour(style, "theme_base_color");
  std::string selected = NamedColour(style, "theme_selected_bg_color");
  ASSERT_NE(base, selected);
  l.w->ListView->SelectRow(0);
  // Without the focus, and without the menu, the selection is not drawn.
  EXPECT_EQ(UnfocusedSelectionBackground(l.w.frame), base);
  std::string underMenu;
  l.w->ShowMenu = [&](wxMenu&, const wxPoint&) { underMenu = UnfocusedSelectionBackground(l.w.frame); };
  wxDataViewEvent onRow(wxEVT_DATAVIEW_ITEM_CONTEXT_MENU, l.w->ListView, l.w->ListView->RowToItem(0));
  l.w->ListView->ProcessWindowEvent(onRow);
  EXPECT_EQ(underMenu, selected);
  EXPECT_EQ(UnfocusedSelectionBackground(l.w.frame), base);  // the menu has closed
  EXPECT_EQ(l.w->ListView->GetSelectedRow(), 0);
  // The chosen command runs once the menu has closed, but before the menu
  // call returns: its boxes do not show the selection.
  std::string afterClose;
  l.w->ShowMenu = [&](wxMenu& menu, const wxPoint&) {
    wxMenuEvent closed(wxEVT_MENU_CLOSE, wxID_ANY, &menu);
    menu.ProcessEvent(closed);
    afterClose = UnfocusedSelectionBackground(l.w.frame);
  };
  l.w->ListView->ProcessWindowEvent(onRow);
  EXPECT_EQ(afterClose, base);
}

TEST(FolderField, IsOneStopInTheTabOrder) {
  Window w;
  std::vector<wxWindow*> controls = {w->ListView, w->JvDirectoryEdit->Edit(),
                                     w->JvDirectoryEdit->BrowseButton(), w->CheckBox, w->Button1};
  w->ListView->SetFocus();
  std::vector<wxWindow*> visited;
  for (int i = 0; i < 4; ++i) {
    gtk_widget_child_focus(GTK_WIDGET(w->GetHandle()), GTK_DIR_TAB_FORWARD);  // Tab
    visited.push_back(FocusedControl(w.frame, controls));
  }
  std::vector<wxWindow*> expected = {w->JvDirectoryEdit->Edit(), w->CheckBox, w->Button1, w->ListView};
  EXPECT_EQ(visited, expected);
}

}  // namespace
}  // namespace dravell

#endif  // __WXGTK__
