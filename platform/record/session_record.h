// Session records: a text file of one run's machine, inputs, palettes and triggers, written by
// the platform from what passes the seam, read back by the simulated PC to replay the run.
//
//  [X] The format, versioned: header, event lines, an end line; docs/record.md describes it
//  [X] A reader that names the first malformed line, refuses newer versions and takes a file
//      cut off anywhere up to its last complete line
//  [X] A writer that buffers in memory and writes from a thread of its own every 250 ms; a
//      failed write gives one notice and leaves the run going; the end waits a bounded time
//  [X] Version 2: serial bytes at their read within the frame, a picture hash after each draw,
//      the rate that paced the run; version 1 still read
//  [X] Version 3: the line status reads that showed an overrun; versions 1 and 2 still read
//  [X] Read as a stream (plain or gzip, through zlib): a day-long record in constant memory
#ifndef PLATFORM_RECORD_SESSION_RECORD_H
#define PLATFORM_RECORD_SESSION_RECORD_H

#include <stdint.h>

#include <string>
#include <vector>

const int RECORD_FORMAT_VERSION = 3;
const double RECORD_MIN_REFRESH_HZ = 1.0;     // a slower rate is no display's
const uint16_t RECORD_MAX_COM_BASE = 0xFFF8;  // its eight registers end at FFFFh
const int RECORD_DAC_VALUES = 15;             // r g b of entries 0 to 4

struct RecordMode {
    uint16_t number;
    uint16_t width;
    uint16_t height;
    uint8_t depth;
    uint16_t granularityKb;
    uint8_t memoryModel;
    uint8_t planes;
    uint16_t attributes;
    uint16_t bytesPerLine;  // 0 = derived from the resolution and depth
};

struct RecordHeader {
    int version = RECORD_FORMAT_VERSION;
    std::string started;                 // ISO 8601, UTC
    std::string platform;                // "linux-pc" or "simulated-pc"
    std::string program;                 // "patrev 1.2.0": what wrote it; "" = not said
    std::vector<std::string> settings;   // machine settings or runner options, as given
    std::vector<std::string> arguments;  // patrev's own arguments, as given (argv[1] on)
    bool vbePresent = true;
    std::vector<RecordMode> modes;
    uint16_t comTable[4] = {0, 0, 0, 0};
    bool uartHasFifo = true;
    double refreshHz = 0;               // 0: the display's own rate, not known at the start
    std::vector<std::string> triggers;  // "parport /dev/parport0", "file PATH", ...
};

struct RecordEvent {
    enum Kind { Load, Lpt, Key, Serial, Device, Halt, Report, Picture, Paced, Overrun } kind;
    uint32_t line;   // line number in the file, from 1
    uint32_t frame;  // palette loads completed (the load itself counted)
    uint64_t timeUs;
    uint8_t dac[RECORD_DAC_VALUES];
    uint8_t value;     // Lpt: the byte written; Key, Serial: the byte read
    uint32_t point;    // Serial, Overrun: COM1 reads of LSR or RBR in this frame up to and with
                       // this one (0 in version 1: anywhere in the frame)
    uint32_t lost;     // Overrun: bytes COM1 lost since the overrun before
    uint64_t hash;     // Picture: pictureHash of the frame shown from this load on
    double hz;         // Paced: the rate that paces the run from this frame on
    std::string text;  // Device, Halt, Report
};

struct SessionRecord {
    RecordHeader header;
    std::vector<RecordEvent> events;
    bool ended = false;   // the end line is there: the run ended and nothing was cut
    bool halted = false;  // the platform, not patrev, ended the run (a halt line)
    uint32_t haltFrame = 0;
    std::string haltText;
    uint32_t endFrame = 0;
    int endStatus = 0;
    bool cutInHeader = false;       // the file ends before its header does
    uint32_t lastCompleteLine = 0;  // the last line that ends with a line feed
    bool partialLine = false;       // bytes after the last line feed were left out
    uint32_t lastFrame = 0;         // of the last event line
    double pacedHz = 0;             // of the first paced line; 0 without one
    uint64_t eventLines = 0;
};

enum RecordReadResult { RecordRead, RecordMalformed, RecordNewerVersion, RecordUnreadable };

RecordReadResult parseSessionRecord(const std::string &text, SessionRecord &record,
                                    std::string &error);
