// platform/file.h in memory, for in-process tests: named files held as bytes, with faults to
// inject. Not for the core.
//
//  [X] Open existing only: a missing name fails and is not created
//  [X] Read-only files: the open fails, as the real open for writing does
//  [X] Refused writes from the n-th on, counted per file from its creation
//  [X] A reported length other than the true one (or none: -1)
//  [X] Every write attempt logged, accepted or not
#ifndef PLATFORM_SIM_FILE_SIM_H
#define PLATFORM_SIM_FILE_SIM_H

#include <stdint.h>

#include <string>
#include <vector>

struct SimFileFaults {
    bool readOnly = false;          // fileOpenExisting fails
    uint32_t refuseWritesFrom = 0;  // 0: none; n: the n-th write and every later one fail
    bool reportSize = false;        // fileSize answers reportedSize in place of the length
    int32_t reportedSize = -1;
};

struct SimFileWrite {
    uint32_t offset;
    uint8_t value;
    bool accepted;
};

void simFileReset();
// No files, no open handles.
void simFilePut(const std::string &name, const std::vector<uint8_t> &bytes,
                const SimFileFaults &faults = SimFileFaults{});
// Creates or replaces the file; its write count starts at 0.
bool simFileExists(const std::string &name);
std::vector<uint8_t> simFileBytes(const std::string &name);
// Empty when there is no such file.
const std::vector<SimFileWrite> &simFileWrites(const std::string &name);
// Every write attempt on the file, in order.
uint32_t simFileOpenHandles();
// Handles opened and not yet closed, over all files.

#endif
