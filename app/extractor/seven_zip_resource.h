#pragma once
// The 7-Zip plug-in library that the program carries as resource 511 (written out next to
// the program as "Vq7z.dll" by the start-up worker).
#include <QByteArray>

namespace qv {

// Path of the resource inside the program.
inline constexpr const char* kSevenZipResourcePath = ":/rcdata/511";

// The library's bytes; empty when the resource is missing.
QByteArray sevenZipLibraryResource();

}  // namespace qv
