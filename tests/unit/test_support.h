// Small portable helpers for the unit tests: a fresh engine, and a second thread (the Windows
// build has Win32 threads only).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>

#ifdef _WIN32
#include <windows.h>
#else
#include <thread>
#endif

#include "renderer.h"
#include "tone_state.h"

// A fresh engine at `rate` playing the start pitch, as audioInit leaves it (amplitude 0).
inline void startEngineAt(int32_t rate) {
    resetToneState();
    startEngine(rate);
}

class TestThread {
public:
    explicit TestThread(std::function<void()> body) : body_(std::move(body)) {
#ifdef _WIN32
        handle_ = CreateThread(nullptr, 0, &TestThread::entry, this, 0, nullptr);
#else
        thread_ = std::thread([this] { body_(); });
#endif
    }
    ~TestThread() { join(); }
    TestThread(const TestThread&) = delete;
    TestThread& operator=(const TestThread&) = delete;

    void join() {
#ifdef _WIN32
        if (handle_) {
            WaitForSingleObject(handle_, INFINITE);
            CloseHandle(handle_);
            handle_ = nullptr;
        }
#else
        if (thread_.joinable()) thread_.join();
#endif
    }

private:
    std::function<void()> body_;
#ifdef _WIN32
    static DWORD WINAPI entry(LPVOID self) {
        static_cast<TestThread*>(self)->body_();
        return 0;
    }
    HANDLE handle_ = nullptr;
#else
    std::thread thread_;
#endif
};

inline void sleepMilliseconds(int ms) {
#ifdef _WIN32
    Sleep(static_cast<DWORD>(ms));
#else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
#endif
}

// Runs `call` on a second thread and tells whether it returned within `limit`. If it did not
// (a setter spinning on a block that never ends), the simulated block is ended so that the
// call can complete and the thread be joined.
template <class Rep, class Period>
bool finishesWithin(std::chrono::duration<Rep, Period> limit, std::function<void()> call) {
    std::atomic<bool> done{false};
    TestThread worker([&] {
        call();
        done.store(true);
    });
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done.load() && std::chrono::steady_clock::now() < deadline) sleepMilliseconds(1);
    const bool inTime = done.load();
    if (!inTime) toneState.rendering.store(RENDER_IDLE);
    worker.join();
    return inTime;
}

// What the renderer did with a change requested before it: rendered frame by frame until the
// ramp is idle again (or `limit` frames), noting each switch of the step or the voice.
struct ChangeTrace {
    int fadeOuts = 0;            // fades out begun
    int switches = 0;            // frames at whose end the step or the voice changed
    bool silentAtSwitch = true;  // each such frame rendered at level 0, as a 0 sample
    int frames = 0;
};

inline ChangeTrace traceChange(int limit = 100000) {
    ChangeTrace trace;
    int32_t previousState = toneState.rampState.load();
    while (trace.frames < limit) {
        const double level = toneState.amplitude;
        const double step = toneState.phaseStep;
        const int32_t voice = toneState.voice;
        int16_t sample = 0;
        renderFrames(&sample, 1);
        ++trace.frames;
        const int32_t state = toneState.rampState.load();
        if (state == RAMP_FADE_OUT && previousState != RAMP_FADE_OUT) ++trace.fadeOuts;
        if (toneState.phaseStep != step || toneState.voice != voice) {
            ++trace.switches;
            if (level != 0.0 || sample != 0) trace.silentAtSwitch = false;
        }
        previousState = state;
        if (state == RAMP_IDLE) break;
    }
    return trace;
}
