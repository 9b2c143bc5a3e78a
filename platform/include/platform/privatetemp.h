#pragma once

#include <QString>

namespace platform {

// A temporary folder only the calling user can enter (0700, owned by the
// user, not a link), created when missing; with a trailing "/". Used where
// the Windows build wrote to a shared temporary folder. Empty when no such
// folder can be made.
QString privateTempDir();

}  // namespace platform
