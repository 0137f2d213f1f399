#include "voice.h"

namespace {

// Every harmonic starts in sine phase with the fundamental, so each wave has its textbook shape
// and the peaks below are those of the truncated series.

// The sine: the renderer plays it on a path of its own; the table is here for completeness.
constexpr Harmonic SINE[] = {{1, 1.0}};
constexpr double SINE_PEAKS[] = {1.0};

// Soft, as a flute or a soft organ stop: nearly a sine, with a weak second (-10.5 dB) and third
// (-20 dB) and a trace of the fourth (-28 dB). The second gives the octave partial to beat with
// and lifts low notes out of a small speaker, while the tone stays gentle.
constexpr Harmonic SOFT[] = {{1, 1.0}, {2, 0.3}, {3, 0.1}, {4, 0.04}};
constexpr double SOFT_PEAKS[] = {1.0, 1.1364965680321104, 1.1283820906416413, 1.1017654071167813};

// Reed, as a clarinet: the odd harmonics only, each 1/k as in a square wave, up to the ninth.
// The third (a twelfth above) beats clearly against fifths and the odd partials of winds.
constexpr Harmonic REED[] = {{1, 1.0}, {3, 1.0 / 3}, {5, 1.0 / 5}, {7, 1.0 / 7}, {9, 1.0 / 9}};
constexpr double REED_PEAKS[] = {1.0, 0.9428090415820634, 0.9333333333333333, 0.9300882448042175,
                                 0.9285984037697578};

// Bright, as a bowed string or brass: every harmonic at 1/k, a sawtooth's series, to the
// twelfth. The most overtones to beat against, and the low octaves carry on any speaker.
constexpr Harmonic BRIGHT[] = {{1, 1.0},     {2, 1.0 / 2},   {3, 1.0 / 3},   {4, 1.0 / 4},
                               {5, 1.0 / 5}, {6, 1.0 / 6},   {7, 1.0 / 7},   {8, 1.0 / 8},
                               {9, 1.0 / 9}, {10, 1.0 / 10}, {11, 1.0 / 11}, {12, 1.0 / 12}};
constexpr double BRIGHT_PEAKS[] = {1.0,
                                   1.299038105676658,
                                   1.4428090415820634,
                                   1.5272786622782193,
                                   1.5828523861716624,
                                   1.6221876821375025,
                                   1.6514927655952492,
                                   1.6741694582161513,
                                   1.6922377349088675,
                                   1.7069726002080106,
                                   1.7192184918293303,
                                   1.729556864903695};

// The peaks above are exact to the last digit or two; the weights divide by a peak raised in
// its twelfth digit, so that the rounding of the sum cannot carry it past the sine's 1.
constexpr double PEAK_MARGIN = 1.0 + 1e-12;

template <int N>
constexpr VoiceTable table(const Harmonic (&harmonics)[N], const double (&peaks)[N]) {
    static_assert(N <= VOICE_HARMONICS_MAX);
    return VoiceTable{harmonics, N, peaks};
}

}  // namespace

const VoiceTable VOICE_TABLES[VOICE_COUNT] = {
    table(SINE, SINE_PEAKS),
    table(SOFT, SOFT_PEAKS),
    table(REED, REED_PEAKS),
    table(BRIGHT, BRIGHT_PEAKS),
};

VoiceMix voiceMix(int voice, double phaseStep) {
    if (voice < 0 || voice >= VOICE_COUNT) voice = VOICE_SINE;
    const VoiceTable& v = VOICE_TABLES[voice];
    int kept = 1;
    while (kept < v.count && v.harmonics[kept].number * phaseStep < BAND_LIMIT) ++kept;
    VoiceMix mix;
    mix.count = kept;
    const double peak = v.peaks[kept - 1] * PEAK_MARGIN;
    for (int j = 0; j < kept; ++j) {
        mix.number[j] = v.harmonics[j].number;
        mix.weight[j] = v.harmonics[j].amplitude / peak;
    }
    return mix;
}
