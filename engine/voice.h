// The tone's voices: each a fixed sum of harmonics of the one phase, scaled so that its peak is
// the sine's at the same level, and band-limited to what the output rate can carry.
#pragma once

#include <cstdint>

#include "protocol.h"

#define QUELLET_ENUM_ROW(name, text) name,
enum Voice : uint8_t { QUELLET_VOICES(QUELLET_ENUM_ROW) };
#undef QUELLET_ENUM_ROW

constexpr int VOICE_COUNT = QUELLET_VOICE_COUNT;

#define QUELLET_TEXT_ROW(name, text) text,
inline constexpr const char* VOICE_NAMES[] = {QUELLET_VOICES(QUELLET_TEXT_ROW)};
#undef QUELLET_TEXT_ROW
static_assert(sizeof VOICE_NAMES / sizeof *VOICE_NAMES == VOICE_COUNT);

// A harmonic sounds only below this fraction of the rate: above it would alias, or come too
// close to half the rate for an output's filter.
constexpr double BAND_LIMIT = 0.45;
constexpr int VOICE_HARMONICS_MAX = 12;

struct Harmonic {
    int number;        // 1 is the fundamental
    double amplitude;  // relative to the fundamental's 1.0
};

struct VoiceTable {
    const Harmonic* harmonics;  // ascending numbers, the fundamental first
    int count;
    // peaks[j]: the largest magnitude of the sum of harmonics 0..j over a cycle, for each set
    // that the band limit can leave (it removes harmonics from the top).
    const double* peaks;
};

extern const VoiceTable VOICE_TABLES[VOICE_COUNT];

// What a voice sounds at one phase step: the harmonics kept, each with its weight (its
// amplitude over the peak of the harmonics kept), so that the sum never exceeds 1.
struct VoiceMix {
    int count = 0;
    double number[VOICE_HARMONICS_MAX] = {};
    double weight[VOICE_HARMONICS_MAX] = {};
};

// The harmonics of `voice` below BAND_LIMIT at `phaseStep` cycles per frame. The fundamental
// always stays: it is the tone itself, as the sine is.
VoiceMix voiceMix(int voice, double phaseStep);
