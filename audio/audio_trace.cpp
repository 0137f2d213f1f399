/*
 * Turns an environment setting into a process-wide switch, prints timed lines on standard error
 * while it is on, and keeps a mixer's counts whether it is on or not. traceBegin fills the one
 * shared state that tracing and trace read; until it runs, nothing is printed. The note functions
 * change only the record they are given, and noteIfLate has to come before noteWrite, which clears
 * the due mark it reads.
 */
#include "audio_trace.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <cstdio>
#endif

namespace {

struct TraceState {
    bool on = false;
#ifdef _WIN32
    DWORD startedAt = 0;
#else
    TraceClock::time_point startedAt;
#endif
};

TraceState traceState;

long long msBetween(TraceClock::time_point from, TraceClock::time_point to) {
    return static_cast<long long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

}  // namespace

void traceBegin() {
    const char* setting = std::getenv("QUELLET_AUDIO_TRACE");
    // Only the exact text "0" turns the trace off; "00" or "no" turns it on.
    traceState.on = setting != nullptr && setting[0] != '\0' &&
                    !(setting[0] == '0' && setting[1] == '\0');
#ifdef _WIN32
    // The tick count wraps after about 49.7 days; the unsigned subtraction in trace still gives
    // the right span across one wrap.
    traceState.startedAt = GetTickCount();
#else
    traceState.startedAt = TraceClock::now();
#endif
}

bool tracing() { return traceState.on; }

#ifdef _WIN32
void trace(const char* format, ...) {
    if (!traceState.on) return;
    // user32's formatter (at most 1024 characters): the C library's would add 20 KB to the
    // program.
    char text[1025];
    char line[1025];
    va_list args;
    va_start(args, format);
    wvsprintfA(text, format, args);
    va_end(args);
    const int length = wsprintfA(line, "audio: %s (%lu ms)\n", text,
                                 static_cast<unsigned long>(GetTickCount() - traceState.startedAt));
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(length), &written, nullptr);
}
#else
void trace(const char* format, ...) {
    if (!traceState.on) return;
    char line[512];
    int length = std::snprintf(line, sizeof line, "audio: ");
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the whole text would have had, so length can pass the buffer's
    // size; the test below keeps the remaining size from wrapping around.
    length += std::vsnprintf(line + length, sizeof line - length, format, args);
    va_end(args);
    if (length < static_cast<int>(sizeof line))
        length += std::snprintf(line + length, sizeof line - length, " (%lld ms)\n",
                                msBetween(traceState.startedAt, TraceClock::now()));
    // A cut line still ends in a newline: a length of 600 becomes 511, and the newline replaces
    // the last character kept, at index 510.
    if (length >= static_cast<int>(sizeof line)) {
        length = sizeof line - 1;
        line[length - 1] = '\n';
    }
    std::fwrite(line, 1, length, stderr);
}
#endif

void noteOpened(MixerRecord& r) {
    r.settled = false;
    r.due = false;
    r.waited = false;
}

void noteDue(MixerRecord& r, TraceClock::time_point now) {
    if (r.due) return;
    r.due = true;
    r.dueAt = now;
}

void noteWaited(MixerRecord& r) { r.waited = true; }

void noteIfLate(MixerRecord& r, TraceClock::time_point now, TraceClock::duration limit) {
    if (!r.due || now - r.dueAt <= limit) return;
    ++r.late;
    trace("late write, %lld ms after due (limit %lld ms)", msBetween(r.dueAt, now),
          static_cast<long long>(
              std::chrono::duration_cast<std::chrono::milliseconds>(limit).count()));
}

void noteWrite(MixerRecord& r, int64_t blocksQueued) {
    ++r.writes;
    r.keptMax = std::max(r.keptMax, blocksQueued);
    // Stays set until the next noteOpened, so the first write after a wait already counts towards
    // the minimum.
    if (r.waited) r.settled = true;
    if (r.settled) {
        // The first settled write seeds the minimum, which would otherwise stay at its initial 0.
        // Writes leaving 1, 2, 3, then after a wait 3 and 2, give a maximum of 3 and a minimum of
        // 2.
        r.keptMin = r.hasMin ? std::min(r.keptMin, blocksQueued) : blocksQueued;
        r.hasMin = true;
    }
    r.due = false;
    r.waited = false;
}

void noteUnderflow(MixerRecord& r) {
    ++r.underflows;
    trace("underflow");
}
