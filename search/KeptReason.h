#pragma once
// Why a file the run was asked to delete is still there: what the admin
// asks next, in a word for scripts and a phrase for people.

#include <string>
#include <system_error>

#include "platform/FileSystem.h"
#include "platform/HolderQuestions.h"
#include "search/FoundFile.h"

namespace dravell {

enum class KeptReason {
  InUse,           // another process (or an SMB client) holds it
  WriteProtected,  // no write permission, or a read-only file
  AccessDenied,    // refused by the system or by the file server
  CannotCheck,     // this user can't tell whether anyone holds it
  NotRegularFile,  // a FIFO, device or socket: never deleted
  Gone,            // went away before it could be dealt with
};
inline constexpr KeptReason kKeptReasons[] = {KeptReason::InUse,          KeptReason::WriteProtected,
                                              KeptReason::AccessDenied,   KeptReason::CannotCheck,
                                              KeptReason::NotRegularFile, KeptReason::Gone};

// From the delete call's answer. A call that claimed success while the
// name stayed means someone still holds the file (Windows keeps the name
// of a file deleted while open until it is closed).
KeptReason ReasonKept(const std::error_code& answer);

// "in_use", "write_protected", "access_denied", "cannot_check",
// "not_regular_file", "gone".
const char* ReasonName(KeptReason reason);
// In English, also the catalog's key for the French text: what follows
// "kept PATH: " in a message.
const char* ReasonText(KeptReason reason);

// Records the answer of the delete (or its check) that refused the file,
// and, when it is in use, who holds it, asked as the run asks.
void RecordRefusal(FoundFile& file, const std::error_code& answer, FileSystem& fs,
                   HolderQuestions& questions);

// "in use by PROGRAM (pid PID, user USER)", without what the holder's
// record lacks, or for a client of the file server "in use over SMB by
// USER from MACHINE"; in the active catalog's language when `translated`.
// Empty for a holder with nothing to name.
std::string HolderText(const FileHolder& holder, bool translated);
// Why the file was kept, on one line: who holds it when that is known,
// else the reason. In English, for messages and logs.
std::string WhyKeptText(const FoundFile& file);
// Why a service named no one, and what would help, in English or, when
// `translated`, the active catalog's language. Said once per run, and
// under a kept file in the window.
std::string UntoldText(const Untold& untold, bool translated);
// The same for people reading the window, in its language: the reason,
// or each holder on a line of its own; then, on a line of its own, what
// would help where no one could be named.
std::string WhyKeptLines(const FoundFile& file);

}  // namespace dravell
