#pragma once
// Why a file the run was asked to delete is still there: what the admin
// asks next, in a word for scripts and a phrase for people.

#include <system_error>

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

}  // namespace dravell
