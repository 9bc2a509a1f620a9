// Writes that must reach the disk on Windows: the session record's and the run report's. The
// Windows sides of fsync and of the rename that replaces a file.
#ifndef PLATFORM_WINDOWS_DURABLE_FILE_H
#define PLATFORM_WINDOWS_DURABLE_FILE_H

#include <string>

int durableSync(int fd);
// FlushFileBuffers on a C library descriptor: 0 once every written byte is on the disk, else
// the errno value of the failure (as fsync's).
int durableReplace(const char *from, const char *to);
// Renames from over to in one step (MoveFileEx, replacing and writing through): a reader sees
// the old file or the new one, never neither; 0 or the errno value of the failure. No folder to
// sync afterwards, unlike POSIX.
int durableCreatePartial(const std::string &path, std::string &partialPath);
// Creates a new, empty file beside path (path + ".XXXXXX", a name no other file has) for
// writing in binary; its descriptor, or -1 with errno set. The Windows side of mkostemp.

#endif
