/*
 * Drives the main window in-process: files are laid out in a temporary tree, the window's own
 * handlers are called directly, and the list cells, captions and disk are read back. Search
 * returns only once the run is over, so results can be checked on the next line, and WITH_BOXES
 * answers the modal boxes that would otherwise block it. The run pumps messages as it walks, so
 * work queued with CallAfter before Search is executed inside that run; the nested-run, hourglass
 * and closing tests rest on this. The last tests check text display and box titles, partly without
 * a window.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dataview.h>
#include <wx/stattext.h>

#include "tests/window/Window.h"
#include "ui/ColumnLayout.h"
#include "ui/DirectoryEdit.h"

namespace dravell {
namespace {

TEST(Window, IsFrenchFromTheStartWithTheDesignsLayout) {
  Window w;
  EXPECT_EQ(ToU8(w->GetTitle()), "Dravell pour Paradox !");
  EXPECT_EQ(ToU8(w->Label1->GetLabel()), "Ce programme cherche et supprime du disque ou du répertoire");
  EXPECT_EQ(ToU8(w->CheckBox->GetLabel()), "Supprimer les fichiers trouvés");
  EXPECT_EQ(ToU8(w->Button1->GetLabel()), "Démarrer la recherche !");
  const char* columns[] = {"Nom du fichier", "Date", "Taille", "Chemin du fichier Net", "Supprimé"};
  ASSERT_EQ(w->ListView->GetColumnCount(), 5u);
  for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(ToU8(w->ListView->GetColumn(i)->GetTitle()), columns[i]);
  EXPECT_EQ(ToU8(w->Deletethisfile1->GetItemLabel()), "Supprimer ce fichier");
  EXPECT_EQ(ToU8(w->JvDirectoryEdit->GetText()), "/");
  // The filter is in lower case while the trees built below hold names such as PARADOX.LCK, so the
  // later tests also need matching that ignores case.
  EXPECT_EQ(w->ScruteDossier.Filtre, "pdoxusrs.net;pdoxusrs.lck;paradox.lck");
  EXPECT_EQ(w->GetClientSize(), wxSize(691, 424));
  EXPECT_EQ(w->CheckBox->GetPosition(), wxPoint(267, 86));
  EXPECT_EQ(w->Button1->GetRect(), wxRect(203, 111, 281, 25));
  // The list spans the whole client width and ends at its bottom edge: 152 + 272 = 424. Moving or
  // resizing it means changing the client size above as well.
  EXPECT_EQ(w->ListView->GetRect(), wxRect(0, 152, 691, 272));
  EXPECT_EQ(w->Label1->GetPosition(), wxPoint(148, 6));
  EXPECT_EQ(w->Label2->GetPosition(), wxPoint(239, 37));
  EXPECT_TRUE(w->Label1->GetFont().GetWeight() == wxFONTWEIGHT_BOLD);
  EXPECT_DOUBLE_EQ(w->Label1->GetFont().GetFractionalPointSize(), 12.0);
  EXPECT_FALSE(w->CheckBox->IsChecked());
  EXPECT_FALSE(w->RowMenuAttached());
  // The labels fit their French text on one line.
  EXPECT_GE(w->Label1->GetSize().x, w->Label1->GetTextExtent(w->Label1->GetLabel()).x);
  EXPECT_GE(w->CheckBox->GetSize().x, w->CheckBox->GetBestSize().x);  // the switch is not cut
}

TEST(Window, ColumnsShareTheListsWidth) {
  struct Case {
    int width;
    std::vector<int> widths;
  } cases[] = {{691, {230, 116, 50, 180, 115}},  // two held at their least width
               {1050, {250, 250, 50, 250, 250}},
               {1053, {253, 250, 50, 250, 250}},  // the remainder goes to the first
               {300, {230, 0, 50, 180, 0}}};
  // Each rule is {autoSize, width}. For a column that shares, width is the least it may get; for
  // the fixed one, 50, it is the width itself.
  std::vector<ColumnRule> rules = {{true, 230}, {true, 0}, {false, 50}, {true, 180}, {true, 0}};
  // At 300 the minimums win over the space: 250 is left after the fixed column, holding 230 and
  // 180 takes it to -160, and the two columns with no minimum end at 0 instead of going negative.
  for (const Case& c : cases)
    EXPECT_EQ(ColumnWidths(c.width - 0, rules), c.widths) << "width " << c.width;
  Window w;
  int total = 0;
  for (unsigned i = 0; i < 5; ++i) total += w->ListView->GetColumn(i)->GetWidth();
  // 460 is 230 + 50 + 180, the sum the columns can't go below. In a narrower list they keep that
  // total and overflow it.
  EXPECT_EQ(total, std::max(w->ListView->GetClientSize().x, 460));
}

TEST(Window, TheSwitchChangesTheButtonsCaptionBackAndForth) {
  Window w;
  // The window starts with the switch off, so the three steps cover off to on, back, and on again.
  // SetValue sends no click event in wx, which is why the handler is called by hand.
  for (bool on : {true, false, true}) {
    w->CheckBox->SetValue(on);
    w->CheckBoxClick();
    EXPECT_EQ(ToU8(w->Button1->GetLabel()),
              on ? "Démarrer la recherche / suppression !" : "Démarrer la recherche !");
  }
}

TEST(Window, ARunFillsTheListWithFrenchCells) {
  TempTree t;
  std::string lck = t.CopyOf(Fixture("unc-netdir-PDOXUSRS.LCK"), "DATA/PDOXUSRS.LCK");
  std::string net = t.File("DATA/PDOXUSRS.NET", "abc");
  Window w;
  WITH_BOXES(w.Search(t.root()), ExpectBox("Information", "La recherche est terminée !"));
  auto rows = w.Rows();
  ASSERT_EQ(rows.size(), 2u);
  // Rows are looked up by path, since the order in which a folder's entries are walked is not
  // something to rely on.
  std::map<std::string, std::vector<std::string>> byPath;
  for (auto& r : rows) byPath[r[0]] = r;
  EXPECT_EQ(byPath[lck][2], "46080");
  EXPECT_EQ(byPath[lck][3], "\\\\SERVER\\CASH\\DATA\\");
  EXPECT_EQ(byPath[lck][4], "Non");
  EXPECT_EQ(byPath[net][2], "3");
  EXPECT_EQ(byPath[net][3], "N/A");
  EXPECT_FALSE(byPath[net][1].empty());
  EXPECT_TRUE(Exists(lck) && Exists(net));
}

TEST(Window, RowsAppearWhileTheWalkGoesOn) {
  TempTree t;
  for (int i = 0; i < 6; ++i) t.File("d" + std::to_string(i) + "/PARADOX.LCK");
  Window w;
  // The window's own pump is kept and called from the replacement: without it no messages would be
  // handled during the walk, and the count taken afterwards would not show what a user sees.
  auto pump = w->ScruteDossier.PumpMessages;
  std::vector<int> shown;
  w->ScruteDossier.PumpMessages = [&] {
    wxMilliSleep(40);  // a slow disk: time passes between files
    pump();
    shown.push_back(w->ListView->GetItemCount());
  };
  WITH_BOXES(w.Search(t.root()), ExpectBox("Information", "La recherche est terminée !"));
  EXPECT_EQ(w->ListView->GetItemCount(), 6);
  ASSERT_FALSE(shown.empty());
  // A list filled only at the end would give counts of 0 or 6 and nothing between. One count from
  // 1 to 5 is enough, because the first calls may come before any row is added.
  EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](int n) { return n > 0 && n < 6; }))
      << ::testing::PrintToString(shown);
}

TEST(Window, WithTheSwitchOnTheRunDeletesAndSaysSo) {
  TempTree t;
  std::string free = t.File("a/PARADOX.LCK", "x");
  std::string held = t.File("b/PARADOX.LCK", "x");
  // The holder has to exist before the run starts and live until the checks are done, as the file
  // is refused only while it is in use.
  Holder holder(held);
  Window w;
  w->CheckBox->SetValue(true);
  w->CheckBoxClick();
  WITH_BOXES(w.Search(t.root()),
                ExpectBox("Information", "La recherche / suppression est terminée !"));
  std::map<std::string, std::string> deleted;
  for (auto& r : w.Rows()) deleted[r[0]] = r[4];
  EXPECT_EQ(deleted[free], "Oui");
  // The cell text ends with a space. The refusal box of the row menu uses the same words followed
  // by the path.
  EXPECT_EQ(deleted[held], "Impossible de supprimer le fichier ");
  EXPECT_FALSE(Exists(free));
  EXPECT_TRUE(Exists(held));
}

TEST(Window, RowMenuDeletesOneFileAfterOkAndNothingAfterAnnuler) {
  TempTree t;
  std::string path = t.File("PARADOX.LCK", "x");
  Window w;
  WITH_BOXES(w.Search(t.root()), ExpectBox("Information", "La recherche est terminée !"));
  ASSERT_EQ(w->ListView->GetItemCount(), 1);
  w->ListView->SelectRow(0);

  // Cancel comes first, while the file still exists. The second call relies on the same row still
  // being selected, so a refusal must leave both the row and the selection alone.
  WITH_BOXES(w->Deletethisfile1Click(),
                ExpectBox("Confirmation", "Supprimer le fichier " + path + " ?", wxID_CANCEL));
  EXPECT_TRUE(Exists(path));
  EXPECT_EQ(w.Rows()[0][4], "Non");

  WITH_BOXES(w->Deletethisfile1Click(),
                ExpectBox("Confirmation", "Supprimer le fichier " + path + " ?", wxID_OK));
  EXPECT_FALSE(Exists(path));
  EXPECT_EQ(w.Rows()[0][4], "Oui");

  // Already gone: nothing is asked, nothing changes.
  w->ListView->SetTextValue("Non", 0, 4);
  {
    // The cell was set back to Non just above so that a handler that wrote Oui for a missing file
    // would be noticed.
    NoBox none;
    w->Deletethisfile1Click();
  }
  EXPECT_EQ(w.Rows()[0][4], "Non");
}

TEST(Window, RowMenuRefusesAFileInUseAndActsOnTheEditedCaption) {
  TempTree t;
  std::string listed = t.File("PARADOX.LCK", "x");
  // This name does not match the filter, so the run lists one file only and row 0 is certain to be
  // the other one.
  std::string other = t.File("other/in-use.lck", "x");
  Holder holder(other);
  Window w;
  WITH_BOXES(w.Search(t.root()), ExpectBox("Information", "La recherche est terminée !"));
  w->ListView->SetTextValue(PathText(other), 0, 0);  // as if edited in place
  w->ListView->SelectRow(0);
  // Two boxes come in this order: the confirmation, answered OK, then the refusal. Both name the
  // path now in the cell, not the one the walk found.
  WITH_BOXES(w->Deletethisfile1Click(),
                ExpectBox("Confirmation", "Supprimer le fichier " + other + " ?", wxID_OK),
                ExpectBox(ApplicationTitle().c_str(),
                          "Impossible de supprimer le fichier " + other + "\n" + holder.Named(true)));
  EXPECT_TRUE(Exists(other));
  EXPECT_TRUE(Exists(listed));
  EXPECT_EQ(w.Rows()[0][4], "Non");
}

// A file the run kept says why on its "cannot delete" cell, and only there.
TEST(Window, AKeptFilesCellTellsWhyAndWhoHoldsIt) {
  TempTree t;
  std::string held = t.File("held/PARADOX.LCK", "x");
  std::string readOnly = t.File("ro/PARADOX.LCK", "x");
  // On POSIX, removing a file depends on its folder's permissions, not on its own write bit. The
  // refusal expected here therefore comes from the program, not from a failed unlink.
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  std::string free = t.File("free/PARADOX.LCK", "x");
  Holder holder(held);
  Window w;
  w->CheckBox->SetValue(true);
  w->CheckBoxClick();
  WITH_BOXES(w.Search(t.root()), ExpectBox("Information", "La recherche / suppression est terminée !"));
  std::map<std::string, unsigned> row;
  auto rows = w.Rows();
  for (unsigned i = 0; i < rows.size(); ++i) row[rows[i][0]] = i;
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(ToU8(w->CellTip(row[held], 4)), holder.Named(true));
  EXPECT_EQ(ToU8(w->CellTip(row[readOnly], 4)), "protégé en écriture");
  EXPECT_EQ(ToU8(w->CellTip(row[free], 4)), "");  // deleted
  for (unsigned column = 0; column < 4; ++column) EXPECT_EQ(ToU8(w->CellTip(row[held], column)), "");
}

TEST(Window, TheRowMenuShowsOnlyWithASelectedRow) {
  TempTree t;
  t.File("PARADOX.LCK", "x");
  Window w;
  int shown = 0;
  // Replaces the real popup, which would wait for the user, with a counter. The events sent below
  // are handled before ProcessWindowEvent returns, so the counter can be read right after each
  // one.
  w->ShowMenu = [&](wxMenu& menu, const wxPoint&) {
    EXPECT_EQ(&menu, &w->PopupMenu);
    ++shown;
  };
  WITH_BOXES(w.Search(t.root()), ExpectBox("Information", "La recherche est terminée !"));
  // A right click on the empty part of the list, nothing selected.
  wxDataViewEvent click(wxEVT_DATAVIEW_ITEM_CONTEXT_MENU, w->ListView, wxDataViewItem());
  w->ListView->ProcessWindowEvent(click);
  EXPECT_EQ(shown, 0);
  EXPECT_FALSE(w->RowMenuAttached());
  // A selection outlives the list's focus (only its drawing goes).
  w->ListView->SelectRow(0);
  w->JvDirectoryEdit->Edit()->SetFocus();
  EXPECT_EQ(w->ListView->GetSelectedRow(), 0);
  // The selection is cleared so that the next right click has to select the row itself; otherwise
  // the menu could appear thanks to the earlier SelectRow.
  w->ListView->UnselectAll();
  // A right click on the row selects it and shows the menu, once.
  wxDataViewEvent onRow(wxEVT_DATAVIEW_ITEM_CONTEXT_MENU, w->ListView, w->ListView->RowToItem(0));
  w->ListView->ProcessWindowEvent(onRow);
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(w->RowMenuAttached());
  // The menu key, with the row selected.
  wxContextMenuEvent key(wxEVT_CONTEXT_MENU, w->ListView->GetId(), wxDefaultPosition);
  key.SetEventObject(w->ListView);
  w->ListView->ProcessWindowEvent(key);
  EXPECT_EQ(shown, 2);
  // A new run detaches it.
  WITH_BOXES(w.Search(t.root()), ExpectBox("Information", "La recherche est terminée !"));
  EXPECT_FALSE(w->RowMenuAttached());
}

TEST(Window, ASecondPressDuringARunStartsANestedRun) {
  TempTree t;
  t.File("outer/a/PARADOX.LCK");
  t.File("outer/b/PARADOX.LCK");
  std::string inner = t.File("inner/PDOXUSRS.NET");
  Window w;
  // Queued before the outer Search starts, so it runs the first time that walk pumps messages. The
  // inner run then finishes first, and its box comes before the outer one.
  wxTheApp->CallAfter([&] { w.Search(t.Path("inner")); });  // runs inside the outer walk
  WITH_BOXES(w.Search(t.Path("outer")),
                ExpectBox("Information", "La recherche est terminée !").Describe("inner run"),
                ExpectBox("Information", "La recherche est terminée !").Describe("outer run"));
  auto rows = w.Rows();
  // An outer row added before the inner run is lost when the list is emptied, so either one or
  // both outer files may follow the inner row: 2 or 3 rows in all.
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], inner);  // the nested run emptied the list first
  EXPECT_EQ(rows.back()[0].rfind(t.Path("outer/"), 0), 0u);
}

TEST(Window, TheHourglassStaysWhileAnyRunWalks) {
  TempTree t;
  t.File("outer/a/PARADOX.LCK");
  t.File("inner/PARADOX.LCK");
  Window w;
  std::vector<bool> busy;
  wxTheApp->CallAfter([&] {
    // The busy cursor is counted in wx, so the inner run's end only undoes its own start. A plain
    // on/off flag would make the second value false.
    busy.push_back(wxIsBusy());  // inside the outer run
    w.Search(t.Path("inner"));
    busy.push_back(wxIsBusy());  // the inner one is over, the outer one walks on
  });
  WITH_BOXES(w.Search(t.Path("outer")),
                ExpectBox("Information", "La recherche est terminée !").Describe("inner run"),
                ExpectBox("Information", "La recherche est terminée !").Describe("outer run"));
  EXPECT_EQ(busy, (std::vector<bool>{true, true}));
  EXPECT_FALSE(wxIsBusy());
}

TEST(Window, TabOrderStartsWithTheList) {
  Window w;
  std::vector<wxWindow*> focusable;
  // Tab order follows the order of the children. The folder field is picked by identity because it
  // is a composite whose inner edit takes the focus.
  for (wxWindow* child : w->Client->GetChildren())
    if (child->IsFocusable() || child == w->JvDirectoryEdit) focusable.push_back(child);
  std::vector<wxWindow*> expected = {w->ListView, w->JvDirectoryEdit, w->CheckBox, w->Button1};
  EXPECT_EQ(focusable, expected);
}

TEST(Window, ClosingDuringARunStopsItAndShowsNoBox) {
  TempTree t;
  for (int i = 0; i < 50; ++i) t.File("d" + std::to_string(i) + "/PARADOX.LCK");
  Window w;
  wxTheApp->CallAfter([&] { w->Close(); });
  {
    NoBox none;
    w.Search(t.root());
  }
  // These checks go through the frame, so they must come before ProcessIdle, which deletes it.
  // After that only the weak reference may be looked at, and it must be null.
  EXPECT_LT(w->ListView->GetItemCount(), 50);  // the walk stopped at once
  EXPECT_FALSE(w->Walking());
  EXPECT_TRUE(w->IsBeingDeleted() || !w->IsShown());
  wxTheApp->ProcessIdle();  // the frame goes once the run is over
  EXPECT_FALSE(w.frame);
}

TEST(Window, TheBrowseButtonStartsWhereTheTextSays) {
  TempTree t;
  Window w;
  TJvDirectoryEdit& edit = *w->JvDirectoryEdit;
  struct Case {
    std::string text;
    std::string start;
  } cases[] = {{t.root(), t.root()}, {"", "/"}, {t.Path("absent"), "/"}};
  // These cases must run before Browse is called: an empty text starts at / only while no folder
  // has been chosen yet.
  for (const Case& c : cases) {
    edit.SetText(PathText(c.text));
    EXPECT_EQ(PathBytes(edit.BrowseStart()), c.start) << c.text;
  }
  // Stands in for the folder dialog. Returning true means a folder was chosen, which Browse then
  // stores both as the text and as InitialDir.
  edit.ChooseFolder = [&](const wxString&, wxString& chosen) {
    chosen = PathText(t.root());
    return true;
  };
  edit.Browse();
  EXPECT_EQ(PathBytes(edit.GetText()), t.root());
  EXPECT_EQ(PathBytes(edit.InitialDir), t.root());
  edit.SetText("");
  EXPECT_EQ(PathBytes(edit.BrowseStart()), t.root());  // the last choice
}

TEST(FolderField, CtrlEnterAndAltDownOpenTheBrowser) {
  TempTree t;
  Window w;
  TJvDirectoryEdit& edit = *w->JvDirectoryEdit;
  std::vector<std::string> starts;
  edit.ChooseFolder = [&](const wxString& start, wxString& chosen) {
    starts.push_back(PathBytes(start));
    chosen = PathText(t.Path("chosen"));
    return true;
  };
  edit.SetText(PathText(t.root()));
  auto press = [&](int code, int modifiers) {
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.SetEventObject(edit.Edit());
    key.m_keyCode = code;
    key.m_controlDown = modifiers & wxMOD_CONTROL;
    key.m_altDown = modifiers & wxMOD_ALT;
    edit.Edit()->ProcessWindowEvent(key);
  };
  // None of these three may open the browser: Enter and Down need a modifier, and Down with Ctrl
  // has the wrong one.
  press(WXK_RETURN, wxMOD_NONE);
  press(WXK_DOWN, wxMOD_NONE);
  press(WXK_DOWN, wxMOD_CONTROL);
  EXPECT_TRUE(starts.empty());
  press(WXK_RETURN, wxMOD_CONTROL);
  EXPECT_EQ(starts, std::vector<std::string>{t.root()});
  EXPECT_EQ(PathBytes(edit.GetText()), t.Path("chosen"));
  press(WXK_DOWN, wxMOD_ALT);
  EXPECT_EQ(starts.size(), 2u);
}

TEST(Window, NamesThatAreNotUtf8ShowAsTheDesktopShowsThemAndAreDeletedByTheirBytes) {
  TempTree t;
  // In UTF-8 the byte E9 opens a three-byte sequence, but a slash follows, so it is invalid and
  // shows as one U+FFFD. No file has the displayed name, so deletion has to use the bytes kept for
  // the row.
  std::string path = t.File("caf\xE9/PARADOX.LCK", "x");
  std::string shown = t.Path("caf\uFFFD/PARADOX.LCK");
  Window w;
  WITH_BOXES(w.Search(t.root()), ExpectBox("Information", "La recherche est terminée !"));
  ASSERT_EQ(w->ListView->GetItemCount(), 1);
  EXPECT_EQ(w.Rows()[0][0], shown);
  EXPECT_EQ(w->RowFileName(0), path);
  w->ListView->SelectRow(0);
  // The box shows U+FFFD too (the expected text is compared as displayed).
  WITH_BOXES(w->Deletethisfile1Click(),
             ExpectBox("Confirmation", "Supprimer le fichier " + path + " ?", wxID_OK).While([&] {
               EXPECT_NE(w.Rows()[0][0].find("\uFFFD"), std::string::npos);
             }));
  EXPECT_FALSE(Exists(path));
  EXPECT_EQ(w.Rows()[0][4], "Oui");
}

TEST(Text, EachByteOutsideWellFormedUtf8ShowsAsOneReplacementCharacter) {
  // The last case splits its literals because a hex escape takes in every hex digit after it: \xFF
  // followed directly by b would be read as a single escape.
  struct Case {
    std::string bytes, shown;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},                // valid é
      {"caf\xE9", "caf\uFFFD"},                        // Latin-1 é
      {"\xE2\x82", "\uFFFD\uFFFD"},                  // cut short: one per byte
      {"\xC0\x80", "\uFFFD\uFFFD"},                  // overlong NUL
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},      // a surrogate
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},  // an emoji
      {"a\xFF" "b\x80", "a\uFFFD" "b\uFFFD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToU8(DisplayText(c.bytes)), c.shown) << ::testing::PrintToString(c.bytes);
#ifdef __WXGTK__
    // The same as GLib's own display name of a file name.
    gchar* glib = g_filename_display_name(c.bytes.c_str());
    EXPECT_EQ(ToU8(DisplayText(c.bytes)), glib) << ::testing::PrintToString(c.bytes);
    // GLib returns a newly allocated string that the caller must free. The checks above are
    // EXPECT, which carry on after a failure, so this is still reached.
    g_free(glib);
#endif
  }
}

TEST(Boxes, ThePlainBoxOfARunHasNoIconAndNothingElseShows) {
  TempTree t;
  std::string fifo = t.Path("PDOXUSRS.LCK");
  // A FIFO has a matching name but no writer, and a plain blocking open for reading would wait for
  // one forever. The run must report it and go on: the file still gets its row, with an empty path
  // cell instead of N/A.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);  // a lock file that cannot be opened
  Window w;
  WITH_BOXES(w.Search(t.root()), ExpectBox(ApplicationTitle().c_str(), "Impossible d'ouvrir " + fifo),
             ExpectBox("Information", "La recherche est terminée !"));
  ASSERT_EQ(w->ListView->GetItemCount(), 1);
  EXPECT_EQ(w.Rows()[0][3], "");
}

TEST(Boxes, ThePlainBoxIsTitledAfterTheProgramFileNotItsCommandLine) {
  // The test command starts this program under another name (argv[0]).
  EXPECT_EQ(ApplicationTitle(), "window_tests");
  // The name is cut at its first dot, so dravell.tar.gz gives dravell and .hidden gives nothing.
  // Names all in capitals keep only the first one; mixed or lower case stays as it is.
  EXPECT_EQ(TitleFromProgramFileName("DRAVELL.EXE"), "Dravell");
  EXPECT_EQ(TitleFromProgramFileName("Project1.exe"), "Project1");
  EXPECT_EQ(TitleFromProgramFileName("dravell.tar.gz"), "dravell");
  EXPECT_EQ(TitleFromProgramFileName("DRAVELL"), "Dravell");
  EXPECT_EQ(TitleFromProgramFileName(".hidden"), "");
}

}  // namespace
}  // namespace dravell
