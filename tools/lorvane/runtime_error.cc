/*
 * Turns an IoError into the run-time error whose code becomes the exit status of the run: the
 * error's kind picks the code, its operation the site.
 */
#include "lorvane/runtime_error.h"

namespace lorvane {
namespace {

int CodeOf(const IoError& error) {
  switch (error.kind()) {
    case IoErrorKind::kNotFound:
      return kFileNotFound;
    case IoErrorKind::kPathNotFound:
      return kPathNotFound;
    case IoErrorKind::kTooManyOpenFiles:
      return kTooManyOpenFiles;
    case IoErrorKind::kAccessDenied:
      return kAccessDenied;
    case IoErrorKind::kNoSpace:
    case IoErrorKind::kFileTooLarge:
      return kDiskWriteError;
    case IoErrorKind::kOutOfMemory:
      return kHeapOverflow;
    case IoErrorKind::kEndOfFile:
      return kDiskReadError;
    case IoErrorKind::kDevice:
      break;
  }
  // Device errors share no single code but are offset from a base: device error 2 gives
  // kFirstDeviceError + 2.
  return kFirstDeviceError + error.device_error();
}

ErrorSite SiteOf(const IoError& error) {
  switch (error.operation()) {
    case IoOperation::kOpenForReading:
      return ErrorSite::kOpenHelpFile;
    case IoOperation::kCheckOpened:
      return ErrorSite::kCheckHelpFile;
    case IoOperation::kRead:
      // Only here does the kind affect the site too: input that ends too soon is told apart from a
      // read that failed.
      return error.kind() == IoErrorKind::kEndOfFile ? ErrorSite::kShortRead
                                                     : ErrorSite::kReadHelpFile;
    case IoOperation::kCloseReading:
      return ErrorSite::kCloseHelpFile;
    case IoOperation::kCreateForWriting:
      return ErrorSite::kCreateSourceFile;
    case IoOperation::kWrite:
      return ErrorSite::kWriteSourceFile;
    case IoOperation::kCloseWriting:
      break;
  }
  // Reached by kCloseWriting, and by a value outside the enumeration, so a site is returned on
  // every path.
  return ErrorSite::kCloseSourceFile;
}

}  // namespace

RuntimeError RuntimeErrorFor(const IoError& error) {
  return RuntimeError(CodeOf(error), SiteOf(error));
}

}  // namespace lorvane
