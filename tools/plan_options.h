// patrev-plan's command line, with the monitor file it names, into a plan's input.
#ifndef TOOLS_PLAN_OPTIONS_H
#define TOOLS_PLAN_OPTIONS_H

#include <string>
#include <vector>

#include "tools/plan_input.h"

enum class PlanParse { Ok, Help, Version, Error };

PlanParse parsePlanOptions(const std::vector<std::string> &arguments, PlanInput &input,
                           std::string &error);
// The options after the program name; input.today is set by the caller beforehand. Reads the
// --monitor file, whose values the options replace. Error: a message naming the option and
// the value, or the monitor file and its line.

bool planTargetFor(const std::string &protocol, PlanTarget &target);
// The named clinical protocol; false for an unknown name.

const char *planProtocolNames();
// "reversal-large, reversal-small, onset-large, onset-small"

bool planResolutionKnown(int width, int height);
std::string planResolutionNames();
// patrev's resolutions, "640x480, 800x600, ...".

#endif
