#include "ui/uMain.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dataview.h>
#include <wx/evtloop.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "i18n/Translate.h"
#include "i18n/TranslateComponent.h"
#include "ui/ColumnLayout.h"
#include "ui/DirectoryEdit.h"
#include "ui/MessageBoxes.h"
#include "search/FileOutcome.h"
#include "search/KeptReason.h"
#include "search/ResultCells.h"
#include "ui/ResultsListLook.h"
#include "ui/Text.h"

#include "ui/dravell.xpm"

namespace dravell {
namespace {

constexpr int kClientWidth = 691;
constexpr int kClientHeight = 424;
constexpr int kListTop = 152;
// The results list's columns, in their order.
enum Column : unsigned { kFileName, kDate, kSize, kNetPath, kDeleted, kColumns };
// Pumping costs about 10 us even with nothing pending; more often than
// this it would slow a walk without making the window any livelier.
constexpr auto kPumpInterval = std::chrono::milliseconds(10);
// New rows make the window repaint, which costs far more than a pump: they
// are handed to the list at most this often (still many times a second).
constexpr auto kRowsInterval = std::chrono::milliseconds(100);

const std::vector<ColumnRule>& ColumnRules() {
  static const std::vector<ColumnRule> rules = {
      {true, 230}, {true, 0}, {false, 50}, {true, 180}, {true, 0}};
  return rules;
}

// A font of N px is N pixels high: N x 72 / 96 points.
wxFont DesignFont(int px, const char* face, bool bold = false) {
  wxFontInfo info(px * 72.0 / 96.0);
  info.FaceName(face);
  if (bold) info.Bold();
  return wxFont(info);
}

// Unwinds a walk whose window has been closed.
struct RunAborted {};

class WalkProperties : public TranslatableComponent {
 public:
  explicit WalkProperties(TScruteDossier& walk) : walk_(walk) {}
  void ListStringProperties(std::vector<StringProperty>& out) override {
    out.push_back({"TScruteDossier", "Dossier", U8(walk_.Dossier),
                   [this](const wxString& t) { walk_.Dossier = ToU8(t); }});
    out.push_back({"TScruteDossier", "Filtre", U8(walk_.Filtre),
                   [this](const wxString& t) { walk_.Filtre = ToU8(t); }});
  }

 private:
  TScruteDossier& walk_;
};

class MenuProperties : public TranslatableComponent {
 public:
  explicit MenuProperties(wxMenu& menu) : menu_(menu) {}
  void ListStringProperties(std::vector<StringProperty>& out) override {
    for (wxMenuItem* item : menu_.GetMenuItems())
      out.push_back({"TMenuItem", "Caption", item->GetItemLabel(),
                     [item](const wxString& t) { item->SetItemLabel(t); }});
  }

 private:
  wxMenu& menu_;
};

}  // namespace

TfMain::TfMain(FileSystem& fs)
    : wxFrame(nullptr, wxID_ANY, "Dravell for Paradox !", wxDefaultPosition, wxDefaultSize,
              wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxCLIP_CHILDREN, "fMain"),
      ScruteDossier(fs),
      fs_(fs),
      run_(ScruteDossier, *this, fs) {
  BuildDesign();
  BindEvents();
  FormCreate();
  LayOutColumns();
  ListView->SetFocus();
}

TfMain::~TfMain() = default;

void TfMain::BuildDesign() {
  SetIcon(wxIcon(dravell_xpm));
  Client = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "Client");
  Client->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRADIENTINACTIVECAPTION));
  Client->SetFont(DesignFont(11, "MS Sans Serif"));
  // The design is in pixels at 96 dpi; on a screen of more, it scales.
  SetClientSize(FromDIP(wxSize(kClientWidth, kClientHeight)));
  SetMinSize(GetSize());
  SetMaxSize(GetSize());

  // Created in tab order: the list first, so it has the focus at start.
  BuildList();
  JvDirectoryEdit = new TJvDirectoryEdit(Client, FromDIP(wxPoint(108, 60)), FromDIP(wxSize(481, 21)));
  JvDirectoryEdit->SetText(RootFolderText());
  JvDirectoryEdit->InitialDir = RootFolderText();
  CheckBox = new wxCheckBox(Client, wxID_ANY, "Delete the files found", FromDIP(wxPoint(267, 86)),
                            FromDIP(wxSize(175, 20)), 0, wxDefaultValidator, "CheckBox");
  CheckBox->SetFont(DesignFont(13, "Times New Roman"));
