#pragma once
// The 7-Zip plug-in library that the program carries as resource 511 (written out next to
// the program as "Vq7z.dll" by the start-up worker).
#include <QByteArray>
#include <QString>

namespace qv {

// Path of the resource inside the program.
inline constexpr const char* kSevenZipResourcePath = ":/rcdata/511";

// The library's bytes; empty when the resource is missing.
QByteArray sevenZipLibraryResource();

// Makes `path` hold the carried library before it is loaded. A file there that already holds
// exactly the library is left alone; anything else (nothing, a half-written or a different
// file, a link) is replaced: the library is written under a temporary name in the same folder
// and renamed into place. So no start ever sees a partial library, and a launcher that
// already mapped the file is never pulled from under (a file is replaced, never rewritten in
// place). Returns true when `path` holds the library afterwards; a failure leaves no
// temporary file behind.
bool placeSevenZipLibrary(const QString& path);

}  // namespace qv
