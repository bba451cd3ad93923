#pragma once
// The application object: owns the executable-tail reader and the main window for the
// whole run. startUp() is called once on the UI thread by the program's entry.
#include <cstdint>

#include "exe_tail.h"
#include "main_window.h"

class rg_startup_class {
 public:
  rg_startup_class() = default;
  rg_startup_class(const rg_startup_class&) = delete;
  rg_startup_class& operator=(const rg_startup_class&) = delete;

  // Privilege, firewall rule, executable tail, background picture, main window, title.
  // Always returns 1 (go on).
  int32_t startUp();

  // True when startUp created the main window: the event loop runs only then.
  bool hasMainWindow() const { return mainWindowRecorded_; }

  // The entry read the tail already (off the UI thread, while Qt started): startUp skips it.
  void tailWasReadAhead() { tailReadAhead_ = true; }

  rg_EXEZiYuan exeTail;          // 1
  rg_ZhuChuangKou mainWindow;    // 2

 private:
  bool mainWindowRecorded_ = false;
  bool tailReadAhead_ = false;
};
