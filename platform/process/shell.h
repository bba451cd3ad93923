#pragma once
// Opening things with the desktop's default handler, and the user's desktop folder.
#include <cstdint>

#include <QString>

// Result values of openWithShell, in the shell's convention: above 32 means opened.
constexpr intptr_t kShellOpenStarted = 33;
constexpr intptr_t kShellOpenFailed = 0;       // no opener could be started
constexpr intptr_t kShellOpenNotFound = 2;     // the path does not exist
constexpr intptr_t kShellOpenNoHandler = 31;   // the opener ran and gave up

// How long openWithShell waits for the opener's verdict. Most callers end the process right
// after, so the result must be known first; an opener still running by then (a file manager
// or browser held in the foreground) counts as opened.
constexpr int kShellOpenWaitMs = 3000;

// Opens a folder in the file manager, a document in its application or a link in the
// browser, through xdg-open (no shell). A local path that does not exist gives
// kShellOpenNotFound; xdg-open missing or not startable gives kShellOpenFailed; xdg-open
// ending with an error gives kShellOpenNoHandler (kShellOpenNotFound for its own
// "file not found").
intptr_t openWithShell(const QString& path);

// Words for the log about a result of openWithShell of 32 or less.
QString shellOpenFailureText(intptr_t result);

// The user's desktop folder (XDG_DESKTOP_DIR, else ~/Desktop) ending in "/"; empty when it
// cannot be determined. Only asks: nothing is made on disk.
QString getDesktopFolder();

// Makes the desktop folder when it is missing, only inside an existing home folder (never
// elsewhere, so never at the file-system root when HOME is unset). True when it exists after.
bool makeDesktopFolder();
