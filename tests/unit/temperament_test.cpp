// Temperaments and their key: the pitch of every note against values worked out here from each
// temperament's definition, equal temperament bit for bit, and the change heard as a pitch
// change.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "temperament.h"
#include "test_support.h"
#include "tone_selection.h"
#include "tone_state.h"

namespace {

using Cents = std::array<double, 12>;  // each note's pitch above the key, 0 the key itself

double cents(double ratio) { return 1200.0 * std::log2(ratio); }

Cents fromRatios(const std::array<std::array<int, 2>, 12>& ratios) {
    Cents c{};
    for (int n = 0; n < 12; ++n) c[n] = cents(static_cast<double>(ratios[n][0]) / ratios[n][1]);
    return c;
}

// A chain of fifths from the key: `up` the sizes of the fifths climbing from it (key-G, G-D,
// ...), `down` those descending (key-F, F-B flat, ...), each note folded into the octave.
Cents fromFifths(const std::vector<double>& up, const std::vector<double>& down) {
    Cents c{};
    double at = 0;
    int note = 0;
    for (double fifth : up) {
        at += fifth;
        note = (note + 7) % 12;
        c[note] = at;
    }
    at = 0;
    note = 0;
    for (double fifth : down) {
        at -= fifth;
        note = (note + 5) % 12;
        c[note] = at;
    }
    for (double& x : c) x = x - 1200.0 * std::floor(x / 1200.0);
    return c;
}

const double PURE_FIFTH = cents(1.5);
const double PYTHAGOREAN_COMMA = cents(531441.0 / 524288.0);
const double SYNTONIC_COMMA = cents(81.0 / 80.0);

Cents definition(int temperament) {
    const double quarterP = PURE_FIFTH - PYTHAGOREAN_COMMA / 4,
                 sixthP = PURE_FIFTH - PYTHAGOREAN_COMMA / 6;
    const double quarterS = PURE_FIFTH - SYNTONIC_COMMA / 4, meantone = cents(std::pow(5.0, 0.25));
    switch (temperament) {
    case TEMPERAMENT_EQUAL:
        return fromFifths(std::vector<double>(11, 700.0), {});
    case TEMPERAMENT_PYTHAGOREAN:
        return fromRatios({{{1, 1},
                            {2187, 2048},
                            {9, 8},
                            {32, 27},
                            {81, 64},
                            {4, 3},
                            {729, 512},
                            {3, 2},
                            {6561, 4096},
                            {27, 16},
                            {16, 9},
                            {243, 128}}});
    case TEMPERAMENT_MEANTONE:  // E flat .. G sharp
        return fromFifths(std::vector<double>(8, meantone), std::vector<double>(3, meantone));
    case TEMPERAMENT_WERCKMEISTER:  // C-G-D-A and B-F# tempered
        return fromFifths({quarterP, quarterP, quarterP, PURE_FIFTH, PURE_FIFTH, quarterP,
                           PURE_FIFTH, PURE_FIFTH, PURE_FIFTH, PURE_FIFTH, PURE_FIFTH},
                          {});
    case TEMPERAMENT_KIRNBERGER:  // C-G-D-A-E tempered, E-B-F# pure, C-F-..-D flat pure
        return fromFifths({quarterS, quarterS, quarterS, quarterS, PURE_FIFTH, PURE_FIFTH},
                          std::vector<double>(5, PURE_FIFTH));
    case TEMPERAMENT_VALLOTTI:  // F-C-G-D-A-E-B tempered
        return fromFifths({sixthP, sixthP, sixthP, sixthP, sixthP, PURE_FIFTH, PURE_FIFTH,
                           PURE_FIFTH, PURE_FIFTH, PURE_FIFTH},
                          {sixthP});
    default:
        return fromRatios({{{1, 1},
                            {16, 15},
                            {9, 8},
                            {6, 5},
                            {5, 4},
                            {4, 3},
                            {45, 32},
                            {3, 2},
                            {8, 5},
                            {5, 3},
                            {9, 5},
                            {15, 8}}});
    }
}

// Note `index` (0 is C2) at A4 = `a4` from the definition: the note's interval to A within the
// temperament, in the octave nearest to its equal-tempered place.
double expectedHz(int temperament, int key, int a4, int index) {
    const Cents c = definition(temperament);
    const double fromA = c[((index % 12) - key + 12) % 12] - c[(9 - key + 12) % 12];
    const double octaves = std::round(((index - 33) * 100.0 - fromA) / 1200.0);
    return a4 * std::exp2((fromA + 1200.0 * octaves) / 1200.0);
}

// What the engine plays for the selection, in Hz.
double playedHz(int temperament, int key, int a4, int index) {
    startEngineAt(48000);
    setReferencePitch(a4);
    setTemperament(static_cast<uint8_t>(temperament));
    setKey(static_cast<uint8_t>(key));
    setNote(static_cast<uint8_t>(index));
    return toneState.pendingPhaseStep.load() * 48000.0;
}

TEST(TemperamentTest, EveryNoteOfOctaveFourAgainstTheDefinitions) {
    struct Row {
        int temperament, key, a4;
    };
    std::vector<Row> rows;
    for (int t = 0; t < TEMPERAMENT_COUNT; ++t)
        for (int a4 : {415, 440}) rows.push_back({t, KEY_C, a4});
    for (int t = 1; t < TEMPERAMENT_COUNT; ++t)
        for (int key : {KEY_G, KEY_F, KEY_A, KEY_DS, KEY_B}) rows.push_back({t, key, 440});
    rows.push_back({TEMPERAMENT_WERCKMEISTER, KEY_G, 415});
    rows.push_back({TEMPERAMENT_JUST, KEY_D, 499});
    for (const Row& r : rows) {
        for (int index = 24; index < 36; ++index) {  // C4 .. B4
            SCOPED_TRACE(testing::Message()
                         << TEMPERAMENT_NAMES[r.temperament] << " key " << KEY_NAMES[r.key]
                         << " A4 " << r.a4 << " note " << index);
            const double want = expectedHz(r.temperament, r.key, r.a4, index);
            const double got = playedHz(r.temperament, r.key, r.a4, index);
            EXPECT_NEAR(cents(got / want), 0.0, 0.01) << got << " Hz, want " << want;
        }
    }
}

TEST(TemperamentTest, CheckedValues) {
    struct Row {
        int temperament, key, index;
        double hz;
    } rows[] = {
        {TEMPERAMENT_WERCKMEISTER, KEY_C, 28, 330.000},  // E4, a pure fourth below A
        {TEMPERAMENT_MEANTONE, KEY_C, 32, 411.221},      // G#4
        {TEMPERAMENT_JUST, KEY_A, 25, 275.000},          // C#4, the major third of A
        {TEMPERAMENT_PYTHAGOREAN, KEY_F, 35, 495.000},   // B4, a whole tone 9/8 above A
        {TEMPERAMENT_JUST, KEY_C, 33, 440.000},          // A keeps its frequency
        {TEMPERAMENT_MEANTONE, KEY_E, 57, 1760.000},     // in every octave
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << TEMPERAMENT_NAMES[r.temperament] << " key "
                                        << KEY_NAMES[r.key] << " note " << r.index);
        EXPECT_NEAR(playedHz(r.temperament, r.key, 440, r.index), r.hz, 0.0005);
    }
}

