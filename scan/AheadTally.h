#pragma once
// What reading ahead did for a walk, as plain counts: what a walk gives
// back of it (TScruteDossier::Tally), with nothing of the threads that
// did it.

#include <cstddef>

namespace dravell {

// The reads it began ahead, those of them taken back before a reader began
// them, the listings read ahead it used, those of them used on no look made
// on arrival (recent enough to stand for one, on a share); and the probes
// begun ahead, taken back, and made that stood for one.
struct AheadTally {
  size_t readsBegun = 0;
  size_t readsWithdrawn = 0;
  size_t readsUsed = 0;
  size_t readsStood = 0;
  size_t probesBegun = 0;
  size_t probesWithdrawn = 0;
  size_t probesUsed = 0;
  // Files' sizes and times, and texts, fetched ahead, and those of them
  // that stood for a look made on arrival.
  size_t factsBegun = 0;
  size_t factsWithdrawn = 0;
  size_t factsUsed = 0;
  size_t textsBegun = 0;
  size_t textsWithdrawn = 0;
  size_t textsUsed = 0;
  // Parts of reads ahead that looked up the kinds of entries a listing
  // gave none of, and those taken back before a worker began them.
  size_t typingsBegun = 0;
  size_t typingsWithdrawn = 0;
};

}  // namespace dravell
