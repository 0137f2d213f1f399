// The audio stream and its mixer thread: one interface, one implementation per platform
// (audio_output_winmm.cpp, audio_output_pulse.cpp).
#pragma once

#include <cstdint>

#include "mix_rate.h"  // usableMixRate, for the backends

// Blocks of our own in flight: the mixer renders into one buffer while the other is queued.
constexpr int MIX_BUFFER_COUNT = 2;

// What went wrong at start-up. The front end shows audioStartErrorText's message for it.
enum AudioStartResult : int32_t {
    AUDIO_STARTED = 0,
    AUDIO_NO_DEVICE,     // the output stream could not be opened
    AUDIO_NO_SEMAPHORE,  // the mixer's semaphore could not be made
    AUDIO_NO_MEMORY,     // the sample buffers could not be allocated
    AUDIO_NO_HEADERS,    // the device refused the buffers
    AUDIO_NO_THREAD,     // the mixer thread could not be started
};

// Learns the default output's mix rate, starts the engine at it (startEngine), opens the
// stream and starts the mixer thread. On failure it has already released everything
// and returns why; it shows nothing itself.
AudioStartResult audioInit();

// Stops the mixer thread and releases whatever exists. Safe after a partial start, before any
// start and when called twice; never blocks without bound.
void audioShutdown();

// The fatal message for a failed start, e.g. "Fatal error: Couldn't open audio output device!";
// UTF-8, null for AUDIO_STARTED.
const char* audioStartErrorText(AudioStartResult result);

// For the backends' audioInit: releases whatever a failed start made (audioShutdown) and
// returns why it failed.
AudioStartResult failStart(AudioStartResult result);
