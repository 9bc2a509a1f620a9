// The record's text format: header, event lines, end line; reading it back line by line.
#include "platform/record/session_record.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "platform/record/file_io.h"

namespace {

const char Magic[] = "patrev-record";

bool isDigits(const std::string &text) {
    if (text.empty() || text.size() > 20) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

bool readDecimal(const std::string &text, uint64_t maximum, uint64_t &value) {
    if (!isDigits(text)) {
        return false;
    }
    errno = 0;
    const unsigned long long parsed = strtoull(text.c_str(), nullptr, 10);
    if (errno != 0 || parsed > maximum) {
        return false;
    }
    value = parsed;
    return true;
}

bool readHex(const std::string &text, uint64_t maximum, uint64_t &value) {
    if (text.empty() || text.size() > 16) {
        return false;
    }
    for (char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        if (!hex) {
            return false;
        }
    }
    const unsigned long long parsed = strtoull(text.c_str(), nullptr, 16);
    if (parsed > maximum) {
        return false;
    }
    value = parsed;
    return true;
}

std::vector<std::string> splitBlanks(const std::string &line) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (start <= line.size()) {
        const size_t blank = line.find(' ', start);
        const size_t end = blank == std::string::npos ? line.size() : blank;
        fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

bool unescape(const std::string &text, std::string &out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c >= 0x7F) {
            return false;
        }
        if (c != '\\') {
            out += static_cast<char>(c);
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            out += '\\';
            i += 1;
            continue;
        }
        if (i + 3 < text.size() && text[i + 1] == 'x' && hexDigit(text[i + 2]) >= 0 &&
            hexDigit(text[i + 3]) >= 0) {
            out += static_cast<char>(hexDigit(text[i + 2]) * 16 + hexDigit(text[i + 3]));
            i += 3;
            continue;
        }
        return false;
    }
    return true;
}

// The text after the keyword and one blank; false when the line is the bare keyword.
bool restOf(const std::string &line, const std::string &keyword, std::string &rest) {
    if (line.size() <= keyword.size() || line[keyword.size()] != ' ') {
        return false;
    }
    rest = line.substr(keyword.size() + 1);
    return true;
}

// A rate a display can have; 0 (the display's own, not known at the start) where allowed.
// NaN and the infinities fail every comparison here.
bool validRefresh(double hz, bool zeroAllowed) {
    return (zeroAllowed && hz == 0.0) || (hz >= RECORD_MIN_REFRESH_HZ && hz <= 1000.0);
}

struct LineReader {
    SessionRecord &record;
    std::string &error;
    uint32_t number = 0;
    RecordReadResult fail(const std::string &why) {
        error = "line " + std::to_string(number) + ": " + why;
        return RecordMalformed;
    }
};

// Header bookkeeping: which of the lines that must come once have come.
struct HeaderSeen {
    bool started = false;
    bool platform = false;
    bool program = false;
    bool vbe = false;
    bool com = false;
    bool uart = false;
    bool refresh = false;
};

RecordReadResult headerLine(LineReader &reader, HeaderSeen &seen, const std::string &line) {
    RecordHeader &header = reader.record.header;
    const std::vector<std::string> fields = splitBlanks(line);
    const std::string &keyword = fields[0];
    std::string rest;
    auto once = [&](bool &flag) {
        const bool first = !flag;
        flag = true;
        return first;
    };
    if (keyword == "started" && fields.size() == 2 && once(seen.started)) {
        header.started = fields[1];
    } else if (keyword == "platform" && fields.size() == 2 && once(seen.platform)) {
        header.platform = fields[1];
    } else if (keyword == "program" && once(seen.program)) {
        if (!restOf(line, keyword, rest) || !unescape(rest, header.program)) {
            return reader.fail("program wants one escaped text");
        }
    } else if (keyword == "setting" || keyword == "argument" || keyword == "trigger") {
        std::string text;
        if (!restOf(line, keyword, rest) || !unescape(rest, text)) {
            return reader.fail(keyword + " wants one escaped text");
        }
        std::vector<std::string> &list = keyword == "setting"    ? header.settings
                                         : keyword == "argument" ? header.arguments
                                                                 : header.triggers;
        list.push_back(text);
    } else if (keyword == "vbe" && fields.size() == 2 &&
               (fields[1] == "present" || fields[1] == "none") && once(seen.vbe)) {
        header.vbePresent = fields[1] == "present";
    } else if (keyword == "mode") {
        uint64_t v[9] = {};
        const uint64_t limits[9] = {0xFFFF, 0xFFFF, 0xFFFF, 32, 64, 255, 255, 0xFFFF, 0xFFFF};
        bool ok = fields.size() == 10;
        for (size_t i = 0; ok && i < 9; ++i) {
            ok = (i == 0 || i == 7) ? readHex(fields[i + 1], limits[i], v[i])
                                    : readDecimal(fields[i + 1], limits[i], v[i]);
        }
        if (!ok || v[1] == 0 || v[2] == 0 || v[4] == 0) {
            return reader.fail(
                "mode wants NUMBER WIDTH HEIGHT DEPTH GRANULARITY_KB MODEL PLANES ATTRIBUTES "
                "BYTES_PER_LINE");
        }
        header.modes.push_back(RecordMode{
            static_cast<uint16_t>(v[0]), static_cast<uint16_t>(v[1]), static_cast<uint16_t>(v[2]),
            static_cast<uint8_t>(v[3]), static_cast<uint16_t>(v[4]), static_cast<uint8_t>(v[5]),
            static_cast<uint8_t>(v[6]), static_cast<uint16_t>(v[7]), static_cast<uint16_t>(v[8])});
    } else if (keyword == "com" && fields.size() == 5 && once(seen.com)) {
        for (int i = 0; i < 4; ++i) {
            uint64_t base = 0;
            if (!readHex(fields[i + 1], 0xFFFF, base)) {
                return reader.fail("com wants four hex addresses");
            }
            if (base > RECORD_MAX_COM_BASE) {
                return reader.fail("com address " + fields[i + 1] +
                                   " puts the UART's registers past FFFFh");
            }
            header.comTable[i] = static_cast<uint16_t>(base);
        }
    } else if (keyword == "uart" && fields.size() == 2 &&
               (fields[1] == "16550" || fields[1] == "8250") && once(seen.uart)) {
        header.uartHasFifo = fields[1] == "16550";
    } else if (keyword == "refresh" && fields.size() == 2 && once(seen.refresh)) {
        char *end = nullptr;
        const double hz = strtod(fields[1].c_str(), &end);
        if (fields[1].empty() || *end != 0 || !validRefresh(hz, true)) {
            return reader.fail("refresh wants 0 or a rate in Hz from 1 to 1000");
        }
        header.refreshHz = hz;
    } else {
        return reader.fail("not a header line of this format, or one given twice: \"" +
                           recordEscape(line.substr(0, 40)) + "\"");
    }
    return RecordRead;
}

RecordReadResult headerComplete(LineReader &reader, const HeaderSeen &seen) {
    const char *missing = !seen.started    ? "started"
                          : !seen.platform ? "platform"
                          : !seen.vbe      ? "vbe"
                          : !seen.com      ? "com"
                          : !seen.uart     ? "uart"
                          : !seen.refresh  ? "refresh"
                                           : nullptr;
    if (missing != nullptr) {
        return reader.fail(std::string("the header ends without its ") + missing + " line");
    }
    return RecordRead;
}

RecordReadResult eventLine(LineReader &reader, const std::string &line, RecordEvent &event,
                           bool &haveEvent) {
    SessionRecord &record = reader.record;
    haveEvent = false;
    if (record.ended) {
        return reader.fail("a line after the end line");
    }
    const std::vector<std::string> fields = splitBlanks(line);
    const std::string &keyword = fields[0];
    event = RecordEvent{};
    event.line = reader.number;
    uint64_t frame = 0;
    std::string rest;
    const bool version2 = record.header.version >= 2;
    const bool version3 = record.header.version >= 3;
    if (keyword == "report") {
        event.kind = RecordEvent::Report;
        if (!restOf(line, keyword, rest) || !unescape(rest, event.text)) {
            return reader.fail("report wants one escaped text");
        }
        event.frame = record.lastFrame;
        haveEvent = true;
        return RecordRead;
    }
    if (fields.size() < 2 || !readDecimal(fields[1], UINT32_MAX, frame)) {
        return reader.fail("\"" + recordEscape(keyword.substr(0, 20)) +
                           "\" is no event of this format, or its frame is not a number");
    }
    if (frame < record.lastFrame) {
        return reader.fail("frame " + std::to_string(frame) + " comes after frame " +
                           std::to_string(record.lastFrame));
    }
    event.frame = static_cast<uint32_t>(frame);
    uint64_t value = 0;
    if (keyword == "load") {
        event.kind = RecordEvent::Load;
        bool ok = fields.size() == 3 + RECORD_DAC_VALUES &&
                  readDecimal(fields[2], UINT64_MAX, event.timeUs);
        for (int i = 0; ok && i < RECORD_DAC_VALUES; ++i) {
            ok = readDecimal(fields[3 + i], 255, value);
            event.dac[i] = static_cast<uint8_t>(value);
        }
        if (!ok) {
            return reader.fail("load wants FRAME TIME_US and 15 colour values");
        }
    } else if (keyword == "lpt") {
        event.kind = RecordEvent::Lpt;
        if (fields.size() != 4 || !readDecimal(fields[2], UINT64_MAX, event.timeUs) ||
            !readDecimal(fields[3], 255, value)) {
            return reader.fail("lpt wants FRAME TIME_US VALUE");
        }
        event.value = static_cast<uint8_t>(value);
    } else if (keyword == "key") {
        event.kind = RecordEvent::Key;
        if (fields.size() != 3 || !readDecimal(fields[2], 255, value)) {
            return reader.fail("key wants FRAME BYTE");
        }
        event.value = static_cast<uint8_t>(value);
    } else if (keyword == "serial") {
        event.kind = RecordEvent::Serial;
        uint64_t point = 0;
        const bool ok = version2
                            ? fields.size() == 4 && readDecimal(fields[2], UINT32_MAX, point) &&
                                  point > 0 && readDecimal(fields[3], 255, value)
                            : fields.size() == 3 && readDecimal(fields[2], 255, value);
        if (!ok) {
            return reader.fail(version2 ? "serial wants FRAME POINT BYTE, POINT from 1"
                                        : "serial wants FRAME BYTE");
        }
        event.point = static_cast<uint32_t>(point);
        event.value = static_cast<uint8_t>(value);
    } else if (keyword == "overrun" && version3) {
        event.kind = RecordEvent::Overrun;
        uint64_t point = 0;
        uint64_t lost = 0;
        if (fields.size() != 4 || !readDecimal(fields[2], UINT32_MAX, point) || point == 0 ||
            !readDecimal(fields[3], UINT32_MAX, lost)) {
            return reader.fail("overrun wants FRAME POINT LOST, POINT from 1");
        }
        event.point = static_cast<uint32_t>(point);
        event.lost = static_cast<uint32_t>(lost);
    } else if (keyword == "picture" && version2) {
        event.kind = RecordEvent::Picture;
        if (fields.size() != 3 || fields[2].size() != 16 ||
            !readHex(fields[2], UINT64_MAX, event.hash)) {
            return reader.fail("picture wants FRAME and a hash of 16 hex digits");
        }
    } else if (keyword == "paced" && version2) {
        event.kind = RecordEvent::Paced;
        char *end = nullptr;
        event.hz = fields.size() == 3 ? strtod(fields[2].c_str(), &end) : 0;
        if (fields.size() != 3 || fields[2].empty() || *end != 0 ||
            !validRefresh(event.hz, false)) {
            return reader.fail("paced wants FRAME and a rate in Hz from 1 to 1000");
        }
        if (record.pacedHz == 0) {
            record.pacedHz = event.hz;
        }
    } else if (keyword == "device") {
        event.kind = RecordEvent::Device;
        const std::string head = "device " + fields[1] + " ";
        const bool state = fields.size() >= 3 && (fields[2] == "lost" || fields[2] == "found");
        if (!state || !unescape(line.size() > head.size() + fields[2].size() + 1
                                    ? line.substr(head.size() + fields[2].size() + 1)
                                    : std::string(),
                                event.text)) {
            return reader.fail("device wants FRAME lost|found TEXT");
        }
        event.value = fields[2] == "lost" ? 1 : 0;
    } else if (keyword == "halt") {
        event.kind = RecordEvent::Halt;
        const std::string head = "halt " + fields[1] + " ";
        if (record.halted || line.size() <= head.size() ||
            !unescape(line.substr(head.size()), event.text)) {
            return reader.fail("halt wants FRAME TEXT, once");
        }
        record.halted = true;
        record.haltFrame = event.frame;
        record.haltText = event.text;
    } else if (keyword == "end") {
        uint64_t status = 0;
        if (fields.size() != 3 || !readDecimal(fields[2], 255, status)) {
            return reader.fail("end wants FRAME STATUS");
        }
        record.ended = true;
        record.endFrame = event.frame;
        record.endStatus = static_cast<int>(status);
        return RecordRead;
    } else {
        return reader.fail("\"" + recordEscape(keyword.substr(0, 20)) +
                           "\" is no event of this format");
    }
    record.lastFrame = event.frame;
    record.eventLines += 1;
    haveEvent = true;
    return RecordRead;
}

// What a file that is no record begins with, when it is a compressed one zlib cannot read.
const char *otherCompression(const std::string &line) {
    const char xzMagic[] = {'\xFD', '7', 'z', 'X', 'Z', '\0'};
    if (line.size() >= sizeof xzMagic && memcmp(line.data(), xzMagic, sizeof xzMagic) == 0) {
        return "xz";
    }
    if (line.compare(0, 4, "\x28\xB5\x2F\xFD") == 0) {
        return "zstd";
    }
    if (line.compare(0, 3, "BZh") == 0) {
        return "bzip2";
    }
    return nullptr;
}

const char *decompressCommand(const char *kind) {
    const std::string name = kind;
    return name == "xz" ? "xz -dc" : name == "zstd" ? "zstd -dc" : "bzip2 -dc";
}

}  // namespace

