// The voices: each one's spectrum as its table says, nothing above the output's floor besides,
// no harmonic at or above the band limit, the peak at full level within the sine's, and a change
// of voice heard through silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <vector>

#include "renderer.h"
#include "test_support.h"
#include "tone_state.h"
#include "voice.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// The largest magnitude over a cycle of the sum of harmonics 0..kept-1 of `voice`: a dense grid,
// then golden-section search around the best points.
double peakOf(int voice, int kept) {
    const VoiceTable& v = VOICE_TABLES[voice];
    auto wave = [&](double x) {
        double s = 0;
        for (int j = 0; j < kept; ++j)
            s += v.harmonics[j].amplitude * std::sin(2 * PI * v.harmonics[j].number * x);
        return std::fabs(s);
    };
    constexpr int GRID = 1 << 14;
    std::vector<std::pair<double, int>> points;
    for (int i = 0; i < GRID; ++i) points.push_back({wave(i / double(GRID)), i});
    std::partial_sort(points.begin(), points.begin() + 16, points.end(),
                      [](auto a, auto b) { return a.first > b.first; });
    double best = 0;
    for (int p = 0; p < 16; ++p) {
        double lo = (points[p].second - 1) / double(GRID),
               hi = (points[p].second + 1) / double(GRID);
        const double r = (std::sqrt(5.0) - 1) / 2;
        for (int i = 0; i < 100; ++i) {
            const double a = hi - r * (hi - lo), b = lo + r * (hi - lo);
            (wave(a) > wave(b) ? hi : lo) = wave(a) > wave(b) ? b : a;
        }
        best = std::max(best, wave((lo + hi) / 2));
    }
    return best;
}

// The harmonics of `voice` that a note of `hz` may carry at `rate`: those below 0.45 of the
// rate, and the fundamental always.
int keptAt(int voice, double hz, int32_t rate) {
    const VoiceTable& v = VOICE_TABLES[voice];
    int kept = 1;
    while (kept < v.count && v.harmonics[kept].number * hz < 0.45 * rate) ++kept;
    return kept;
}

TEST(VoiceTest, TablesPeaksAreTheTruePeaks) {
    for (int voice = 0; voice < VOICE_COUNT; ++voice) {
        const VoiceTable& v = VOICE_TABLES[voice];
        EXPECT_EQ(v.harmonics[0].number, 1) << VOICE_NAMES[voice];
        EXPECT_EQ(v.harmonics[0].amplitude, 1.0) << VOICE_NAMES[voice];
        for (int kept = 1; kept <= v.count; ++kept) {
            const double peak = peakOf(voice, kept);
            EXPECT_NEAR(v.peaks[kept - 1], peak, 1e-13) << VOICE_NAMES[voice] << " " << kept;
            EXPECT_GE(v.peaks[kept - 1], peak * (1 - 1e-15)) << VOICE_NAMES[voice] << " " << kept;
        }
    }
}

// A steady tone of `voice` at note `index`, full level, `frames` long after it has settled.
std::vector<int16_t> steadyTone(int voice, uint8_t index, int32_t rate, size_t frames) {
    startEngineAt(rate);
    setVoice(static_cast<uint8_t>(voice));
    setAmplitude(100);
    setNote(index);
    const size_t blocks = (frames + MIX_BLOCK_FRAMES - 1) / MIX_BLOCK_FRAMES + 1;
    std::vector<int16_t> out(blocks * MIX_BLOCK_FRAMES);
    for (size_t at = 0; at < out.size(); at += MIX_BLOCK_FRAMES) renderBlock(out.data() + at);
    const auto from = out.begin() + MIX_BLOCK_FRAMES;
    return std::vector<int16_t>(from, from + static_cast<ptrdiff_t>(frames));
}

void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * PI / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1;
            for (size_t k = 0; k < len / 2; ++k, wk *= w) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

// Seven-term Blackman-Harris: side lobes below -180 dB, so that a full-scale harmonic leaks
// nothing measurable beyond its main lobe of +-7 bins.
std::vector<double> window(size_t n) {
    const double a[] = {0.27105140069342, -0.43329793923448, 0.21812299954311, -0.06592544638803,
                        0.01081174209837, -0.00077658482522, 0.00001388721735};
    std::vector<double> w(n);
    for (size_t i = 0; i < n; ++i) {
        w[i] = 0;
        for (int k = 0; k < 7; ++k)
            w[i] += a[k] * std::cos(2 * PI * k * i / static_cast<double>(n));
    }
    return w;
}

struct SpectrumRow {
    int voice;
    uint8_t index;
    int32_t rate;
};

void PrintTo(const SpectrumRow& r, std::ostream* os) {
    *os << VOICE_NAMES[r.voice] << " note " << int(r.index) << " at " << r.rate;
}

