// The window on Windows (wxMSW, run under Wine on a virtual display): a
// search, deleting during it, the row menu, and the plain box.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dataview.h>
#include <wx/evtloop.h>
#include <wx/stattext.h>

#include <commctrl.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <map>

#include "platform/win32/WideText.h"
#include "tests/win32/NetScript.h"
#include "tests/win32/RestartManagerScript.h"
#include "tests/window/Window.h"

#include "tests/window/Assertions.h"

namespace dravell {
namespace {

using win32test::Exists;
using win32test::Holder;
using win32test::StandInScript;
using win32test::ThisAccount;
using win32test::ThisProgram;
using win32test::WinTree;

// Drives the real window through searches, row menu deletions and message boxes, and checks the
// result through wx and through the native controls beneath. Search tests build a WinTree, then a
// Window, and name the boxes they expect around the call that shows them; ByPath then finds rows
// by path, so the listing's order does not matter. Box tests go through ShowAndLookAt, which
// publishes a SeenBox in g_seen for a timer callback to fill in before it answers OK. wmain tries
// the holder role first, because Holder starts this same program again.
std::map<std::string, std::vector<std::string>> ByPath(const std::vector<std::vector<std::string>>& rows) {
  std::map<std::string, std::vector<std::string>> by;
  for (auto& r : rows) by[r[0]] = r;
  return by;
}

TEST(WindowOnWindows, ASearchListsTheFilesWithWindowsPaths) {
  WinTree t;
  std::string lck = t.CopyOf("unc-netdir-PDOXUSRS.LCK", "DATA/PDOXUSRS.LCK");
  std::string net = t.File("DATA/PDOXUSRS.NET", "abc");
  Window w;
  EXPECT_EQ(ToU8(w->GetTitle()), "Dravell pour Paradox !");
  WITH_BOXES(w.Search(t.root() + "\\"), ExpectBox("Information", "La recherche est terminée !"));
  auto rows = ByPath(w.Rows());
  // Has to stop the test on a mismatch: rows[...] makes an empty row for an absent path, and
  // reading cell 2 of that would go out of bounds.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[lck][2], "46080");
  EXPECT_EQ(rows[lck][3], "\\\\SERVER\\CASH\\DATA\\");
  EXPECT_EQ(rows[lck][4], "Non");
  EXPECT_EQ(rows[net][3], "N/A");
  EXPECT_FALSE(rows[net][1].empty());
}

// Who holds a file is asked within a limit on the walk's clock: slowed a
// thousandfold, the 2 s last over half an hour, so that however loaded
// the machine, a stand-in that answers is never late.
void Unhurried(Window& w) {
  auto wall = w->ScruteDossier.Clock.wall;
  w->ScruteDossier.Clock.wall = [wall] { return wall() / 1000; };
}

// The list's tooltip while the mouse rests on a cell.
std::string TipOver(Window& w, int row, int column) {
  HWND list = static_cast<HWND>(w->ListView->GetHandle());
  RECT cell{};
  cell.top = column;
  cell.left = LVIR_BOUNDS;
  ::SendMessageW(list, LVM_GETSUBITEMRECT, row, reinterpret_cast<LPARAM>(&cell));
  // wx passes a move on only when the mouse has moved: it leaves and comes back.
  ::SendMessageW(list, WM_MOUSEMOVE, 0, MAKELPARAM(cell.left + 4, cell.bottom + 300));
  ::SendMessageW(list, WM_MOUSEMOVE, 0, MAKELPARAM(cell.left + 5, (cell.top + cell.bottom) / 2));
  wxTheApp->ProcessPendingEvents();
  return ToU8(w->ListView->GetToolTipText());
}

TEST(WindowOnWindows, WithTheSwitchOnAHeldFileIsKept) {
  WinTree t;
  std::string free = t.File("a/PARADOX.LCK", "x");
  std::string held = t.File("b/PARADOX.LCK", "x");
  Holder holder(held);
  Window w;
  Unhurried(w);
  w->CheckBox->SetValue(true);
  w->CheckBoxClick();
  WITH_BOXES(w.Search(t.root()), ExpectBox("Information", "La recherche / suppression est terminée !"));
  auto rows = ByPath(w.Rows());
  EXPECT_EQ(rows[free][4], "Oui");
  EXPECT_EQ(rows[held][4], "Impossible de supprimer le fichier ");
  EXPECT_FALSE(Exists(free));
  EXPECT_TRUE(Exists(held));

  // The mouse resting on the kept cell shows why as the list's tooltip;
  // on another cell, none.
  int heldRow = w.Rows()[0][0] == held ? 0 : 1;
  EXPECT_EQ(TipOver(w, heldRow, 4), "utilisé par un autre processus");
  EXPECT_EQ(TipOver(w, heldRow, 0), "");
  EXPECT_EQ(TipOver(w, 1 - heldRow, 4), "");  // deleted
}

TEST(WindowOnWindows, TheRowMenuDeletesAfterOkAndSaysWhenItCanNot) {
  WinTree t;
  std::string path = t.File("PARADOX.LCK", "x");
  std::string other = t.File("other/in-use.lck", "x");
  Window w;
  Unhurried(w);
  WITH_BOXES(w.Search(t.root()), ExpectBox("Information", "La recherche est terminée !"));
  ASSERT_EQ(w->ListView->GetItemCount(), 1);
  w->ListView->SelectRow(0);
  WITH_BOXES(w->Deletethisfile1Click(),
             ExpectBox("Confirmation", "Supprimer le fichier " + path + " ?", wxID_OK));
  EXPECT_FALSE(Exists(path));
  EXPECT_EQ(w.Rows()[0][4], "Oui");

  Holder holder(other);
  w->ListView->SetTextValue(PathText(other), 0, 0);  // as if edited in place
  w->ListView->SetTextValue("Non", 0, 4);
  WITH_BOXES(w->Deletethisfile1Click(),
             ExpectBox("Confirmation", "Supprimer le fichier " + other + " ?", wxID_OK),
             ExpectBox(ApplicationTitle().c_str(),
                       "Impossible de supprimer le fichier " + other + "\nutilisé par un autre processus"));
  EXPECT_TRUE(Exists(other));
  EXPECT_EQ(w.Rows()[0][4], "Non");
}

TEST(WindowOnWindows, TheDesignScalesWithTheScreenAndCutsNoCaption) {
  Window w;
  EXPECT_EQ(w->GetClientSize(), w->FromDIP(wxSize(691, 424)));
  // 152 + 272 = 424, so the list fills the client area's width and reaches its bottom edge. At 200
  // % scaling it would start at 304 and be 544 high.
  EXPECT_EQ(w->ListView->GetRect(), wxRect(w->FromDIP(wxPoint(0, 152)), w->FromDIP(wxSize(691, 272))));
  EXPECT_EQ(ToU8(w->JvDirectoryEdit->GetText()), "C:\\");
  EXPECT_GE(w->CheckBox->GetSize().x, w->CheckBox->GetBestSize().x);
  EXPECT_GE(w->Label1->GetSize().x, w->Label1->GetTextExtent(w->Label1->GetLabel()).x);
}

TEST(WindowOnWindows, ClosingDuringARunStopsItAndShowsNoBox) {
  WinTree t;
  for (int i = 0; i < 50; ++i) t.File("d" + std::to_string(i) + "/PARADOX.LCK");
  Window w;
  // Queued, not called, so that the close arrives once the search handles events; closing here
  // would come before the run.
  wxTheApp->CallAfter([&] { w->Close(); });
  {
    NoBox none;
    w.Search(t.root());
  }
  EXPECT_LT(w->ListView->GetItemCount(), 50);  // the walk stopped at once
  // Has to be asked before the idle call below, after which there is no frame behind w-> any more.
  EXPECT_FALSE(w->Walking());
  wxTheApp->ProcessIdle();  // the frame goes once the run is over
  EXPECT_FALSE(w.frame);
}

HWND Hwnd(wxWindow* w) { return static_cast<HWND>(w->GetHandle()); }

std::wstring ClassOf(HWND w) {
  wchar_t name[64] = {};
  ::GetClassNameW(w, name, 64);
  return name;
}

TEST(WindowOnWindows, TheDeleteSwitchIsTheSystemsCheckBoxAndTellsItsState) {
  Window w;
  HWND box = Hwnd(w->CheckBox);
  // What other programs and screen readers go by: the class, the button
  // kind and the state the control itself reports.
  EXPECT_EQ(ClassOf(box), L"Button");
  // The button kinds are numbers in the low bits, not flags: BS_CHECKBOX is 2 and BS_AUTOCHECKBOX
  // is 3, so the style is masked and compared whole.
  LONG kind = ::GetWindowLongW(box, GWL_STYLE) & BS_TYPEMASK;
  EXPECT_TRUE(kind == BS_AUTOCHECKBOX || kind == BS_CHECKBOX) << "button kind " << kind;
  EXPECT_EQ(::SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  ::SendMessageW(box, BM_CLICK, 0, 0);  // as a click, or a screen reader's default action
  wxTheApp->Yield(true);
  EXPECT_EQ(::SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_TRUE(w->CheckBox->IsChecked());
  EXPECT_EQ(ToU8(w->Button1->GetLabel()), "Démarrer la recherche / suppression !");
  ::SendMessageW(box, BM_CLICK, 0, 0);
  wxTheApp->Yield(true);
  EXPECT_EQ(::SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(ToU8(w->Button1->GetLabel()), "Démarrer la recherche !");
}

TEST(WindowOnWindows, TheSelectionShowsOnlyWithTheFocusOrUnderTheRowMenu) {
  WinTree t;
  t.File("PARADOX.LCK", "x");
  Window w;
  WITH_BOXES(w.Search(t.root()), ExpectBox("Information", "La recherche est terminée !"));
  ASSERT_EQ(w->ListView->GetItemCount(), 1);
  HWND list = Hwnd(w->ListView);
  auto showsAlways = [&] { return (::GetWindowLongW(list, GWL_STYLE) & LVS_SHOWSELALWAYS) != 0; };
  w->ListView->SetFocus();
  w->ListView->SelectRow(0);
  w->JvDirectoryEdit->Edit()->SetFocus();
  wxTheApp->Yield(true);
  EXPECT_FALSE(showsAlways()) << "the selection is drawn without the focus";
  EXPECT_EQ(::SendMessageW(list, LVM_GETITEMSTATE, 0, LVIS_SELECTED), static_cast<LRESULT>(LVIS_SELECTED))
      << "the row stays selected all the same";
  bool shownUnderMenu = false;
  // Takes the place of the real menu and samples the style at the moment the menu would be open.
  w->ShowMenu = [&](wxMenu&, const wxPoint&) { shownUnderMenu = showsAlways(); };
  w->ListViewContextPopup(wxDefaultPosition);
  EXPECT_TRUE(shownUnderMenu);
  EXPECT_FALSE(showsAlways());
}

TEST(WindowOnWindows, TheBrowserStartsAtTheCurrentDrivesRootWhenTheTextNamesNoFolder) {
  // The current folder belongs to the whole process, so it is saved here and put back at the end;
  // the checks in between are non-fatal, so that the last line is reached.
  wchar_t before[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, before);
  // Another drive than C: is current (Wine shows the host's files on Z:).
  if (!::SetCurrentDirectoryW(L"Z:\\tmp")) GTEST_SKIP() << "no drive Z: here";
  Window w;
  // A missing folder on Z: and one on Q: both start at Z:\, the current drive's root, not at the
  // root of the drive named; an existing folder starts at itself.
  struct Case {
    const char* text;
    const char* start;
  } cases[] = {{"Z:\\pas\\ici", "Z:\\"}, {"Q:\\nulle\\part", "Z:\\"}, {"Z:\\tmp", "Z:\\tmp"}};
  for (const Case& c : cases) {
    wxString start;
    w->JvDirectoryEdit->ChooseFolder = [&](const wxString& s, wxString&) {
      start = s;
      return false;
    };
    w->JvDirectoryEdit->SetText(c.text);
    w->JvDirectoryEdit->Browse();
    EXPECT_EQ(ToU8(start), c.start) << c.text;
  }
  ::SetCurrentDirectoryW(before);
}

// What another program sees of a box while it is on the screen: looked at
// from a timer, which the box's own message loop runs, then answered "OK".
struct SeenBox {
  bool seen = false;
  std::wstring title;
  RECT rect{};
  HICON icon = nullptr;
  std::vector<std::wstring> buttons;
};
// A timer callback gets no argument of its own, so the result travels through this pointer. It is
// set for the length of ShowAndLookAt, and the callbacks rely on that.
SeenBox* g_seen = nullptr;

BOOL CALLBACK LookAtControl(HWND control, LPARAM) {
  std::wstring kind = ClassOf(control);
  LONG style = ::GetWindowLongW(control, GWL_STYLE);
  if (kind == L"Static" && (style & SS_TYPEMASK) == SS_ICON)
    g_seen->icon = reinterpret_cast<HICON>(::SendMessageW(control, STM_GETICON, 0, 0));
  if (kind == L"Button" && (style & WS_VISIBLE)) {
    wchar_t text[64] = {};
    ::GetWindowTextW(control, text, 64);
    g_seen->buttons.push_back(text);
  }
  return TRUE;
}

BOOL CALLBACK FindBox(HWND w, LPARAM found) {
  // #32770 is the system's class for dialogs. TRUE goes on to the next window, FALSE stops at the
  // first match; with no match the caller's handle stays null.
  if (ClassOf(w) != L"#32770" || !::IsWindowVisible(w)) return TRUE;
  *reinterpret_cast<HWND*>(found) = w;
  return FALSE;
}

// Runs on the thread that shows the box, at each 50 ms tick until a box is found. The timer is
// killed by the id passed in, because SetTimer without a window chooses its own. The click on OK
// is posted, not sent, so it is handled after this callback has returned.
void CALLBACK LookAtBox(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND box = nullptr;
  ::EnumThreadWindows(::GetCurrentThreadId(), FindBox, reinterpret_cast<LPARAM>(&box));
  if (!box) return;  // not on the screen yet
  ::KillTimer(nullptr, timer);
  g_seen->seen = true;
  wchar_t title[128] = {};
  ::GetWindowTextW(box, title, 128);
  g_seen->title = title;
  ::GetWindowRect(box, &g_seen->rect);
  ::EnumChildWindows(box, LookAtControl, 0);
  ::PostMessageW(box, TDM_CLICK_BUTTON, IDOK, 0);
}

SeenBox ShowAndLookAt(wxWindow* parent, BoxKind kind, const std::string& text, bool* answeredOk = nullptr) {
  SeenBox seen;
  g_seen = &seen;
  ::SetTimer(nullptr, 0, 50, LookAtBox);
  bool ok = ShowBox(parent, kind, text);
  if (answeredOk) *answeredOk = ok;
  g_seen = nullptr;
  return seen;
}

TEST(WindowOnWindowsShownBox, IconsAndButtons) {
  Window w;
  // A shared system icon: the handle stays the same from one load to the next and is not to be
  // destroyed, so plain comparison works below.
  HICON question = ::LoadIconW(nullptr, IDI_QUESTION);
  struct Case {
    BoxKind kind;
    std::wstring title;
    bool icon;
    std::vector<std::wstring> buttons;
  } cases[] = {
      {BoxKind::Confirmation, L"Confirmation", true, {L"OK", L"Annuler"}},
      {BoxKind::Error, L"Erreur", true, {L"OK"}},
      {BoxKind::Information, L"Information", true, {L"OK"}},
      {BoxKind::Plain, Widen(ApplicationTitle()), false, {L"OK"}},
  };
  for (const Case& c : cases) {
    bool ok = false;
    SeenBox seen = ShowAndLookAt(w.frame, c.kind, "Supprimer le fichier C:\\DATA\\PARADOX.LCK ?", &ok);
    ASSERT_TRUE(seen.seen) << Narrow(c.title);
    EXPECT_EQ(seen.title, c.title);
    EXPECT_EQ(seen.icon != nullptr, c.icon) << Narrow(c.title);
    EXPECT_EQ(seen.buttons, c.buttons) << Narrow(c.title);
    EXPECT_TRUE(ok) << "answered OK: " << Narrow(c.title);
    if (c.kind == BoxKind::Confirmation) {
      EXPECT_EQ(seen.icon, question) << "the system's question icon";
    }
  }
}

TEST(WindowOnWindowsShownBox, CentredOnTheScreenWhereverTheWindowIs) {
  Window w;
  w->Move(0, 0);  // far from the screen's centre
  wxTheApp->Yield(true);
  SeenBox seen = ShowAndLookAt(w.frame, BoxKind::Information, "La recherche est terminée !");
  ASSERT_TRUE(seen.seen);
  MONITORINFO screen{};
  // GetMonitorInfoW fails unless the size is filled in first.
  screen.cbSize = sizeof screen;
  ::GetMonitorInfoW(::MonitorFromWindow(Hwnd(w.frame), MONITOR_DEFAULTTOPRIMARY), &screen);
  auto centre = [](const RECT& r) { return wxPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); };
  wxPoint box = centre(seen.rect), wanted = centre(screen.rcWork);
  // Whole pixels cannot centre exactly: a box 301 wide at left 809 on a 1920 wide area has its
  // centre at (809 + 1110) / 2 = 959, against 960.
  EXPECT_LE(std::abs(box.x - wanted.x), 2) << box.x << " against " << wanted.x;
  EXPECT_LE(std::abs(box.y - wanted.y), 2) << box.y << " against " << wanted.y;
}

TEST(WindowOnWindows, ThePlainBoxIsTitledAfterTheProgramFile) {
  EXPECT_EQ(ApplicationTitle(), "window_tests");
}

const char kRefusedLine[] =
    "Windows a refusé de nommer les programmes qui tiennent les fichiers gardés ; lancez le programme en "
    "tant qu'administrateur pour les voir nommés";
const char kLateLine[] =
    "Windows n'a pas nommé à temps les programmes qui tiennent les fichiers gardés ; il n'est plus "
    "interrogé pendant cette recherche";

// Who holds a kept file, as the Restart Manager (here its stand-in) tells
// it: in the kept cell's tooltip after a delete run, and in the row menu's
// refusal box, whose delete is a run of its own.
TEST(WindowOnWindows, TheKeptCellAndTheRefusalBoxNameTheHolder) {
  WinTree t;
  std::string held = t.File("DATA/PARADOX.LCK", "x");
  Holder holder(held);
  StandInScript script(t.Path("rm"), {"answer", false, {{holder.Pid(), "real", L"x", held}}});
  script.SetInThisProcess();
  const std::string named = "utilisé par " + ThisProgram() + " (pid " + std::to_string(holder.Pid()) +
                            ", utilisateur " + ThisAccount() + ")";
  Window w;
  Unhurried(w);
  w->CheckBox->SetValue(true);
  w->CheckBoxClick();
  WITH_BOXES(w.Search(t.root()), ExpectBox("Information", "La recherche / suppression est terminée !"));
  ASSERT_EQ(w.Rows().size(), 1u);
  EXPECT_EQ(w.Rows()[0][4], "Impossible de supprimer le fichier ");
  EXPECT_EQ(TipOver(w, 0, 4), named);

  w->ListView->SelectRow(0);
  const std::string cannot = "Impossible de supprimer le fichier " + held + "\n";
  WITH_BOXES(w->Deletethisfile1Click(),
             ExpectBox("Confirmation", "Supprimer le fichier " + held + " ?", wxID_OK),
             ExpectBox(ApplicationTitle().c_str(), cannot + named));
  // Refused: the reason, then what would help; asked again by the next
  // delete from the row menu, a run of its own.
  script.Write({"refuse", false, {{holder.Pid(), "real", L"x", held}}});
  for (int time = 0; time < 2; ++time)
    WITH_BOXES(w->Deletethisfile1Click(),
               ExpectBox("Confirmation", "Supprimer le fichier " + held + " ?", wxID_OK),
               ExpectBox(ApplicationTitle().c_str(), cannot + "utilisé par un autre processus\n" + kRefusedLine));
  EXPECT_EQ(TipOver(w, 0, 4), std::string("utilisé par un autre processus\n") + kRefusedLine);
  std::vector<std::string> log = script.LogLines();
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) { return l.rfind("RmGetList", 0) == 0 && l.find("-> 5") != std::string::npos; }),
            2);
  EXPECT_TRUE(Exists(held));
}

// A Restart Manager that never answers: the window goes on handling what
// comes while it is asked, the run names no one and asks it no more, and
// its files' cells say why. The limit is read on the walk's clock, which
// passes it only once an event sent while the question waits has been
// handled.
TEST(WindowOnWindows, TheWindowGoesOnWhileARestartManagerThatNeverAnswersIsAsked) {
  WinTree t;
  std::string first = t.File("a/PARADOX.LCK", "x"), second = t.File("b/PARADOX.LCK", "x");
  Holder one(first), two(second);
  StandInScript script(t.Path("rm"),
                       {"never", false, {{one.Pid(), "real", L"x", first}, {two.Pid(), "real", L"x", second}}});
  script.SetInThisProcess();
  Window w;
  bool sent = false, handled = false;
  auto system = w->ScruteDossier.Clock.wall;
  w->ScruteDossier.Clock.wall = [&, system] {
    if (!sent && !script.LogLines().empty() && script.LogLines().back().find("-> never") != std::string::npos) {
      sent = true;
      w->CallAfter([&] { handled = true; });
    }
    return system() + (handled ? std::chrono::hours(1) : std::chrono::hours(0));
  };
  w->CheckBox->SetValue(true);
  w->CheckBoxClick();
  WITH_BOXES(w.Search(t.root()), ExpectBox("Information", "La recherche / suppression est terminée !"));
  EXPECT_TRUE(handled) << "nothing was handled while the question waited";
  auto rows = ByPath(w.Rows());
  EXPECT_EQ(rows[first][4], "Impossible de supprimer le fichier ");
  EXPECT_EQ(rows[second][4], "Impossible de supprimer le fichier ");
  for (int row = 0; row < 2; ++row)
    EXPECT_EQ(TipOver(w, row, 4), std::string("utilisé par un autre processus\n") + kLateLine) << row;
  std::vector<std::string> log = script.LogLines();
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("RmGetList", 0) == 0; }), 1);
}

