// The audio stream on Linux: a libpulse playback stream (served by PulseAudio or PipeWire) fed
// by the mixer thread in whole blocks of MIX_BLOCK_FRAMES frames: its connection, its reconnects
// and its play-out at the close. One job, every step of it a call into libpulse and a bounded
// wait for the reply, hence the length; the pacing's arithmetic is in pacing.h, the trace's
// record in audio_trace.h.
//
// Pacing. The server grants a buffer of its own choosing (PULSE_LATENCY_MSEC, the sink, a move
// to another sink all change it), so nothing here assumes the one asked for: each grant goes to
// pacingGranted, and at each turn paceNow decides from the writable size and the last timing
// reply. With the buffer we ask for (two blocks, half-block requests) at most two blocks are in
// flight: one block written each time a whole block has played.
//
// Restart. When the context or the stream fails while the tone plays, the mixer thread itself
// reconnects, with a back-off from RECONNECT_FIRST doubling to RECONNECT_MAX; nothing is
// rendered meanwhile, the setters keep working, and the stream is reopened at the rate found at
// start (the server converts if it runs at another). The tone then comes back through the
// renderer's own glide from amplitude 0, the way it began.
//
// Threads: the control thread runs audioInit/audioShutdown, the mixer thread renders, writes
// and reconnects, and libpulse's mainloop thread runs every callback. The callbacks only record
// what happened and wake whoever waits; every wait for the server has a bound of its own or ends
// at shutdown, so a dead or frozen server never hangs the program. Lock order: the mainloop lock
// before `eventMutex`, never the other way.
//
// Trace (audio_trace.h), its lines:
//   granted tlength=T minreq=M prebuf=P maxlength=L: N blocks, request|timed pacing
//                    the buffer granted (at start, at a move or new attributes) and the blocks
//                    pacingForGrant keeps queued with it
//   mixer priority SCHED_FIFO P | mixer priority nice N
//   underflow | queue played out at the close
//   stream lost (context C, stream S); reconnecting | reconnected after N attempts, MS ms
//   late write, D ms after due (limit X ms)                      at each late write
//   mixer kept max=A min=B blocks queued, writes=W, late=K        at audioShutdown, once the
//                                                                 mixer has ended
// The last two are what the mixer did, measured, not what it was meant to do. Right after each
// write the queue's level is the server's as the pacing knows it, plus the block written: where
// the server has asked for data, tlength minus what it asked for; above tlength (timed pacing)
// the last timing reply's level, run down by the clock. In blocks (blocksQueued), that is how
// many blocks the write left queued. writes counts every block written, late those that came
// more than one write-request interval (writeInterval) after the mixer should have been woken,
// i.e. after the moment the pacing first found the queue down to its target (the write request
// or the timing reply that made the mixer due). A write that late found the queue below its
// target by more than the server asks for at once: a mixer that keeps up is never that late
// (about 0.1 ms after due, idle), one that stalls is. The level is the server's, so what the
// server does shows in it: a PulseAudio that is killed can empty the queue before the loss
// reaches us (an underflow, then one write at level 0: min=1), and PipeWire's graph at a
// quantum of 8192 frames takes two blocks a cycle until it regrants (min=1, then max=3).

#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "audio_output.h"
#include "audio_trace.h"
#include "mixer_loop.h"
#include "pacing.h"
#include "quellet_identity.h"
#include "tone_state.h"

namespace {

constexpr int64_t BLOCK_BYTES = MIX_BLOCK_FRAMES * sizeof(int16_t);

// Bounds of our own: libpulse would hold a connect to a frozen server for 30 s.
constexpr auto RATE_QUERY_TIMEOUT = std::chrono::milliseconds(3000);
constexpr auto STREAM_OPEN_TIMEOUT = std::chrono::milliseconds(3000);
// A local server answers a timing request within a millisecond; no answer in this time means
// it is frozen and nothing queued will play.
constexpr auto SERVER_PROBE_TIMEOUT = std::chrono::milliseconds(60);
// Slack on top of the queued audio's own duration when letting it play out at close.
constexpr auto PLAY_OUT_MARGIN = std::chrono::milliseconds(60);
// Between reconnection attempts: short at first (a restarted server is back within a second),
// never longer than the maximum, so a missing server costs one refused connect per half second.
constexpr auto RECONNECT_FIRST = std::chrono::milliseconds(50);
constexpr auto RECONNECT_MAX = std::chrono::milliseconds(500);
// SCHED_FIFO priority of the mixer where RLIMIT_RTPRIO allows one: above every normal thread,
// below the sound servers' own threads (PulseAudio 5, PipeWire 20 and up), which it must not
// hold up.
constexpr int MIXER_RT_PRIORITY = 3;
// Otherwise its nice value, as far as RLIMIT_NICE (or the privilege) allows.
constexpr int MIXER_NICE = -10;

constexpr const char* STREAM_NAME = "Reference tone";

using Clock = std::chrono::steady_clock;

struct AudioStream {
    pa_threaded_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    pa_sample_spec format = {};
    int16_t* buffers[MIX_BUFFER_COUNT] = {};
    uint8_t bufferIndex = 0;
    pthread_t mixerThread = {};
    bool mixerThreadExists = false;

