// Files that must reach the disk whole: the session record's and the run report's. The
// operating system's side of record_writer.cpp and of the run report's file, one
// implementation per system (platform/posix/file_io_posix.cpp,
// platform/windows/file_io_windows.cpp). Errors are errno values, which strerror names.
#ifndef PLATFORM_RECORD_FILE_IO_H
#define PLATFORM_RECORD_FILE_IO_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <string>

int fileWriteAll(int fd, const char *data, size_t size, size_t *done = nullptr);
// Writes all of it, going on after an interruption; 0, or the errno value of the failure
// (ENOSPC for a write that took nothing). done, when given: the bytes the file took.
int fileRewriteAll(int fd, const char *data, size_t size);
// The file's whole content replaced by these bytes (written from its start, then cut to their
// length); 0 or the errno value.
int fileSyncData(int fd);
// The data written so far on the disk (its size too, not its times); 0 or the errno value.
// EINVAL, EROFS and ENOTSUP: a device or FIFO, which need not be synchronised.
int fileSyncAll(int fd);
// The file on the disk, data and metadata; 0 or the errno value.
int fileClose(int fd);
// 0 or the errno value of a failed close (a write that failed late).

int recordFileOpen(const std::string &path, std::string &error);
// The target of a session record: a new file, or a device or FIFO written as it is (one
// without a reader refused, not waited on); never an existing regular file, which a record does
// not overwrite. Its descriptor, or -1 with the whole message in error.
const char *const RecordWriterThreadName = "record writer";
void recordWriterThreadPrepare();
// On the record's writing thread, first: ordinary scheduling whatever the frame path runs at;
// a FIFO whose reader went away is a failed write, not a signal that ends the run; named
// RecordWriterThreadName where the system names threads.

bool fileTargetUsable(const std::string &path, std::string &error);
// A file can be written at path and renamed over it: path is a regular file or names none, in
// a folder that exists and is writable; false with the reason in error.
int fileCreatePartial(const std::string &path, std::string &partialPath);
// A new, empty file beside path (path + ".XXXXXX", a name no other file has), readable by all;
// its descriptor, or -1 with errno set.
int fileReplace(const std::string &from, const std::string &to, bool *renamed = nullptr);
// Renames from over to in one step (a reader sees the old file or the new one, never neither),
// the new name on the disk too; 0 or the errno value. renamed, when given: true once the rename
// is done, so that a failure after it is the folder's synchronisation.
void fileRemove(const std::string &path);

int fileOpenForReading(const std::string &path);
// A record to replay, in binary; its descriptor, or -1 with errno set.
int fileReadAt(int fd, char *data, size_t size, uint64_t offset);
// Reads from offset without moving the descriptor's own position; the bytes read, or -1.
bool utcCalendarOf(time_t time, tm &parts);
// The UTC calendar fields of a time, thread-safe: the record's and the report's start time.
bool localCalendarOf(time_t time, tm &parts, long &utcOffsetSeconds);
// The local calendar fields of a time and the local time's offset from UTC then (east
// positive): the operator's times in the text report.

#endif