// An SMB client, named by the share's server: in the kept cell's tooltip
// after a delete run and in the row menu's refusal box; a server that
// refuses, in both with what would help.
TEST(WindowOnWindows, TheKeptCellAndTheRefusalBoxNameTheServersClient) {
  const char* share = std::getenv("DRAVELL_TEST_SHARE");
  ASSERT_NE(share, nullptr) << "no DRAVELL_TEST_SHARE: run the suites with scripts/test-windows.sh";
  WinTree t;
  std::string name = "w" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(::GetTickCount());
  std::string host = "Z:" + std::string(share) + "/" + name;
  for (char& c : host)
    if (c == '/') c = '\\';
  std::string folder = "\\\\DRAVELL-SRV\\DONNEES\\" + name, held = folder + "\\PARADOX.LCK";
  ::CreateDirectoryW(WidenPath(host).c_str(), nullptr);
  std::ofstream(std::filesystem::path(WidenPath(host + "\\PARADOX.LCK")), std::ios::binary) << "x";
  {
    Holder holder(host + "\\PARADOX.LCK");
    const std::string onServer = "D:\\DONNEES\\" + name + "\\PARADOX.LCK";
    win32test::NetAnswers answers{{{"DRAVELL-SRV", "answer"}}, {{"DRAVELL-SRV", "DONNEES", "D:\\DONNEES"}},
                                  {{"DRAVELL-SRV", L"compta", onServer}}, {{"DRAVELL-SRV", L"compta", L"PC-7"}},
                                  {}, false};
    win32test::NetScript script(t.Path("net"), answers);
    script.SetInThisProcess();
    const std::string named = "utilisé via SMB par compta depuis PC-7";
    Window w;
    Unhurried(w);
    w->CheckBox->SetValue(true);
    w->CheckBoxClick();
    WITH_BOXES(w.Search(folder), ExpectBox("Information", "La recherche / suppression est terminée !"));
    ASSERT_EQ(w.Rows().size(), 1u);
    EXPECT_EQ(TipOver(w, 0, 4), named);
    w->ListView->SelectRow(0);
    WITH_BOXES(w->Deletethisfile1Click(), ExpectBox("Confirmation", "Supprimer le fichier " + held + " ?", wxID_OK),
               ExpectBox(ApplicationTitle().c_str(), "Impossible de supprimer le fichier " + held + "\n" + named));
    answers.servers = {{"DRAVELL-SRV", "refuse"}};
    script.Write(answers);
    const std::string refused = "utilisé par un autre processus\nce compte n'administre pas \\\\DRAVELL-SRV : les "
                                "postes qui tiennent ses fichiers ne peuvent pas être nommés";
    WITH_BOXES(w->Deletethisfile1Click(), ExpectBox("Confirmation", "Supprimer le fichier " + held + " ?", wxID_OK),
               ExpectBox(ApplicationTitle().c_str(), "Impossible de supprimer le fichier " + held + "\n" + refused));
    EXPECT_EQ(TipOver(w, 0, 4), refused);
  }
  std::error_code ignored;
  std::filesystem::remove_all(WidenPath(host), ignored);
}

}  // namespace
}  // namespace dravell


int wmain(int argc, wchar_t** argv) {
  if (int held = dravell::win32test::RunHolderIfAsked(argc, argv); held >= 0) return held;
  dravell::win32test::Utf8Arguments args(argc, argv);
  int count = argc;
  ::testing::InitGoogleTest(&count, args.pointers.data());
  wxApp::SetInstance(new wxApp);
  // wx is shown just the program name, so it does not trip over GoogleTest's options. wxEntryStart
  // takes the count by reference, hence the variable.
  int one = 1;
  if (!wxEntryStart(one, args.pointers.data())) return 2;
  wxSetAssertHandler(dravell::windowtest::ReportAssert);
  int result;
  {
    // The app's own main loop is not run, so a loop is made and activated for the tests to yield
    // in. The scope ends it before wxEntryCleanup.
    wxGUIEventLoop loop;
    wxEventLoopActivator active(&loop);
    result = RUN_ALL_TESTS();
  }
  wxEntryCleanup();
  // An assertion outside a test may not show in the result of RUN_ALL_TESTS, so the flag is asked
  // too, after the cleanup. || binds before ?:, so either one makes the status 1.
  return result != 0 || dravell::windowtest::AssertionFailed() ? 1 : 0;
}
