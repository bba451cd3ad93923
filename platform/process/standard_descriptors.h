#pragma once
// Descriptors 0, 1 and 2 as every program expects them.

namespace qv {

// Opens each of the standard descriptors that is closed on /dev/null (0 for reading, 1 and 2 for
// writing); open ones stay as they are. A program started with one of them closed would otherwise
// get its next file, socket or X connection under that number, and whatever it or a library
// writes to standard error would land there. Must run before anything opens a descriptor; uses
// only system calls, so it may run before the C library and every other library have started.
void openClosedStandardDescriptors();

}  // namespace qv
