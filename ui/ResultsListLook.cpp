#include "ui/ResultsListLook.h"

#include <wx/dataview.h>

#include <memory>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#elif defined(__WXMSW__)
#include <windows.h>
#include <commctrl.h>
#endif

namespace dravell {

#ifdef __WXGTK__
namespace {

GtkTreeView* TreeView(ResultsList* list) { return GTK_TREE_VIEW(list->GtkGetTreeView()); }

void AddStyle(GtkWidget* widget, const char* css) {
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

constexpr char kMenuOpenClass[] = "row-menu-open";

// Set while the tree view takes the focus: that is when it would select its
// first row on its own.
constexpr char kTakingFocus[] = "dravell-taking-focus";

void OnGrabFocus(GtkWidget* widget, gpointer taking) {
  g_object_set_data(G_OBJECT(widget), kTakingFocus, taking);
}

gboolean MaySelect(GtkTreeSelection* selection, GtkTreeModel*, GtkTreePath*, gboolean selected,
                   gpointer) {
  GtkTreeView* view = gtk_tree_selection_get_tree_view(selection);
  return selected || !g_object_get_data(G_OBJECT(view), kTakingFocus);
}

GtkTreeViewColumn* ColumnAt(GtkTreeView* view, unsigned column) {
  return gtk_tree_view_get_column(view, static_cast<int>(column));
}

// The cell's text as its renderer draws it, and whether it is cut.
bool CellTextIsCut(GtkTreeView* view, GtkTreePath* path, GtkTreeViewColumn* column,
                   gchar** text) {
  GtkTreeIter iter;
  GtkTreeModel* model = gtk_tree_view_get_model(view);
  if (!model || !gtk_tree_model_get_iter(model, &iter, path)) return false;
  gtk_tree_view_column_cell_set_cell_data(column, model, &iter, FALSE, FALSE);
  GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
  GtkCellRenderer* renderer = cells ? GTK_CELL_RENDERER(cells->data) : nullptr;
  g_list_free(cells);
  if (!renderer || !GTK_IS_CELL_RENDERER_TEXT(renderer)) return false;
  int natural = 0;
  gtk_cell_renderer_get_preferred_width(renderer, GTK_WIDGET(view), nullptr, &natural);
  GdkRectangle area;
  gtk_tree_view_get_cell_area(view, path, column, &area);
  g_object_get(renderer, "text", text, nullptr);
  return *text && **text && natural > area.width;
}

// The cell under the mouse (from the keyboard: the cursor's row, at its
// first cell that has something to tell) and its tooltip text.
gboolean OnQueryTooltip(GtkWidget* widget, gint x, gint y, gboolean keyboard, GtkTooltip* tooltip,
                        gpointer data) {
  const CellTipSource& tip = *static_cast<CellTipSource*>(data);
  GtkTreeView* view = GTK_TREE_VIEW(widget);
  GtkTreePath* path = nullptr;
  if (!gtk_tree_view_get_tooltip_context(view, &x, &y, keyboard, nullptr, &path, nullptr))
    return FALSE;
  GtkTreeViewColumn* pointed = nullptr;
  if (!keyboard) gtk_tree_view_get_path_at_pos(view, x, y, nullptr, &pointed, nullptr, nullptr);
  gint depth = 0;
  gint* indices = gtk_tree_path_get_indices_with_depth(path, &depth);
  wxString shown;
  GtkTreeViewColumn* column = nullptr;
  // The cell's own tip first: from the keyboard, the first of the row's.
  for (unsigned c = 0; depth == 1 && shown.empty() && ColumnAt(view, c); ++c) {
    if (pointed && ColumnAt(view, c) != pointed) continue;
    shown = tip(static_cast<unsigned>(indices[0]), c);
    column = ColumnAt(view, c);
  }
  // Else the whole text of the cell pointed at, or of the cursor's.
  if (shown.empty() && depth == 1) {
    column = pointed;
    if (!column) gtk_tree_view_get_cursor(view, nullptr, &column);
    gchar* text = nullptr;
    if (column && CellTextIsCut(view, path, column, &text)) shown = wxString::FromUTF8(text);
    g_free(text);
  }
  if (!shown.empty()) {
    gtk_tooltip_set_text(tooltip, shown.utf8_str());
    gtk_tree_view_set_tooltip_cell(view, tooltip, path, column, nullptr);
  }
  gtk_tree_path_free(path);
  return !shown.empty();
}

}  // namespace

void HideSelectionWithoutFocus(ResultsList* list) {
  // GTK draws the selection of an unfocused tree view too; a style of this
  // one view's own paints it like any other row until the focus returns,
  // or while the row menu is open.
  AddStyle(list->GtkGetTreeView(),
           "treeview.view:selected:not(:focus):not(.row-menu-open) {"
           "  background-color: @theme_base_color; color: @theme_text_color; }");
}

void ShowSelectionWhileMenuOpen(ResultsList* list, bool open) {
  GtkStyleContext* style = gtk_widget_get_style_context(list->GtkGetTreeView());
  if (open)
    gtk_style_context_add_class(style, kMenuOpenClass);
  else
    gtk_style_context_remove_class(style, kMenuOpenClass);
}

void SelectOnlyPickedRows(ResultsList* list) {
  // A single-selection tree view selects its cursor row, the first row when
  // it has none, from its grab-focus handler: no selection may start there.
  GtkWidget* view = list->GtkGetTreeView();
  g_signal_connect(view, "grab-focus", G_CALLBACK(OnGrabFocus), GINT_TO_POINTER(1));
  g_signal_connect_after(view, "grab-focus", G_CALLBACK(OnGrabFocus), nullptr);
  gtk_tree_selection_set_select_function(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), MaySelect,
                                         nullptr, nullptr);
}

void AnnounceRowChange(ResultsList* list, unsigned row) {
  // wx only redraws a changed cell; the row-changed signal is what makes
  // the tree view's accessible cells read their text again.
  GtkTreeModel* model = gtk_tree_view_get_model(TreeView(list));
  GtkTreePath* path = gtk_tree_path_new_from_indices(static_cast<int>(row), -1);
  GtkTreeIter iter;
  if (model && gtk_tree_model_get_iter(model, &iter, path)) gtk_tree_model_row_changed(model, path, &iter);
  gtk_tree_path_free(path);
}

void DescribeCell(ResultsList* list, unsigned row, unsigned column, const wxString& text) {
  // What GTK does for a widget's own tooltip: its text is the accessible's
  // description, which screen readers read with the cell.
  AtkObject* table = gtk_widget_get_accessible(list->GtkGetTreeView());
  if (!table || !ATK_IS_TABLE(table)) return;
  AtkObject* cell = atk_table_ref_at(ATK_TABLE(table), static_cast<gint>(row), static_cast<gint>(column));
  if (!cell) return;
  atk_object_set_description(cell, text.utf8_str());
  g_object_unref(cell);
}

void ShowCellTips(ResultsList* list, CellTipSource tip) {
  GtkWidget* view = list->GtkGetTreeView();
  gtk_widget_set_has_tooltip(view, TRUE);
  g_signal_connect_data(view, "query-tooltip", G_CALLBACK(OnQueryTooltip), new CellTipSource(std::move(tip)),
                        [](gpointer data, GClosure*) { delete static_cast<CellTipSource*>(data); },
                        GConnectFlags(0));
}

wxString CutCellText(ResultsList* list, unsigned row, unsigned column) {
  GtkTreeView* view = TreeView(list);
  GtkTreeViewColumn* gtkColumn = ColumnAt(view, column);
  if (!gtkColumn) return wxString();
  GtkTreePath* path = gtk_tree_path_new_from_indices(static_cast<int>(row), -1);
  gchar* text = nullptr;
  wxString whole = CellTextIsCut(view, path, gtkColumn, &text) ? wxString::FromUTF8(text) : wxString();
  g_free(text);
  gtk_tree_path_free(path);
  return whole;
}

void DrawHeadersEnabled(ResultsList* list) {
  // The theme draws a tree view's header text in its insensitive grey;
  // here it takes the colour of any enabled control's text. A style given
  // to a widget is that widget's alone, so each header button gets it.
  GtkTreeView* view = TreeView(list);
  for (unsigned i = 0; i < list->GetColumnCount(); ++i) {
    if (GtkTreeViewColumn* column = ColumnAt(view, i))
      AddStyle(gtk_tree_view_column_get_button(column),
               "button { color: @theme_fg_color; }"
               "button:backdrop { color: @theme_unfocused_fg_color; }");
  }
}

#else  // the native list view does the rest itself

namespace {

// wx always asks the list view to show its selection without the focus.
void ShowSelectionAlways(ResultsList* list, bool always) {
  HWND hwnd = static_cast<HWND>(list->GetHandle());
  LONG_PTR style = ::GetWindowLongPtrW(hwnd, GWL_STYLE);
  LONG_PTR wanted = always ? style | LVS_SHOWSELALWAYS : style & ~static_cast<LONG_PTR>(LVS_SHOWSELALWAYS);
  if (wanted == style) return;
  ::SetWindowLongPtrW(hwnd, GWL_STYLE, wanted);
  ::InvalidateRect(hwnd, nullptr, TRUE);
}

}  // namespace

void HideSelectionWithoutFocus(ResultsList* list) { ShowSelectionAlways(list, false); }
void ShowSelectionWhileMenuOpen(ResultsList* list, bool open) { ShowSelectionAlways(list, open); }
void SelectOnlyPickedRows(ResultsList*) {}
void AnnounceRowChange(ResultsList*, unsigned) {}
void DescribeCell(ResultsList*, unsigned, unsigned, const wxString&) {}

void ShowCellTips(ResultsList* list, CellTipSource tip) {
  // The list view's own tooltip, its text changed as the mouse moves from
  // cell to cell. The list view shows a cut label itself.
  auto shown = std::make_shared<wxString>();
  list->Bind(wxEVT_MOTION, [list, tip, shown](wxMouseEvent& e) {
    e.Skip();
    int flags = 0;
    long column = -1;
    long row = list->HitTest(e.GetPosition(), flags, &column);
    wxString text = row >= 0 && column >= 0 ? tip(static_cast<unsigned>(row), static_cast<unsigned>(column))
                                            : wxString();
    if (text == *shown) return;
    *shown = text;
    if (text.empty())
      list->UnsetToolTip();
    else
      list->SetToolTip(text);
  });
}
wxString CutCellText(ResultsList*, unsigned, unsigned) { return wxString(); }
void DrawHeadersEnabled(ResultsList*) {}

#endif

}  // namespace dravell
