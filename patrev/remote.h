// The remote command interpreter for lines received on the serial line.
#ifndef PATREV_REMOTE_H
#define PATREV_REMOTE_H

#include "patrev/settings.h"

void executeRemoteCommand(char *line, PatternSetup &setup);
// Executes one zero-terminated line (at most 29 characters); the line's letters before its
// first digit are lowered in place. Unknown lines are ignored.

#endif
