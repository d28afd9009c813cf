#include "ui/HideSelection.h"

#include <wx/dataview.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

namespace dravell {

void HideSelectionWithoutFocus(wxDataViewCtrl* list) {
#ifdef __WXGTK__
  // GTK draws the selection of an unfocused tree view too; a style of this
  // one view's own paints it like any other row until the focus returns.
  static const char kStyle[] =
      "treeview.view:selected:not(:focus) {"
      "  background-color: @theme_base_color; color: @theme_text_color; }";
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, kStyle, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(list->GtkGetTreeView()),
                                 GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
#else
  (void)list;  // the native list views hide it themselves
#endif
}

}  // namespace dravell
