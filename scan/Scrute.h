#pragma once
// TScruteDossier walks a folder tree depth first and reports, through its
// events, every file whose name matches one of a list of patterns and every
// subfolder it meets.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/DateTime.h"
#include "platform/FileSystem.h"
#include "scan/AheadTally.h"
#include "scan/WalkClock.h"

namespace dravell {

class TScruteDossier {
 public:
  using TScruteEvent = std::function<void(TScruteDossier& Sender, const std::string& Nom)>;
  using TNotifyEvent = std::function<void(TScruteDossier& Sender)>;
  using TErreurEvent =
      std::function<void(TScruteDossier& Sender, const std::string& Nom, std::error_code Cause)>;

  explicit TScruteDossier(FileSystem& fs = SystemFileSystem());

  std::string Dossier;         // where the walk starts
  std::string Filtre = "*.*";  // name patterns separated by ";"
  bool SousDossier = true;     // whether the walk descends into subfolders
  int32_t MaxPenetration = 10000;  // deepest level visited; negative: no limit
  // Folder reads in flight ahead of the walk: negative, as many as suit
  // the file system; 0, none (each folder is read when the walk gets there).
  int32_t MaxReadAhead = -1;
  // What the walk measures time by (tests give a virtual clock).
  WalkClock Clock = WalkClock::System();
  // From where OnFichier reads a text of the file so named, or -1 for none:
  // on a share, it is read ahead with the file's folder (TextReadAhead).
  std::function<int64_t(std::string_view name)> TextWanted;

  TScruteEvent OnFichier;
  TScruteEvent OnDossier;
  TNotifyEvent OnExecute;
  TNotifyEvent OnFinExecute;
  // A folder could not be read (the walk goes on without it).
  TErreurEvent OnErreurDossier;

  // Lets the window handle its pending messages in the middle of a walk.
  std::function<void()> PumpMessages;

  // Runs one whole walk; errors raised by the events propagate.
  void Execute();

  // The file being reported, meaningful inside OnFichier.
  int32_t TailleFichier() const { return static_cast<int32_t>(size_); }
  uint64_t TailleFichier64() const { return size_; }  // the true size
  DateTime DateFichier() const { return stamp_; }
  // Inside OnFichier: the text TextWanted asks for, read ahead, where it
  // stands for one read now; null: OnFichier reads it itself.
  const std::string* TextReadAhead() const { return text_; }
  // What reading ahead has done so far for the walk under way, or did for
  // the last one that ended.
  AheadTally Tally() const;

 private:
  // What one Execute call owns, reading ahead included (Scrute.cpp).
  struct Walk;
  static bool Reported(const Folder& listing, size_t i);
  bool Enters(bool recurse, const Folder& listing, size_t i, int level) const;
  bool Asks(const Walk& walk, const Folder& listing, size_t i) const;
  void Remember(const FileFacts& facts);
  void Pump() {
    if (PumpMessages) PumpMessages();
  }

  FileSystem& fs_;
  uint64_t size_ = 0;
  DateTime stamp_;
  const std::string* text_ = nullptr;
  AheadTally tally_;
  const Walk* underWay_ = nullptr;
};

}  // namespace dravell
