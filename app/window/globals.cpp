/*
 * Defines the process-wide globals and initialises libcurl once while the program loads,
 * registering the clean-up for a normal exit.
 */
#include "globals.h"

#include <cstdlib>

#include <curl/curl.h>

#include "build_settings.h"

QByteArray gExeTailImage;
QByteArray gExeTailMusic;
QString gExeTailMusicFlag = QStringLiteral(QV_MUSIC_FLAG);
QString gWindowTitle = QStringLiteral("Quorval客户端安装");
QString gImageTagSeparator = QStringLiteral("|");
QString gPrivilegeNameTcb = QStringLiteral("SeTcbPrivilege");

namespace {
void cleanUpCurl() { curl_global_cleanup(); }
}  // namespace

void initCurlGlobal() {
  // A function-local static is initialised once, even under concurrent calls, so repeated calls do
  // nothing.
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_ALL);
    std::atexit(cleanUpCurl);
    return true;
  }();
  (void)done;
}

namespace {
// Runs at load, after the globals above, before main().
const int kCurlAtLoad = (initCurlGlobal(), 0);
}  // namespace