struct RecordParseState {
    HeaderSeen seen;
    bool inHeader = true;
    uint32_t number = 0;
};

namespace {

// A file compressed otherwise than with gzip (which zlib reads as it is): named, with the
// command that makes a record of it. false for anything else.
bool compressedOtherwise(const std::string &start, const std::string &name, std::string &error) {
    const char *kind = otherCompression(start);
    if (kind == nullptr) {
        return false;
    }
    error = std::string("the file is compressed with ") + kind +
            ", not a record as it is: read it with \"" + decompressCommand(kind) + " " + name +
            " > " + name + ".rec\" and replay that (gzip records are read as they are)";
    return true;
}

// One complete line (its feed taken off, and a CR before it); the event it gives, if any.
RecordReadResult parseLine(RecordParseState &state, SessionRecord &record, std::string line,
                           std::string &error, RecordEvent &event, bool &haveEvent) {
    haveEvent = false;
    LineReader reader{record, error, ++state.number};
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    if (state.number == 1) {
        const std::string prefix = std::string(Magic) + " ";
        uint64_t version = 0;
        if (line.compare(0, prefix.size(), prefix) != 0 ||
            !readDecimal(line.substr(prefix.size()), 1000000, version) || version == 0) {
            return reader.fail("not a session record (it must begin with \"patrev-record " +
                               std::to_string(RECORD_FORMAT_VERSION) + "\")");
        }
        if (version > static_cast<uint64_t>(RECORD_FORMAT_VERSION)) {
            error = "the record is of format version " + std::to_string(version) +
                    "; this program reads versions up to " + std::to_string(RECORD_FORMAT_VERSION) +
                    ": replay it with a newer patrev-sim";
            return RecordNewerVersion;
        }
        record.header.version = static_cast<int>(version);
    } else if (line.empty()) {
        return reader.fail("an empty line");
    } else if (state.inHeader && line == "header-end") {
        const RecordReadResult result = headerComplete(reader, state.seen);
        if (result != RecordRead) {
            return result;
        }
        state.inHeader = false;
    } else if (state.inHeader) {
        const RecordReadResult result = headerLine(reader, state.seen, line);
        if (result != RecordRead) {
            return result;
        }
    } else {
        const RecordReadResult result = eventLine(reader, line, event, haveEvent);
        if (result != RecordRead) {
            return result;
        }
    }
    record.lastCompleteLine = state.number;
    return RecordRead;
}

// After the last line feed: what the bytes left over mean.
RecordReadResult parseFinish(RecordParseState &state, SessionRecord &record, bool partial,
                             std::string &error) {
    record.partialLine = partial;
    if (partial && record.ended) {
        error = "line " + std::to_string(state.number + 1) + ": a line after the end line";
        return RecordMalformed;
    }
    if (state.number == 0 && !partial) {
        error = "the record is empty";
        return RecordUnreadable;
    }
    record.cutInHeader = state.inHeader;
    return RecordRead;
}

const size_t ChunkBytes = 1 << 16;

// The next complete line of the stream; false at the end of the file (partial: bytes were left
// after the last feed).
bool streamLine(RecordStream &stream, std::string &line, bool &partial, std::string &error,
                bool &failed) {
    line.clear();
    partial = false;
    failed = false;
    for (;;) {
        const size_t feed = stream.chunk.find('\n', stream.at);
        if (feed != std::string::npos) {
            line.append(stream.chunk, stream.at, feed - stream.at);
            stream.at = feed + 1;
            return true;
        }
        line.append(stream.chunk, stream.at, std::string::npos);
        stream.chunk.clear();
        stream.at = 0;
        if (stream.endOfFile) {
            partial = !line.empty();
            return false;
        }
        stream.chunk.resize(ChunkBytes);
        const int got = gzread(static_cast<gzFile>(stream.file), &stream.chunk[0],
                               static_cast<unsigned>(ChunkBytes));
        if (got < 0) {
            int code = 0;
            error = std::string("cannot read the record: ") +
                    gzerror(static_cast<gzFile>(stream.file), &code);
            failed = true;
            stream.chunk.clear();
            return false;
        }
        stream.chunk.resize(static_cast<size_t>(got));
        stream.endOfFile = got == 0;
    }
}

}  // namespace

