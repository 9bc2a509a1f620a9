// The multimedia class scheduler (avrt.dll) is loaded at run time: a Windows without it (or
// Wine's, which does little) is no reason to refuse --realtime.
#include <windows.h>

#include <mmsystem.h>
#include <stdio.h>

#include "platform/windows/timing.h"

namespace {
// GetProcAddress's result as the function it is (through a generic function pointer, which
// the compiler accepts as any other).
template <typename Function>
Function procedure(HMODULE module, const char *name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}
typedef HANDLE(WINAPI *AvSetFunction)(LPCWSTR task, LPDWORD index);
typedef BOOL(WINAPI *AvPriorityFunction)(HANDLE task, int priority);
typedef BOOL(WINAPI *AvRevertFunction)(HANDLE task);
const int AvrtPriorityHigh = 1;  // AVRT_PRIORITY_HIGH

// True only between a granted timeBeginPeriod and its timeEndPeriod, as Windows wants the two
// calls paired with the same period.
bool periodSet = false;
// Kept loaded once found, so realtimeEnd can still look up the revert function in it.
HMODULE avrt = nullptr;
HANDLE multimediaTask = nullptr;

// Call it directly after the failing call: another Windows call in between may replace the error
// GetLastError reports. Text beyond 159 characters is cut off.
std::string reason(const char *what) {
    char text[160];
    snprintf(text, sizeof text, "%s (error %lu)", what, GetLastError());
    return text;
}

// Refusals "a" and then "b" give "a; b"; the first goes in without a separator.
void add(std::string &list, const std::string &item) {
    list += list.empty() ? item : "; " + item;
}

bool registerMultimedia(std::string &refused) {
    if (avrt == nullptr) {
        avrt = LoadLibraryExA("avrt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    AvSetFunction set =
        avrt == nullptr ? nullptr : procedure<AvSetFunction>(avrt, "AvSetMmThreadCharacteristicsW");
    AvPriorityFunction priority =
        avrt == nullptr ? nullptr : procedure<AvPriorityFunction>(avrt, "AvSetMmThreadPriority");
    if (set == nullptr || priority == nullptr) {
        add(refused, "no multimedia class scheduler (avrt.dll)");
        return false;
    }
    // "Games": the task class for threads that present frames
    DWORD index = 0;
    // Index 0 asks for a new task group; the call writes the group's identifier back.
    multimediaTask = set(L"Games", &index);
    if (multimediaTask == nullptr) {
        add(refused, reason("the multimedia class scheduler refused the frame thread"));
        return false;
    }
    // The result is not looked at: the thread counts as registered even if this raise is refused.
    priority(multimediaTask, AvrtPriorityHigh);
    return true;
}
}  // namespace

bool timerResolutionBegin() {
    periodSet = timeBeginPeriod(1) == TIMERR_NOERROR;
    return periodSet;
}

void timerResolutionEnd() {
    if (periodSet) {
        timeEndPeriod(1);
        periodSet = false;
    }
}

// The three requests are independent: a refused one adds its reason and the next is still tried.
// realtimeStart counts the process or thread raise as success, so a missing scheduler alone shows
// only in the refused text.
RealtimeGrant realtimeBegin() {
    RealtimeGrant grant = {};
    grant.processHigh = SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS) != 0;
    if (!grant.processHigh) {
        add(grant.refused, reason("no high priority class for the process"));
    }
    grant.threadHigh = SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL) != 0;
    if (!grant.threadHigh) {
        add(grant.refused, reason("no time-critical priority for the frame thread"));
    }
    grant.multimedia = registerMultimedia(grant.refused);
    return grant;
}

// Call it on the thread that called realtimeBegin. The process keeps its high priority class.
void realtimeEnd() {
    if (multimediaTask != nullptr && avrt != nullptr) {
        AvRevertFunction revert =
            procedure<AvRevertFunction>(avrt, "AvRevertMmThreadCharacteristics");
        if (revert != nullptr) {
            revert(multimediaTask);
        }
        // Cleared so that a second call does not give back the same handle again.
        multimediaTask = nullptr;
    }
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
}

// Unlike realtimeEnd, this leaves the multimedia registration alone.
void threadPriorityOrdinary() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
}
