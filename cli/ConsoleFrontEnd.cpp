#include "cli/ConsoleFrontEnd.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "cli/CellEscape.h"
#include "cli/RowFormat.h"
#include "i18n/Translate.h"
#include "platform/Console.h"
#include "scan/Scrute.h"
#include "search/KeptReason.h"
#include "search/SearchRun.h"

namespace dravell {

RunFrontEnd::RowId ConsoleFrontEnd::AddRow(const FoundFile& file) {
  FlushRow();
  row_ = file;
  pending_ = true;
  if (progress_) progress_->Found();
  return ++rows_;
}

void ConsoleFrontEnd::UpdateRow(RowId row, const FoundFile& file) {
  if (row != rows_) return;
  row_ = file;
  if (file.KeptOrWouldBe()) kept_ = true;
}

void ConsoleFrontEnd::SayWhyKept(const FoundFile& file) {
  Say(std::string("dravell-scan: ") + (file.outcome == FoundFile::Outcome::Kept ? "kept " : "would keep ") +
      file.path + ": " + WhyKeptText(file));
  if (file.keptBecause == FsErrc::CannotCheck && !toldCannotCheck_) {
    toldCannotCheck_ = true;
    Say("dravell-scan: files were kept because this user can't see whether other processes use "
        "them; run it as root or as the files' owner");
  }
  for (const Untold& untold : file.untold) {
    if (std::find(toldUntold_.begin(), toldUntold_.end(), untold) != toldUntold_.end()) continue;
    toldUntold_.push_back(untold);
    Say("dravell-scan: " + UntoldText(untold, false));
  }
}

bool ConsoleFrontEnd::Write(const std::string& text) {
  errno = 0;
  return WriteText(out_, text);
}

void ConsoleFrontEnd::FlushRow() {
  if (!pending_ || outputBroken_) return;
  if (progress_) progress_->Clear();
  std::string row = format_.Line(row_);
  std::string header = headerWritten_ ? std::string() : format_.Header();
  headerWritten_ = true;
  pending_ = false;
  summary_.Add(row_);
  bool written = Write(header + row);
  int why = errno;
  // Why a file was kept comes under its row.
  if (row_.KeptOrWouldBe()) SayWhyKept(row_);
  if (written) return;
  // Nothing more may be deleted once the record of it can't be written;
  // the row that was lost is kept on standard error.
  outputBroken_ = true;
  failed_ = true;
  while (!row.empty() && row.back() == '\n') row.pop_back();
  // The row is repeated exactly as it was to be written, not shown again.
  // The error's text is strerror's, without strerror's shared buffer:
  // other threads of the run may be asking for one at the same time.
  SayShown(EscapeForTerminal(std::string("dravell-scan: cannot write to standard output (") +
                           (why ? std::generic_category().message(why) : "write error") +
                           "); the search stops. Row not written: ") +
           row);
  throw OutputFailed("standard output failed");
}

void ConsoleFrontEnd::WriteSummary() {
  for (const std::string& line : summary_.Lines()) Say("dravell-scan: " + line);
}

void ConsoleFrontEnd::FolderUnread(const std::string& folder, std::error_code cause) {
  unread_ = true;
  Say("dravell-scan: cannot read the folder " + folder + ": " + cause.message());
}

void ConsoleFrontEnd::ShowError(const std::string& text) {
  FlushRow();  // the row an error cut short is listed as far as it got
  failed_ = true;
  Say(text);
}

void ConsoleFrontEnd::ShowInformation(const std::string& text) {
  FlushRow();
  Say(text);
}

void ConsoleFrontEnd::Say(const std::string& text) { SayShown(EscapeForTerminal(text)); }

void ConsoleFrontEnd::SayShown(const std::string& text) {
  if (progress_) progress_->Clear();
  // A failing standard error can't be reported anywhere: it is let be.
  WriteText(err_, text + "\n");
}

int RunConsoleSearch(const ConsoleOptions& options, std::FILE* out, std::FILE* err,
                     FileSystem& fs) {
  // The view's outcome column holds the words of what is done to the files.
  FileAction action = options.deleteFiles ? FileAction::Delete
                      : options.check     ? FileAction::Check
                                          : FileAction::List;
  std::unique_ptr<RowFormat> format =
      options.format == ConsoleOptions::Format::JsonLines ? JsonLines()
      : options.format == ConsoleOptions::Format::Columns
          ? TerminalColumns(action, static_cast<size_t>(TerminalWidth(out)))
          : TabSeparatedRows();
  std::unique_ptr<ProgressLine> progress;
  if (options.progress) progress = std::make_unique<ProgressLine>(err);
  ConsoleFrontEnd console(options.folder, options.deleteFiles, out, err, *format, progress.get());
  TScruteDossier walk(fs);
  ConfigureLockFileWalk(walk);
  walk.MaxReadAhead = options.readAhead;
  walk.Clock = options.clock;
  SearchRun run(walk, console, fs);
  if (action == FileAction::Check) run.WithoutDeleting = FileAction::Check;
  walk.OnFichier = [&](TScruteDossier& sender, const std::string& nom) {
    run.ScruteDossierFichier(sender, nom);
    console.FlushRow();
  };
  walk.OnErreurDossier = [&](TScruteDossier&, const std::string& nom, std::error_code cause) {
    console.FolderUnread(nom, cause);
  };
  if (progress) {
    progress->FolderEntered(options.folder);
    walk.OnDossier = [&](TScruteDossier&, const std::string& nom) { progress->FolderEntered(nom); };
    walk.PumpMessages = [&] { progress->Tick(); };
  }
  try {
    run.Run();
  } catch (const OutputFailed&) {
    // Standard output failed again while the run reported an earlier
    // error: it has been said, the run is over.
  }
  if (progress) progress->Clear();
  if (options.summary) console.WriteSummary();
  return console.ExitStatus();
}

}  // namespace dravell
