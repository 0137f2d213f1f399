// The audio stream on Linux: a libpulse playback stream (served by PulseAudio or PipeWire) fed
// by the mixer thread in blocks of MIX_BLOCK_FRAMES frames, two blocks in flight.
//
// Threads: the control thread runs audioInit/audioShutdown, the mixer thread renders and writes,
// and libpulse's mainloop thread runs every callback. The callbacks only record what happened
// (atomics), post the block semaphore and wake whoever waits; nothing here waits for the server
// without a bound of its own, so a dead or frozen server can never hang the program.

#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "audio_output.h"
#include "mixer_loop.h"
#include "quellet_identity.h"
#include "tone_state.h"

namespace {

constexpr size_t BLOCK_BYTES = MIX_BLOCK_FRAMES * sizeof(int16_t);

// Bounds of our own: libpulse would hold a connect to a frozen server for 30 s.
constexpr auto RATE_QUERY_TIMEOUT = std::chrono::milliseconds(3000);
constexpr auto STREAM_OPEN_TIMEOUT = std::chrono::milliseconds(3000);
// A local server answers a timing request within a millisecond; no answer in this time means
// it is frozen and nothing queued will play.
constexpr auto SERVER_PROBE_TIMEOUT = std::chrono::milliseconds(60);
// Slack on top of the queued audio's own duration when letting it play out at close.
constexpr auto PLAY_OUT_MARGIN = std::chrono::milliseconds(60);

constexpr const char* STREAM_NAME = "Reference tone";

// A counting semaphore with a maximum, as the mixer's pacing needs: posts beyond the maximum
// are dropped. `exists` stands for the handle: posts to a semaphore that does not exist are
// ignored, so a late callback can never count into the next run.
struct BlockSemaphore {
    std::mutex mutex;
    std::condition_variable freed;
    int count = 0;
    int maximum = 0;
    bool exists = false;
};

struct AudioStream {
    pa_threaded_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    pa_sample_spec format = {};
    int16_t* buffers[MIX_BUFFER_COUNT] = {};
    uint8_t bufferIndex = 0;
    BlockSemaphore blockSemaphore;
    pthread_t mixerThread = {};
    bool mixerThreadExists = false;

    // Pacing, under the mainloop lock: blocks the mixer may write in all (the first block and
    // the semaphore's initial count make two) and blocks it has written.
    uint64_t blocksGranted = 0;
    uint64_t blocksWritten = 0;

    // Set by callbacks, read by the control and mixer threads.
    std::atomic<int> contextState{PA_CONTEXT_UNCONNECTED};
    std::atomic<int> streamState{PA_STREAM_UNCONNECTED};
    std::atomic<bool> failed{false};  // the context or the stream broke while running
    std::atomic<int> queriedRate{0};
    std::atomic<bool> queryDone{false};
    std::atomic<bool> timingDone{false};
    std::atomic<bool> drained{false};

    // Wakes the control thread when a callback has recorded something.
    std::mutex eventMutex;
    std::condition_variable event;
};

AudioStream audioStream;

using Clock = std::chrono::steady_clock;

void notifyControl() {
    std::lock_guard<std::mutex> lock(audioStream.eventMutex);
    audioStream.event.notify_all();
}

// Waits until `done()` holds or the deadline passes; true when it holds.
template <class Predicate>
bool waitForEvent(Clock::time_point deadline, Predicate done) {
    std::unique_lock<std::mutex> lock(audioStream.eventMutex);
    return audioStream.event.wait_until(lock, deadline, done);
}

// --- the block semaphore ---

void semaphoreCreate(int initial, int maximum) {
    BlockSemaphore& s = audioStream.blockSemaphore;
    std::lock_guard<std::mutex> lock(s.mutex);
    s.count = initial;
    s.maximum = maximum;
    s.exists = true;
}

void semaphorePost(int n) {
    BlockSemaphore& s = audioStream.blockSemaphore;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.exists) return;
    s.count += n;
    if (s.count > s.maximum) s.count = s.maximum;
    s.freed.notify_all();
}

// Wakes a waiting mixer without giving it a block: it is to look at `running` and `failed`.
void semaphoreWake() {
    BlockSemaphore& s = audioStream.blockSemaphore;
    std::lock_guard<std::mutex> lock(s.mutex);
    s.freed.notify_all();
}

void semaphoreClose() {
    BlockSemaphore& s = audioStream.blockSemaphore;
    std::lock_guard<std::mutex> lock(s.mutex);
    s.exists = false;
    s.count = 0;
}

bool semaphoreExists() {
    BlockSemaphore& s = audioStream.blockSemaphore;
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.exists;
}

// --- callbacks (mainloop thread, mainloop lock held) ---

