#include "cli/ConsoleWindow.h"

#include "cli/CellEscape.h"
#include "i18n/Translate.h"
#include "scan/Scrute.h"
#include "search/SearchRun.h"

namespace dravell {
namespace {
constexpr size_t kDeletedCell = 4;  // caption, then sub-cells 0 to 3
}

WindowServices::RowId ConsoleWindow::AddRow(const std::string& caption) {
  FlushRow();
  cells_.assign(1, caption);
  return ++rows_;
}

void ConsoleWindow::AddSubItem(RowId row, const std::string& text) {
  if (row == rows_) cells_.push_back(text);
}

void ConsoleWindow::SetDeletedCell(RowId row, const std::string& text) {
  if (row == rows_ && cells_.size() > kDeletedCell) cells_[kDeletedCell] = text;
}

void ConsoleWindow::FlushRow() {
  if (cells_.empty()) return;
  if (cells_.size() > kDeletedCell &&
      cells_[kDeletedCell] == TranslateText("Cannot delete the file"))
    undeleted_ = true;
  std::string line;
  for (size_t i = 0; i < cells_.size(); ++i) {
    if (i) line += '\t';
    line += EscapeCell(cells_[i]);
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
  cells_.clear();
}

void ConsoleWindow::ShowError(const std::string& text) {
  FlushRow();  // the row an error cut short is listed as far as it got
  failed_ = true;
  Say(text);
}

void ConsoleWindow::ShowInformation(const std::string& text) {
  FlushRow();
  Say(text);
}

void ConsoleWindow::Say(const std::string& text) {
  std::fprintf(err_, "%s\n", EscapeCell(text).c_str());
  std::fflush(err_);
}

int RunConsoleSearch(const std::string& folder, bool deleteFiles, std::FILE* out, std::FILE* err,
                     FileSystem& fs) {
  ConsoleWindow console(folder, deleteFiles, out, err);
  TScruteDossier walk(fs);
  ConfigureLockFileWalk(walk);
  SearchRun run(walk, console, fs);
  walk.OnFichier = [&](TScruteDossier& sender, const std::string& nom) {
    run.ScruteDossierFichier(sender, nom);
    console.FlushRow();
  };
  run.Button1Click();
  return console.ExitStatus();
}

}  // namespace dravell
