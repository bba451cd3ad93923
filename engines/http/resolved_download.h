#pragma once
// Where the engine's add-download takes the address and the header lines from: the
// line resolution's process-wide results, read at the moment a task is queued.
#include <QString>
#include <QStringList>

struct ResolvedDownload {
  QString url;
  QStringList headerLines;
};

ResolvedDownload readResolvedDownload();
