#include "cli/ConsoleWindow.h"

#include <cerrno>
#include <cstring>

#include "cli/CellEscape.h"
#include "i18n/Translate.h"
#include "platform/ForwardingFileSystem.h"
#include "scan/Scrute.h"
#include "search/SearchRun.h"

namespace dravell {
namespace {

constexpr size_t kDeletedCell = 4;  // caption, then sub-cells 0 to 3

// Tells the console why the file system kept a file it was asked to delete.
class WatchedDeletes : public ForwardingFileSystem {
 public:
  WatchedDeletes(FileSystem& target, ConsoleWindow& console)
      : ForwardingFileSystem(target), console_(console) {}
  std::error_code RemoveFile(const std::string& path) override {
    std::error_code e = target_.RemoveFile(path);
    if (e) console_.DeleteRefused(e);
    return e;
  }

 private:
  ConsoleWindow& console_;
};

}  // namespace

WindowServices::RowId ConsoleWindow::AddRow(const std::string& caption) {
  FlushRow();
  cells_.assign(1, caption);
  return ++rows_;
}

void ConsoleWindow::AddSubItem(RowId row, const std::string& text) {
  if (row == rows_) cells_.push_back(text);
}

void ConsoleWindow::SetDeletedCell(RowId row, const std::string& text, Deletion outcome) {
  if (outcome == Deletion::Refused) incomplete_ = true;
  if (row == rows_ && cells_.size() > kDeletedCell) cells_[kDeletedCell] = text;
}

void ConsoleWindow::FlushRow() {
  if (cells_.empty() || outputBroken_) return;
  std::string line;
  for (size_t i = 0; i < cells_.size(); ++i) {
    if (i) line += '\t';
    line += EscapeCell(cells_[i]);
  }
  line += '\n';
  cells_.clear();
  errno = 0;
  if (std::fwrite(line.data(), 1, line.size(), out_) == line.size() && std::fflush(out_) == 0)
    return;
  // Nothing more may be deleted once the record of it can't be written;
  // the row that was lost is kept on standard error.
  int why = errno;
  outputBroken_ = true;
  failed_ = true;
  line.pop_back();
  Say(std::string("dravell-scan: cannot write to standard output (") +
      (why ? std::strerror(why) : "write error") + "); the search stops. Row not written: " + line);
  throw OutputFailed("standard output failed");
}

void ConsoleWindow::FolderUnread(const std::string& folder, std::error_code cause) {
  incomplete_ = true;
  Say("dravell-scan: cannot read the folder " + folder + ": " + cause.message());
}

void ConsoleWindow::DeleteRefused(std::error_code cause) {
  if (cause != FsErrc::CannotCheck || toldCannotCheck_) return;
  toldCannotCheck_ = true;
  Say("dravell-scan: files were kept because this user can't see whether other processes use "
      "them; run it as root or as the files' owner");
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
  // A failing standard error can't be reported anywhere: it is let be.
  std::fprintf(err_, "%s\n", EscapeCell(text).c_str());
  std::fflush(err_);
}

int RunConsoleSearch(const std::string& folder, bool deleteFiles, std::FILE* out, std::FILE* err,
                     FileSystem& fs) {
  ConsoleWindow console(folder, deleteFiles, out, err);
  WatchedDeletes watched(fs, console);
  TScruteDossier walk(watched);
  ConfigureLockFileWalk(walk);
  SearchRun run(walk, console, watched);
  walk.OnFichier = [&](TScruteDossier& sender, const std::string& nom) {
    run.ScruteDossierFichier(sender, nom);
    console.FlushRow();
  };
  walk.OnErreurDossier = [&](TScruteDossier&, const std::string& nom, std::error_code cause) {
    console.FolderUnread(nom, cause);
  };
  run.Button1Click();
  return console.ExitStatus();
}

}  // namespace dravell
