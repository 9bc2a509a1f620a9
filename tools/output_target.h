// Whether a tool may replace what a path names (output_target.cpp): only a regular file, or
// nothing yet. A device, a FIFO, a directory or a symbolic link is someone else's.
#ifndef TOOLS_OUTPUT_TARGET_H
#define TOOLS_OUTPUT_TARGET_H

#include <string>

bool outputTargetReplaceable(const std::string &path, std::string &why);
// true when path names a regular file (not through a link) or nothing; false with the reason
// ("it is a FIFO", ...).

#endif