RecordReadResult parseSessionRecord(const std::string &text, SessionRecord &record,
                                    std::string &error) {
    record = SessionRecord{};
    error.clear();
    if (compressedOtherwise(text.substr(0, 8), "FILE", error)) {
        return RecordUnreadable;
    }
    RecordParseState state;
    RecordEvent event;
    bool haveEvent = false;
    size_t start = 0;
    for (;;) {
        const size_t feed = text.find('\n', start);
        if (feed == std::string::npos) {
            break;
        }
        const RecordReadResult result =
            parseLine(state, record, text.substr(start, feed - start), error, event, haveEvent);
        if (result != RecordRead) {
            return result;
        }
        if (haveEvent) {
            record.events.push_back(event);
        }
        start = feed + 1;
    }
    return parseFinish(state, record, start < text.size(), error);
}

RecordReadResult recordStreamOpen(const std::string &path, RecordStream &stream,
                                  std::string &error) {
    recordStreamClose(stream);
    error.clear();
    struct stat status;
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        error = "cannot read " + path + ": it is a directory, not a record";
        return RecordUnreadable;
    }
    const int fd = fileOpenForReading(path);
    if (fd < 0) {
        error = "cannot read " + path + ": " + strerror(errno);
        return RecordUnreadable;
    }
    char start[8] = {};
    const int got = fileReadAt(fd, start, sizeof start, 0);
    if (got > 0 && compressedOtherwise(std::string(start, static_cast<size_t>(got)), path, error)) {
        close(fd);
        return RecordUnreadable;
    }
    gzFile file = gzdopen(fd, "rb");
    if (file == nullptr) {
        close(fd);
        error = "cannot read " + path + ": " + strerror(errno);
        return RecordUnreadable;
    }
    gzbuffer(file, static_cast<unsigned>(ChunkBytes));
    stream.file = file;
    stream.state = new RecordParseState;
    RecordEvent event;
    // the header, up to its end line or the end of the file
    while (stream.state->inHeader) {
        std::string line;
        bool partial = false;
        bool failed = false;
        if (!streamLine(stream, line, partial, error, failed)) {
            if (failed) {
                return RecordUnreadable;
            }
            stream.finished = true;
            return parseFinish(*stream.state, stream.record, partial, error);
        }
        bool haveEvent = false;
        const RecordReadResult result =
            parseLine(*stream.state, stream.record, line, error, event, haveEvent);
        if (result != RecordRead) {
            return result;
        }
    }
    return RecordRead;
}

