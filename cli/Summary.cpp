/*
 * Tallies the files of a run as they come in and words the tallies as lines for the end of it. Add
 * only counts; Lines picks the figures to show and sorts a copy of the paths, so it changes
 * nothing and can be called at any point.
 */
#include "cli/Summary.h"

#include <algorithm>

namespace dravell {
namespace {

std::string Count(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void RunSummary::Add(const FoundFile& file) {
  ++found_;
  ++outcomes_[file.outcome];
  // A file cut short by an error or without a network path still counts as found, so these counts
  // can add up to less than found_.
  if (file.examined && file.hasNetPath && !file.netPath.empty()) ++netPaths_[file.netPath];
}

std::vector<std::string> RunSummary::Lines() const {
  auto of = [this](FoundFile::Outcome o) {
    auto it = outcomes_.find(o);
    return it == outcomes_.end() ? size_t{0} : it->second;
  };
  using O = FoundFile::Outcome;
  std::string counts = Count(found_, "lock file found", "lock files found");
  // When no outcome of either pair was counted, the line gives the total alone.
  if (of(O::Deletable) || of(O::WouldBeKept))
    counts += ", " + std::to_string(of(O::Deletable)) + " deletable, " +
              std::to_string(of(O::WouldBeKept)) + " would be kept";
  else if (of(O::Deleted) || of(O::Kept))
    counts += ", " + std::to_string(of(O::Deleted)) + " deleted, " + std::to_string(of(O::Kept)) +
              " kept";
  std::vector<std::string> lines = {counts};

  // Most named first; equal counts in the order of their text.
  std::vector<std::pair<std::string, size_t>> paths(netPaths_.begin(), netPaths_.end());
  // The map hands the paths over in text order, and only a stable sort keeps that order among
  // equal counts.
  std::stable_sort(paths.begin(), paths.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string recorded = "network paths recorded: ";
  if (paths.empty()) recorded += "none";
  for (size_t i = 0; i < paths.size(); ++i)
    recorded += (i ? ", " : "") + paths[i].first + " (" + std::to_string(paths[i].second) + ")";
  lines.push_back(recorded);
  const std::string cause = "the likely cause of \"Directory is controlled by other .NET file\"";
  // A tie for first place leaves no path to measure the others against: counts of 2, 2 and 1 come
  // here, 3, 1 and 1 go to the next branch. With a single path neither runs and no cause is
  // suggested.
  if (paths.size() > 1 && paths[0].second == paths[1].second) {
    lines.push_back("the network paths differ, none the most common: " + cause);
  } else if (paths.size() > 1) {
    std::string differ;
    for (size_t i = 1; i < paths.size(); ++i) differ += (i > 1 ? ", " : "") + paths[i].first;
    lines.push_back(differ + (paths.size() > 2 ? " differ" : " differs") + " from " +
                    paths[0].first + ", the most common: " + cause);
  }
  return lines;
}

}  // namespace dravell
