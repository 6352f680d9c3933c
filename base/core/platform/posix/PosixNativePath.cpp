// On POSIX systems the tree's native form is the POSIX one: "/a/b" is Drives/a/b.
#include "base/core/NativePath.h"

namespace base::core {

String NativePath::toNative(const String& pathText) { return toPosix(pathText); }

Path NativePath::fromNative(const String& native) { return fromPosix(native); }

}  // namespace base::core
