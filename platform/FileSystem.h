#pragma once
// The one narrow door to the operating system's file services. Everything
// above it (walk, reader, run) is plain C++; each OS has one implementation.
//
// Contract shared by every implementation:
// - Paths are text in the host's form (platform/Path.h): raw bytes on
//   POSIX, UTF-8 on Windows. No name is ever lost, whatever its bytes.
// - Acting stays inside the walked tree. While a walk holds a folder (from
//   ReadFolder/ReadSubfolder until its Folder is closed or destroyed), every
//   call given a path inside it acts relative to that open folder, never by
//   resolving the path's text again; a path below a held or recently walked
//   start folder is resolved one name at a time from there, never through a
//   link. A start folder itself is opened as given (it may be a link).
// - Failures come back as std::error_code with their cause: the system's
//   own codes, or FsErrc below. Nothing here throws, except
//   ReadableFile::ReadAt, whose failure ends a run.
// - Threads: ReadSubfolder, StampOf, TypeEntries and the fetches ahead
//   may be called from any thread, at once, while the folder they act in
//   is held and not being closed; every other call, and closing or
//   destroying a Folder, belongs to the one thread that walks (a nested
//   walk on it, from inside a pump, shares the instance safely).

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/FileHolder.h"
#include "platform/HolderQuestions.h"
#include "platform/Path.h"

namespace dravell {

// Entry attributes, with the values the walk's masks are written in.
enum Attribute : uint32_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolumeLabel = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
};

// The causes this layer adds to the system's own error codes.
enum class FsErrc {
  InUse = 1,        // another process has the file open or locked
  CannotCheck,      // whether anyone uses the file can't be told by this user
  NotRegularFile,   // a FIFO, device or socket: never opened, never deleted
  WriteProtected,   // no write permission: kept, as Windows keeps a read-only file
  FolderChanged,    // a folder was replaced by another one during the walk
};
const std::error_category& FsCategory();
inline std::error_code make_error_code(FsErrc e) { return {static_cast<int>(e), FsCategory()}; }

class OsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct FileFacts {
  uint64_t size = 0;
  int64_t lastWrite = 0;  // seconds since 1970-01-01 UTC
};

// What tells whether a folder is still the one read: its identity and its
// times as the file system keeps them, and when it was read. Times are
// nanoseconds since 1970 UTC, by the file system's clock and the wall
// clock; `attributes` is whatever else a change of the folder's own shows
// in (its mode or its attributes).
struct FolderStamp {
  bool known = false;
  uint64_t volume = 0;
  uint64_t index = 0;
  int64_t lastWrite = 0;
  int64_t changed = 0;
  uint32_t attributes = 0;
  int64_t readAt = 0;
};
// Both known and the same folder with the same times: none of its entries
// added, removed or renamed, nor its permissions changed, in between.
bool SameFolder(const FolderStamp& then, const FolderStamp& now);
// File times tick coarsely (two seconds on FAT, and NTFS writes a folder's
// lazily): a folder changed within that long before it was read may change
// again without its times showing it, so its times prove nothing.
bool ChangedJustBefore(const FolderStamp& stamp);

// What an implementation keeps of an open folder; only it looks inside.
class FolderHandle {
 public:
  virtual ~FolderHandle() = default;
};

// One folder read once: its entries in the order the file system gave them.
// Names are raw bytes, stored back to back, each followed by a NUL.
class Folder {
 public:
  Folder() = default;
  Folder(Folder&&) = default;
  Folder& operator=(Folder&&) = default;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  size_t Count() const { return entries_.size(); }
  std::string_view Name(size_t i) const {
    return {names_.data() + entries_[i].nameOffset, entries_[i].nameLength};
  }
  const char* NameZ(size_t i) const { return names_.data() + entries_[i].nameOffset; }
  uint32_t Attributes(size_t i) const { return entries_[i].attributes; }
  bool IsFolder(size_t i) const { return (Attributes(i) & kAttrDirectory) != 0; }
  bool IsLink(size_t i) const { return entries_[i].isLink; }
  // False while its kind is unknown: the listing gave none (or gave a
  // link, whose target's kind counts), and it was read with typesLater and
  // not typed yet. Meanwhile it counts as a file.
  bool IsTyped(size_t i) const { return entries_[i].typed; }
  // Size and last write when the listing gave them (Windows' does).
  const FileFacts* ListedFacts(size_t i) const {
    return entries_[i].hasFacts ? &entries_[i].facts : nullptr;
  }
  const std::string& Path() const { return path_; }
  bool IsOpen() const { return handle_ != nullptr; }
  // Noted when the read asked for it (ReadOptions::stamp).
  const FolderStamp& Stamp() const { return stamp_; }
  // On a share: every request is a round trip to a server.
  bool OnAShare() const { return onAShare_; }
  // About how much memory the listing takes.
  size_t Footprint() const { return names_.capacity() + entries_.capacity() * sizeof(Entry); }

