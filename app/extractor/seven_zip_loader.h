#pragma once
// Loads the carried 7-Zip library into the process-wide holder (seven_zip_library.h), only ever
// from a file whose bytes were just compared with the carried ones: a half-written or foreign
// file is never mapped (mapping past a file's end kills the process with SIGBUS). Where
// /proc/self/fd cannot be used (a container or a chroot without /proc), files are written under a
// temporary name and loaded by name.
#include <QString>
#include <QStringList>

namespace qv {

enum class SevenZipSource {
  None,           // not loaded
  BesideProgram,  // from the file at the given path
  PrivateCopy,    // from a copy in memory or in the runtime or temporary folder, freed with the library
};

struct SevenZipLoad {
  SevenZipSource source = SevenZipSource::None;
  // One line per step that failed: why the library could not be written or loaded.
  QStringList failures;
};

// Places the carried library at `path` (placeSevenZipLibrary) and loads it from there; when the
// folder cannot take it or the file there cannot be loaded, loads a private copy instead.
SevenZipLoad loadCarriedSevenZipLibrary(const QString& path);

}  // namespace qv
