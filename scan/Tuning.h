#pragma once
// Every number that tunes reading ahead, grouped by what it tunes: how
// many reads are in flight (on a local disk, on a share), what is held
// and looked at ahead of the walk, the workers' waits, the averages, and
// the ceiling the command line allows. Each says what it bounds and why
// that value; the code reads them from here alone.

#include <algorithm>
#include <chrono>
#include <cstddef>

#include "scan/WalkClock.h"

namespace dravell::tuning {

// Windows to wait before a try is made again: `first` to begin with, `growth` times as long after
// each try that failed, up to `most`.
struct Backoff {
  int first, growth, most;
  int After(int wait) const { return std::min(most, wait * growth); }
};

// The width chosen as the walk goes, whichever policy chooses it.
namespace width {
// The widest: what a share that answers many requests at once needs, each read there mostly a wait.
inline constexpr int kWidest = 32;
// On a share whose listings give no entry kinds, as wide as the server answers look-ups at once,
// up to this: wider, the folder the walk waits for queues behind more others.
inline constexpr int kWidestOnAShare = 64;
// A measured window lasts at least this long, long enough that a few slow requests do not decide it.
inline constexpr WalkClock::Duration kWindow = std::chrono::milliseconds(20);
// And holds at least this many folders, so that one large folder does not stand for a window.
inline constexpr size_t kWindowFolders = 4;
}  // namespace width

// On a local disk (WidthControl), by the walk's rate and how much its thread waits.
namespace local {
// The first width tried: with one read in flight a walk that only waits for it gains nothing.
inline constexpr int kFirstTry = 2;
// A wider try is kept where it raises the rate by this factor: a clear margin over a window's noise.
inline constexpr double kWiderGain = 1.10;
// A narrower try is kept where it is at least as fast: fewer requests for the same.
inline constexpr double kNarrowerKeeps = 1.0;
// The thread waits when it works less than this share of a window; a warm cache keeps it above.
inline constexpr double kBusyShare = 0.70;
// Before wider is tried again: at once after a try that paid, while steps pay; growing fast, so
// that a walk that gains nothing seldom tries; bounded, so that one whose disk slows finds out.
inline constexpr Backoff kUpBackoff{1, 4, 256};
// Before narrower is tried, from a width settled on: soon, since narrower costs less; bounded, so
// that a width too wide is found out within it.
inline constexpr Backoff kDownBackoff{4, 2, 64};
}  // namespace local

// On a share (ShareWidth), by the times of the reads themselves.
namespace share {
// The width that tells the two servers apart: enough in flight that one answering one at a time
// shows it clearly, few enough that finding out costs little there.
inline constexpr int kFirstWindow = 8;
// A window reading ahead holds at least this many reads finished, for their times to tell.
inline constexpr size_t kMinReads = 8;
// And at least this many per read in flight, so that every worker's reads are in it.
inline constexpr int kReadsPerWidth = 2;
// Fewer reads in flight on average than this tell nothing (the walk took the listings no faster than
// they came).
inline constexpr double kFewest = 3;
// Windows in a row with too few in flight before it is taken for no gain.
inline constexpr int kMostUndecided = 4;
// Reads the server answers at once, from this many up: reading ahead pays; below, reads only queue.
inline constexpr double kPays = 1.5;
// Windows at none before reading ahead is tried again: long enough that trying costs little where
// it fails; bounded, so that a server that begins answering at once is still found out.
inline constexpr Backoff kBackoff{16, 4, 1024};
// A look-up taking at most this factor of what it took with few in flight: the server kept up;
// any longer, it is queueing them.
inline constexpr double kKeptUp = 1.5;
// Look-ups in a window, per worker, for their time to tell.
inline constexpr size_t kLookupsPerWorker = 8;
// Windows in a row that show look-ups queued, before it is taken for the server's answer rather
// than for a moment of its.
inline constexpr int kSlowedWindows = 2;
}  // namespace share

// Listings read ahead and held until the walk gets there (AheadBudget's bounds).
namespace held {
// Per read in flight: enough that the workers always find the next reads to begin.
inline constexpr size_t kPerRead = 8;
// Per read in flight while finding out which server it is: the probe needs reads, not a stock.
inline constexpr size_t kPerReadInFirstWindow = 2;
// At least this many, however narrow, so that a narrow width still has its next reads at hand.
inline constexpr size_t kLeast = 16;
// Their memory, whatever the size of the folders.
inline constexpr size_t kMostBytes = size_t{32} << 20;
}  // namespace held

// Looks made ahead on a share (AheadLooks): folders' stamps, files' facts and texts.
namespace looks {
// Folders ahead worth looking at: about as many as the walk goes through while one look comes back,
// or a little more, since a look stands for twice its time.
inline constexpr size_t kFoldersAhead = 16;
// Looks timed before their time tells whether making them ahead pays.
inline constexpr size_t kTimedFirst = 8;
// What takes less comes back at once: no round trip to a server, nothing worth making ahead, nothing
// that stands for a look made now.
inline constexpr WalkClock::Duration kRoundTrip = std::chrono::microseconds(300);
// A look stands for one made now while it began no longer before than this many times what it took:
// about as old as what a look made now would show by the time it came back.
inline constexpr int kStandsFor = 2;
// The most of a file's text fetched ahead: a network path fits well within it; a longer text is
// read by the walk.
inline constexpr size_t kMostText = 4096;
}  // namespace looks

// The worker threads' waits (Workers).
namespace workers {
// How long a wait spins before it sleeps: a wait mostly short costs far less spun than slept (two
// system calls and two switches, more than a local folder read).
inline constexpr WalkClock::Duration kSpin = std::chrono::microseconds(50);
// Spins between two readings of the clock, which costs more than a spin.
inline constexpr unsigned kSpinsPerClockRead = 64;
}  // namespace workers

// What something has lately taken (MovingAverage).
namespace average {
// Each new value weighs one in this many: one odd value moves it only a little, a lasting change
// shows within a few dozen.
inline constexpr int kOneIn = 8;
}  // namespace average

// The command line's --read-ahead=N.
namespace option {
// The largest N, as the manual page documents it: a bound on the threads a fixed width may ask for.
inline constexpr int kMaxReadAhead = 256;
}  // namespace option

}  // namespace dravell::tuning
