#pragma once
// Why a download or a request failed, in the words the window shows after "错误：". Every
// engine and the flow take their reasons from here, so one failure reads the same wherever
// it is reported. libcurl's own English text belongs in the log line, never in these.
#include <curl/curl.h>

#include <QString>
#include <cstdint>

namespace qv::reason {

// No answer at all (status 0, an empty reply).
QString noAnswer();
QString connectionRefused();
// The connection broke while bytes were being sent or received.
QString connectionReset();
QString timedOut();
// The body ended before its end; with both sizes when they are known (announced >= 0).
QString bodyCutShort(int64_t received = -1, int64_t announced = -1);
QString nameNotResolved();
QString proxyNotResolved();
QString secureConnectionFailed();
QString certificateRefused();
QString tooManyRedirects();
// The address, or where a redirect leads, is not http or https.
QString notWebAddress();
// The server answered with an error status (>= 400).
QString serverStatus(int32_t status);
// The final answer was a redirect that could not be followed.
QString redirectNotFollowed(int32_t status);
// The answer carried no file to save.
QString noFileInAnswer(int32_t status);
// A resume request answered neither with the asked range nor with the whole file.
QString resumeNotHonoured(int32_t status);
QString diskFull();
// A write or create failed for another reason of the system (errno).
QString writeFailed(int systemError);
QString createFileFailed(int systemError);
// The server's name for the file is empty, or every numbered variant is taken.
QString emptyFileName();
QString noFreeFileName(int tried);
QString folderCannotBeMade();
// The download was stopped by its own progress handler.
QString cancelled();
// Nothing arrived that could be saved, for no reason known better.
QString nothingSaved();

// The reason for a libcurl result. systemError: errno of a failed write (CURLE_WRITE_ERROR).
QString fromCurl(CURLcode code, int systemError = 0);

// True for the errno values that mean the disk (or the file-size limit) has no room.
bool isLackOfSpace(int systemError);

}  // namespace qv::reason