class VoiceSpectrumTest : public ::testing::TestWithParam<SpectrumRow> {};

// The output's own floor: the 16-bit step. The dither and the truncation toward zero leave their
// traces below it (the truncation's at odd multiples of the tone, at most 0.64 of a step).
constexpr double FLOOR = 1.0;

TEST_P(VoiceSpectrumTest, HarmonicsAsTheTableAndNothingElse) {
    const SpectrumRow& r = GetParam();
    size_t n = 1;
    while (n < static_cast<size_t>(r.rate)) n <<= 1;  // a second or a little more
    const std::vector<int16_t> tone = steadyTone(r.voice, r.index, r.rate, n);
    const double hz = toneState.phaseStep * r.rate;
    const int kept = keptAt(r.voice, hz, r.rate);
    const double peak = peakOf(r.voice, kept);
    const VoiceTable& v = VOICE_TABLES[r.voice];
    const std::vector<double> w = window(n);
    double gain = 0;
    for (double x : w) gain += x;

    // Each harmonic's level, by a transform at its exact frequency.
    std::vector<double> harmonicBins;
    for (int j = 0; j < kept; ++j) {
        const double f = v.harmonics[j].number * hz;
        std::complex<double> sum = 0;
        for (size_t i = 0; i < n; ++i)
            sum += w[i] * tone[i] * std::polar(1.0, -2 * PI * f * static_cast<double>(i) / r.rate);
        const double level = 2 * std::abs(sum) / gain;
        const double want = 32767.0 * v.harmonics[j].amplitude / peak;
        EXPECT_NEAR(20 * std::log10(level / want), 0.0, 0.5)
            << "harmonic " << v.harmonics[j].number << ": " << level << " for " << want;
        harmonicBins.push_back(f * static_cast<double>(n) / r.rate);
    }

    // Everything away from those harmonics' main lobes.
    std::vector<std::complex<double>> spectrum(n);
    for (size_t i = 0; i < n; ++i) spectrum[i] = w[i] * tone[i];
    fft(spectrum);
    double worst = 0, worstBin = 0;
    for (size_t b = 0; b <= n / 2; ++b) {
        const bool nearHarmonic = std::any_of(harmonicBins.begin(), harmonicBins.end(),
                                              [&](double h) { return std::fabs(b - h) < 10; });
        const double level = 2 * std::abs(spectrum[b]) / gain;
        if (!nearHarmonic && level > worst) worst = level, worstBin = static_cast<double>(b);
    }
    EXPECT_LT(worst, FLOOR) << "a component at " << worstBin * r.rate / static_cast<double>(n)
                            << " Hz";
}

std::vector<SpectrumRow> spectrumRows() {
    std::vector<SpectrumRow> rows;
    for (int voice = 0; voice < VOICE_COUNT; ++voice)
        for (SpectrumRow r : {SpectrumRow{0, 33, 48000},     // A4
                              SpectrumRow{0, 0, 48000},      // C2
                              SpectrumRow{0, 59, 8000},      // B6: only the fundamental fits
                              SpectrumRow{0, 59, 32000},     // B6: the reed's ninth is dropped
                              SpectrumRow{0, 59, 44100}}) {  // B6: the bright's 11th and 12th
            r.voice = voice;
            rows.push_back(r);
        }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Voices, VoiceSpectrumTest, ::testing::ValuesIn(spectrumRows()));

// At full level no voice goes past the sine's peak, and each comes within a hair of it.
TEST(VoiceTest, FullLevelPeaksAsTheSine) {
    for (int voice = 0; voice < VOICE_COUNT; ++voice) {
        for (const auto& [index, rate] : {std::pair<uint8_t, int32_t>{33, 44100},
                                          {0, 48000},
                                          {59, 44100},
                                          {59, 8000},
                                          {47, 96000}}) {
            SCOPED_TRACE(testing::Message()
                         << VOICE_NAMES[voice] << " note " << int(index) << " at " << rate);
            const std::vector<int16_t> tone = steadyTone(voice, index, rate, 2 * rate);
            const auto [lo, hi] = std::minmax_element(tone.begin(), tone.end());
            EXPECT_GE(*lo, -32767);
            EXPECT_LE(*hi, 32767);
            EXPECT_GE(std::min(-*lo, static_cast<int>(*hi)), 32767 * 0.999);
        }
    }
}