RecordNext recordStreamNext(RecordStream &stream, RecordEvent &event, std::string &error) {
    if (stream.file == nullptr || stream.state == nullptr || stream.finished) {
        return RecordNextEnd;
    }
    for (;;) {
        std::string line;
        bool partial = false;
        bool failed = false;
        if (!streamLine(stream, line, partial, error, failed)) {
            if (failed) {
                return RecordNextFailed;
            }
            stream.finished = true;
            return parseFinish(*stream.state, stream.record, partial, error) == RecordRead
                       ? RecordNextEnd
                       : RecordNextFailed;
        }
        bool haveEvent = false;
        if (parseLine(*stream.state, stream.record, line, error, event, haveEvent) != RecordRead) {
            return RecordNextFailed;
        }
        if (haveEvent) {
            return RecordNextEvent;
        }
        if (stream.record.ended) {
            return RecordNextEnd;
        }
    }
}

void recordStreamClose(RecordStream &stream) {
    if (stream.file != nullptr) {
        gzclose(static_cast<gzFile>(stream.file));
    }
    delete stream.state;
    stream = RecordStream{};
}

RecordReadResult readSessionRecord(const std::string &path, SessionRecord &record,
                                   std::string &error, bool keepEvents) {
    RecordStream stream;
    record = SessionRecord{};
    RecordReadResult result = recordStreamOpen(path, stream, error);
    if (result == RecordRead) {
        RecordEvent event;
        RecordNext next;
        std::vector<RecordEvent> events;
        while ((next = recordStreamNext(stream, event, error)) == RecordNextEvent) {
            if (keepEvents) {
                events.push_back(event);
            }
        }
        // the end line read: what follows it must be nothing
        if (next == RecordNextEnd && stream.record.ended) {
            next = recordStreamNext(stream, event, error);
        }
        result = next == RecordNextFailed
                     ? (error.compare(0, 5, "line ") == 0 ? RecordMalformed : RecordUnreadable)
                     : RecordRead;
        stream.record.events = std::move(events);
    }
    record = std::move(stream.record);
    recordStreamClose(stream);
    return result;
}

