// The system's code for why an operation failed, as every part of the
// platform hands it on.
#ifndef KOLVAXEN_PLATFORM_ERROR_CODE_H_
#define KOLVAXEN_PLATFORM_ERROR_CODE_H_

namespace kolvaxen {

// errno on POSIX, a Windows error code on Windows; 0 for none.
using ErrorCode = int;

}  // namespace kolvaxen

#endif  // KOLVAXEN_PLATFORM_ERROR_CODE_H_