void contextStateCallback(pa_context* c, void*) {
    const pa_context_state_t state = pa_context_get_state(c);
    audioStream.contextState.store(state);
    if (!PA_CONTEXT_IS_GOOD(state)) {
        audioStream.failed.store(true);
        semaphoreWake();
    }
    notifyControl();
}

void streamStateCallback(pa_stream* s, void*) {
    const pa_stream_state_t state = pa_stream_get_state(s);
    audioStream.streamState.store(state);
    if (!PA_STREAM_IS_GOOD(state)) {
        audioStream.failed.store(true);
        semaphoreWake();
    }
    notifyControl();
}

// The server asks for more data: each whole block that has become writable and was not yet
// promised to the mixer frees one buffer, as a played wave-out buffer does. The first request
// asks for two blocks, which the first block and the semaphore's initial count already
// promise; from then on the mixer stays exactly two blocks ahead of what has played.
void streamWriteCallback(pa_stream* s, size_t, void*) {
    AudioStream& a = audioStream;
    const uint64_t writableBlocks = pa_stream_writable_size(s) / BLOCK_BYTES;
    const uint64_t promised = a.blocksGranted - a.blocksWritten;
    if (writableBlocks > promised) {
        const uint64_t more = writableBlocks - promised;
        a.blocksGranted += more;
        semaphorePost(static_cast<int>(more));
    }
}

void sinkInfoCallback(pa_context*, const pa_sink_info* info, int eol, void*) {
    if (eol == 0 && info != nullptr) {
        audioStream.queriedRate.store(static_cast<int>(info->sample_spec.rate));
        return;
    }
    audioStream.queryDone.store(true);
    notifyControl();
}

void serverInfoCallback(pa_context* c, const pa_server_info* info, void*) {
    if (info != nullptr && info->default_sink_name != nullptr) {
        pa_operation* o = pa_context_get_sink_info_by_name(c, info->default_sink_name,
                                                           sinkInfoCallback, nullptr);
        if (o != nullptr) {
            pa_operation_unref(o);
            return;
        }
    }
    audioStream.queryDone.store(true);
    notifyControl();
}

void timingCallback(pa_stream*, int, void*) {
    audioStream.timingDone.store(true);
    notifyControl();
}

void drainCallback(pa_stream*, int, void*) {
    audioStream.drained.store(true);
    notifyControl();
}

// --- connection ---