#ifndef __WXMSW__
  // On Windows the system's text colour of a check box is already black,
  // and a colour of wx's own would make wx draw the box itself: others
  // (screen readers among them) would see a push button, never checked.
  CheckBox->SetForegroundColour(*wxBLACK);
#endif
  Button1 = new wxButton(Client, wxID_ANY, "Start the search !", FromDIP(wxPoint(203, 111)),
                         FromDIP(wxSize(281, 25)), 0, wxDefaultValidator, "Button1");
  Label1 = new wxStaticText(Client, wxID_ANY,
                            "This program search and delete from the drive or a directory",
                            FromDIP(wxPoint(148, 6)), wxDefaultSize, 0, "Label1");
  Label1->SetFont(DesignFont(16, "Times New Roman", true));
  Label2 = new wxStaticText(Client, wxID_ANY, "Pdoxusrs.net, Pdoxusrs.lck , Paradox.lck",
                            FromDIP(wxPoint(239, 37)), wxDefaultSize, 0, "Label2");
  Label2->SetFont(DesignFont(13, "Times New Roman"));

  Deletethisfile1 = PopupMenu.Append(wxID_ANY, "Delete this file");
  ConfigureLockFileWalk(ScruteDossier);
  ScruteDossier.OnFichier = [this](TScruteDossier& s, const std::string& nom) {
    run_.ScruteDossierFichier(s, nom);
  };
  ScruteDossier.PumpMessages = [this] { PumpMessages(); };
  ShowMenu = [this](wxMenu& menu, const wxPoint& where) { ListView->PopupMenu(&menu, where); };
  Centre(wxBOTH);
}

void TfMain::BuildList() {
  ListView = new ResultsList(Client, FromDIP(wxPoint(0, kListTop)),
                             FromDIP(wxSize(kClientWidth, kClientHeight - kListTop)));
  ListView->SetName("ListView");
  const char* captions[kColumns] = {"File Name", "Date", "Size", "Net File Path", "Deleted"};
  std::vector<ResultsColumn> columns;
  for (unsigned i = 0; i < kColumns; ++i)
    columns.push_back({captions[i], FromDIP(ColumnRules()[i].width), i == 0});
  ListView->AddColumns(columns);
  // Windows sends no size event to a control made at its final size: the
  // list lays out its header and rows on one.
  ListView->SendSizeEvent();
  HideSelectionWithoutFocus(ListView);
  SelectOnlyPickedRows(ListView);
  ShowCellTips(ListView, [this](unsigned row, unsigned column) { return CellTip(row, column); });
  DrawHeadersEnabled(ListView);
}

void TfMain::BindEvents() {
  CheckBox->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { CheckBoxClick(); });
  Button1->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Button1Click(); });
  ListView->OnRowMenu([this](const wxPoint& where) { ListViewContextPopup(where); });
  ListView->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    e.Skip();
    LayOutColumns();
  });
  ListView->Bind(wxEVT_MOVE, [this](wxMoveEvent& e) {
    e.Skip();
    LayOutColumns();
  });
  Client->Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    // The list stays docked to the bottom edge.
    e.Skip();
    wxSize client = Client->GetClientSize();
    int top = FromDIP(kListTop);
    ListView->SetSize(0, top, client.x, std::max(0, client.y - top));
  });
  PopupMenu.Bind(wxEVT_MENU, [this](wxCommandEvent&) { Deletethisfile1Click(); },
                 Deletethisfile1->GetId());
  // GTK runs the chosen command before the menu call returns: the selection
  // goes back to its usual look as soon as the menu closes, so that the
  // boxes of the command do not show it.
  PopupMenu.Bind(wxEVT_MENU_CLOSE, [this](wxMenuEvent& e) {
    e.Skip();
    ShowSelectionWhileMenuOpen(ListView, false);
  });
  Bind(wxEVT_CLOSE_WINDOW, &TfMain::OnClose, this);
}

void TfMain::FormCreate() {
  TP_GlobalIgnoreClassProperty("TControl", "HelpKeyword");
  TP_GlobalIgnoreClassProperty("TNotebook", "Pages");
  UseLanguage("fr");
  WalkProperties walk(ScruteDossier);
  MenuProperties menu(PopupMenu);
  TranslateComponent(this, {&walk, &menu});
  FitLabels();
}

