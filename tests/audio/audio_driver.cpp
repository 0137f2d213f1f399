// audio_driver: runs the audio stream as the program does, for the tests in this folder.
//
//   audio_driver [--play MS] [--close-wait MS] [--cycles N] [--extra-shutdowns]
//
// Each cycle: audioInit, setAmplitude(33) as the window does once it exists, MS of tone, then
// the close: setAmplitude(0), the close wait (225 ms), audioShutdown. Prints, one a line:
//   sampleRate=R         the rate the stream was opened at (once per cycle, after audioInit)
//   started=0|1          audioInit's result
//   shutdownMs=T         how long audioShutdown took
//   fds=N threads=M      open descriptors and threads before the first and after the last cycle
// --extra-shutdowns also calls audioShutdown before the first audioInit and twice at the end.
// A failed start prints its fatal message on stderr; the exit code is still 0,
// as for the program.

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "audio_output.h"
#include "tone_state.h"

namespace {

int countEntries(const char* path) {
    DIR* d = opendir(path);
    if (d == nullptr) return -1;
    int n = 0;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n - 1;  // the directory stream's own descriptor, for /proc/self/fd
}

int countThreads() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    int n = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "Threads:", 8) == 0) n = std::atoi(line + 8);
    std::fclose(f);
    return n;
}

void sleepMs(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void printResources() {
    // pthread_join returns once a thread has left its code, a moment before the kernel stops
    // counting it: an ended thread is given up to a second to go, a leaked one stays.
    static int firstThreads = -1;
    int threads = countThreads();
    for (int i = 0; firstThreads >= 0 && threads > firstThreads && i < 50; ++i) {
        sleepMs(20);
        threads = countThreads();
    }
    if (firstThreads < 0) firstThreads = threads;
    std::printf("fds=%d threads=%d\n", countEntries("/proc/self/fd"), threads);
    std::fflush(stdout);
}

long parseNumber(const char* text) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 0) {
        std::fprintf(stderr, "audio_driver: bad number '%s'\n", text);
        std::exit(2);
    }
    return v;
}

void timedShutdown() {
    const auto t0 = std::chrono::steady_clock::now();
    audioShutdown();
    const auto t1 = std::chrono::steady_clock::now();
    std::printf("shutdownMs=%lld\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(t1 - t0).count()));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    long playMs = 1000, closeWaitMs = 225, cycles = 1;
    bool extraShutdowns = false;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--play") == 0 && hasValue)
            playMs = parseNumber(argv[++i]);
        else if (std::strcmp(argv[i], "--close-wait") == 0 && hasValue)
            closeWaitMs = parseNumber(argv[++i]);
        else if (std::strcmp(argv[i], "--cycles") == 0 && hasValue)
            cycles = parseNumber(argv[++i]);
        else if (std::strcmp(argv[i], "--extra-shutdowns") == 0)
            extraShutdowns = true;
        else {
            std::fprintf(stderr,
                         "usage: audio_driver [--play MS] [--close-wait MS] [--cycles N] "
                         "[--extra-shutdowns]\n");
            return 2;
        }
    }

    printResources();
    if (extraShutdowns) timedShutdown();
    for (long c = 0; c < cycles; ++c) {
        const AudioStartResult result = audioInit();
        const bool started = result == AUDIO_STARTED;
        // As the program shows it, on standard error.
        if (!started) std::fprintf(stderr, "%s\n", audioStartErrorText(result));
        std::printf("sampleRate=%d\nstarted=%d\n", rateInForce(), started ? 1 : 0);
        std::fflush(stdout);
        if (!started) continue;
        setAmplitude(33);
        sleepMs(playMs);
        setAmplitude(0);
        sleepMs(closeWaitMs);
        timedShutdown();
    }
    if (extraShutdowns) {
        timedShutdown();
        timedShutdown();
    }
    printResources();
    return 0;
}
