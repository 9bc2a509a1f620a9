// Recording and replaying sessions on the simulated PC.
#include "tools/sim_session.h"

#include <deque>

#include "patrev_version.h"

namespace {

const uint64_t NsPerSecond = 1000000000ull;
const uint64_t GuardMarginNs = 3600ull * NsPerSecond;

struct SessionState {
    bool recording = false;
    uint32_t lostAtLastOverrun = 0;
    const SessionRecord *replay = nullptr;  // the header and the summary
    RecordStream stream;                    // the events, as the replay goes
    bool streamDone = false;
    bool havePending = false;
    RecordEvent pending;               // read ahead: the first event of a later frame
    std::deque<RecordEvent> expected;  // load, lpt and picture lines not yet checked
    bool zeroHeld = false;             // a key byte 0: an extended key when its scan code follows
    uint32_t zeroFrame = 0;
    bool stopped = false;  // stopAfterLoads reached
    bool differs = false;
    std::string difference;
    FILE *log = nullptr;
};
SessionState session;

std::string traceLine(const SimTraceEntry &entry) {
    const uint64_t us = entry.timeNs / 1000;
    if (entry.kind == SimTraceEntry::PaletteLoad) {
        return formatLoadLine(entry.frame, us, entry.dac);
    }
    return formatLptLine(entry.frame, us, entry.value);
}

std::string hashText(uint64_t hash) {
    char text[20];
    snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(hash));
    return text;
}

std::string eventLine(const RecordEvent &event) {
    if (event.kind == RecordEvent::Load) {
        return formatLoadLine(event.frame, event.timeUs, event.dac);
    }
    if (event.kind == RecordEvent::Picture) {
        return "picture " + std::to_string(event.frame) + " " + hashText(event.hash);
    }
    return formatLptLine(event.frame, event.timeUs, event.value);
}

bool sameLine(const SimTraceEntry &entry, const RecordEvent &event) {
    if (entry.frame != event.frame) {
        return false;
    }
    if (entry.kind == SimTraceEntry::PaletteLoad) {
        if (event.kind != RecordEvent::Load) {
            return false;
        }
        for (int i = 0; i < RECORD_DAC_VALUES; ++i) {
            if (entry.dac[i] != event.dac[i]) {
                return false;
            }
        }
        return true;
    }
    return event.kind == RecordEvent::Lpt && entry.value == event.value;
}

[[noreturn]] void differ(const std::string &what) {
    session.differs = true;
    session.difference = what;
    throw ReplayStop{};
}

void releaseHeldZero() {
    if (session.zeroHeld) {
        simPressKey(0);
        session.zeroHeld = false;
    }
}

// Key bytes as they were read: an extended key is its 0 byte and its scan code.
void replayKey(const RecordEvent &event) {
    if (session.zeroHeld && session.zeroFrame == event.frame) {
        session.zeroHeld = false;
        simPressExtendedKey(event.value);
        return;
    }
    releaseHeldZero();
    if (event.value == 0) {
        session.zeroHeld = true;
        session.zeroFrame = event.frame;
        return;
    }
    simPressKey(event.value);
}

void dispatch(const RecordEvent &event) {
    switch (event.kind) {
        case RecordEvent::Key:
            replayKey(event);
            break;
        case RecordEvent::Serial:
            simReplaySerialByte(event.frame, event.point, event.value);
            break;
        case RecordEvent::Overrun:
            simReplayOverrun(event.frame, event.point, event.lost);
            break;
        case RecordEvent::Load:
        case RecordEvent::Lpt:
        case RecordEvent::Picture:
            session.expected.push_back(event);
            break;
        default:
            break;  // device, halt, report and paced lines replay nothing
    }
}

// Every event of the record up to and with frame: inputs to the machine, lines to check.
void readThrough(uint32_t frame) {
    while (!session.streamDone) {
        if (!session.havePending) {
            std::string error;
            const RecordNext next = recordStreamNext(session.stream, session.pending, error);
            if (next == RecordNextFailed) {
                session.streamDone = true;
                differ("the record changed while it was replayed: " + error);
            }
            if (next == RecordNextEnd) {
                session.streamDone = true;
                break;
            }
            session.havePending = true;
        }
        if (session.pending.frame > frame) {
            break;
        }
        session.havePending = false;
        dispatch(session.pending);
    }
    releaseHeldZero();
}

std::string differsAt(uint32_t frame) {
    return "the replay differs from the record at frame " + std::to_string(frame);
}

