// Notices during a run: formatted on the frame path, written to standard error by a thread of
// their own. A terminal that is scrolled back, or a pipe nobody reads, blocks only that thread.
#include "platform/desktop/notices.h"

#include <stdarg.h>
#include <stdio.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/desktop/process.h"
#include "platform/record/file_io.h"
#include "platform/text/text_format.h"

namespace {
const int StandardError = 2;
const size_t MostQueued = 256;  // a flood of notices must not grow without bound

struct NoticeQueue {
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::string> texts;
    bool writing = false;
    bool threadStarted = false;
    uint64_t dropped = 0;
};
// never destroyed: the writer thread may still hold it while the process exits
NoticeQueue &queue = *new NoticeQueue;

void writeAll(const std::string &text) {
    // a closed standard error: nobody to tell
    (void)fileWriteAll(StandardError, text.data(), text.size());
}

void writer() {
    // ordinary scheduling, whatever the frame loop runs at: a notice may wait, a frame may not
    threadSchedulingOrdinary();
    std::unique_lock<std::mutex> held(queue.lock);
    for (;;) {
        queue.wake.wait(held, [] { return !queue.texts.empty(); });
        std::string text = queue.texts.front();
        queue.texts.pop_front();
        queue.writing = true;
        held.unlock();
        writeAll(text);
        held.lock();
        queue.writing = false;
        if (queue.texts.empty()) {
            queue.idle.notify_all();
        }
    }
}

void enqueue(std::string text, bool always) {
    std::lock_guard<std::mutex> held(queue.lock);
    if (queue.texts.size() >= MostQueued && !always) {
        ++queue.dropped;
        return;
    }
    queue.texts.push_back(std::move(text));
    if (!queue.threadStarted) {
        std::thread(writer).detach();
        queue.threadStarted = true;
    }
    queue.wake.notify_one();
}
}  // namespace

void hostNotice(const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text = "patrev: " + textFormatList(format, arguments) + "\n";
    va_end(arguments);
    enqueue(std::move(text), false);
}

void hostNoticeText(const std::string &text) {
    enqueue(text, true);
}

bool hostNoticesFlush(int64_t mostMilliseconds) {
    std::unique_lock<std::mutex> held(queue.lock);
    return queue.idle.wait_for(
        held, std::chrono::milliseconds(mostMilliseconds > 0 ? mostMilliseconds : 0),
        [] { return queue.texts.empty() && !queue.writing; });
}

uint64_t hostNoticesDropped() {
    std::lock_guard<std::mutex> held(queue.lock);
    return queue.dropped;
}
