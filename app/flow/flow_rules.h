#pragma once
// Rules of the download-and-install flow that need no window: folder and path rules, the
// texts the flow compares, the per-provider aria2 arguments and the desktop launcher plan.
// Folders end in "/"; configuration values written for Windows may separate folders by "\".
#include <cstdint>
#include <optional>

#include <QString>
#include <QStringList>

namespace qv::flow {

// Hints of the path box; the start button compares the box's text with them.
extern const QString kHintPickFolder;    // "请先选择下载和安装的路径"
extern const QString kHintOwnFolder;     // "未选择将安装到本下载器同目录下"
extern const QString kTempFolderName;    // "TandorTemp"
extern const QString kSevenZipFileName;  // "Vq7z.dll"

// The running program's folder, ending in "/".
QString programFolder();
// programFolder() + "Vq7z.dll".
QString sevenZipLibraryPath();

// The hint the path box shows for the configuration's Pick_install value.
QString folderHint(const QString& pickInstall);

// The base folder (ending in "/"): the program folder when the box holds the own-folder hint,
// else the box's text with "/" appended when it does not end in one.
QString baseFolderFor(const QString& pathBoxText, const QString& programFolder);

// A relative path from the service made safe for use below a base folder: "\" becomes "/",
// "." and empty segments go, and ".." is resolved. Empty optional when the value is absolute
// (a leading "/" or a drive such as "C:") or climbs out of the base; an empty value gives "".
std::optional<QString> safeRelativePath(const QString& value);

// The install folder (ending in "/"): the base, or base + Create_folders + "/". A
// Create_folders value that is absolute or climbs out of the base is not used: the install
// goes into the base itself.
QString installDirFor(const QString& baseFolder, const QString& createFolders);

// Leading decimal integer of a percent text ("45.5%" reads 45; none reads 0).
int leadingInteger(const QString& text);

// The aria2 download arguments of one provider (first matching row, exact comparison).
struct Aria2Arguments {
  const QString* headerTemplate = nullptr;  // one of the resolver's templates
  int32_t continueDownload = 1;
  int32_t maxConnectionPerServer = 64;
  int32_t split = 256;
  int32_t minSplitSizeMB = 20;
  int32_t deleteExisting = 0;
};
Aria2Arguments aria2ArgumentsFor(const QString& providerKey);

// What install mode "2" places on the desktop and what modes "1" and "2" start.
struct GamePlan {
  bool usable = false;     // false: Loginer_name is absolute or climbs out of the install folder
  QString target;          // installDir + Loginer_name (with "/")
  QString workingFolder;   // the target cut before its last "/"
  QString linkName;        // ink_name, or the target's file name cut before ".exe"
  QString linkPath;        // desktop folder + link name + ".desktop"
};
GamePlan gamePlanFor(const QString& installDir, const QString& loginerName, const QString& inkName,
                     const QString& desktopFolder);

// True when an HTTP download result shows that no archive arrived: nothing was written, or the
// final answer was not a success (an error status, a redirect that was not followed, none at all).
bool httpDownloadFailed(const QString& writtenPath, int32_t statusCode);

// Why an HTTP download gave no usable archive, in words for the user; empty when it arrived whole.
// The engine's failure text comes first; without it the result tells: an error status, a redirect
// that was not followed, no final answer (status 0 or 1xx, never shown as a status), or an answer
// without a file. The words are the engine's own for the same case (failure_reasons.h).
QString httpFailureReason(const QString& failureText, const QString& writtenPath, int32_t statusCode);

// The text of the download-failure box: the retry advice, then "错误：" and the reason.
QString downloadFailureText(const QString& reason);

// The reason shown when the download folder cannot be made.
extern const QString kReasonNoFolder;  // "无法创建目录"

}  // namespace qv::flow