void TfMain::FitLabels() {
  // The labels size themselves to their (now French) text, left edge kept.
  for (wxStaticText* label : {Label1, Label2}) {
    // GTK would wrap the text at the old width: measure it on one line.
    wxSize text = label->GetTextExtent(label->GetLabel());
    label->SetSize(text.x + 2, std::max(text.y, label->GetSize().y));
  }
  // The delete switch keeps the design's width unless its caption needs
  // more with the fonts at hand: it is never cut.
  int needed = CheckBox->GetBestSize().x;
  if (needed > CheckBox->GetSize().x) CheckBox->SetSize(needed, CheckBox->GetSize().y);
}

void TfMain::CheckBoxClick() {
  Button1->SetLabel(U8(CheckBox->IsChecked() ? TranslateText("Start the search / delete !")
                                             : TranslateText("Start the search !")));
}

void TfMain::Button1Click() {
  ++runs_;
  run_.Run();
  --runs_;
  FlushRows();
  if (closing_ && runs_ == 0) Destroy();
}

void TfMain::ListViewContextPopup(const wxPoint& where) {
  AttachRowMenu(ListView->GetSelectedItemsCount() > 0);
  if (!attachedMenu_) return;
  ShowSelectionWhileMenuOpen(ListView, true);
  ShowMenu(*attachedMenu_, where);
  ShowSelectionWhileMenuOpen(ListView, false);
}

void TfMain::Deletethisfile1Click() {
  int index = ListView->GetSelectedRow();
  if (index == wxNOT_FOUND) return;
  FoundFile file;
  file.path = RowFileName(static_cast<unsigned>(index));
  auto confirmed = [&] { return Box(BoxKind::Confirmation, TranslateText("Delete the file ") + file.path + " ?"); };
  // A run of its own: while who holds the file is asked the window goes
  // on painting and answering, and closing it ends the delete as it ends
  // a run.
  HolderQuestions questions = RunQuestions(ScruteDossier);
  bool acted = false;
  {
    struct Running {
      int& runs;
      ~Running() { --runs; }
    } running{++runs_};
    try {
      acted = DeleteOneFile(file, confirmed, fs_, questions);
    } catch (const RunAborted&) {  // thrown by PumpMessages once the window is closing
    }
  }
  if (closing_) {
    if (runs_ == 0) Destroy();
    return;
  }
  if (!acted) return;
  index = ListView->GetSelectedRow();  // the box let events run
  if (file.outcome == FoundFile::Outcome::Deleted) {
    if (index != wxNOT_FOUND) {
      ChangeRecord(static_cast<unsigned>(index), [&](FoundFile& shown) {
        shown.outcome = file.outcome;
        shown.keptBecause.clear();
        shown.holders.clear();
        shown.untold.clear();
      });
      SetShownCell(static_cast<unsigned>(index), kDeleted, DisplayText(DeletedCellText(records_[index])));
    }
    return;
  }
  // A row the run kept tells the newer answer from now on.
  if (index != wxNOT_FOUND)
    ChangeRecord(static_cast<unsigned>(index), [&](FoundFile& shown) {
      if (shown.outcome != FoundFile::Outcome::Kept || shown.path != file.path) return;
      shown.keptBecause = file.keptBecause;
      shown.holders = file.holders;
      shown.untold = file.untold;
    });
  // Why, on a line of its own (who holds it, when that is known): what
  // the admin asks next.
  ShowMessage(TranslateText("Cannot delete the file ") + file.path + "\n" + WhyKeptLines(file));
}

void TfMain::LayOutColumns() {
  std::vector<ColumnRule> rules = ColumnRules();
  for (ColumnRule& rule : rules) rule.width = FromDIP(rule.width);
  std::vector<int> widths = ColumnWidths(ListView->GetClientSize().x, rules);
  for (unsigned i = 0; i < kColumns && i < ListView->ColumnCount(); ++i)
    ListView->SetColumnWidthTo(i, widths[i]);
}

void TfMain::PumpMessages() {
  auto now = std::chrono::steady_clock::now();
  if (!closing_ && now - lastPump_ >= kPumpInterval) {
    lastPump_ = now;
    if (now - lastRows_ >= kRowsInterval) {
      lastRows_ = now;
      FlushRows();
    }
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_ALL);
  }
  // Thrown here, caught in SearchRun::Run or in Deletethisfile1Click.
  if (closing_) throw RunAborted();
}

void TfMain::OnClose(wxCloseEvent&) {
  if (runs_ == 0) {
    Destroy();
    return;
  }
  // Inside a walk: the frame must outlive the handlers on the stack. Hide
  // it, let every walk unwind, and destroy it once the outermost run ends.
  closing_ = true;
  Hide();
}

bool TfMain::RowIndex(RowId row, unsigned& index) const {
  if (row < firstRow_ || row >= nextRow_) return false;
  index = static_cast<unsigned>(row - firstRow_);
  return index < records_.size();
}

