#include "search/SearchRun.h"

#include "i18n/Translate.h"
#include "search/DateCell.h"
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
  WindowServices::RowId row = window_.AddRow(Nom);
  window_.AddSubItem(row, FormatDateCell(Sender.DateFichier()));
  window_.AddSubItem(row, std::to_string(Sender.TailleFichier64()));
  if (UpperAscii(FileNamePart(Nom)) == "PDOXUSRS.LCK") {
    std::string netPath;
    ReadNetFilePath(Nom, kNetPathOffset, netPath, fs_, window_);
    window_.AddSubItem(row, netPath);
  } else {
    window_.AddSubItem(row, "N/A");
  }
  window_.AddSubItem(row, TranslateText("No"));
  if (window_.DeleteSwitchChecked()) {
    fs_.RemoveFile(Nom);  // its answer is not trusted: the file's absence is
    if (FileIsPresent(Nom, fs_))
      window_.SetDeletedCell(row, TranslateText("Cannot delete the file"), Deletion::Refused);
    else
      window_.SetDeletedCell(row, TranslateText("Yes"), Deletion::Done);
  }
}

}  // namespace dravell