std::string recordEscape(const std::string &text) {
    std::string out;
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte == '\\') {
            out += "\\\\";
        } else if (byte < 0x20 || byte >= 0x7F) {
            char hex[5];
            snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

std::string formatRecordHeader(const RecordHeader &header) {
    std::string out = std::string(Magic) + " " + std::to_string(header.version) + "\n";
    out += "started " + header.started + "\n";
    out += "platform " + header.platform + "\n";
    if (!header.program.empty()) {
        out += "program " + recordEscape(header.program) + "\n";
    }
    for (const std::string &setting : header.settings) {
        out += "setting " + recordEscape(setting) + "\n";
    }
    for (const std::string &argument : header.arguments) {
        out += "argument " + recordEscape(argument) + "\n";
    }
    out += header.vbePresent ? "vbe present\n" : "vbe none\n";
    for (const RecordMode &mode : header.modes) {
        char line[128];
        snprintf(line, sizeof line, "mode %04X %u %u %u %u %u %u %04X %u\n", mode.number,
                 mode.width, mode.height, mode.depth, mode.granularityKb, mode.memoryModel,
                 mode.planes, mode.attributes, mode.bytesPerLine);
        out += line;
    }
    char line[128];
    snprintf(line, sizeof line, "com %04X %04X %04X %04X\n", header.comTable[0], header.comTable[1],
             header.comTable[2], header.comTable[3]);
    out += line;
    out += header.uartHasFifo ? "uart 16550\n" : "uart 8250\n";
    snprintf(line, sizeof line, "refresh %.3f\n", header.refreshHz);
    out += line;
    for (const std::string &trigger : header.triggers) {
        out += "trigger " + recordEscape(trigger) + "\n";
    }
    out += "header-end\n";
    return out;
}

std::string formatLoadLine(uint32_t frame, uint64_t timeUs, const uint8_t dac[RECORD_DAC_VALUES]) {
    char line[160];
    int at =
        snprintf(line, sizeof line, "load %u %llu", frame, static_cast<unsigned long long>(timeUs));
    for (int i = 0; i < RECORD_DAC_VALUES; ++i) {
        at += snprintf(line + at, sizeof line - static_cast<size_t>(at), " %u", dac[i]);
    }
    return std::string(line, static_cast<size_t>(at));
}

std::string formatLptLine(uint32_t frame, uint64_t timeUs, uint8_t value) {
    char line[64];
    const int length = snprintf(line, sizeof line, "lpt %u %llu %u", frame,
                                static_cast<unsigned long long>(timeUs), value);
    return std::string(line, static_cast<size_t>(length));
}

std::string utcTimestamp() {
    const time_t now = time(nullptr);
    tm parts;
    utcCalendarOf(now, parts);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}
