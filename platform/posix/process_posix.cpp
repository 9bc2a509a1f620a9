// The process on Linux: SIGINT, SIGTERM and SIGHUP end a run as Escape does, the timer slack
// at its least, SCHED_FIFO for --realtime.
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "platform/desktop/process.h"

namespace {
const int RealtimePriority = 10;  // above ordinary programs, below the kernel's own threads

volatile sig_atomic_t endingSignal = 0;
volatile sig_atomic_t endBegun = 0;
// read by the handler: set with partialSet cleared, so that it never sees half a path
char partialPath[4096];
volatile sig_atomic_t partialSet = 0;
void (*endHandler)(int status) = nullptr;

void onEndingSignal(int number) {
    if (endingSignal != 0 && endBegun == 0) {
        // a second signal: the run did not end in time by itself
        if (partialSet != 0) {
            unlink(partialPath);
        }
        signal(number, SIG_DFL);
        raise(number);
        return;
    }
    if (endingSignal == 0) {
        endingSignal = number;
    }
}

void atExit(int status, void *) {
    endHandler(status);
}

const char *policyName(int policy) {
    switch (policy) {
        case SCHED_FIFO:
            return "SCHED_FIFO";
        case SCHED_RR:
            return "SCHED_RR";
        case SCHED_OTHER:
            return "SCHED_OTHER";
        default:
            return "other";
    }
}
}  // namespace

const char *platformName() {
    return "linux-pc";
}

void processPrepare() {
    // A closed output pipe is a failed write, never the end of a run.
    signal(SIGPIPE, SIG_IGN);
}

// Through the program's own loop: the mode is restored and the report printed. A broken pipe
// is a write error like any other.
void endingEventsStart() {
    struct sigaction action = {};
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(number, &action, nullptr);
    }
    signal(SIGPIPE, SIG_IGN);
}

void endingEventsEnding() {
    endBegun = 1;
}

void endingEventsPartialFile(const char *path) {
    partialSet = 0;
    if (path != nullptr && strlen(path) < sizeof partialPath) {
        memcpy(partialPath, path, strlen(path) + 1);
        partialSet = 1;
    }
}

int endingEventPending() {
    return endingSignal;
}

const char *endingEventName(int event) {
    switch (event) {
        case SIGINT:
            return "signal SIGINT";
        case SIGTERM:
            return "signal SIGTERM";
        case SIGHUP:
            return "signal SIGHUP";
        default:
            return "a signal";
    }
}

int endingEventStatus(int event) {
    return 128 + event;
}

void endingByEvent(int event) {
    // Ended by the signal itself, not by exit: a calling shell then stops its script as for
    // any program that Ctrl-C ends, and still sees 128 + N.
    fflush(nullptr);
    signal(event, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, event);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(event);
}

void atProcessEnd(void (*handler)(int status)) {
    endHandler = handler;
    on_exit(atExit, nullptr);
}

void processQuickExit(int status) {
    _Exit(status);
}

void processExit(int status) {
    exit(status);
}

void timerPrecisionStart() {
    // wake-ups for the retrace to the microsecond, not the default 50 us slack
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

bool realtimeStart(std::string &refused) {
    sched_param priority = {};
    priority.sched_priority = RealtimePriority;
    if (sched_setscheduler(0, SCHED_FIFO, &priority) == 0) {
        return true;
    }
    refused = strerror(errno);
    return false;
}

const char *realtimePolicyAsked() {
    return "SCHED_FIFO";
}

int realtimePriorityAsked() {
    return RealtimePriority;
}

SchedulingNow schedulingNow() {
    SchedulingNow now = {policyName(sched_getscheduler(0)), 0};
    sched_param priority = {};
    if (sched_getparam(0, &priority) == 0) {
        now.priority = priority.sched_priority;
    }
    return now;
}

void threadSchedulingOrdinary() {
    sched_param ordinary = {};
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &ordinary);
}
