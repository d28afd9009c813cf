#include "search/KeptReason.h"

#include "platform/FileSystem.h"

namespace dravell {

KeptReason ReasonKept(const std::error_code& answer) {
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

}  // namespace dravell