// The dither and the exact silence are the sine's in every voice: at level 0, and resting at
// the end of the glide towards 0, every sample is 0.
TEST(VoiceTest, SilenceIsExactInEveryVoice) {
    for (int voice = 0; voice < VOICE_COUNT; ++voice) {
        SCOPED_TRACE(VOICE_NAMES[voice]);
        startEngineAt(48000);
        setVoice(static_cast<uint8_t>(voice));
        setNote(0);
        std::vector<int16_t> block(MIX_BLOCK_FRAMES);
        for (int i = 0; i < 4; ++i) {
            renderBlock(block.data());
            ASSERT_TRUE(std::all_of(block.begin(), block.end(), [](int16_t x) { return x == 0; }));
        }
        setAmplitude(100);
        for (int i = 0; i < 4; ++i) renderBlock(block.data());
        setAmplitude(0);
        for (int i = 0; i < 150; ++i) renderBlock(block.data());
        EXPECT_GT(toneState.amplitude, 0.0) << "the glide rests on a tiny level";
        renderBlock(block.data());
        EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](int16_t x) { return x == 0; }));
    }
}

struct VoiceChangeRow {
    const char* what;
    std::function<void()> before;
    std::function<void()> change;
    int switches;  // 0: no ramp at all
    int voiceAfter;
};

void PrintTo(const VoiceChangeRow& r, std::ostream* os) { *os << r.what; }

class VoiceChangeTest : public ::testing::TestWithParam<VoiceChangeRow> {};

TEST_P(VoiceChangeTest, ThroughSilence) {
    const VoiceChangeRow& r = GetParam();
    startEngineAt(44100);
    setAmplitude(50);
    r.before();
    traceChange();
    std::vector<int16_t> block(MIX_BLOCK_FRAMES);
    for (int i = 0; i < 4; ++i) renderBlock(block.data());
    ASSERT_EQ(toneState.rampState.load(), RAMP_IDLE);
    r.change();
    EXPECT_EQ(toneState.rampState.load(), r.switches ? RAMP_REQUESTED : RAMP_IDLE);
    const ChangeTrace trace = traceChange();
    EXPECT_EQ(trace.fadeOuts, r.switches ? 1 : 0);
    EXPECT_EQ(trace.switches, r.switches);
    EXPECT_TRUE(trace.silentAtSwitch);
    EXPECT_EQ(toneState.voice, r.voiceAfter);
    EXPECT_EQ(toneState.amplitude, r.switches ? 0.5 : toneState.amplitude);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Changes, VoiceChangeTest, ::testing::Values(
    VoiceChangeRow{"sine to reed", [] {}, [] { setVoice(VOICE_REED); }, 1, VOICE_REED},
    VoiceChangeRow{"reed to bright", [] { setVoice(VOICE_REED); }, [] { setVoice(VOICE_BRIGHT); }, 1, VOICE_BRIGHT},
    VoiceChangeRow{"soft to sine", [] { setVoice(VOICE_SOFT); }, [] { setVoice(VOICE_SINE); }, 1, VOICE_SINE},
    VoiceChangeRow{"sine again", [] {}, [] { setVoice(VOICE_SINE); }, 0, VOICE_SINE},
    VoiceChangeRow{"soft again", [] { setVoice(VOICE_SOFT); }, [] { setVoice(VOICE_SOFT); }, 0, VOICE_SOFT},
    VoiceChangeRow{"beyond the list", [] {}, [] { setVoice(250); }, 1, VOICE_COUNT - 1},
    VoiceChangeRow{"voice and note together", [] {}, [] { setVoice(VOICE_BRIGHT); setNote(12); }, 1, VOICE_BRIGHT},
    VoiceChangeRow{"a note in a voice", [] { setVoice(VOICE_REED); }, [] { setNote(59); }, 1, VOICE_REED}));
// clang-format on

// A block and the same frames rendered one at a time give the same samples: the harmonics kept
// follow a switch of pitch or voice at its frame, not at the next block.
TEST(VoiceTest, SwitchesInsideABlockAsFrameByFrame) {
    const std::vector<std::function<void()>> steps = {[] { setVoice(VOICE_BRIGHT); },
                                                      [] { setNote(0); },
                                                      [] { setNote(59); },
                                                      [] { setVoice(VOICE_REED); },
                                                      [] { setNote(30); },
                                                      [] { setVoice(VOICE_SINE); },
                                                      [] {
                                                          setVoice(VOICE_SOFT);
                                                          setNote(58);
                                                      }};
    std::vector<int16_t> byBlock, byFrame;
    for (std::vector<int16_t>* out : {&byBlock, &byFrame}) {
        startEngineAt(8000);
        setAmplitude(80);
        for (const auto& step : steps) {
            step();
            std::vector<int16_t> block(MIX_BLOCK_FRAMES);
            if (out == &byBlock) {
                renderBlock(block.data());
            } else {
                for (int16_t& s : block) renderFrames(&s, 1);
            }
            out->insert(out->end(), block.begin(), block.end());
        }
    }
    EXPECT_EQ(byBlock, byFrame);
}

}  // namespace
