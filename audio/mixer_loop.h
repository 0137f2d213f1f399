// The mixer thread's loop, shared by the platform backends, with when it is to end and how long
// it rests between attempts to get a lost stream back. A backend supplies the buffers and the
// members MixerBackend names.
#pragma once

#include <algorithm>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <type_traits>

#include "audio_output.h"
#include "renderer.h"
#include "tone_state.h"

// The program is closing (or the stream never started): the mixer is to end, and so is any wait
// or reopen of its.
inline bool stopping() { return toneState.running.load(std::memory_order_acquire) != 1; }

// The rest before each attempt to get a lost stream back: `first`, doubling up to `most`, so
// that the tone is back soon after the server or device returns and a missing one costs few
// refused attempts.
struct Backoff {
    std::chrono::milliseconds pause;
    std::chrono::milliseconds most;
};

// The rest to take now; the next one is twice as long, at most `most`.
inline std::chrono::milliseconds nextPause(Backoff& b) {
    const std::chrono::milliseconds pause = b.pause;
    b.pause = std::min(b.pause * 2, b.most);
    return pause;
}

template <class Backend>
concept MixerBackend = requires(Backend& backend, uint8_t i) {
    // the buffer rendered next (0 at start); a member or a reference to the stream's own
    requires std::same_as<std::remove_cvref_t<decltype(backend.bufferIndex)>, uint8_t>;
    backend.bufferIndex = i;
    // the sample memory of buffer i (MIX_BLOCK_FRAMES frames)
    { backend.buffer(i) } -> std::same_as<int16_t*>;
    // hand buffer i to the device; failures are not examined
    backend.queue(i);
    // block until a buffer is free again (or the stream is to end)
    backend.waitFree();
    // give the processor away briefly (a setter holds the hand-off)
    backend.pause();
};

// How many buffers the backend cycles through: MIX_BUFFER_COUNT, unless it keeps more queued
// and says so with a bufferCount() member (the wave-out stream at rates above 48000 Hz).
template <MixerBackend Backend>
uint8_t mixerRingLength(Backend& backend) {
    if constexpr (requires { backend.bufferCount(); })
        return backend.bufferCount();
    else
        return MIX_BUFFER_COUNT;
}

template <MixerBackend Backend>
void runMixerLoop(Backend& backend) {
    while (!stopping()) {
        const uint8_t i = backend.bufferIndex;
        // A setter holds the hand-off only for a few stores; yielding keeps a high-priority
        // mixer from starving it on a single processor.
        withRenderHandoff([&] { renderBlock(backend.buffer(i)); }, [&] { backend.pause(); });
        backend.queue(i);
        backend.bufferIndex = static_cast<uint8_t>((i + 1) % mixerRingLength(backend));
        backend.waitFree();
    }
}
