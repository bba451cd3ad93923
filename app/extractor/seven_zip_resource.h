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
// file, a link) is replaced in one step (see library_file_write.h), so no start ever sees a
// partial library and a launcher that already mapped the file is never pulled from under.
// Temporaries that killed starts left beside `path` are removed first. Returns true when
// `path` holds the library afterwards; otherwise false with the reason in `why`.
bool placeSevenZipLibrary(const QString& path, QString* why = nullptr);

// True when `path` is a file (not a link) that holds exactly the carried library: the program's
// own file, which it may delete; anything else there is kept.
bool holdsSevenZipLibrary(const QString& path);

// The same with the library's bytes already read (sevenZipLibraryResource).
bool placeSevenZipLibrary(const QString& path, const QByteArray& library, QString* why);

}  // namespace qv
