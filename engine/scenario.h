// The scenario language: what the engine was told, one command a line, so that a session can
// be written down (the web module records every one) and replayed without a device
// (quellet-render). Each word is one row of SCENARIO_WORDS: its name, what follows it, and
// what it does to the engine.
//
//   rate N     set the sample rate and fill the rate tables (must come first)
//   start      install the start pitch
//   amp P      setAmplitude(P)       (converted to 16 bits unsigned, as the setter's parameter)
//   note I     setNote(I)            (8 bits unsigned)
//   ref HZ     setReferencePitch(HZ) (32 bits signed)
//   silence    fadeInFromSilence()   (the tone's return after an outage of the output)
//   render K   render K blocks
//   state      dump every field of the tone state
//   temperament T  setTemperament(T) (8 bits unsigned; 0 Equal .. 6 Just (major), protocol.h)
//   key K      setKey(K)             (8 bits unsigned; 0 C .. 11 B)
//   voice V    setVoice(V)           (8 bits unsigned; 0 Sine, 1 Soft, 2 Reed, 3 Bright)
//
// Words are separated by blanks; blank lines and lines whose first word starts with '#' are
// ignored. Reading and writing allocate nothing (the web module has no allocator).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The words, in the order of SCENARIO_WORDS.
enum ScenarioWord : uint8_t {
    SCENARIO_RATE,
    SCENARIO_START,
    SCENARIO_AMP,
    SCENARIO_NOTE,
    SCENARIO_REF,
    SCENARIO_SILENCE,
    SCENARIO_RENDER,
    SCENARIO_STATE,
    SCENARIO_TEMPERAMENT,
    SCENARIO_KEY,
    SCENARIO_VOICE,
    SCENARIO_WORD_COUNT,
};

// What follows a word.
enum ScenarioArgument : uint8_t {
    SCENARIO_NO_VALUE,
    // An optionally signed decimal integer taken modulo 2^64, so that the narrowing to a
    // setter's parameter type afterwards behaves as the language's conversion does.
    SCENARIO_WRAPPED_NUMBER,
    // A non-negative count of at most 18 digits, taken as it is.
    SCENARIO_COUNT,
};

struct ScenarioWordRow {
    const char* name;
    ScenarioArgument argument;
    // What the word does to the engine, given the value read (0 for a word without one); null
    // for the words whose effect is the player's own (render, state).
    void (*apply)(uint64_t value);
};

extern const ScenarioWordRow SCENARIO_WORDS[SCENARIO_WORD_COUNT];

// What reading a line gave.
enum ScenarioRead : uint8_t {
    SCENARIO_COMMAND,  // a command: ScenarioLine's word and value
    SCENARIO_NOTHING,  // a blank line or a comment
    // Refused (scenarioProblemText says why, naming ScenarioLine's subject):
    SCENARIO_UNKNOWN_WORD,
    SCENARIO_UNWANTED_VALUE,
    SCENARIO_ONE_NUMBER_WANTED,
    SCENARIO_RATE_FIRST,
    SCENARIO_BAD_COUNT,
    SCENARIO_BAD_NUMBER,
};

struct ScenarioLine {
    ScenarioWord word = SCENARIO_RATE;
    uint64_t value = 0;
    // The word or number a refusal names, within the text read.
    const char* subject = nullptr;
    size_t subjectLength = 0;
};

// One scenario being read, line by line.
struct ScenarioReader {
    bool haveRate = false;
};

// Reads one line (without its newline) of `length` bytes.
ScenarioRead readScenarioLine(ScenarioReader& reader, const char* text, size_t length,
                              ScenarioLine& line);

// Why a line was refused, e.g. "unknown command 'frobnicate'". Inline, so that only a reader
// that shows it brings in the allocator.
inline std::string scenarioProblemText(ScenarioRead read, const ScenarioLine& line) {
    const std::string subject(line.subject ? line.subject : "", line.subjectLength);
    switch (read) {
    case SCENARIO_COMMAND:
    case SCENARIO_NOTHING:
        break;
    case SCENARIO_UNKNOWN_WORD:
        return "unknown command '" + subject + "'";
    case SCENARIO_UNWANTED_VALUE:
        return "'" + subject + "' takes no value";
    case SCENARIO_ONE_NUMBER_WANTED:
        return "'" + subject + "' takes exactly one number";
    case SCENARIO_RATE_FIRST:
        return "the first command must be 'rate N'";
    case SCENARIO_BAD_COUNT:
        return "malformed block count '" + subject + "'";
    case SCENARIO_BAD_NUMBER:
        return "malformed number '" + subject + "'";
    }
    return "";
}

// The longest line writeScenarioLine makes, its newline included.
constexpr size_t SCENARIO_LINE_MAX = 48;

// Writes one line, e.g. "amp 33\n" or "start\n" (`value` is left out for a word without
// one), into `out`, which has room for SCENARIO_LINE_MAX bytes; returns its length.
uint32_t writeScenarioLine(char* out, ScenarioWord word, int64_t value = 0);

// A session written down as it goes, each line handed to `sink` whole. Blocks rendered in a
// row become one `render K` line, written before the next other line or at a flush.
struct ScenarioRecorder {
    void (*sink)(const char* line, uint32_t length) = nullptr;
    uint64_t pendingRenders = 0;
};

void recordScenarioLine(ScenarioRecorder& recorder, ScenarioWord word, int64_t value = 0);
void recordRenderedBlock(ScenarioRecorder& recorder);
void flushScenarioRenders(ScenarioRecorder& recorder);
