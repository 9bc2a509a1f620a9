// What a path names on Windows (path_kind.cpp): a file, or something a file written over it
// would not be, told by its handle where its name does not tell.
#ifndef PLATFORM_WINDOWS_PATH_KIND_H
#define PLATFORM_WINDOWS_PATH_KIND_H

#include <string>

enum class PathKind { Nothing, File, Directory, Device, Pipe, Link, Other };
PathKind windowsPathKind(const std::string &path);
// Nothing: no file there yet, or no folder either. Device: also a name Windows keeps for one
// (NUL, CON, COM1, with an extension or a folder before it). Link: a reparse point (a symbolic
// link, a junction, a mount point), not followed. Other: neither a file nor one of these.

#endif
