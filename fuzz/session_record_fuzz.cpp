// Arbitrary bytes as a session record: the reader never crashes, names a malformed line by a
// number the input has, reads every line of what it accepts, and keeps texts exactly.
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/record/session_record.h"

namespace {

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

uint32_t feeds(const std::string &text) {
    uint32_t n = 0;
    for (char c : text) {
        n += c == '\n' ? 1 : 0;
    }
    return n;
}

// A last line without its line feed is a line too: a malformed record may name it.
uint32_t lines(const std::string &text) {
    return feeds(text) + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    SessionRecord record;
    std::string error;
    const RecordReadResult result = parseSessionRecord(text, record, error);
    if (result == RecordMalformed) {
        unsigned long line = 0;
        if (std::sscanf(error.c_str(), "line %lu: ", &line) != 1 || line < 1 ||
            line > lines(text)) {
            fail("a malformed record names a line it does not have");
        }
        return 0;
    }
    if (result != RecordRead) {
        return 0;
    }
    if (record.lastCompleteLine != feeds(text)) {
        fail("an accepted record was not read to its last complete line");
    }
    uint32_t frame = 0;
    for (const RecordEvent &event : record.events) {
        if (event.frame < frame || event.line < 1 || event.line > record.lastCompleteLine) {
            fail("event frames go back or lines are out of the file");
        }
        frame = event.frame;
        // version 2's fields: a serial byte's point counts its own read; rates a display has
        if (event.kind == RecordEvent::Serial &&
            (record.header.version >= 2) != (event.point > 0)) {
            fail("a serial byte's point does not match its format version");
        }
        if (event.kind == RecordEvent::Paced && !(event.hz >= 1.0 && event.hz <= 1000.0)) {
            fail("a paced line with a rate no display has");
        }
        if ((event.kind == RecordEvent::Picture || event.kind == RecordEvent::Paced) &&
            record.header.version < 2) {
            fail("a version 1 record with a line of version 2");
        }
    }
    for (uint16_t base : record.header.comTable) {
        if (base > RECORD_MAX_COM_BASE) {
            fail("a COM address whose registers wrap past FFFFh");
        }
    }
    if (record.header.refreshHz != 0 &&
        !(record.header.refreshHz >= 1.0 && record.header.refreshHz <= 1000.0)) {
        fail("a refresh rate no display has");
    }
    if (text.find('\r') == std::string::npos && !record.partialLine) {
        // the same lines ended by CR LF read alike
        std::string crlf;
        for (char c : text) {
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        }
        SessionRecord again;
        if (parseSessionRecord(crlf, again, error) != RecordRead ||
            again.events.size() != record.events.size() || again.ended != record.ended) {
            fail("CR LF line ends read otherwise than line feeds");
        }
    }
    if (!record.cutInHeader) {
        // the header written again reads back to the same texts
        SessionRecord again;
        if (parseSessionRecord(formatRecordHeader(record.header), again, error) != RecordRead ||
            again.header.program != record.header.program ||
            again.header.settings != record.header.settings ||
            again.header.arguments != record.header.arguments ||
            again.header.triggers != record.header.triggers ||
            again.header.modes.size() != record.header.modes.size()) {
            fail("the header does not survive being written again");
        }
    }
    return 0;
}
