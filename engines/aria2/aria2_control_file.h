#pragma once
// aria2's control file ("<download>.aria2"): what a download has saved, read back when it continues.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace qv::aria2 {

// True when `data` holds a whole control file: version 0 (native byte order) or 1 (big-endian), extension,
// info hash, piece length, total length, upload length, bitfield and the pieces in flight, every length
// consistent with what the file declares and nothing cut short. Bytes after the last piece are ignored, as
// aria2 ignores them.
bool isCompleteControlFile(const QByteArray& data);

// The download's total length that a whole control file records; none when the file is not whole.
std::optional<uint64_t> controlFileTotalLength(const QByteArray& data);

// aria2 refuses to start a download whose control file it cannot read (an empty one is left by a full disk),
// on every later start too. When `<folder>/<fileName>.aria2` exists and is not complete, deletes it and the
// partial file it belonged to, so that the download starts over under the same name. Returns true when it
// deleted something.
bool discardUnreadableControlFile(const QString& folder, const QString& fileName);

}  // namespace qv::aria2
