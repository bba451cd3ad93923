#pragma once
// Small steps that the finishing handlers of the flow share.
#include <atomic>
#include <cstdint>

#include <QString>

class rg_ZhuChuangKou;

// 1 while the background music plays (it starts with the program), 0 while it is stopped.
extern std::atomic<int32_t> gMusicPlaying;

namespace qv::flow {

// An information box ("温馨提示", OK) owned by the window; waits for the user.
void showInfo(rg_ZhuChuangKou& window, const QString& text);

// Closes the extractor's archive and frees the 7-Zip library from the process.
void releaseSevenZip(rg_ZhuChuangKou& window);

// Deletes "Vq7z.dll" next to the program; a failure is ignored.
void deleteSevenZipFile();

// Ends the program on a road that began once the 7-Zip library was placed: closes the archive,
// frees the library, deletes "Vq7z.dll" when it holds the carried library (a file there that could
// not be replaced is not the program's and stays; a failure is ignored), then endProgram.
[[noreturn]] void endRemovingSevenZip(rg_ZhuChuangKou& window);

// Deletes a folder with everything in it, never through a link: links inside and a link in the
// folder's place are removed as links, and nothing they lead to is touched. An entry that cannot
// be removed stays with its folders; a failure is ignored.
void deleteFolderTree(const QString& folder);

// Opens a folder for the user (the file manager); one that could not be opened leaves one line
// on standard error naming it, since the box has already promised it.
void openFolderForUser(const QString& folder);

// A download that gave no usable archive: leaves one line on standard error (`logDetail` says
// where: an address without its query, a folder; empty when the engine has logged the failure
// itself), shows the download-failure box with the reason, removes the 7-Zip library file and
// ends the program. Whatever was written of the
// download stays, so the next start in the same folder resumes it.
[[noreturn]] void endWithDownloadFailure(rg_ZhuChuangKou& window, const QString& reason, const QString& logDetail);

// Extracts `archivePath` into the window's install folder, showing the install message and state
// and running the extraction refresh timer.
// Success ends inside (the finished event ends the program); returns the extractor's error text
// on failure, after stopping the extraction refresh timer.
QString extractForInstall(rg_ZhuChuangKou& window, const QString& archivePath);

}  // namespace qv::flow
