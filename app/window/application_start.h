#pragma once
// Building the application object when a display is set but cannot be reached (no server at
// DISPLAY, no usable platform for WAYLAND_DISPLAY or QT_QPA_PLATFORM) or Qt's platform plugin
// cannot be loaded (no plugin of that name, a library it needs is broken): Qt would abort with
// advice to reinstall; the program says what failed and ends instead.
#include <memory>

#include <QApplication>

namespace qv::app {

// Builds the application object. When Qt cannot start its platform plugin, leaves one line on
// standard error through qvFailure that says what failed (the display could not be reached, or
// the named plugin could not be loaded) and names the display settings, and ends the process with
// exit code 1, before anything is written. Qt's own platform messages of the construction are held
// back and passed on once it has succeeded, or before that line when a plugin could not be loaded.
std::unique_ptr<QApplication> startApplication(int& argc, char** argv);

}  // namespace qv::app
