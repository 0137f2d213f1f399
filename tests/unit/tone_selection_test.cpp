// What the controls do to the selection and the requested pitch.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "test_support.h"
#include "tone_selection.h"
#include "tone_state.h"

namespace {

// Drives the octave, note, A4, temperament, key, voice and amplitude controls and checks what they
// leave in the global toneState. The table-driven part runs one command per case from the start
// selection, comparing the stored selection, the pending phase step, the ramp state and the
// returned SelectionEffect. The plain tests then chain several choices, where each starts from
// what the previous one left, so their order matters. No audio is rendered here, so a requested
// ramp stays requested until a test resets it.
struct CommandCase {
    const char* what;
    // Held as a callable because it changes global state: it must run after SetUp has started the
    // engine, not while the table is being built.
    std::function<SelectionEffect()> command;
    // The octave is an index counted from octave 2, so 2 stands for octave 4 and the starting 3
    // for octave 5.
    int octave, note, reference;            // selection after the command
    // Equals octave * 12 + note: note A in octave index 3 gives 3 * 12 + 9 = 45.
    int playedIndex;                        // note index of the pending step
    bool ramps;                             // a pitch change was requested
    int shownOctave, shownNote, shownItem;  // what the controls must show, -1 for nothing new
};

// GoogleTest finds this by argument-dependent lookup and prints the case's label instead of the
// raw bytes of the struct.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.what; }

class ToneSelectionTest : public ::testing::TestWithParam<CommandCase> {
protected:
    void SetUp() override {
        startEngineAt(48000);
        // Starting from idle means that a RAMP_REQUESTED seen after the command can only come from
        // the command itself.
        toneState.rampState.store(RAMP_IDLE);
    }
};

TEST_P(ToneSelectionTest, Command) {
    const CommandCase& c = GetParam();
    const SelectionEffect e = c.command();
    EXPECT_EQ(toneState.octaveIndex, c.octave);
    EXPECT_EQ(toneState.noteIndex, c.note);
    EXPECT_EQ(toneState.referencePitch, c.reference);
    // Exact equality works because the expected value uses the engine's own ratio table, which
    // holds for equal temperament, the one in force here.
    EXPECT_EQ(toneState.pendingPhaseStep.load(),
              c.reference * toneState.ratioTable[c.playedIndex] / 48000.0);
    // Choosing what is already selected must leave the ramp idle, so that a repeated click causes
    // no fade.
    EXPECT_EQ(toneState.rampState.load(), c.ramps ? RAMP_REQUESTED : RAMP_IDLE);
    EXPECT_EQ(e.octaveButton, c.shownOctave);
    EXPECT_EQ(e.noteButton, c.shownNote);
    EXPECT_EQ(e.referenceItem, c.shownItem);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Controls, ToneSelectionTest,
    ::testing::Values(
        CommandCase{"octave 4", [] { return chooseOctave(2); }, 2, 0, 440, 24, true, 2, -1, -1},
        CommandCase{"octave 5 again", [] { return chooseOctave(3); }, 3, 0, 440, 36, false, 3, -1, -1},
        CommandCase{"octave 6", [] { return chooseOctave(4); }, 4, 0, 440, 48, true, 4, -1, -1},
        CommandCase{"note A", [] { return chooseNote(9); }, 3, 9, 440, 45, true, -1, 9, -1},
        CommandCase{"note C again", [] { return chooseNote(0); }, 3, 0, 440, 36, false, -1, 0, -1},
        CommandCase{"note B", [] { return chooseNote(11); }, 3, 11, 440, 47, true, -1, 11, -1},
        CommandCase{"list 441Hz", [] { return chooseReferenceItem(41); }, 3, 0, 441, 36, true, -1, -1, -1},
        CommandCase{"list 499Hz", [] { return chooseReferenceItem(99); }, 3, 0, 499, 36, true, -1, -1, -1},
        CommandCase{"list unchanged", [] { return chooseReferenceItem(40); }, 3, 0, 440, 36, false, -1, -1, -1},
        CommandCase{"list without selection", [] { return chooseReferenceItem(-1); }, 3, 0, 400, 36, true, -1, -1, -1},
        CommandCase{"reset at 440", [] { return resetReferencePitch(); }, 3, 0, 440, 36, false, -1, -1, 40}),
    [](const ::testing::TestParamInfo<CommandCase>& info) {
        std::string name = info.param.what;
        // Test names may hold only letters, digits and underscores, so "note C again" becomes
        // "note_C_again". The cast matters because isalnum is undefined for negative char values.
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });
// clang-format on

TEST(ToneSelection, SequencesAsTheUserPlaysThem) {
    startEngineAt(44100);
    // Octave 6 + B is the top note, octave 2 + C the bottom one.
    chooseOctave(4);
    chooseNote(11);
    // Index 4 * 12 + 11 = 59 lies 26 semitones above A4 (index 33): 440 * 2^(26/12) = 1975.533 Hz.
    EXPECT_NEAR(toneState.pendingPhaseStep.load() * 44100.0, 1975.533, 5e-4);
    chooseOctave(0);
    chooseNote(0);
    EXPECT_NEAR(toneState.pendingPhaseStep.load() * 44100.0, 65.406, 5e-4);
    // 441Hz on A4, then Reset: back to exactly 440 Hz with the list's default selected.
    chooseOctave(2);
    chooseNote(9);
    chooseReferenceItem(41);
    // A4 has the ratio 1, so the step is exactly the reference over the sample rate and needs no
    // tolerance.
    EXPECT_EQ(toneState.pendingPhaseStep.load(), 441.0 / 44100.0);
    // The choices above left a ramp requested and nothing has rendered it away; without this the
    // last check would pass even if the reset requested nothing.
    toneState.rampState.store(RAMP_IDLE);
    const SelectionEffect e = resetReferencePitch();
    EXPECT_EQ(e.referenceItem, REFERENCE_ITEM_DEFAULT);
    EXPECT_EQ(toneState.referencePitch, 440);
    EXPECT_EQ(toneState.pendingPhaseStep.load(), 440.0 / 44100.0);
    EXPECT_EQ(toneState.rampState.load(), RAMP_REQUESTED);
}

TEST(ToneSelection, CurrentSelectionIsWhatTheControlsShow) {
    startEngineAt(48000);
    SelectionEffect e = currentSelection();
    EXPECT_EQ(e.octaveButton, 3);
    EXPECT_EQ(e.noteButton, 0);
    EXPECT_EQ(e.referenceItem, REFERENCE_ITEM_DEFAULT);
    chooseOctave(1);
    chooseNote(10);
    // List positions count from 400 Hz, so item 59 selects 459 Hz.
    chooseReferenceItem(59);
    e = currentSelection();
    EXPECT_EQ(e.octaveButton, 1);
    EXPECT_EQ(e.noteButton, 10);
    EXPECT_EQ(e.referenceItem, 59);
    EXPECT_EQ(e.temperamentItem, 0);
    EXPECT_EQ(e.keyItem, 0);
    EXPECT_EQ(e.voiceItem, 0);
    chooseTemperamentItem(3);
    chooseKeyItem(7);
    chooseVoiceItem(2);
    chooseTemperamentItem(-1);  // a list without selection keeps the choice
    e = currentSelection();
    EXPECT_EQ(e.temperamentItem, 3);
    EXPECT_EQ(e.keyItem, 7);
    EXPECT_EQ(e.voiceItem, 2);
}

// Reset is about A4 alone: the temperament and key belong to the instrument.
TEST(ToneSelection, ResetKeepsTemperamentAndKey) {
    startEngineAt(48000);
    chooseTemperamentItem(3);
    chooseKeyItem(7);
    // Item 15 is 415 Hz, which gives the reset a pitch to undo.
    chooseReferenceItem(15);
    resetReferencePitch();
    EXPECT_EQ(toneState.referencePitch, 440);
    EXPECT_EQ(toneState.temperament, 3);
    EXPECT_EQ(toneState.key, 7);
}

// The readout's texts, against frequencies worked out from the temperaments' definitions
// (Werckmeister III's E is 1.955 cents above equal temperament once A keeps its pitch).
TEST(ToneSelection, PitchReadout) {
    // The cents part appears only when the note departs from equal temperament. Just intonation on
    // A gives C#4 = 440 * 5/4 / 2 = 275 Hz, 13.7 cents below the equal 277.18 Hz. The shown text
    // uses the Unicode minus sign, the spoken one the word.
    const struct {
        int temperament, key, reference, octave, note;
        const char* shown;
        const char* spoken;
    } cases[] = {
        {0, 0, 440, 3, 0, "C5 523.25 Hz", "C 5, 523.25 Hz"},
        {0, 5, 440, 3, 1, "C#5 554.37 Hz", "C sharp 5, 554.37 Hz"},
        {3, 0, 440, 2, 4, "E4 330.00 Hz +2.0 cents", "E 4, 330.00 Hz, plus 2.0 cents"},
        {2, 0, 440, 2, 8, "G#4 411.22 Hz \u221217.1 cents",
         "G sharp 4, 411.22 Hz, minus 17.1 cents"},
        {6, 9, 440, 2, 1, "C#4 275.00 Hz \u221213.7 cents",
         "C sharp 4, 275.00 Hz, minus 13.7 cents"},
        {1, 5, 440, 2, 11, "B4 495.00 Hz +3.9 cents", "B 4, 495.00 Hz, plus 3.9 cents"},
        {3, 0, 415, 2, 9, "A4 415.00 Hz", "A 4, 415.00 Hz"},  // A is never tempered
    };
    for (const auto& c : cases) {
        // Each case needs a fresh engine, or the temperament and key of the previous row would
        // carry over.
        startEngineAt(48000);
        chooseTemperamentItem(c.temperament);
        chooseKeyItem(c.key);
        chooseReferenceItem(c.reference - 400);
        chooseOctave(c.octave);
        chooseNote(c.note);
        const PitchReadout r = pitchReadout();
        // Compares the characters; EXPECT_EQ would compare addresses.
        EXPECT_STREQ(r.shown, c.shown);
        EXPECT_STREQ(r.spoken, c.spoken);
    }
}

TEST(ToneSelection, SliderPositionsUseTheLow16Bits) {
    resetToneState();
    const struct {
        int position;
        double amplitude;
    } cases[] = {{0, 0.0}, {33, 0.33}, {100, 1.0}, {65536 + 20, 0.2}};
    for (const auto& c : cases) {
        onAmplitudePosition(c.position);
        // The match is exact: position 33 must give the very double 0.33, as 33 / 100.0 does.
        // 65536 + 20 must act as 20.
        EXPECT_EQ(toneState.targetAmplitude.load(), c.amplitude) << c.position;
    }
}

}  // namespace
