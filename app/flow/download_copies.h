#pragma once
// Which files in the download folder belong to this download: the name aria2 writes under, and
// the unfinished copies that go once one copy is whole. Only plain names inside the download
// folder are looked at, and a file counts as this download's only by its own resume record.
#include <QString>
#include <QStringList>

namespace qv::flow {

// The name under which aria2 writes `fileName` into `folder`. The configured name when nothing
// is there or what is there is an unfinished copy of this download (a ".aria2" control file
// beside it, or a ".curldownload" record of `url` that is not complete yet); otherwise the first
// numbered variant "stem(N).ext" that is free or such an unfinished copy, so that a whole file
// (a kept archive, an older version) is never continued nor taken as finished. A name with a link
// under it, its ".aria2" or that file's temporary ".aria2__temp" is taken, and a record under a
// link proves nothing. An empty or non-plain name is returned as it is.
QString aria2OutputName(const QString& folder, const QString& fileName, const QString& url);

// Removes the HTTP engine's resume record beside `completePath`, a file that aria2 has just
// finished in `folder`, when the record names one of `addresses`: the HTTP engine started that
// file and aria2 went on with it, so the record describes nothing any more. True when removed.
bool removeHttpRecordOfFinished(const QString& folder, const QString& completePath, const QStringList& addresses);

struct FinishedDownload {
  QString folder;         // the download folder
  QString completePath;   // the whole copy; must lie in `folder`
  QStringList names;      // names the copies may carry (the server's, the configured one)
  QStringList addresses;  // addresses this download came from
};

// Removes the unfinished copies of a download that is now whole: files in its folder named as
// one of `names` or a numbered variant of one, whose resume record shows it is this download
// (a ".curldownload" naming one of the addresses or the whole copy's length, beside a file
// shorter than the length it records, or a ".aria2" recording that length; a record under a link
// is none). The record goes with the copy; each removal is logged. Anything else stays. Returns
// the paths removed.
QStringList removeUnfinishedCopies(const FinishedDownload& download);

}  // namespace qv::flow
