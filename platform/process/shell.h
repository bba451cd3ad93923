#pragma once
// Opening things with the desktop's default handler, and the user's desktop folder.
#include <cstdint>

#include <QString>

// Result values of openWithShell, in the shell's convention: above 32 means started.
constexpr intptr_t kShellOpenStarted = 33;
constexpr intptr_t kShellOpenFailed = 0;
constexpr intptr_t kShellOpenNotFound = 2;

// Opens a folder in the file manager, a document in its application or a link in the
// browser, through xdg-open (no shell). A local path that does not exist gives
// kShellOpenNotFound; xdg-open missing or not startable gives kShellOpenFailed.
intptr_t openWithShell(const QString& path);

// The user's desktop folder (XDG_DESKTOP_DIR, else ~/Desktop) ending in "/"; made when it is
// missing and lies inside an existing home folder (never elsewhere, so never at the
// file-system root when HOME is unset); empty when it cannot be determined.
QString getDesktopFolder();
