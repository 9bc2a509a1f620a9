// The run report (run_report.cpp): on standard error at the end of every run, and as a JSON
// file replaced in one step.
#ifndef PLATFORM_DESKTOP_RUN_REPORT_H
#define PLATFORM_DESKTOP_RUN_REPORT_H

#include <stdint.h>

#include <string>

#include "platform/desktop/host.h"

void reportReset();
void reportRunStarted(const HostSettings &settings, int realtimePriorityAsked);
// What the run was started with, and the scheduling the frame thread has now.
void reportSerialByte(uint64_t frame, uint8_t byte);
void reportKey(uint64_t frame, uint8_t byte);
void reportLineDropped(uint64_t frame, const std::string &text, uint32_t bytesLost);
// A remote line damaged on the line and not carried out: what arrived of it, and the bytes
// COM1 lost since the line dropped before it.
// The inputs that change the stimulus settings: the program read this byte in this frame.
void reportFrame(uint64_t frame, int64_t flipNs, bool drew);
void reportCountFromHere();
// The first trigger byte: the frame intervals and rates are those of the frames after it.
struct ReportEnd {
    const char *how;  // "Escape", "signal SIGTERM", "fatal exit", "display lost"
    int status;       // the process's exit status
};
std::string reportText(const ReportEnd &end);
// The lines for standard error; the first says whether a retrace was missed or a trigger failed.
std::string reportJson(const ReportEnd &end);
bool reportFileOpen(const std::string &path, std::string &error);
// Checked at start: the target is a regular file or can be made one, in a folder that exists and
// is writable (a partial file next to it, renamed over it at the end).
bool reportFileWrite(const ReportEnd &end, std::string &error);
void reportFileDiscard();

#endif
