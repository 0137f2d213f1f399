/*
 * Gives the platform backends one shared way to fail a start: tear down, hand the reason back, and
 * map it to a string literal no caller frees.
 */
#include "audio_output.h"

#include "tone_state.h"

AudioStartResult failStart(AudioStartResult result) {
    audioShutdown();
    return result;
}

const char* audioStartErrorText(AudioStartResult result) {
    switch (result) {
    case AUDIO_STARTED:
        return nullptr;
    case AUDIO_NO_DEVICE:
        return "Fatal error: Couldn't open audio output device!";
    case AUDIO_NO_SEMAPHORE:
        return "Fatal error: Couldn't create semaphore for audio mix thread!";
    case AUDIO_NO_MEMORY:
        return "Fatal error: Out of memory!";
    case AUDIO_NO_HEADERS:
        return "Fatal error: Couldn't prepare waveOut headers!";
    case AUDIO_NO_THREAD:
        return "Fatal error: Couldn't create audio mixer thread!";
    }
    // Only a value outside the enumerators gets here, such as a cast 9.
    return "Fatal error: Couldn't open audio output device!";
}
