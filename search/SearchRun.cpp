#include "search/SearchRun.h"

#include "i18n/Translate.h"
#include "search/KeptReason.h"
#include "search/NetFilePath.h"

namespace dravell {
namespace {

std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

void ConfigureLockFileWalk(TScruteDossier& walk) {
  walk.Dossier = RootFolderText();
  walk.Filtre = kLockFilePatterns;
  walk.SousDossier = true;
  walk.MaxPenetration = 10000;
}

bool FileIsPresent(const std::string& path, FileSystem& fs) {
  EntryKind kind;
  // A look-up that fails for any other reason than absence can't prove the
  // file gone: it counts as present.
  if (fs.LookUp(path, kind)) return true;
  return kind == EntryKind::File;
}

std::string FileNamePart(const std::string& path) { return std::string(NamePart(path)); }

void SearchRun::Button1Click() {
  window_.ClearRows();
  window_.AttachRowMenu(false);
  try {
    window_.SetCursor(AppCursor::Hourglass);
    walk_.Dossier = window_.FolderText();
    walk_.Execute();
  } catch (...) {
    window_.SetCursor(AppCursor::Arrow);
    window_.ShowError(TranslateText("An error occurs !"));
    return;
  }
  std::string closing = window_.DeleteSwitchChecked()
                            ? TranslateText("The search / delete is finished !")
                            : TranslateText("The search is finished !");
  window_.SetCursor(AppCursor::Arrow);
  window_.ShowInformation(closing);
}

void SearchRun::ScruteDossierFichier(TScruteDossier& Sender, const std::string& Nom) {
  FoundFile file;
  file.path = Nom;
  file.lastWrite = Sender.DateFichier();
  file.size = Sender.TailleFichier64();
  WindowServices::RowId row = window_.AddRow(file);
  file.hasNetPath = UpperAscii(FileNamePart(Nom)) == "PDOXUSRS.LCK";
  if (file.hasNetPath) ReadNetFilePath(Nom, kNetPathOffset, file.netPath, fs_, window_);
  file.examined = true;
  window_.UpdateRow(row, file);
  if (!window_.DeleteSwitchChecked()) return;
  // The delete call's answer says why a file stayed, but only the file's
  // absence says it went.
  std::error_code answer = fs_.RemoveFile(Nom);
  if (FileIsPresent(Nom, fs_)) {
    file.outcome = FoundFile::Outcome::Kept;
    RecordRefusal(file, answer, fs_);
  } else {
    file.outcome = FoundFile::Outcome::Deleted;
  }
  window_.UpdateRow(row, file);
}

}  // namespace dravell
