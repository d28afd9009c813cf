/*
 * Turns the error code of a refused delete, or of its check, into a reason, and the reason into a
 * word for scripts or a phrase for people. RecordRefusal fills the file's record once; the text
 * functions work from that record alone and derive the reason again from keptBecause, since the
 * reason itself is not stored. The English phrases double as catalog keys, so a text is translated
 * first and has its {fields} filled in afterwards.
 */
#include "search/KeptReason.h"

#include <string>
#include <vector>

#include "i18n/Translate.h"
#include "platform/FileSystem.h"

namespace dravell {

KeptReason ReasonKept(const std::error_code& answer) {
  // An empty code is tested first and counts as in use, so RecordRefusal asks for holders in that
  // case too.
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
  // Whatever none of the tests above matches ends here, so an unfamiliar system error reads as a
  // refusal by the system.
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
  // Reached only by a value outside the enumerators. With no default in the switch, compilers can
  // warn when a new reason has no case here or in ReasonText.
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
    // Near the end of the text compare() sees only the shorter tail, so it finds no match and
    // never reads past the end. The braces are part of each name, which keeps "{user}" from
    // matching inside "{client_user}".
    for (const Field& f : fields)
      if (text.compare(i, std::char_traits<char>::length(f.name), f.name) == 0) match = &f;
    if (match) {
      out += match->value;
      // Skips the whole name in the template: with pid 42, "(pid {pid})" becomes "(pid 42)" and
      // the scan goes on at ")".
      i += std::char_traits<char>::length(match->name);
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace

void RecordRefusal(FoundFile& file, const std::error_code& answer, FileSystem& fs,
                   HolderQuestions& questions) {
  file.keptBecause = answer;
  HolderAnswer named;
  // Only a file in use is asked about. For other reasons `named` stays empty, and moving it into
  // the record clears holders left there by an earlier refusal.
  if (ReasonKept(answer) == KeptReason::InUse) named = fs.WhoHolds(file.path, questions);
  file.holders = std::move(named.holders);
  file.untold = std::move(named.untold);
}

namespace {

// The sentence for what the record holds: one key for each set of fields,
// so that no text ever shows a field that is absent.
const char* HolderKey(const FileHolder& h) {
  if (h.OverSmb()) {
    if (h.clientUser && h.clientMachine) return "in use over SMB by {client_user} from {client_machine}";
    return h.clientUser ? "in use over SMB by {client_user}" : "in use over SMB from {client_machine}";
  }
  // Without a pid there is nothing to name; the null key becomes an empty string in HolderText,
  // and Holders skips that holder.
  if (!h.pid) return nullptr;
  if (h.program) return h.user ? "in use by {program} (pid {pid}, user {user})" : "in use by {program} (pid {pid})";
  return h.user ? "in use by an unnamed process (pid {pid}, user {user})" : "in use by an unnamed process (pid {pid})";
}

}  // namespace

std::string HolderText(const FileHolder& holder, bool translated) {
  const char* key = HolderKey(holder);
  if (!key) return std::string();
  // The catalog is looked up with the unfilled key, because a text already holding a pid or a name
  // would match no entry.
  return Fill(translated ? TranslateText(key) : key,
              {{"{program}", holder.program.value_or("")},
               {"{pid}", holder.pid ? std::to_string(*holder.pid) : ""},
               {"{user}", holder.user.value_or("")},
               {"{client_user}", holder.clientUser.value_or("")},
               {"{client_machine}", holder.clientMachine.value_or("")}});
}

namespace {

// Each holder's text after the other, or the reason where none has one.
std::string Holders(const FoundFile& file, bool translated, const char* between) {
  std::string text;
  for (const FileHolder& h : file.holders) {
    std::string one = HolderText(h, translated);
    if (!one.empty()) text += (text.empty() ? "" : between) + one;
  }
  if (!text.empty()) return text;
  const char* reason = ReasonText(ReasonKept(file.keptBecause));
  return translated ? TranslateText(reason) : reason;
}

}  // namespace

std::string WhyKeptText(const FoundFile& file) { return Holders(file, false, "; "); }

std::string UntoldText(const Untold& untold, bool translated) {
  const bool refused = untold.why == Untold::Why::Refused;
  // A service other than the Restart Manager is taken as a server's name and filled into {server}.
  // The joined literals must equal the catalog's keys byte for byte, or the text stays English.
  const char* key =
      untold.service == kRestartManager
          ? (refused ? "Windows refused to name the programs that hold the files kept; run as an administrator "
                       "to have them named"
                     : "Windows did not name the programs that hold the files kept in time; it is not asked "
                       "again in this run")
          : (refused ? "this account does not administer {server}, so the clients that hold its files can't be "
                       "named"
                     : "{server} did not say in time which clients hold its files; it is not asked again in "
                       "this run");
  return Fill(translated ? TranslateText(key) : key, {{"{server}", untold.service}});
}

std::string WhyKeptLines(const FoundFile& file) {
  std::string text = Holders(file, true, "\n");
  // Two holders and one service that named no one give three lines; with no holder to name, the
  // first line is the reason.
  for (const Untold& untold : file.untold) text += "\n" + UntoldText(untold, true);
  return text;
}

}  // namespace dravell
