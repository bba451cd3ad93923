#pragma once
// Building the application object when a display is set but cannot be reached (no server at
// DISPLAY, no usable platform for WAYLAND_DISPLAY or QT_QPA_PLATFORM): Qt would abort with
// advice to reinstall; the program says which display it could not reach and ends instead.
#include <memory>

#include <QApplication>

namespace qv::app {

// Builds the application object. When Qt cannot start its platform plugin, leaves one line on
// standard error through qvFailure naming the display settings and ends the process with exit
// code 1, before anything is written. Qt's own platform messages of the construction are held
// back and passed on once it has succeeded.
std::unique_ptr<QApplication> startApplication(int& argc, char** argv);

}  // namespace qv::app
