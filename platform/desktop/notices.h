// Notices (notices.cpp): queued and written to standard error by a thread of their own, so that
// a slow or blocked standard error never costs a frame. Every line patrev writes to standard
// error once its machine is being built goes this way, the start's and the end's included:
// the frame thread, the start-up and the end never wait in a write to standard error.
#ifndef PLATFORM_DESKTOP_NOTICES_H
#define PLATFORM_DESKTOP_NOTICES_H

#include <stdint.h>

#include <string>

void hostNotice(const char *format, ...) __attribute__((format(printf, 1, 2)));
// One line, "patrev: " and a line feed added; left out (and counted) when 256 wait already.
void hostNoticeText(const std::string &text);
// Lines written as they are, after the notices before them; never dropped (the run's report).
bool hostNoticesFlush(int64_t mostMilliseconds = 1000);
// Waits at most that long until every queued notice is written; false when some were not (a
// standard error that takes nothing: the caller goes on without it).
uint64_t hostNoticesDropped();
// Notices left out because the queue was full (standard error took them too slowly).

#endif
