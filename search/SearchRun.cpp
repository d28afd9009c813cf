/*
 * Drives one search from the start button to the closing message. Run() empties the list, reads
 * the folder and starts the walk; ScruteDossierFichier is the walk's callback and turns each file
 * into a row that is updated as more is learnt. Both use questions_, which Run() replaces for its
 * own duration.
 */
#include "search/SearchRun.h"

#include <utility>

#include "i18n/Translate.h"
#include "search/NetFilePath.h"

namespace dravell {
namespace {

std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

bool RecordsNetPath(std::string_view fileName) { return UpperAscii(std::string(fileName)) == "PDOXUSRS.LCK"; }

void ConfigureLockFileWalk(TScruteDossier& walk) {
  walk.Dossier = RootFolderText();
  walk.Filtre = kLockFilePatterns;
  walk.SousDossier = true;
  walk.MaxPenetration = 10000;
  // The offset must be the one ScruteDossierFichier passes to ReadNetFilePath, so that a text read
  // ahead and one read on the spot agree.
  walk.TextWanted = [](std::string_view name) -> int64_t { return RecordsNetPath(name) ? kNetPathOffset : -1; };
}

HolderQuestions RunQuestions(const TScruteDossier& walk) {
  HolderQuestions::Options options;
  options.now = walk.Clock.wall;
  options.whileWaiting = walk.PumpMessages;
  return HolderQuestions(std::move(options));
}

std::string FileNamePart(const std::string& path) { return std::string(NamePart(path)); }

void SearchRun::SetCursor(AppCursor cursor) {
  if (window_) window_->SetCursor(cursor);
}

void SearchRun::Run() {
  // Puts the outer run's questions back on every way out, the early return after an error
  // included.
  struct OwnQuestions {
    SearchRun& run;
    HolderQuestions outer;
    ~OwnQuestions() { run.questions_ = std::move(outer); }
  } own{*this, std::exchange(questions_, RunQuestions(walk_))};
  shown_.ClearRows();
  if (window_) window_->AttachRowMenu(false);
  try {
    SetCursor(AppCursor::Hourglass);
    walk_.Dossier = shown_.FolderText();
    walk_.Execute();
  } catch (...) {
    // Thrown by ReadableFile::ReadAt (OsError), the window's PumpMessages (RunAborted), the console (OutputFailed).
    SetCursor(AppCursor::Arrow);
    shown_.ShowError(TranslateText("An error occurs !"));
    return;
  }
  // The switch is read once more here, so the wording follows its state at the end of the run.
  std::string closing = shown_.DeleteSwitchChecked()
                            ? TranslateText("The search / delete is finished !")
                            : TranslateText("The search is finished !");
  SetCursor(AppCursor::Arrow);
  shown_.ShowInformation(closing);
}

void SearchRun::ScruteDossierFichier(TScruteDossier& Sender, const std::string& Nom) {
  FoundFile file;
  file.path = Nom;
  file.lastWrite = Sender.DateFichier();
  file.size = Sender.TailleFichier64();
  // The row is added before the lock file is read, so a read error still leaves the file in the
  // list, with `examined` false.
  RunFrontEnd::RowId row = shown_.AddRow(file);
  file.hasNetPath = RecordsNetPath(FileNamePart(Nom));
  if (file.hasNetPath) {
    if (const std::string* readAhead = Sender.TextReadAhead())
      file.netPath = NetPathText(*readAhead);
    else
      ReadNetFilePath(Nom, kNetPathOffset, file.netPath, fs_, shown_);
  }
  file.examined = true;
  shown_.UpdateRow(row, file);
  // Asked again for each file: turning the switch during a run changes what happens to the files
  // that follow.
  FileAction action = shown_.DeleteSwitchChecked() ? FileAction::Delete : WithoutDeleting;
  if (action == FileAction::List) return;
  DealWithFile(file, action, fs_, questions_);
  shown_.UpdateRow(row, file);
}

}  // namespace dravell