    // Under the mainloop lock.
    Pacing pacing;
    MixerRecord record;

    // Set by callbacks, read by the control and mixer threads.
    std::atomic<int> contextState{PA_CONTEXT_UNCONNECTED};
    std::atomic<int> streamState{PA_STREAM_UNCONNECTED};
    std::atomic<bool> failed{false};  // the context or the stream broke
    std::atomic<int> queriedRate{0};
    std::atomic<bool> queryDone{false};
    std::atomic<bool> probeDone{false};
    std::atomic<bool> drained{false};

    // Wakes the control or the mixer thread when a callback has recorded something; `events`
    // counts the wake-ups, so that one that comes before the wait is not missed.
    std::mutex eventMutex;
    std::condition_variable event;
    uint64_t events = 0;
};

AudioStream audioStream;

void notifyWaiters() {
    std::lock_guard<std::mutex> lock(audioStream.eventMutex);
    ++audioStream.events;
    audioStream.event.notify_all();
}

uint64_t eventsSeen() {
    std::lock_guard<std::mutex> lock(audioStream.eventMutex);
    return audioStream.events;
}

// Waits until `done()` holds or the deadline passes; true when it holds.
template <class Predicate>
bool waitForEvent(Clock::time_point deadline, Predicate done) {
    std::unique_lock<std::mutex> lock(audioStream.eventMutex);
    return audioStream.event.wait_until(lock, deadline, done);
}

// --- pacing (mainloop lock held) ---

// What pa_stream_writable_size reports, in the pacing's terms.
int64_t writableNow(pa_stream* s) {
    const size_t writable = pa_stream_writable_size(s);
    return writable == static_cast<size_t>(-1) ? WRITABLE_UNKNOWN : static_cast<int64_t>(writable);
}

// Reads the buffer the server granted, now and after each change (move, new attributes).
void readGrant(pa_stream* s) {
    AudioStream& a = audioStream;
    const pa_buffer_attr* attr = pa_stream_get_buffer_attr(s);
    if (attr == nullptr) return;
    const GrantPacing g = pacingGranted(a.pacing, attr->tlength, attr->minreq, attr->prebuf,
                                        static_cast<uint32_t>(pa_frame_size(&a.format)),
                                        static_cast<double>(pa_bytes_per_second(&a.format)));
    trace("granted tlength=%u minreq=%u prebuf=%u maxlength=%u: %lld blocks, %s pacing",
          attr->tlength, attr->minreq, attr->prebuf, attr->maxlength,
          static_cast<long long>(g.blocks), g.mode == PacingMode::TIMED ? "timed" : "request");
}

Pace paceDecision(Clock::time_point& until);

// For the trace: the reply that shows the queue down to its target makes the mixer due.
void noteIfDue() {
    Clock::time_point until;
    paceDecision(until);
}

void timingCallback(pa_stream* s, int success, void*) {
    AudioStream& a = audioStream;
    if (s != a.stream) return;
    const pa_timing_info* t = success ? pa_stream_get_timing_info(s) : nullptr;
    std::optional<int64_t> level;  // unreadable: the pacing goes by its own clock this once
    if (t != nullptr && !t->write_index_corrupt && !t->read_index_corrupt)
        level = t->write_index - t->read_index;
    pacingMeasured(a.pacing, level, Clock::now());
    if (tracing()) noteIfDue();
    notifyWaiters();
}

// Whether the mixer may write a block now, and if not, until when it should wait (WAIT_UNTIL);
// asks the server for its level where the pacing needs one.
Pace paceStream(Clock::time_point& until) {
    AudioStream& a = audioStream;
    if (a.stream == nullptr || pa_stream_get_state(a.stream) != PA_STREAM_READY) return Pace::WAIT;
    const PaceDecision d = paceNow(a.pacing, writableNow(a.stream), Clock::now());
    until = d.until;
    if (d.pace != Pace::QUERY) return d.pace;
    pa_operation* o = pa_stream_update_timing_info(a.stream, timingCallback, nullptr);
    if (o == nullptr) return Pace::WAIT;
    pa_operation_unref(o);
    a.pacing.queryPending = true;
    return Pace::WAIT;
}

// paceStream, noting for the trace the moment the mixer became due: its first WRITE since the
// last write.
Pace paceDecision(Clock::time_point& until) {
    const Pace pace = paceStream(until);
    if (tracing() && pace == Pace::WRITE) noteDue(audioStream.record, Clock::now());
    return pace;
}

// --- callbacks (mainloop thread, mainloop lock held) ---

void contextStateCallback(pa_context* c, void*) {
    const pa_context_state_t state = pa_context_get_state(c);
    audioStream.contextState.store(state);
    if (!PA_CONTEXT_IS_GOOD(state)) audioStream.failed.store(true);
    notifyWaiters();
}

void streamStateCallback(pa_stream* s, void*) {
    const pa_stream_state_t state = pa_stream_get_state(s);
    audioStream.streamState.store(state);
    if (!PA_STREAM_IS_GOOD(state)) audioStream.failed.store(true);
    notifyWaiters();
}

// The server asks for data: the mixer is woken once there is room for a block (with the buffer
// we ask for, every second request), not for each request.
void streamWriteCallback(pa_stream*, size_t, void*) {
    Clock::time_point until;
    if (paceDecision(until) == Pace::WRITE) notifyWaiters();
}

// Moved to another sink, or new attributes: another buffer, perhaps another kind of pacing.
void streamGrantCallback(pa_stream* s, void*) {
    readGrant(s);
    notifyWaiters();
}

void streamUnderflowCallback(pa_stream*, void*) {
    // Once shutdown has begun the mixer writes no more: the queue running out is the close.
    if (toneState.running.load() != 0)
        noteUnderflow(audioStream.record);
    else
        trace("queue played out at the close");
}

void sinkInfoCallback(pa_context*, const pa_sink_info* info, int eol, void*) {
    if (eol == 0 && info != nullptr) {
        audioStream.queriedRate.store(static_cast<int>(info->sample_spec.rate));
        return;
    }
    audioStream.queryDone.store(true);
    notifyWaiters();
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
    notifyWaiters();
}

void probeCallback(pa_stream*, int, void*) {
    audioStream.probeDone.store(true);
    notifyWaiters();
}

void drainCallback(pa_stream*, int, void*) {
    audioStream.drained.store(true);
    notifyWaiters();
}

// Every callback of the stream, or (before it goes) none.
void setStreamCallbacks(pa_stream* s, bool on) {
    pa_stream_set_state_callback(s, on ? streamStateCallback : nullptr, nullptr);
    pa_stream_set_write_callback(s, on ? streamWriteCallback : nullptr, nullptr);
    pa_stream_set_buffer_attr_callback(s, on ? streamGrantCallback : nullptr, nullptr);
    pa_stream_set_moved_callback(s, on ? streamGrantCallback : nullptr, nullptr);
    pa_stream_set_underflow_callback(s, on ? streamUnderflowCallback : nullptr, nullptr);
}

// --- connection ---

// Starts the mainloop thread if needed and connects a context, waiting at most `timeout` for
// it to be ready (and, for the mixer's reconnects, no longer than until shutdown). False
// leaves whatever was created for closeConnection.
bool connectContext(std::chrono::milliseconds timeout, bool untilShutdown) {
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
    a.failed.store(false);
    pa_threaded_mainloop_lock(a.mainloop);
    a.context = pa_context_new(pa_threaded_mainloop_get_api(a.mainloop), QUELLET_NAME);
    bool started = false;
    if (a.context != nullptr) {
        pa_context_set_state_callback(a.context, contextStateCallback, nullptr);
        started = pa_context_connect(a.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    }
    pa_threaded_mainloop_unlock(a.mainloop);
    if (!started) return false;
    waitForEvent(Clock::now() + timeout, [untilShutdown] {
        const int s = audioStream.contextState.load();
        return s == PA_CONTEXT_READY || s == PA_CONTEXT_FAILED || s == PA_CONTEXT_TERMINATED ||
               (untilShutdown && stopping());
    });
    return a.contextState.load() == PA_CONTEXT_READY;
}

// Opens the playback stream at `format` on the ready context; false on any failure (refused,
// no sink, timeout).
bool connectStream(bool untilShutdown) {
    AudioStream& a = audioStream;
    a.failed.store(false);
    a.streamState.store(PA_STREAM_UNCONNECTED);

    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = MIX_BUFFER_COUNT * BLOCK_BYTES;
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = BLOCK_BYTES / 2;
    attr.fragsize = static_cast<uint32_t>(-1);

    pa_threaded_mainloop_lock(a.mainloop);
    a.pacing = Pacing{};
    noteOpened(a.record);
    a.stream = pa_stream_new(a.context, STREAM_NAME, &a.format, nullptr);
    bool started = false;
    if (a.stream != nullptr) {
        setStreamCallbacks(a.stream, true);
        // No PA_STREAM_ADJUST_LATENCY of our own: with it whole-block writes stall or underflow.
        // (libpulse adds it when the user sets PULSE_LATENCY_MSEC; the pacing copes.)
        started = pa_stream_connect_playback(a.stream, nullptr, &attr, PA_STREAM_NOFLAGS, nullptr,
                                             nullptr) >= 0;
    }
    pa_threaded_mainloop_unlock(a.mainloop);
    if (!started) return false;
    waitForEvent(Clock::now() + STREAM_OPEN_TIMEOUT, [untilShutdown] {
        const int s = audioStream.streamState.load();
        return s == PA_STREAM_READY || s == PA_STREAM_FAILED || s == PA_STREAM_TERMINATED ||
               audioStream.contextState.load() != PA_CONTEXT_READY || (untilShutdown && stopping());
    });
    if (a.streamState.load() != PA_STREAM_READY || a.failed.load()) return false;
    pa_threaded_mainloop_lock(a.mainloop);
    readGrant(a.stream);
    pacingOpened(a.pacing, Clock::now());
    pa_threaded_mainloop_unlock(a.mainloop);
    return true;
}

// Disconnects and frees the stream and the context; the mainloop stays.
void closeConnection() {
    AudioStream& a = audioStream;
    if (a.mainloop == nullptr) return;
    pa_threaded_mainloop_lock(a.mainloop);
    if (a.stream != nullptr) {
        setStreamCallbacks(a.stream, false);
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
    a.contextState.store(PA_CONTEXT_UNCONNECTED);
    a.streamState.store(PA_STREAM_UNCONNECTED);
}

// The default sink's own rate, so that the server need not resample; 44100 on any failure
// and for any rate the pitch tables cannot use.
int32_t discoverSampleRate() {
    AudioStream& a = audioStream;
    const Clock::time_point deadline = Clock::now() + RATE_QUERY_TIMEOUT;
    if (!connectContext(RATE_QUERY_TIMEOUT, false)) return DEFAULT_SAMPLE_RATE;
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
    if (!answered) return DEFAULT_SAMPLE_RATE;
    return usableMixRate(a.queriedRate.load());
}

// Opens the stream at start. The rate query's connection is reused; one that was refused is
// tried once more, one that timed out is not waited for twice.
bool openStream() {
    AudioStream& a = audioStream;
    if (a.contextState.load() != PA_CONTEXT_READY) {
        if (a.contextState.load() != PA_CONTEXT_FAILED) return false;
        closeConnection();
        if (!connectContext(STREAM_OPEN_TIMEOUT, false)) return false;
    }
    return connectStream(false);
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
    a.probeDone.store(false);
    pa_threaded_mainloop_lock(a.mainloop);
    pa_operation* o = pa_stream_update_timing_info(a.stream, probeCallback, nullptr);
    if (o != nullptr) pa_operation_unref(o);
    pa_threaded_mainloop_unlock(a.mainloop);
    if (o == nullptr) return;
    if (!waitForEvent(Clock::now() + SERVER_PROBE_TIMEOUT,
                      [] { return audioStream.probeDone.load() || audioStream.failed.load(); }) ||
        a.failed.load())
        return;

    pa_threaded_mainloop_lock(a.mainloop);
    int64_t queuedBytes = 0;
    const pa_timing_info* timing = pa_stream_get_timing_info(a.stream);
    if (timing != nullptr && timing->write_index_corrupt == 0 && timing->read_index_corrupt == 0)
        queuedBytes = timing->write_index - timing->read_index;
    const pa_usec_t sinkLatency = timing != nullptr ? timing->sink_usec : 0;
    // Never more than the mixer keeps in flight, whatever the server reports.
    const int64_t maxBytes = a.pacing.levelTarget + BLOCK_BYTES;
    pa_threaded_mainloop_unlock(a.mainloop);
    queuedBytes = std::min(queuedBytes, maxBytes);
    if (queuedBytes <= 0) return;
    const auto queuedTime = std::chrono::microseconds(
        queuedBytes * 1000000 / (static_cast<int64_t>(a.format.rate) * 2) +
        static_cast<int64_t>(std::min<pa_usec_t>(sinkLatency, 100000)));

    a.drained.store(false);
    pa_threaded_mainloop_lock(a.mainloop);
    o = pa_stream_drain(a.stream, drainCallback, nullptr);
    if (o != nullptr) pa_operation_unref(o);
    pa_threaded_mainloop_unlock(a.mainloop);
    if (o == nullptr) return;
    if (!waitForEvent(Clock::now() + queuedTime + PLAY_OUT_MARGIN,
                      [] { return audioStream.drained.load() || audioStream.failed.load(); }))
        return;
    // Drained means our buffer is empty; the sink still holds its own latency's worth (a graph
    // quantum on PipeWire), lost if the stream goes at once.
    const auto sinkTail = std::chrono::microseconds(std::min<pa_usec_t>(sinkLatency, 25000));
    waitForEvent(Clock::now() + sinkTail, [] { return audioStream.failed.load(); });
}

// --- the mixer thread ---

// The tone comes back after an outage as it began: from silence, through the renderer's own
// glide (or the rest of a fade-in, rescaled to start from 0), never with a jump to full level.
// Between blocks, under the hand-off, so that no setter is midway.
void resumeFromSilence() { withRenderHandoff(fadeInFromSilence, sched_yield); }

// Waits until shutdown or for `pause`; true at shutdown.
bool sleepUnlessStopping(std::chrono::milliseconds pause) {
    return waitForEvent(Clock::now() + pause, [] { return stopping(); });
}

// The server went away or dropped the stream: reconnect until it is back or the program ends.
void reconnect() {
    AudioStream& a = audioStream;
    trace("stream lost (context %d, stream %d); reconnecting", a.contextState.load(),
          a.streamState.load());
    const Clock::time_point lost = Clock::now();
    Backoff backoff{RECONNECT_FIRST, RECONNECT_MAX};
    for (int attempt = 1;; ++attempt) {
        closeConnection();
        if (sleepUnlessStopping(nextPause(backoff))) return;
        if (connectContext(STREAM_OPEN_TIMEOUT, true) && connectStream(true)) {
            trace("reconnected after %d attempts, %lld ms", attempt,
                  static_cast<long long>(
                      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lost)
                          .count()));
            resumeFromSilence();
            return;
        }
        if (stopping()) return;
    }
}

struct PulseMixer {
    uint8_t bufferIndex = 0;

    int16_t* buffer(uint8_t i) { return audioStream.buffers[i]; }

    void queue(uint8_t i) {
        AudioStream& a = audioStream;
        if (a.failed.load()) return;
        pa_threaded_mainloop_lock(a.mainloop);
        if (a.stream != nullptr && pa_stream_get_state(a.stream) == PA_STREAM_READY) {
            Pacing& p = a.pacing;
            const Clock::time_point now = Clock::now();
            const int64_t levelBefore = tracing() ? levelBeforeWrite(p, writableNow(a.stream), now)
                                                  : 0;
            if (pa_stream_write(a.stream, a.buffers[i], BLOCK_BYTES, nullptr, 0,
                                PA_SEEK_RELATIVE) == 0) {
                if (tracing()) {
                    noteIfLate(a.record, now, writeInterval(p));
                    noteWrite(a.record, blocksQueued(p, levelBefore + BLOCK_BYTES));
                }
                pacingWrote(p, BLOCK_BYTES, now);
            }
        }
        pa_threaded_mainloop_unlock(a.mainloop);
    }

    // Until the server's queue has room for the next block (paceStream), or shutdown. A broken
    // stream is reconnected here; a frozen server just never makes room, and the mixer sleeps.
    void waitFree() {
        AudioStream& a = audioStream;
        for (;;) {
            if (stopping()) return;
            if (a.failed.load()) {
                reconnect();
                return;
            }
            const uint64_t seen = eventsSeen();
            Clock::time_point until;
            pa_threaded_mainloop_lock(a.mainloop);
            const Pace pace = paceDecision(until);
            if (pace != Pace::WRITE) noteWaited(a.record);
            pa_threaded_mainloop_unlock(a.mainloop);
            if (pace == Pace::WRITE) return;
            std::unique_lock<std::mutex> lock(a.eventMutex);
            const auto woken = [seen] {
                return audioStream.events != seen || stopping() || audioStream.failed.load();
            };
            if (pace == Pace::WAIT_UNTIL)
                a.event.wait_until(lock, until, woken);
            else
                a.event.wait(lock, woken);
        }
    }

    void pause() {
        const timespec brief = {0, 100000};
        nanosleep(&brief, nullptr);
    }
};

// Real-time within RLIMIT_RTPRIO (what a desktop grants its audio group or a raised limit), or
// with the privilege; otherwise the lowest nice value allowed (refused for an ordinary user:
// then it stays as it is).
void raiseMixerPriority() {
    rlimit limit = {};
    sched_param param = {};
    param.sched_priority = MIXER_RT_PRIORITY;
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0)
        param.sched_priority = static_cast<int>(
            std::min<rlim_t>(limit.rlim_cur, MIXER_RT_PRIORITY));
    // Per thread (0 = the calling one); a child process does not inherit it. Without the limit
    // only a privileged process (CAP_SYS_NICE) gets it.
    if (sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0) {
        trace("mixer priority SCHED_FIFO %d", param.sched_priority);
        return;
    }
    const id_t self = static_cast<id_t>(syscall(SYS_gettid));
    setpriority(PRIO_PROCESS, self, MIXER_NICE);
    trace("mixer priority nice %d", getpriority(PRIO_PROCESS, self));
}

void* mixerThreadProc(void*) {
    raiseMixerPriority();
    PulseMixer mixer;
    mixer.bufferIndex = audioStream.bufferIndex;
    runMixerLoop(mixer);
    audioStream.bufferIndex = mixer.bufferIndex;
    return nullptr;
}

}  // namespace