 private:
  friend class FileSystem;
  struct Entry {
    uint32_t nameOffset;
    uint32_t nameLength;
    uint32_t attributes;
    bool isLink;
    bool hasFacts;
    bool typed;
    FileFacts facts;
  };
  std::string path_;
  std::string names_;
  std::vector<Entry> entries_;
  std::unique_ptr<FolderHandle> handle_;
  FolderStamp stamp_;
  bool onAShare_ = false;
};

class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Reads up to `length` bytes at `offset`; fewer only at the end of the
  // file. Throws OsError when the read fails.
  virtual size_t ReadAt(uint64_t offset, char* buffer, size_t length) = 0;

 protected:
  // ReadAt over a native read of at most `most` bytes at once (readSome:
  // (offset, buffer, want) -> how many it read): until `length`, or a read
  // that comes back short. A regular file reads short only at its end, and
  // asking again there would cost a share one more round trip for nothing.
  template <typename ReadSome>
  static size_t ReadInParts(uint64_t offset, char* buffer, size_t length, size_t most, ReadSome readSome) {
    size_t done = 0;
    while (done < length) {
      size_t want = std::min(length - done, most);
      size_t got = readSome(offset + done, buffer + done, want);
      done += got;
      if (got < want) break;
    }
    return done;
  }
};

// A file's bytes from `offset` up to its first 0 byte or its end, when
// they are no more than `most` (errc::value_too_large otherwise); a read
// that fails is errc::io_error.
std::error_code ReadText(ReadableFile& file, uint64_t offset, size_t most, std::string& out);

enum class EntryKind { Absent, File, Folder };

// How a subfolder is read.
struct ReadOptions {
  // Note the folder's stamp, to tell later whether it is still unchanged.
  bool stamp = false;
  // Hold it only with a descriptor to spare (half the budget at most),
  // never making other held folders be let go: failing at once with
  // errc::too_many_files_open otherwise.
  bool spareOnly = false;
  // Where the listing gives no entry's kind, leave those entries untyped
  // (IsTyped) rather than look each up in turn: TypeEntries does, on as
  // many threads at once as the caller chooses.
  bool typesLater = false;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Reads every entry of a start folder, opened as given.
  virtual std::error_code ReadFolder(const std::string& path, Folder& out) = 0;
  // Reads the subfolder `name` of a held folder; a link is never followed.
  // out's path is the parent's joined with `name`. Any thread.
  virtual std::error_code ReadSubfolder(Folder& parent, std::string_view name, Folder& out,
                                        ReadOptions how = {}) = 0;
  // Looks up the kinds of the untyped entries among [from, to) of a held
  // folder read with typesLater: one request each, one after the other.
  // Any thread, while the folder is held and not being closed; calls on
  // ranges that don't overlap may run at once. Where one look-up fails, the
  // entry becomes a file, as a listing that looks it up makes it; where
  // the folder can't be had without opening it again, every entry stays as
  // it was and the error comes back.
  virtual std::error_code TypeEntries(Folder& folder, size_t from, size_t to) {
    (void)folder, (void)from, (void)to;
    return {};
  }
  // Lets go of a folder (its entries stay readable). Destroying does too.
  void CloseFolder(Folder& folder) { folder.handle_.reset(); }

  // The stamp the subfolder `name` of a held folder has now, from one
  // look-up, never through a link (a link or a file is an error). Any
  // thread.
  virtual std::error_code StampOf(Folder& parent, std::string_view name, FolderStamp& out) = 0;
  // Brings up to date what a listing took from outside the folder, for one
  // made a while before it is used: where its links lead, and the sizes
  // and times of its files where the listing gave them (a rewritten file
  // leaves its folder's times as they were).
  virtual void Refresh(Folder& folder) { (void)folder; }

  // Size and last write of entry i of a folder that was read, without
  // following a link; from the listing itself when it gave them.
  virtual std::error_code Facts(const Folder& folder, size_t i, FileFacts& out) = 0;

  // Fetched ahead of the walk, on any thread, while `folder` is held and
  // not being closed (as a parent is for ReadSubfolder). Neither call ever
  // opens a folder again or lets one go, takes a descriptor only where one
  // is spare (else errc::too_many_files_open), nor waits out a lease (else
  // errc::operation_would_block): what it can't do, the walk does itself,
  // with Facts or OpenForReading. Unsupported by default.
  // Entry i's size and last write, asked of the file (never of the
  // listing), without following a link.
  virtual std::error_code FactsAhead(const Folder& folder, size_t i, FileFacts& out) {
    (void)folder, (void)i, (void)out;
    return std::make_error_code(std::errc::operation_not_supported);
  }
  // Entry i's bytes from `offset` up to its first 0 byte or its end, as
  // ReadText gives them, for a regular file only.
  virtual std::error_code TextAhead(const Folder& folder, size_t i, uint64_t offset, size_t most,
                                    std::string& out) {
    (void)folder, (void)i, (void)offset, (void)most, (void)out;
    return std::make_error_code(std::errc::operation_not_supported);
  }

