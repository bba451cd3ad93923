#pragma once
#include <cstdint>

// Enables the program's extra process privilege. Linux processes have no such token
// privilege to switch on, so this reports 0 (not enabled) and changes nothing.
int32_t enablePrivilege();
