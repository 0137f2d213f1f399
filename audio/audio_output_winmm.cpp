// The audio stream on Windows: the device's mix rate (device_rate.h), a wave-out stream on the
// wave mapper fed with two buffers (more at rates above 48000 Hz), and a mixer thread paced by
// a counting semaphore that the wave-out completion callback releases.
//
// A device that goes away (a USB headset unplugged, the audio service restarted) reports
// nothing: its buffers just stop coming back. When none has come back for a few blocks' time,
// or the wave-out service reports an error, the mixer closes the stream and opens the wave
// mapper again at the device's mix rate as it then is, retrying at a calm pace while none opens;
// the tone comes back from silence.
//
// Trace (audio_trace.h), its lines:
//   stream at R Hz, N blocks queued          at each open
//   device lost (no buffer back for MS ms | write failed); reopening
//   reopened after N attempts, MS ms
//   underflow                                a block written when the device held none of ours
//                                            (the first blocks after an open aside)
//   mixer wrote W blocks, U underflows, kept max=K blocks queued
//                                            at the close, once the mixer has ended; K counts
//                                            the device's blocks of ours just after a write
//   the mixer did not end within MS ms of the close

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "audio_output.h"
#include "audio_trace.h"
#include "mixer_loop.h"
#include "renderer.h"
#include "tone_state.h"
#include "device_rate.h"