TEST(TemperamentTest, EqualIsTheRatioTableBitForBitInEveryKey) {
    startEngineAt(44100);
    for (int key = 0; key < KEY_COUNT; ++key) {
        setKey(static_cast<uint8_t>(key));
        for (int i = 0; i < NOTE_COUNT; ++i) {
            ASSERT_EQ(noteRatio(static_cast<uint8_t>(i)), toneState.ratioTable[i])
                << "key " << key << " note " << i;
            setNote(static_cast<uint8_t>(i));
            ASSERT_EQ(toneState.pendingPhaseStep.load(), 440.0 * toneState.ratioTable[i] / 44100.0);
        }
    }
}

TEST(TemperamentTest, ChoicesOutOfRangeAreClamped) {
    startEngineAt(48000);
    setTemperament(200);
    setKey(99);
    EXPECT_EQ(toneState.temperament, TEMPERAMENT_COUNT - 1);
    EXPECT_EQ(toneState.key, KEY_COUNT - 1);
}

// A change of temperament or key is a change of pitch: one fade out to exact silence, the
// switch there, one fade in; none where nothing sounds different.
struct ChangeRow {
    const char* what;
    std::function<void()> before;  // the selection the change starts from
    std::function<void()> change;
    bool ramps;
};

void PrintTo(const ChangeRow& r, std::ostream* os) { *os << r.what; }