// Starts the mainloop thread and connects a context, waiting at most `timeout` for it to be
// ready. False leaves whatever was created for audioShutdown.
bool connectContext(std::chrono::milliseconds timeout) {
    AudioStream& a = audioStream;
    if (a.mainloop == nullptr) {
        a.mainloop = pa_threaded_mainloop_new();
        if (a.mainloop == nullptr) return false;
        if (pa_threaded_mainloop_start(a.mainloop) < 0) {
            pa_threaded_mainloop_free(a.mainloop);
            a.mainloop = nullptr;
            return false;
        }
    }
    a.contextState.store(PA_CONTEXT_UNCONNECTED);
    pa_threaded_mainloop_lock(a.mainloop);
    a.context = pa_context_new(pa_threaded_mainloop_get_api(a.mainloop), QUELLET_NAME);
    bool started = false;
    if (a.context != nullptr) {
        pa_context_set_state_callback(a.context, contextStateCallback, nullptr);
        started = pa_context_connect(a.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    }
    pa_threaded_mainloop_unlock(a.mainloop);
    if (!started) return false;
    waitForEvent(Clock::now() + timeout, [] {
        const int s = audioStream.contextState.load();
        return s == PA_CONTEXT_READY || s == PA_CONTEXT_FAILED || s == PA_CONTEXT_TERMINATED;
    });
    return a.contextState.load() == PA_CONTEXT_READY;
}

void disconnectContext() {
    AudioStream& a = audioStream;
    if (a.mainloop == nullptr) return;
    pa_threaded_mainloop_lock(a.mainloop);
    if (a.stream != nullptr) {
        pa_stream_set_state_callback(a.stream, nullptr, nullptr);
        pa_stream_set_write_callback(a.stream, nullptr, nullptr);
        pa_stream_disconnect(a.stream);
        pa_stream_unref(a.stream);
        a.stream = nullptr;
    }
    if (a.context != nullptr) {
        pa_context_set_state_callback(a.context, nullptr, nullptr);
        pa_context_disconnect(a.context);
        pa_context_unref(a.context);
        a.context = nullptr;
    }
    pa_threaded_mainloop_unlock(a.mainloop);
}

// The default sink's own rate, so that the server need not resample; 44100 on any failure.
int32_t discoverSampleRate() {
    AudioStream& a = audioStream;
    const Clock::time_point deadline = Clock::now() + RATE_QUERY_TIMEOUT;
    if (!connectContext(RATE_QUERY_TIMEOUT)) return DEFAULT_SAMPLE_RATE;
    a.queriedRate.store(0);
    a.queryDone.store(false);
    pa_threaded_mainloop_lock(a.mainloop);
    pa_operation* o = pa_context_get_server_info(a.context, serverInfoCallback, nullptr);
    if (o != nullptr) pa_operation_unref(o);
    pa_threaded_mainloop_unlock(a.mainloop);
    if (o == nullptr) return DEFAULT_SAMPLE_RATE;
    const bool answered = waitForEvent(deadline, [] {
        return audioStream.queryDone.load() || audioStream.contextState.load() != PA_CONTEXT_READY;
    });
    const int rate = a.queriedRate.load();
    if (!answered || rate <= 0 || rate > static_cast<int>(PA_RATE_MAX)) return DEFAULT_SAMPLE_RATE;
    return rate;
}

// Opens the playback stream at `format`; false on any failure (no server, refused, timeout).
bool openStream() {
    AudioStream& a = audioStream;
    // The rate query's connection is reused; one that was refused is tried once more, one
    // that timed out is not waited for twice.
    if (a.contextState.load() != PA_CONTEXT_READY) {
        if (a.contextState.load() != PA_CONTEXT_FAILED) return false;
        disconnectContext();
        if (!connectContext(STREAM_OPEN_TIMEOUT)) return false;
    }
    a.failed.store(false);
    a.streamState.store(PA_STREAM_UNCONNECTED);
    a.blocksGranted = MIX_BUFFER_COUNT;
    a.blocksWritten = 0;

    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = MIX_BUFFER_COUNT * BLOCK_BYTES;
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = BLOCK_BYTES / 2;
    attr.fragsize = static_cast<uint32_t>(-1);

    pa_threaded_mainloop_lock(a.mainloop);
    a.stream = pa_stream_new(a.context, STREAM_NAME, &a.format, nullptr);
    bool started = false;
    if (a.stream != nullptr) {
        pa_stream_set_state_callback(a.stream, streamStateCallback, nullptr);
        pa_stream_set_write_callback(a.stream, streamWriteCallback, nullptr);
        // No PA_STREAM_ADJUST_LATENCY: with it whole-block writes stall or underflow.
        started = pa_stream_connect_playback(a.stream, nullptr, &attr, PA_STREAM_NOFLAGS,
                                             nullptr, nullptr) >= 0;
    }
    pa_threaded_mainloop_unlock(a.mainloop);
    if (!started) return false;
    waitForEvent(Clock::now() + STREAM_OPEN_TIMEOUT, [] {
        const int s = audioStream.streamState.load();
        return s == PA_STREAM_READY || s == PA_STREAM_FAILED || s == PA_STREAM_TERMINATED ||
               audioStream.contextState.load() != PA_CONTEXT_READY;
    });
    return a.streamState.load() == PA_STREAM_READY && !a.failed.load();
}

// Lets the audio already queued play out before the stream goes, so that closing never cuts
// the fade-out short (a click). Bounded by the queued audio's duration plus a margin, and
// skipped at once when the server is dead or does not answer.
void playOutQueuedAudio() {
    AudioStream& a = audioStream;
    if (a.stream == nullptr || a.failed.load() || a.streamState.load() != PA_STREAM_READY ||
        a.contextState.load() != PA_CONTEXT_READY)
        return;

    // Probe: a frozen server never answers, and then nothing queued will play anyway.
    a.timingDone.store(false);
    pa_threaded_mainloop_lock(a.mainloop);
    pa_operation* o = pa_stream_update_timing_info(a.stream, timingCallback, nullptr);
    if (o != nullptr) pa_operation_unref(o);
    pa_threaded_mainloop_unlock(a.mainloop);
    if (o == nullptr) return;
    if (!waitForEvent(Clock::now() + SERVER_PROBE_TIMEOUT, [] {
            return audioStream.timingDone.load() || audioStream.failed.load();
        }) ||
        a.failed.load())
        return;

    pa_threaded_mainloop_lock(a.mainloop);
    int64_t queuedBytes = 0;
    const pa_timing_info* timing = pa_stream_get_timing_info(a.stream);
    if (timing != nullptr && timing->write_index_corrupt == 0 && timing->read_index_corrupt == 0)
        queuedBytes = timing->write_index - timing->read_index;
    const pa_usec_t sinkLatency = timing != nullptr ? timing->sink_usec : 0;
    pa_threaded_mainloop_unlock(a.mainloop);
    // Never more than the blocks in flight, whatever the server reports.
    const int64_t maxBytes = MIX_BUFFER_COUNT * static_cast<int64_t>(BLOCK_BYTES);
    if (queuedBytes > maxBytes) queuedBytes = maxBytes;
    if (queuedBytes <= 0) return;
    const auto queuedTime = std::chrono::microseconds(
        queuedBytes * 1000000 / (static_cast<int64_t>(a.format.rate) * 2) +
        static_cast<int64_t>(sinkLatency < 100000 ? sinkLatency : 100000));

    a.drained.store(false);
    pa_threaded_mainloop_lock(a.mainloop);
    o = pa_stream_drain(a.stream, drainCallback, nullptr);
    if (o != nullptr) pa_operation_unref(o);
    pa_threaded_mainloop_unlock(a.mainloop);
    if (o == nullptr) return;
    waitForEvent(Clock::now() + queuedTime + PLAY_OUT_MARGIN, [] {
        return audioStream.drained.load() || audioStream.failed.load();
    });
}

// --- the mixer thread ---

struct PulseMixer {
    uint8_t bufferIndex = 0;

    int16_t* buffer(uint8_t i) { return audioStream.buffers[i]; }

    void queue(uint8_t i) {
        AudioStream& a = audioStream;
        if (a.failed.load()) return;
        pa_threaded_mainloop_lock(a.mainloop);
        if (a.stream != nullptr && pa_stream_get_state(a.stream) == PA_STREAM_READY) {
            pa_stream_write(a.stream, a.buffers[i], BLOCK_BYTES, nullptr, 0, PA_SEEK_RELATIVE);
            ++a.blocksWritten;
        }
        pa_threaded_mainloop_unlock(a.mainloop);
    }

    // Takes one count of the semaphore. A broken stream frees no more buffers: the mixer then
    // sleeps here until shutdown instead of rendering into the void.
    void waitFree() {
        BlockSemaphore& s = audioStream.blockSemaphore;
        std::unique_lock<std::mutex> lock(s.mutex);
        s.freed.wait(lock, [&s] {
            return toneState.running.load() != 1 || (s.count > 0 && !audioStream.failed.load());
        });
        if (s.count > 0) --s.count;
    }

    void pause() {
        const timespec brief = {0, 100000};
        nanosleep(&brief, nullptr);
    }
};

void* mixerThreadProc(void*) {
    // Above the other threads as far as the system allows (nice values are per thread on
    // Linux); without the privilege the request is refused and the mixer runs as it is.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), -10);
    PulseMixer mixer;
    mixer.bufferIndex = audioStream.bufferIndex;
    runMixerLoop(mixer);
    audioStream.bufferIndex = mixer.bufferIndex;
    return nullptr;
}

AudioStartResult failStart(AudioStartResult result) {
    audioShutdown();
    return result;
}

}  // namespace

