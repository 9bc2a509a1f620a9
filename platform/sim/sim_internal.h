// Links between the simulated PC's own files; not for tests or the core.
#ifndef PLATFORM_SIM_SIM_INTERNAL_H
#define PLATFORM_SIM_SIM_INTERNAL_H

void simConsoleReset(bool echo);
// Called by simReset: empty output and input.
void simTriggerRest();
// The printer port's data register at 0, untraced: the end of every run.

#endif
