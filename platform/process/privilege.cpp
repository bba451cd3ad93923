/*
 * Enables nothing; the result is always 0, meaning not enabled.
 */
#include "privilege.h"

int32_t enablePrivilege() { return 0; }
