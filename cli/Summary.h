#pragma once
// What a run found, at a glance: how many files and what became of them,
// and the network paths the PDOXUSRS.LCK files record, since one that
// differs from the others is what the database engine then reports as
// "Directory is controlled by other .NET file".

#include <map>
#include <string>
#include <vector>

#include "search/FoundFile.h"

namespace dravell {

class RunSummary {
 public:
  void Add(const FoundFile& file);
  // English lines for standard error, without their line ends.
  std::vector<std::string> Lines() const;

 private:
  size_t found_ = 0;
  std::map<FoundFile::Outcome, size_t> outcomes_;
  std::map<std::string, size_t> netPaths_;  // how many files record each
};

}  // namespace dravell
