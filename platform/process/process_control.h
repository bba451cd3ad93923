#pragma once
// Ending the program, starting another program, and finding or ending processes by name.
#include <cstdint>

#include <QString>

// Ends the own process at once with exit code 0: no destructor, exit routine or window
// clean-up runs. Callers do their own clean-up first.
[[noreturn]] void endProgram();

// Starts `programPath` with the arguments of `commandLine` (blank-separated, double quotes
// group; empty: none) in `workingFolder` (empty: the program's own folder) and waits at most
// 1000 ms for it. Returns its process id (it may still be running), 0 when it cannot start.
int32_t launchProgram(const QString& programPath, const QString& commandLine, const QString& workingFolder);

// Process id of the first process whose executable file name equals `exeName`, ASCII letters
// compared without case; 0 when none, -1 when the process list cannot be read.
int32_t findProcessIdByName(const QString& exeName);

// Kills the process that findProcessIdByName finds: 1 when it was terminated, else 0.
int32_t killProcessByName(const QString& exeName);
