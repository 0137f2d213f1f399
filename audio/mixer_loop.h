// The mixer thread's loop, shared by the platform backends. A backend supplies the buffers and
// these members:
//   uint8_t bufferIndex         the buffer rendered next (0 at start)
//   int16_t* buffer(uint8_t i)  the sample memory of buffer i (MIX_BLOCK_FRAMES frames)
//   void queue(uint8_t i)       hand buffer i to the device; failures are not examined
//   void waitFree()             block until a buffer is free again (the counting semaphore)
//   void pause()                give the processor away briefly (a setter holds the hand-off)
#pragma once

#include <cstdint>

#include "audio_output.h"
#include "renderer.h"
#include "tone_state.h"

template <class Backend>
void runMixerLoop(Backend& backend) {
    while (toneState.running.load(std::memory_order_acquire) == 1) {
        const uint8_t i = backend.bufferIndex;
        // A setter holds the hand-off only for a few stores; yielding keeps a high-priority
        // mixer from starving it on a single processor.
        while (!beginRender()) backend.pause();
        renderBlock(backend.buffer(i));
        endRender();
        backend.queue(i);
        backend.bufferIndex = static_cast<uint8_t>((i + 1) % MIX_BUFFER_COUNT);
        backend.waitFree();
    }
}
