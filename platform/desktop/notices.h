// Notices during the run (notices.cpp): queued and written to standard error by a thread of
// their own, so that a slow or blocked standard error never costs a frame.
#ifndef PLATFORM_DESKTOP_NOTICES_H
#define PLATFORM_DESKTOP_NOTICES_H

#include <stdint.h>

#include <string>

void hostNotice(const char *format, ...) __attribute__((format(printf, 1, 2)));
void hostNoticeText(const std::string &text);
// Lines written as they are, after the notices before them; never dropped (the run's report).
void hostNoticesFlush();
// Waits (a bounded time) until every queued notice is written.
uint64_t hostNoticesDropped();
// Notices left out because the queue was full (standard error took them too slowly).

#endif
