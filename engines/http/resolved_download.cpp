#include "resolved_download.h"

#include <mutex>

// Stand-in until the line resolution's globals are linked in: tests set the values here.
namespace {
std::mutex gStandInLock;
ResolvedDownload gStandIn;
}  // namespace

void setResolvedDownloadStandIn(const QString& url, const QStringList& headerLines) {
  std::lock_guard guard(gStandInLock);
  gStandIn = {url, headerLines};
}

ResolvedDownload readResolvedDownload() {
  std::lock_guard guard(gStandInLock);
  return gStandIn;
}