// Frames enough for the idle glide to reach its level.
void settle() {
    std::vector<int16_t> block(MIX_BLOCK_FRAMES);
    for (int i = 0; i < 4; ++i) renderBlock(block.data());
}

class TemperamentChangeTest : public ::testing::TestWithParam<ChangeRow> {};

TEST_P(TemperamentChangeTest, ThroughSilence) {
    const ChangeRow& r = GetParam();
    startEngineAt(48000);
    setAmplitude(33);
    r.before();
    traceChange();
    settle();
    ASSERT_EQ(toneState.rampState.load(), RAMP_IDLE);
    const double before = toneState.phaseStep;
    r.change();
    EXPECT_EQ(toneState.rampState.load(), r.ramps ? RAMP_REQUESTED : RAMP_IDLE);
    const ChangeTrace trace = traceChange();
    EXPECT_EQ(trace.fadeOuts, r.ramps ? 1 : 0);
    EXPECT_EQ(trace.switches, r.ramps ? 1 : 0);
    EXPECT_TRUE(trace.silentAtSwitch);
    EXPECT_EQ(toneState.phaseStep != before, r.ramps);
    EXPECT_EQ(toneState.phaseStep, toneState.pendingPhaseStep.load());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Changes, TemperamentChangeTest, ::testing::Values(
    ChangeRow{"temperament at C5", [] {}, [] { setTemperament(TEMPERAMENT_WERCKMEISTER); }, true},
    ChangeRow{"key under Werckmeister", [] { setTemperament(TEMPERAMENT_WERCKMEISTER); },
              [] { setKey(KEY_G); }, true},
    ChangeRow{"back to equal", [] { setTemperament(TEMPERAMENT_JUST); },
              [] { setTemperament(TEMPERAMENT_EQUAL); }, true},
    ChangeRow{"key under equal", [] {}, [] { setKey(KEY_D); }, false},
    ChangeRow{"the same temperament", [] { setTemperament(TEMPERAMENT_VALLOTTI); },
              [] { setTemperament(TEMPERAMENT_VALLOTTI); }, false},
    ChangeRow{"temperament at A, which keeps its pitch", [] { chooseNote(9); },
              [] { setTemperament(TEMPERAMENT_KIRNBERGER); }, false},
    ChangeRow{"A4 list under a temperament", [] { setTemperament(TEMPERAMENT_MEANTONE); },
              [] { chooseReferenceItem(15); }, true}));
// clang-format on

TEST(TemperamentTest, ResetKeepsTemperamentAndKey) {
    startEngineAt(48000);
    setTemperament(TEMPERAMENT_MEANTONE);
    setKey(KEY_E);
    setReferencePitch(415);
    resetReferencePitch();
    EXPECT_EQ(toneState.referencePitch, 440);
    EXPECT_EQ(toneState.temperament, TEMPERAMENT_MEANTONE);
    EXPECT_EQ(toneState.key, KEY_E);
    EXPECT_NEAR(cents(toneState.pendingPhaseStep.load() * 48000.0 /
                      expectedHz(TEMPERAMENT_MEANTONE, KEY_E, 440, START_NOTE_INDEX)),
                0.0, 0.01);
}

}  // namespace
