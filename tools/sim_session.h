// Session records on the simulated PC: recording a simulated run, and replaying a recorded run
// (of the Linux PC or of the simulated PC) with a check of every palette load and trigger.
#ifndef TOOLS_SIM_SESSION_H
#define TOOLS_SIM_SESSION_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "platform/record/session_record.h"
#include "platform/sim/sim.h"

const double ReplayDefaultRefreshHz = 60.0;  // for a record that names no rate

std::string simProgramName();
// "patrev VERSION": the patrev that this replays with, as a record's program line names it.

RecordHeader simRecordHeader(const SimConfig &machine, const std::vector<std::string> &settings,
                             const std::vector<std::string> &patrevArguments);
// The header of a record of a simulated run (started now).

void simMachineFromRecord(const SessionRecord &record, SimConfig &machine);
// The simulated PC set up as the record's machine: VBE and its modes, COM table, UART, rate
// (the header's, or for a display-paced run that of its first paced line).

enum ReplayEnd {
    ReplayEqual,    // every load and lpt line as in the record, to its end line
    ReplayDiffers,  // a line, the end frame or the exit status differs
    ReplayCut,      // the record ends without its end line; equal up to there
    ReplayStopped,  // stopped on request before the record's end; equal up to there
};

struct ReplayOutcome {
    ReplayEnd end;
    std::string message;  // what the runner prints: the first difference, where a cut was
};

struct ReplayStop {  // thrown out of the run by the check or by the requested stop
};

bool simSessionStart(bool recording, const SessionRecord *replay, const std::string &replayFile,
                     uint32_t stopAfterLoads, FILE *log, std::string &error);
// After simReset: observers that record the run (when recording; recordStart was called),
// write --log's lines to log (when given) and check the run against replay (when given: the
// header and summary of replayFile as readSessionRecord gives them without events). The
// record's events are read from the file as the replay goes, so a day-long record replays in
// the memory of one frame's lines. stopAfterLoads > 0 ends the replay once that many palette
// loads have completed. Throws ReplayStop out of the run. false when the file cannot be read.

uint64_t simSessionGuardNs(uint32_t frames, double refreshHz);
// The simulated time that frames palette loads take at refreshHz, and an hour on top: the
// guard of a run asked for so many frames.

ReplayOutcome simSessionConclude(bool programEnded, int status);
// After the run: programEnded with its exit status, or false when ReplayStop ended it.

#endif
