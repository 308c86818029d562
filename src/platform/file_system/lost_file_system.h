// Telling a file system that has gone away (a share whose server or link is
// down, a disk pulled out) from one file or directory that fails: the error
// alone cannot tell, so an error that can mean either is followed by one
// question to the root of the tree through its open handle.
#ifndef KOLVAXEN_PLATFORM_FILE_SYSTEM_LOST_FILE_SYSTEM_H_
#define KOLVAXEN_PLATFORM_FILE_SYSTEM_LOST_FILE_SYSTEM_H_

#include "platform/error_code.h"

namespace kolvaxen::platform {

// Whether an operation that failed with `error` may have failed because the
// whole file system is gone, not only the entry it was about
// (linux/posix_directories.cpp, win32/win32_directories.cpp).
bool MayMeanFileSystemGone(ErrorCode error);

}  // namespace kolvaxen::platform

#endif  // KOLVAXEN_PLATFORM_FILE_SYSTEM_LOST_FILE_SYSTEM_H_