void noMoreLines(const std::string &got, uint32_t frame) {
    const SessionRecord &record = *session.replay;
    if (!session.streamDone) {
        differ(differsAt(frame) + ": the record has no such line there, the replay gives \"" + got +
               "\"");
    }
    if (record.ended && !record.halted) {
        differ(differsAt(frame) + ": the record has no more lines (it ends at frame " +
               std::to_string(record.endFrame) + "), the replay goes on with \"" + got + "\"");
    }
    throw ReplayStop{};  // cut off: what follows is not known
}

void check(const SimTraceEntry &entry) {
    if (session.expected.empty()) {
        noMoreLines(traceLine(entry), entry.frame);
    }
    const RecordEvent &event = session.expected.front();
    if (!sameLine(entry, event)) {
        differ(differsAt(event.frame) + " (line " + std::to_string(event.line) +
               " of the record): expected \"" + eventLine(event) + "\", got \"" + traceLine(entry) +
               "\"");
    }
    session.expected.pop_front();
}

void checkPicture(uint32_t frame, uint64_t hash) {
    const std::string got = "picture " + std::to_string(frame) + " " + hashText(hash);
    if (session.expected.empty()) {
        noMoreLines(got, frame);
    }
    const RecordEvent &event = session.expected.front();
    if (event.kind == RecordEvent::Picture && event.frame == frame && event.hash != hash) {
        differ("the picture of frame " + std::to_string(frame) + " differs from the record (line " +
               std::to_string(event.line) + "): the draw after load " + std::to_string(frame - 1) +
               " gives " + hashText(hash) + ", the record " + hashText(event.hash));
    }
    if (event.kind != RecordEvent::Picture || event.frame != frame) {
        differ(differsAt(event.frame) + " (line " + std::to_string(event.line) +
               " of the record): expected \"" + eventLine(event) + "\", got \"" + got + "\"");
    }
    session.expected.pop_front();
}

bool comparesPictures() {
    return session.replay != nullptr && session.replay->header.version >= 2;
}

void observeTrace(const SimTraceEntry &entry) {
    const uint64_t us = entry.timeNs / 1000;
    if (session.log != nullptr) {
        fputs(traceLine(entry).c_str(), session.log);
        fputc('\n', session.log);
    }
    const bool load = entry.kind == SimTraceEntry::PaletteLoad;
    if (session.recording) {
        if (load) {
            recordLoad(entry.frame, us, entry.dac);
        } else {
            recordLpt(entry.frame, us, entry.value);
        }
    }
    if (session.replay != nullptr) {
        if (load) {
            readThrough(entry.frame);
        }
        check(entry);
    }
    // the picture after a draw: what the viewer sees from this load on
    const bool picture = load && entry.drew && simFrameWidth() > 0;
    if (picture && (session.recording || comparesPictures())) {
        const uint64_t hash = simPictureHash();
        if (session.recording) {
            recordPicture(entry.frame, hash);
        }
        if (comparesPictures()) {
            checkPicture(entry.frame, hash);
        }
    }
}

void observeInput(SimInputKind kind, uint32_t frame, uint32_t point, uint8_t byte) {
    if (!session.recording) {
        return;
    }
    if (kind == SimKeyRead) {
        recordKey(frame, byte);
    } else if (kind == SimOverrunRead) {
        const uint32_t lost = simSerialBytesLost();
        recordOverrun(frame, point, lost - session.lostAtLastOverrun);
        session.lostAtLastOverrun = lost;
    } else {
        recordSerial(frame, point, byte);
    }
}

}  // namespace

std::string simProgramName() {
    return std::string("patrev ") + PATREV_VERSION;
}

RecordHeader simRecordHeader(const SimConfig &machine, const std::vector<std::string> &settings,
                             const std::vector<std::string> &patrevArguments) {
    RecordHeader header;
    header.started = utcTimestamp();
    header.platform = "simulated-pc";
    header.program = simProgramName();
    header.settings = settings;
    header.arguments.assign(patrevArguments.begin() + (patrevArguments.empty() ? 0 : 1),
                            patrevArguments.end());
    header.vbePresent = machine.vbePresent;
    for (const SimModeSpec &mode : machine.modes) {
        header.modes.push_back(RecordMode{mode.number, mode.xResolution, mode.yResolution,
                                          mode.bitsPerPixel, mode.winGranularityKb,
                                          mode.memoryModel, mode.numberOfPlanes,
                                          mode.modeAttributes, mode.bytesPerScanLine});
    }
    for (int i = 0; i < 4; ++i) {
        header.comTable[i] = machine.comTable[i];
    }
    header.uartHasFifo = machine.uartHasFifo;
    header.refreshHz = machine.refreshHz;
    header.triggers.push_back("simulated printer port 378h");
    return header;
}

