#pragma once
// Desktop shortcuts as freedesktop launchers.
#include <QString>

// Writes a launcher for `target` at `linkPath` and marks it executable. A link path ending
// in ".lnk" gets ".desktop" in its place, any other path without ".desktop" gets it added;
// the launcher's name is the link file's base name. Empty `workingFolder`: the target's
// folder. `arguments` are blank-separated, double quotes group. Empty icon, description and
// arguments are left out. A link under the launcher's name is replaced, never written through.
// Returns true when the file was saved.
bool createShortcut(const QString& target, const QString& linkPath, const QString& icon,
                    const QString& description, const QString& arguments, const QString& workingFolder);
