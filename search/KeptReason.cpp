/*
 * Turns the error code of a refused delete, or of its check, into a reason, and that reason into a
 * word for scripts or a phrase for people. RecordRefusal stores the code and the holders in the
 * file's record. WhyKeptText and WhyKeptLines read them back and work the reason out again through
 * ReasonKept, so the record never holds the reason itself.
 */
#include "search/KeptReason.h"

#include <string>
#include <vector>

#include "i18n/Translate.h"
#include "platform/FileSystem.h"

namespace dravell {

KeptReason ReasonKept(const std::error_code& answer) {
  // An empty code counts as in use, so a caller must ask only about a file that stayed.
  if (!answer || answer == FsErrc::InUse || answer == std::errc::device_or_resource_busy ||
      answer == std::errc::text_file_busy)
    return KeptReason::InUse;
  if (answer == FsErrc::WriteProtected || answer == std::errc::read_only_file_system)
    return KeptReason::WriteProtected;
  if (answer == FsErrc::CannotCheck) return KeptReason::CannotCheck;
  if (answer == FsErrc::NotRegularFile || answer == std::errc::is_a_directory)
    return KeptReason::NotRegularFile;
  // Gone, or no longer where the walk found it: its folder was replaced.
  if (answer == std::errc::no_such_file_or_directory || answer == FsErrc::FolderChanged)
    return KeptReason::Gone;
  // A code that no test above names ends here, so a new kind of refusal reads as access denied
  // until it gets its own test.
  return KeptReason::AccessDenied;
}

const char* ReasonName(KeptReason reason) {
  switch (reason) {
    case KeptReason::InUse: return "in_use";
    case KeptReason::WriteProtected: return "write_protected";
    case KeptReason::AccessDenied: return "access_denied";
    case KeptReason::CannotCheck: return "cannot_check";
    case KeptReason::NotRegularFile: return "not_regular_file";
    case KeptReason::Gone: return "gone";
  }
  return "access_denied";
}

const char* ReasonText(KeptReason reason) {
  switch (reason) {
    case KeptReason::InUse: return "in use by another process";
    case KeptReason::WriteProtected: return "write-protected";
    case KeptReason::AccessDenied: return "access denied by the system or the file server";
    case KeptReason::CannotCheck: return "this user can't tell whether another process uses it";
    case KeptReason::NotRegularFile: return "not a regular file";
    case KeptReason::Gone: return "gone before it could be dealt with";
  }
  return "access denied by the system or the file server";
}

namespace {

struct Field {
  const char* name;  // as the template writes it: "{pid}"
  std::string value;
};

// The template with each field replaced by its value, in one pass: what a
// value holds (a program may be named "{user}") is never looked into.
std::string Fill(const std::string& text, const std::vector<Field>& fields) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const Field* match = nullptr;
    // The closing brace is part of each name, so no name is the start of another and at most one
    // field matches at a given place.
    for (const Field& f : fields)
      if (text.compare(i, std::char_traits<char>::length(f.name), f.name) == 0) match = &f;
    if (match) {
      // For "pid {pid}" and pid 42, "42" is appended at the "{" and i moves on by 5, past the "}".
      out += match->value;
      i += std::char_traits<char>::length(match->name);
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace

void RecordRefusal(FoundFile& file, const std::error_code& answer, FileSystem& fs) {
  file.keptBecause = answer;
  // Holders from an earlier attempt must not outlive it: a file now write-protected would
  // otherwise still be explained by its old holders.
  file.holders.clear();
  if (ReasonKept(answer) == KeptReason::InUse) file.holders = fs.WhoHolds(file.path);
}

std::string HolderText(const FileHolder& holder, bool translated) {
  std::string key = holder.OverSmb() ? "in use over SMB by {client_user} from {client_machine}"
                                     : "in use by {program} (pid {pid}, user {user})";
  // The template is translated before it is filled, because the catalog's key is the text with its
  // fields still in it.
  return Fill(translated ? TranslateText(key) : key,
              {{"{program}", holder.program},
               {"{pid}", std::to_string(holder.pid)},
               {"{user}", holder.user},
               {"{client_user}", holder.clientUser},
               {"{client_machine}", holder.clientMachine}});
}

std::string WhyKeptText(const FoundFile& file) {
  // The holders can be empty even for a file in use, when the system names none; the general
  // phrase then stands in.
  if (file.holders.empty()) return ReasonText(ReasonKept(file.keptBecause));
  std::string text;
  for (const FileHolder& h : file.holders) text += (text.empty() ? "" : "; ") + HolderText(h, false);
  return text;
}

std::string WhyKeptLines(const FoundFile& file) {
  if (file.holders.empty()) return TranslateText(ReasonText(ReasonKept(file.keptBecause)));
  std::string text;
  for (const FileHolder& h : file.holders) text += (text.empty() ? "" : "\n") + HolderText(h, true);
  return text;
}

}  // namespace dravell
