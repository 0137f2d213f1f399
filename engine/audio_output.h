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

// Reports a fatal start-up error to the user: a modal message box without owner captioned
// "Error" (on Linux the text also goes to standard error). Each front end, and each test
// driver, provides it; `text` is UTF-8, e.g. "Fatal error: Couldn't open audio output device!".
void showFatalError(const char* text);
