#pragma once
// What the wrapper needs from the host program: serving the calling thread's pending events, and the
// user's desktop folder (the download folder when none is given).
#include <QString>

namespace qv::aria2 {
// Serves the calling thread's pending Qt events once, without waiting; nothing without an application object.
void pumpMessages();
// The desktop folder with a closing "/", or an empty text when it cannot be read.
QString desktopFolder();
}  // namespace qv::aria2