std::string TfMain::RowFileName(unsigned index) const {
  // The caption can be edited in place. Unless it was, it names the file
  // found, whose exact bytes its display may have lost.
  wxString caption = ListView->GetTextValue(index, kFileName);
  if (index < records_.size() && caption == DisplayText(records_[index].path))
    return records_[index].path;
  return ToU8(caption);
}

void TfMain::SetCell(unsigned index, unsigned column, const std::string& text) {
  unsigned shown = static_cast<unsigned>(ListView->GetItemCount());
  if (index >= shown)
    pending_[index - shown][column] = DisplayText(text);
  else
    SetShownCell(index, column, DisplayText(text));
}

void TfMain::SetShownCell(unsigned index, unsigned column, const wxString& text) {
  ListView->SetTextValue(text, index, column);
  AnnounceRowChange(ListView, index);
}

void TfMain::FlushRows() {
  for (const wxVector<wxVariant>& cells : pending_) {
    ListView->AppendItem(cells);
    unsigned index = static_cast<unsigned>(ListView->GetItemCount()) - 1;
    if (!CellTip(index, kDeleted).empty()) DescribeShownRow(index);
  }
  pending_.clear();
}

void TfMain::ClearRows() {
  pending_.clear();
  ListView->DeleteAllItems();
  records_.clear();
  firstRow_ = nextRow_;
}

WindowServices::RowId TfMain::AddRow(const FoundFile& file) {
  // Rows reach the list whole, when the window next gets to show them:
  // every cell set on a shown row costs the list a new measure.
  pending_.emplace_back(kColumns, wxVariant(wxString()));
  pending_.back()[kFileName] = DisplayText(file.path);
  pending_.back()[kDate] = DisplayText(DateCellText(file));
  pending_.back()[kSize] = DisplayText(SizeCellText(file));
  records_.push_back(file);
  return nextRow_++;
}

void TfMain::UpdateRow(RowId row, const FoundFile& file) {
  unsigned index;
  if (!RowIndex(row, index) || !file.examined) return;
  SetCell(index, kNetPath, NetPathCellText(file));
  SetCell(index, kDeleted, DeletedCellText(file));
  ChangeRecord(index, [&](FoundFile& shown) { shown = file; });
}

void TfMain::ChangeRecord(unsigned index, const std::function<void(FoundFile&)>& change) {
  if (index >= records_.size()) return;
  wxString tipBefore = CellTip(index, kDeleted);
  change(records_[index]);
  if (index < static_cast<unsigned>(ListView->GetItemCount()) && CellTip(index, kDeleted) != tipBefore)
    DescribeShownRow(index);
}

void TfMain::DescribeShownRow(unsigned index) {
  // On Windows the list view's tooltip is what screen readers read.
  DescribeCell(ListView, index, kDeleted, CellTip(index, kDeleted));
}

wxString TfMain::CellTip(unsigned index, unsigned column) const {
  // Why a file was kept, on its "cannot delete" cell.
  if (column != kDeleted || index >= records_.size() || !records_[index].KeptOrWouldBe())
    return wxString();
  return DisplayText(WhyKeptLines(records_[index]));
}

void TfMain::AttachRowMenu(bool attached) { attachedMenu_ = attached ? &PopupMenu : nullptr; }

std::string TfMain::FolderText() { return PathBytes(JvDirectoryEdit->GetText()); }

bool TfMain::DeleteSwitchChecked() { return CheckBox->IsChecked(); }

void TfMain::SetCursor(AppCursor cursor) {
  // The hourglass stays while any run, nested or not, still walks.
  if (cursor == AppCursor::Hourglass) {
    ++busy_;
    wxBeginBusyCursor();
    return;
  }
  if (busy_ > 0) {
    --busy_;
    wxEndBusyCursor();
  }
  if (busy_ == 0) wxSetCursor(*wxSTANDARD_CURSOR);
}

bool TfMain::Box(BoxKind kind, const std::string& text) {
  FlushRows();  // the box waits: what was found so far is shown first
  // Once the window is closing no box may appear: nothing would be left
  // for it to belong to, and it would keep the program alive.
  return !closing_ && ShowBox(this, kind, text);
}

void TfMain::ShowError(const std::string& text) { Box(BoxKind::Error, text); }
void TfMain::ShowInformation(const std::string& text) { Box(BoxKind::Information, text); }
void TfMain::ShowMessage(const std::string& text) { Box(BoxKind::Plain, text); }

}  // namespace dravell