// Reads a whole record. A file cut off anywhere reads up to its last complete line (ended
// false). error names the line: "line 12: ...". Lines may end in CR LF.
RecordReadResult readSessionRecord(const std::string &path, SessionRecord &record,
                                   std::string &error, bool keepEvents = true);
// The same from a file, plain or gzip-compressed. A directory, an empty file and a file
// compressed otherwise are RecordUnreadable with a message that says so. Without keepEvents
// only the header and the summary (ended, halted, lastFrame, ...) are kept: a check of the
// whole file in constant memory.

// A record read event by event, as a replay goes: memory stays that of one line.
struct RecordParseState;
struct RecordStream {
    void *file = nullptr;  // zlib's gzFile
    std::string chunk;
    size_t at = 0;
    bool endOfFile = false;
    bool finished = false;  // the end of the file was reached and judged
    SessionRecord record;   // the header and the summary so far; events are not kept
    RecordParseState *state = nullptr;
};
RecordReadResult recordStreamOpen(const std::string &path, RecordStream &stream,
                                  std::string &error);
// Opens the file and reads its header.
enum RecordNext { RecordNextEvent, RecordNextEnd, RecordNextFailed };
RecordNext recordStreamNext(RecordStream &stream, RecordEvent &event, std::string &error);
// The next event line; RecordNextEnd at the end line or the end of the file.
void recordStreamClose(RecordStream &stream);

std::string formatRecordHeader(const RecordHeader &header);
// The header lines, each ended by a line feed, up to and including "header-end".
std::string formatLoadLine(uint32_t frame, uint64_t timeUs, const uint8_t dac[RECORD_DAC_VALUES]);
std::string formatLptLine(uint32_t frame, uint64_t timeUs, uint8_t value);
// The lines of patrev-sim --log, without their line feed.
std::string recordEscape(const std::string &text);
// Bytes below 20h, 7Fh and above, and the backslash as \xHH and \\: one line, no blank lost.
std::string utcTimestamp();
// Now, as 2026-12-22T18:06:33Z.

// The writer: one record per process. Lines are appended in memory on the frame path and
// written by the writer's thread every 250 ms, at ordinary priority.
void recordNoticeHook(void (*notice)(const std::string &text));
// Where the writer's notices go (a line without the program's name or a line feed), called
// with no lock of the writer held; without a hook they go to standard error.
bool recordStart(const char *program, const std::string &path, const RecordHeader &header,
                 std::string &error);
// Opens the file (a regular file that exists is refused: a record is never overwritten; a
// device or FIFO is written as it is) and writes the header. false with a message in error.
// program names the notice of a failed write ("patrev: ...").
bool recordActive();
void recordLoad(uint32_t frame, uint64_t timeUs, const uint8_t dac[RECORD_DAC_VALUES]);
void recordLpt(uint32_t frame, uint64_t timeUs, uint8_t value);
void recordKey(uint32_t frame, uint8_t byte);
void recordSerial(uint32_t frame, uint32_t point, uint8_t byte);
// point: the COM1 reads of LSR or RBR in this frame, this RBR read counted.
void recordOverrun(uint32_t frame, uint32_t point, uint32_t lost);
// The program's read of COM1's LSR at point showed an overrun; lost: the bytes COM1 lost since
// the last one.
void recordPicture(uint32_t frame, uint64_t hash);
// After a draw: the picture shown from load frame on (pictureHash).
void recordPaced(uint32_t frame, double hz);
// The rate that paces the run from this frame on, once known (a display-paced run).
void recordDevice(uint32_t frame, bool lost, const std::string &what);
void recordHalt(uint32_t frame, const std::string &why);
// The platform, not the program, ended the run here (the display went away, ...).
void recordReport(const std::string &line);
bool recordSync();
// Waits (at most 3 s) until every line appended so far was written or refused. false when the
// record is incomplete; a target that took nothing in that time is given up from the first
// frame it did not take, with one notice.
void recordFinish(uint32_t frame, int status);
// The end line, then everything written out and the file closed: at most 2 s more; a writer
// still blocked then is given up as recordSync does. Safe to call twice.
bool recordIncomplete(uint32_t &fromFrame);
// After a failed write: true, and the frame of the first line that did not reach the file.
const std::string &recordPath();

#endif