AudioStartResult audioInit() {
    AudioStream& a = audioStream;
    audioShutdown();
    traceBegin();

    const int32_t rate = discoverSampleRate();
    startEngine(rate);
    a.format.format = PA_SAMPLE_S16LE;
    a.format.channels = 1;
    a.format.rate = static_cast<uint32_t>(rate);
    a.bufferIndex = 0;
    a.record = MixerRecord{};

    if (!openStream()) return failStart(AUDIO_NO_DEVICE);

    for (int16_t*& b : a.buffers) {
        b = static_cast<int16_t*>(std::calloc(MIX_BLOCK_FRAMES, sizeof(int16_t)));
        if (b == nullptr) return failStart(AUDIO_NO_MEMORY);
    }

    toneState.running.store(1);
    if (pthread_create(&a.mixerThread, nullptr, mixerThreadProc, nullptr) != 0)
        return failStart(AUDIO_NO_THREAD);
    a.mixerThreadExists = true;
    return AUDIO_STARTED;
}

void audioShutdown() {
    AudioStream& a = audioStream;
    toneState.running.store(0);
    waitWhileRendering();
    notifyWaiters();  // a waiting or reconnecting mixer sees `running` at 0 and ends
    if (a.mixerThreadExists) {
        pthread_join(a.mixerThread, nullptr);
        a.mixerThreadExists = false;
        const MixerRecord& r = a.record;
        trace("mixer kept max=%lld min=%lld blocks queued, writes=%lld, late=%lld",
              static_cast<long long>(r.keptMax), static_cast<long long>(r.keptMin),
              static_cast<long long>(r.writes), static_cast<long long>(r.late));
    }
    playOutQueuedAudio();
    closeConnection();
    if (a.mainloop != nullptr) {
        pa_threaded_mainloop_stop(a.mainloop);
        pa_threaded_mainloop_free(a.mainloop);
        a.mainloop = nullptr;
    }
    for (int16_t*& b : a.buffers) {
        std::free(b);
        b = nullptr;
    }
}