void simMachineFromRecord(const SessionRecord &record, SimConfig &machine) {
    const RecordHeader &header = record.header;
    machine.vbePresent = header.vbePresent;
    machine.modes.clear();
    for (const RecordMode &mode : header.modes) {
        machine.modes.push_back(SimModeSpec{mode.number, mode.width, mode.height, mode.depth,
                                            mode.memoryModel, mode.planes, mode.attributes,
                                            mode.bytesPerLine, mode.granularityKb});
    }
    for (int i = 0; i < 4; ++i) {
        machine.comTable[i] = header.comTable[i];
    }
    machine.uartHasFifo = header.uartHasFifo;
    // a display-paced run: the rate its paced line names, else the common one
    machine.refreshHz = header.refreshHz > 0 ? header.refreshHz
                        : record.pacedHz > 0 ? record.pacedHz
                                             : ReplayDefaultRefreshHz;
}

uint64_t simSessionGuardNs(uint32_t frames, double refreshHz) {
    const long double ns = (static_cast<long double>(frames) + 2) * NsPerSecond / refreshHz;
    return static_cast<uint64_t>(ns) + GuardMarginNs;
}

bool simSessionStart(bool recording, const SessionRecord *replay, const std::string &replayFile,
                     uint32_t stopAfterLoads, FILE *log, std::string &error) {
    recordStreamClose(session.stream);
    session = SessionState{};
    session.recording = recording;
    session.replay = replay;
    session.log = log;
    if (replay != nullptr) {
        if (recordStreamOpen(replayFile, session.stream, error) != RecordRead) {
            return false;
        }
        if (stopAfterLoads > 0) {
            simAtLoads(stopAfterLoads, []() {
                session.stopped = true;
                throw ReplayStop{};
            });
        }
        readThrough(0);
    }
    simObserve(observeTrace, observeInput);
    return true;
}

ReplayOutcome simSessionConclude(bool programEnded, int status) {
    simObserve(nullptr, nullptr);
    recordStreamClose(session.stream);
    if (session.replay == nullptr) {
        return ReplayOutcome{ReplayEqual, ""};
    }
    const SessionRecord &record = *session.replay;
    if (session.differs) {
        return ReplayOutcome{ReplayDiffers, session.difference};
    }
    if (session.stopped) {
        return ReplayOutcome{ReplayStopped, "the replay stopped as asked after frame " +
                                                std::to_string(simPaletteLoads()) +
                                                ", without a difference up to there"};
    }
    if (programEnded && session.expected.empty() && !session.streamDone) {
        // the lines the record still has: the first of them is where the replay fell short
        try {
            readThrough(UINT32_MAX);
        } catch (const ReplayStop &) {
            return ReplayOutcome{ReplayDiffers, session.difference};
        }
    }
    if (programEnded && !session.expected.empty()) {
        const RecordEvent &event = session.expected.front();
        return ReplayOutcome{ReplayDiffers,
                             "the replay differs from the record at frame " +
                                 std::to_string(event.frame) + ": patrev ended (status " +
                                 std::to_string(status) + ") where the record goes on at line " +
                                 std::to_string(event.line) + " with \"" + eventLine(event) + "\""};
    }
    if (record.halted && !programEnded) {
        return ReplayOutcome{ReplayEqual, "the recorded run was ended by its platform at frame " +
                                              std::to_string(record.haltFrame) + " (" +
                                              record.haltText +
                                              "): replayed to there without a difference"};
    }
    if (!record.ended) {
        std::string where = "the record is cut off: it ends at line " +
                            std::to_string(record.lastCompleteLine) + " (frame " +
                            std::to_string(record.lastFrame) + ") without its end line";
        if (record.partialLine) {
            where += ", and the incomplete line after it was left out";
        }
        return ReplayOutcome{ReplayCut, where + "; replayed up to there without a difference"};
    }
    if (programEnded && (status != record.endStatus || simPaletteLoads() != record.endFrame)) {
        return ReplayOutcome{ReplayDiffers,
                             "the replay differs from the record at its end: "
                             "the record ends at frame " +
                                 std::to_string(record.endFrame) + " with status " +
                                 std::to_string(record.endStatus) + ", the replay at frame " +
                                 std::to_string(simPaletteLoads()) + " with status " +
                                 std::to_string(status)};
    }
    return ReplayOutcome{ReplayEqual, ""};
}
