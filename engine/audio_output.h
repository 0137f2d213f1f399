// The audio stream and its mixer thread: one interface, one implementation per platform
// (audio_output_winmm.cpp, audio_output_pulse.cpp).
#pragma once

// Learns the default output's mix rate, opens the stream, fills the rate tables, starts the
// mixer thread and installs the start pitch. On failure it has already reported the error
// (a fatal message) and released everything, and returns false.
bool audioInit();

// Stops the mixer thread and releases whatever exists. Safe after a partial start, before any
// start and when called twice; never blocks without bound.
void audioShutdown();
