#pragma once
// What a walk of the lock-file names shows its events, in order, as text:
// the report that reading folders ahead must leave exactly as it was.

#include <algorithm>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "scan/Scrute.h"
#include "search/SearchRun.h"

namespace dravell::testing {

using Report = std::vector<std::string>;
// Runs after each event is noted, with the event's text.
using Hook = std::function<void(TScruteDossier& walk, const std::string& event)>;

inline std::string Relative(const std::string& root, const std::string& path) {
  return path.compare(0, root.size(), root) == 0 ? path.substr(root.size()) : "OUTSIDE " + path;
}

// The network path the row of a PDOXUSRS.LCK shows: read ahead, or else
// read from the file then, as the row procedure does.
inline std::string NetPathOf(FileSystem& fs, const TScruteDossier& walk, const std::string& path) {
  if (const std::string* ahead = walk.TextReadAhead()) return *ahead;
  std::unique_ptr<ReadableFile> file;
  std::string text;
  if (fs.OpenForReading(path, file) || ReadText(*file, kNetPathOffset, size_t{1} << 20, text))
    return "cannot open";
  return text;
}

// clock: what the walk measures by (the machine's unless given); tally:
// what reading ahead did, once the walk is over.
inline Report Walk(FileSystem& fs, const std::string& root, int readAhead, const Hook& hook = {},
                   const WalkClock* clock = nullptr, AheadTally* tally = nullptr) {
  Report report;
  TScruteDossier walk(fs);
  ConfigureLockFileWalk(walk);
  walk.Dossier = root;
  walk.MaxReadAhead = readAhead;
  if (clock) walk.Clock = *clock;
  auto note = [&](const std::string& event) {
    report.push_back(event);
    if (hook) hook(walk, event);
  };
  walk.OnFichier = [&](TScruteDossier& s, const std::string& nom) {
    std::string row = "F " + Relative(root, nom) + " " + std::to_string(s.TailleFichier64());
    if (RecordsNetPath(NamePart(nom))) row += " [" + NetPathOf(fs, s, nom) + "]";
    note(row);
  };
  walk.OnDossier = [&](TScruteDossier&, const std::string& nom) { note("D " + Relative(root, nom)); };
  walk.OnErreurDossier = [&](TScruteDossier&, const std::string& nom, std::error_code e) {
    note("E " + Relative(root, nom) + " " + e.message());
  };
  walk.PumpMessages = [&] { note("P"); };
  walk.Execute();
  if (tally) *tally = walk.Tally();
  return report;
}

// The first place two reports part, or "" when they are the same.
inline std::string Difference(const Report& expected, const Report& actual) {
  auto event = [](const Report& report, size_t i) { return i < report.size() ? report[i] : std::string("(end)"); };
  size_t end = std::max(expected.size(), actual.size()), i = 0;
  while (i < end && event(expected, i) == event(actual, i)) ++i;
  if (i == end) return "";
  return "event " + std::to_string(i) + ": expected [" + event(expected, i) + "], got [" + event(actual, i) + "]";
}

}  // namespace dravell::testing