namespace {

constexpr DWORD_PTR HEADER_NEVER_PREPARED = 0xffff;

// After the last block is queued, a closing program lets what is queued play out before the
// stream is reset, so the fade-out is heard to its end instead of being cut. Bounded: the
// queued blocks' playing time plus this margin, whatever the device does.
constexpr DWORD PLAY_OUT_MARGIN_MS = 150;
constexpr DWORD PLAY_OUT_POLL_MS = 5;

// Buffers kept queued hold at least the time that two blocks hold at this rate (171 ms): at
// higher rates two blocks are too short to ride out a late wake-up of the mixer.
constexpr int32_t QUEUE_TIME_RATE = 48000;
// Enough for the highest usable rate (384000 Hz).
constexpr int BUFFERS_MAX = 16;

// No buffer back for this many blocks' time (and at least DEVICE_SILENT_MIN_MS): the device is
// gone. A buffer normally comes back within one block's time.
constexpr DWORD DEVICE_SILENT_BLOCKS = 3;
constexpr DWORD DEVICE_SILENT_MIN_MS = 350;
// Between attempts to open a device again: short at first (a restarted service is back within
// a second or two), then calm.
constexpr auto REOPEN_FIRST = std::chrono::milliseconds(100);
constexpr auto REOPEN_MAX = std::chrono::milliseconds(1000);
// How long a close waits for a mixer stuck in a device call before it lets the process end.
constexpr DWORD MIXER_JOIN_MS = 2000;

struct AudioStream {
    HWAVEOUT waveOut = nullptr;
    WAVEFORMATEX format = {};
    int16_t* buffers[BUFFERS_MAX] = {};
    WAVEHDR headers[BUFFERS_MAX] = {};
    uint8_t bufferCount = MIX_BUFFER_COUNT;  // buffers in use at the stream's rate
    uint8_t bufferIndex = 0;
    HANDLE blockSemaphore = nullptr;
    HANDLE stopEvent = nullptr;  // set by the close: wakes a mixer that waits to retry
    HANDLE mixerThread = nullptr;
    std::atomic<bool> deviceFailed{false};  // a wave-out call of the mixer failed
    // For the trace: blocks written since the device was opened, and what the mixer did.
    uint32_t writesSinceOpen = 0;
    MixerRecord record;
};

AudioStream audioStream;

// As many buffers as hold two blocks' time at QUEUE_TIME_RATE, at least MIX_BUFFER_COUNT.
uint8_t buffersForRate(int32_t rate) {
    const int64_t wanted = (static_cast<int64_t>(MIX_BUFFER_COUNT) * rate + QUEUE_TIME_RATE - 1) /
                           QUEUE_TIME_RATE;
    if (wanted < MIX_BUFFER_COUNT) return MIX_BUFFER_COUNT;
    return static_cast<uint8_t>(wanted > BUFFERS_MAX ? BUFFERS_MAX : wanted);
}

DWORD blockMs(DWORD blocks) {
    const DWORD rate = audioStream.format.nSamplesPerSec ? audioStream.format.nSamplesPerSec
                                                         : DEFAULT_SAMPLE_RATE;
    return static_cast<DWORD>(blocks * MIX_BLOCK_FRAMES * 1000ull / rate);
}

void recoverDevice();
int queuedHeaders();

// For the trace: how many blocks of ours the device holds as the next is written.
void noteQueued() {
    AudioStream& a = audioStream;
    const int queued = queuedHeaders();
    noteWrite(a.record, queued + 1);
    if (a.writesSinceOpen++ >= a.bufferCount && queued == 0) noteUnderflow(a.record);
}

// What the shared mixer loop needs from this platform.
struct WinmmMixer {
    uint8_t& bufferIndex;
    uint8_t bufferCount() const { return audioStream.bufferCount; }
    int16_t* buffer(uint8_t i) { return audioStream.buffers[i]; }
    void queue(uint8_t i) {
        if (tracing()) noteQueued();
        if (waveOutWrite(audioStream.waveOut, &audioStream.headers[i], sizeof(WAVEHDR)) !=
            MMSYSERR_NOERROR)
            audioStream.deviceFailed.store(true);
    }
    void waitFree() {
        AudioStream& a = audioStream;
        const DWORD blocks = blockMs(DEVICE_SILENT_BLOCKS);
        const DWORD silent = blocks > DEVICE_SILENT_MIN_MS ? blocks : DEVICE_SILENT_MIN_MS;
        const bool failed = a.deviceFailed.load();
        if (!failed && WaitForSingleObject(a.blockSemaphore, silent) == WAIT_OBJECT_0) return;
        if (stopping()) return;
        if (failed)
            trace("device lost (write failed); reopening");
        else
            trace("device lost (no buffer back for %lu ms); reopening",
                  static_cast<unsigned long>(silent));
        recoverDevice();
    }
    void pause() { SwitchToThread(); }
};

void CALLBACK waveOutDoneCallback(HWAVEOUT, UINT message, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    if (message == WOM_DONE) ReleaseSemaphore(audioStream.blockSemaphore, 1, nullptr);
}

// Opens the wave mapper at `rate` and prepares the buffers for it. On failure the device is
// closed again (the buffers stay) and the result says why.
AudioStartResult openDevice(int32_t rate) {
    AudioStream& a = audioStream;
    a.format.wFormatTag = WAVE_FORMAT_PCM;
    a.format.nChannels = 1;
    a.format.nSamplesPerSec = static_cast<DWORD>(rate);
    a.format.nAvgBytesPerSec = static_cast<DWORD>(rate) * 2;
    a.format.nBlockAlign = 2;
    a.format.wBitsPerSample = 16;
    a.format.cbSize = 0;
    a.bufferCount = buffersForRate(rate);
    a.bufferIndex = 0;
    a.deviceFailed.store(false);
    a.writesSinceOpen = 0;

    if (waveOutOpen(&a.waveOut, WAVE_MAPPER, &a.format,
                    reinterpret_cast<DWORD_PTR>(&waveOutDoneCallback), 0,
                    CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
        a.waveOut = nullptr;
        return AUDIO_NO_DEVICE;
    }
    trace("stream at %d Hz, %d blocks queued", rate, a.bufferCount);
    for (int i = 0; i < a.bufferCount; ++i) {
        // Zeroed one at a time, so that a header not reached keeps its never-prepared marker.
        WAVEHDR& header = a.headers[i];
        header = WAVEHDR{};
        header.lpData = reinterpret_cast<LPSTR>(a.buffers[i]);
        header.dwBufferLength = a.format.nBlockAlign * MIX_BLOCK_FRAMES;
        header.dwFlags = WHDR_DONE;
        if (waveOutPrepareHeader(a.waveOut, &header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
            // Not prepared: teardown must leave it alone.
            header.dwUser = HEADER_NEVER_PREPARED;
            return AUDIO_NO_HEADERS;
        }
    }
    return AUDIO_STARTED;
}

// Stops and closes the device, if one is open; its buffers are free afterwards.
void closeDevice() {
    AudioStream& a = audioStream;
    if (!a.waveOut) return;
    waveOutReset(a.waveOut);
    for (WAVEHDR& header : a.headers) {
        if (header.dwUser != HEADER_NEVER_PREPARED)
            waveOutUnprepareHeader(a.waveOut, &header, sizeof(WAVEHDR));
        header.dwUser = HEADER_NEVER_PREPARED;
    }
    waveOutClose(a.waveOut);
    a.waveOut = nullptr;
}

// The device is gone: closes it and opens the wave mapper again until one opens or the program
// ends, sleeping between attempts. The tone then comes back as it began, from silence.
void recoverDevice() {
    AudioStream& a = audioStream;
    closeDevice();
    // The buffers the close handed back are all free again; their completions are counted anew.
    while (WaitForSingleObject(a.blockSemaphore, 0) == WAIT_OBJECT_0) {
    }
    Backoff backoff{REOPEN_FIRST, REOPEN_MAX};
    int32_t rate = rateInForce();
    const DWORD lost = GetTickCount();
    for (int attempt = 1;; ++attempt) {
        if (stopping()) return;
        rate = discoverSampleRate();
        if (openDevice(rate) == AUDIO_STARTED) {
            trace("reopened after %d attempts, %lu ms", attempt,
                  static_cast<unsigned long>(GetTickCount() - lost));
            break;
        }
        closeDevice();
        const auto pause = static_cast<DWORD>(nextPause(backoff).count());
        if (WaitForSingleObject(a.stopEvent, pause) == WAIT_OBJECT_0) return;
    }
    withRenderHandoff(
        [rate] {
            changeSampleRate(rate);
            fadeInFromSilence();
        },
        [] { SwitchToThread(); });
    // The block rendered next is the first of the new stream; the others are free for the
    // ones after it.
    if (a.bufferCount > 1) ReleaseSemaphore(a.blockSemaphore, a.bufferCount - 1, nullptr);
}

DWORD WINAPI mixerThreadProc(LPVOID) {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    WinmmMixer mixer{audioStream.bufferIndex};
    runMixerLoop(mixer);
    return 0;
}

int queuedHeaders() {
    int queued = 0;
    for (const WAVEHDR& header : audioStream.headers) {
        if (header.dwUser == HEADER_NEVER_PREPARED) continue;
        // The wave-out service clears WHDR_INQUEUE from its own thread once a buffer is played.
        if (reinterpret_cast<const volatile DWORD&>(header.dwFlags) & WHDR_INQUEUE) ++queued;
    }
    return queued;
}

bool anyHeaderQueued() { return queuedHeaders() > 0; }

// Waits, bounded, until the queued buffers have been played.
void letQueuedPlayOut() {
    const DWORD limit = blockMs(audioStream.bufferCount) + PLAY_OUT_MARGIN_MS;
    const DWORD start = GetTickCount();
    while (anyHeaderQueued() && GetTickCount() - start < limit) Sleep(PLAY_OUT_POLL_MS);
}

}  // namespace

void audioShutdown() {
    AudioStream& a = audioStream;
    toneState.running.store(0, std::memory_order_release);
    waitWhileRendering();
    if (a.stopEvent) SetEvent(a.stopEvent);
    if (a.blockSemaphore) ReleaseSemaphore(a.blockSemaphore, 1, nullptr);
    if (a.mixerThread) {
        // A mixer caught in a device call that does not return (a stalled audio service) is
        // left to the end of the process, and so is its device: the close must not hang.
        const bool joined = WaitForSingleObject(a.mixerThread, MIXER_JOIN_MS) == WAIT_OBJECT_0;
        CloseHandle(a.mixerThread);
        a.mixerThread = nullptr;
        if (!joined) {
            trace("the mixer did not end within %lu ms of the close",
                  static_cast<unsigned long>(MIXER_JOIN_MS));
            return;
        }
    }
    const MixerRecord& r = a.record;
    if (r.writes > 0)
        trace("mixer wrote %lu blocks, %lu underflows, kept max=%d blocks queued",
              static_cast<unsigned long>(r.writes), static_cast<unsigned long>(r.underflows),
              static_cast<int>(r.keptMax));
    a.record = MixerRecord{};
    if (a.waveOut) letQueuedPlayOut();
    closeDevice();
    // Only now: with the device closed no completion can reach a closed semaphore.
    if (a.blockSemaphore) {
        CloseHandle(a.blockSemaphore);
        a.blockSemaphore = nullptr;
    }
    if (a.stopEvent) {
        CloseHandle(a.stopEvent);
        a.stopEvent = nullptr;
    }
    for (int16_t*& buffer : a.buffers) {
        std::free(buffer);
        buffer = nullptr;
    }
}

AudioStartResult audioInit() {
    AudioStream& a = audioStream;
    for (WAVEHDR& header : a.headers) header.dwUser = HEADER_NEVER_PREPARED;
    audioShutdown();
    traceBegin();

    startEngine(discoverSampleRate());
    a.blockSemaphore = CreateSemaphoreW(nullptr, 0, BUFFERS_MAX, nullptr);
    a.stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!a.blockSemaphore || !a.stopEvent) return failStart(AUDIO_NO_SEMAPHORE);
    for (int16_t*& buffer : a.buffers) {
        buffer = static_cast<int16_t*>(std::calloc(MIX_BLOCK_FRAMES, sizeof(int16_t)));
        if (!buffer) return failStart(AUDIO_NO_MEMORY);
    }
    const AudioStartResult opened = openDevice(rateInForce());
    if (opened != AUDIO_STARTED) return failStart(opened);
    // Every buffer but the one the mixer renders first is free.
    ReleaseSemaphore(a.blockSemaphore, a.bufferCount - 1, nullptr);
    // Raised before the thread exists, so that its first test always finds it set.
    toneState.running.store(1, std::memory_order_release);
    a.mixerThread = CreateThread(nullptr, 0, mixerThreadProc, nullptr, 0, nullptr);
    if (!a.mixerThread) return failStart(AUDIO_NO_THREAD);
    return AUDIO_STARTED;
}