  // Looks up exactly one path, without following a final link to a file
  // (a link to a folder counts as a folder). Absent only when the folder
  // has no such entry; any other failure is an error, and means "unknown".
  virtual std::error_code LookUp(const std::string& path, EntryKind& kind) = 0;

  // Opens a regular file for reading without ever blocking for long; the
  // cause when it can't (absent, refused, in exclusive use, or not a
  // regular file: those are never opened at all), `out` then left as it was.
  virtual std::error_code OpenForReading(const std::string& path,
                                         std::unique_ptr<ReadableFile>& out) = 0;

  // Deletes a file (a link itself, never its target; never a folder).
  // Refuses, as Windows does, a file another process holds open and a
  // write-protected one; where it can't tell whether the file is in use,
  // it keeps it (FsErrc::CannotCheck). Success only when it was removed.
  virtual std::error_code RemoveFile(const std::string& path) = 0;
  // Tests the file exactly as RemoveFile would, holding it no longer than
  // RemoveFile would, and leaves it in place (never marked for deletion):
  // success when RemoveFile would have removed it, else why it would keep
  // it. On a share, where only the server can tell and only by deleting,
  // the answer is FsErrc::CannotCheck.
  virtual std::error_code CheckRemovable(const std::string& path) = 0;
  // Who holds the file open, as far as this system tells this user: none
  // where it can't tell (the default), or where no one does, and why none
  // was named where the admin could help it. For asking after a delete or
  // a check found the file in use; it never changes the file, and a slow
  // service is asked within the run's limits (HolderQuestions).
  virtual HolderAnswer WhoHolds(const std::string& path, HolderQuestions& questions) {
    (void)path, (void)questions;
    return {};
  }

 protected:
  // For implementations: what a Folder holds and lists.
  static void Reset(Folder& f, std::string path) {
    f.handle_.reset();
    f.path_ = std::move(path);
    f.names_.clear();
    f.entries_.clear();
    f.stamp_ = {};
    f.onAShare_ = false;
  }
  // Room for what a listing of `bytes` bytes of raw entries, about
  // `entries` of them, will add: one allocation rather than a doubling
  // series per folder.
  static void Reserve(Folder& f, size_t bytes, size_t entries) {
    f.names_.reserve(f.names_.size() + bytes);
    f.entries_.reserve(f.entries_.size() + entries);
  }
  static void AddEntry(Folder& f, std::string_view name, uint32_t attributes, bool isLink,
                       const FileFacts* facts = nullptr) {
    f.entries_.push_back({static_cast<uint32_t>(f.names_.size()),
                          static_cast<uint32_t>(name.size()), attributes, isLink,
                          facts != nullptr, /*typed=*/true, facts ? *facts : FileFacts{}});
    f.names_.append(name);
    f.names_.push_back('\0');
  }
  // An entry whose kind is left for TypeEntries.
  static void AddUntypedEntry(Folder& f, std::string_view name, uint32_t attributes, bool isLink) {
    AddEntry(f, name, attributes, isLink);
    f.entries_.back().typed = false;
  }
  static void SetType(Folder& f, size_t i, uint32_t attributes, bool isLink) {
    f.entries_[i].attributes = attributes;
    f.entries_[i].isLink = isLink;
    f.entries_[i].typed = true;
  }
  static void SetAttributes(Folder& f, size_t i, uint32_t attributes) {
    f.entries_[i].attributes = attributes;
  }
  static FolderHandle* HandleOf(const Folder& f) { return f.handle_.get(); }
  static void SetStamp(Folder& f, const FolderStamp& stamp) { f.stamp_ = stamp; }
  static void SetOnAShare(Folder& f, bool onAShare) { f.onAShare_ = onAShare; }
  // The listing's sizes and times no longer stand: Facts asks again.
  static void ForgetListedFacts(Folder& f) {
    for (auto& e : f.entries_) e.hasFacts = false;
  }
  // Entry i's size and time as a listing made now gives them (none: Facts
  // asks).
  static void SetListedFacts(Folder& f, size_t i, const FileFacts* facts) {
    f.entries_[i].hasFacts = facts != nullptr;
    f.entries_[i].facts = facts ? *facts : FileFacts{};
  }
  static void SetHandle(Folder& f, std::unique_ptr<FolderHandle> h) { f.handle_ = std::move(h); }
};

// The file system of the machine the program runs on.
FileSystem& SystemFileSystem();

}  // namespace dravell

namespace std {
template <>
struct is_error_code_enum<dravell::FsErrc> : true_type {};
}  // namespace std