AudioStartResult audioInit() {
    AudioStream& a = audioStream;
    audioShutdown();

    const int32_t rate = discoverSampleRate();
    toneState.sampleRate = rate;
    a.format.format = PA_SAMPLE_S16LE;
    a.format.channels = 1;
    a.format.rate = static_cast<uint32_t>(rate);
    a.bufferIndex = 0;

    if (!openStream()) return failStart(AUDIO_NO_DEVICE);

    semaphoreCreate(1, MIX_BUFFER_COUNT);

    for (int16_t*& b : a.buffers) {
        b = static_cast<int16_t*>(std::calloc(MIX_BLOCK_FRAMES, sizeof(int16_t)));
        if (b == nullptr) return failStart(AUDIO_NO_MEMORY);
    }

    initPitchTables();

    toneState.running.store(1);
    if (pthread_create(&a.mixerThread, nullptr, mixerThreadProc, nullptr) != 0)
        return failStart(AUDIO_NO_THREAD);
    a.mixerThreadExists = true;

    installStartPitch();
    return AUDIO_STARTED;
}

void audioShutdown() {
    AudioStream& a = audioStream;
    toneState.running.store(0);
    waitWhileRendering();
    if (semaphoreExists()) semaphorePost(1);
    if (a.mixerThreadExists) {
        pthread_join(a.mixerThread, nullptr);
        a.mixerThreadExists = false;
    }
    playOutQueuedAudio();
    disconnectContext();
    if (a.mainloop != nullptr) {
        pa_threaded_mainloop_stop(a.mainloop);
        pa_threaded_mainloop_free(a.mainloop);
        a.mainloop = nullptr;
    }
    a.contextState.store(PA_CONTEXT_UNCONNECTED);
    a.streamState.store(PA_STREAM_UNCONNECTED);
    // Only now, with no mainloop left to post it, may the semaphore go.
    semaphoreClose();
    for (int16_t*& b : a.buffers) {
        std::free(b);
        b = nullptr;
    }
}
