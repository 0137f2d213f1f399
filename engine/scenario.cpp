/*
 * Turns lines of text into engine commands and back, both directions working from one table.
 * Reading splits a line into words, looks the first up, checks what follows it and hands back the
 * word with its value; it calls no setter itself, so the caller runs the row's effect. The reader
 * carries one fact from line to line, whether a rate has been accepted. Writing goes through a
 * recorder that only counts rendered blocks and puts the count out as one line before the next
 * command or at a flush.
 */
#include "scenario.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "renderer.h"
#include "tone_state.h"

// clang-format off
constexpr ScenarioWordRow SCENARIO_WORDS[SCENARIO_WORD_COUNT] = {
    {"rate", SCENARIO_WRAPPED_NUMBER,
     [](uint64_t value) { setSampleRate(static_cast<int32_t>(static_cast<uint32_t>(value))); }},
    {"start", SCENARIO_NO_VALUE, [](uint64_t) { installStartPitch(); }},
    {"amp", SCENARIO_WRAPPED_NUMBER, [](uint64_t value) { setAmplitude(static_cast<uint16_t>(value)); }},
    {"note", SCENARIO_WRAPPED_NUMBER, [](uint64_t value) { setNote(static_cast<uint8_t>(value)); }},
    {"ref", SCENARIO_WRAPPED_NUMBER,
     [](uint64_t value) { setReferencePitch(static_cast<int32_t>(static_cast<uint32_t>(value))); }},
    {"silence", SCENARIO_NO_VALUE, [](uint64_t) { withRenderHandoff(fadeInFromSilence); }},
    {"render", SCENARIO_COUNT, nullptr},
    {"state", SCENARIO_NO_VALUE, nullptr},
    {"temperament", SCENARIO_WRAPPED_NUMBER,
     [](uint64_t value) { setTemperament(static_cast<uint8_t>(value)); }},
    {"key", SCENARIO_WRAPPED_NUMBER, [](uint64_t value) { setKey(static_cast<uint8_t>(value)); }},
    {"voice", SCENARIO_WRAPPED_NUMBER, [](uint64_t value) { setVoice(static_cast<uint8_t>(value)); }},
};
// clang-format on

namespace {

// Every word has a row, and its longest line (the word, a blank, the widest signed 64-bit
// number, the newline) fits.
constexpr bool everyLineFits() {
    // A row missing from the table is zero-initialised, so its name is null; that test has to come
    // before the name is measured.
    for (const ScenarioWordRow& row : SCENARIO_WORDS)
        if (!row.name || std::string_view(row.name).size() + 1 + 20 + 1 > SCENARIO_LINE_MAX)
            return false;
    return true;
}
static_assert(everyLineFits(), "a word without a row, or too long for SCENARIO_LINE_MAX");

// Only the player's own words go without an effect here.
constexpr bool everyWordActs() {
    // Rows belong to words by position alone, so the table must keep the order of the enum.
    for (int i = 0; i < SCENARIO_WORD_COUNT; ++i)
        if (!SCENARIO_WORDS[i].apply && i != SCENARIO_RENDER && i != SCENARIO_STATE) return false;
    return true;
}
static_assert(everyWordActs(), "a word without an effect");

// Overflow wraps and is no error; `value` is left alone on failure.
bool parseWrapped(std::string_view text, uint64_t& value) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Catches an empty text and a lone sign alike.
    if (i == text.size()) return false;
    uint64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10u + static_cast<uint64_t>(text[i] - '0');
    }
    // Negation in unsigned arithmetic: "-1" becomes 2^64 - 1, which `note` narrows to 255 and
    // setNote clamps to 59.
    value = negative ? (~v + 1u) : v;
    return true;
}

bool parseCount(std::string_view text, uint64_t& value) {
    // Eighteen digits stay below 10^18, so the sum cannot overflow and the count also fits the
    // signed value the writer takes. Leading zeros count towards the limit.
    if (text.empty() || text.size() > 18) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10u + static_cast<uint64_t>(c - '0');
    }
    value = v;
    return true;
}

// Counting '\r' as a blank lets lines with CRLF endings read the same.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The next word at or after `at`, empty at the end of the line.
std::string_view nextWord(std::string_view text, size_t& at) {
    while (at < text.size() && isBlank(text[at])) ++at;
    const size_t begin = at;
    while (at < text.size() && !isBlank(text[at])) ++at;
    return std::string_view(text.data() + begin, at - begin);
}

// The subject points into the caller's text and has no terminator, so it is good only while that
// text lives.
ScenarioRead refuse(ScenarioRead why, std::string_view subject, ScenarioLine& line) {
    line.subject = subject.data();
    line.subjectLength = subject.size();
    return why;
}

}  // namespace

ScenarioRead readScenarioLine(ScenarioReader& reader, const char* text, size_t length,
                              ScenarioLine& line) {
    const std::string_view all(text, length);
    size_t at = 0;
    const std::string_view name = nextWord(all, at);
    if (name.empty() || name[0] == '#') return SCENARIO_NOTHING;
    const std::string_view number = nextWord(all, at);
    // A trailing remark counts as a further word: "amp 33 # loud" is refused.
    const bool more = !nextWord(all, at).empty();

    int found = -1;
    for (int i = 0; i < SCENARIO_WORD_COUNT; ++i)
        if (name == SCENARIO_WORDS[i].name) found = i;
    if (found < 0) return refuse(SCENARIO_UNKNOWN_WORD, name, line);
    const ScenarioWord word = static_cast<ScenarioWord>(found);
    const ScenarioArgument argument = SCENARIO_WORDS[word].argument;
    if (argument == SCENARIO_NO_VALUE && !number.empty())
        return refuse(SCENARIO_UNWANTED_VALUE, name, line);
    if (argument != SCENARIO_NO_VALUE && (number.empty() || more))
        return refuse(SCENARIO_ONE_NUMBER_WANTED, name, line);
    // Tested after the argument's shape, so a bare "amp" before any rate is reported as lacking
    // its number.
    if (!reader.haveRate && word != SCENARIO_RATE) return refuse(SCENARIO_RATE_FIRST, name, line);

    uint64_t value = 0;
    if (argument == SCENARIO_COUNT && !parseCount(number, value))
        return refuse(SCENARIO_BAD_COUNT, number, line);
    if (argument == SCENARIO_WRAPPED_NUMBER && !parseWrapped(number, value))
        return refuse(SCENARIO_BAD_NUMBER, number, line);
    // Set only once the number has parsed; after "rate x" the reader still insists on a rate.
    if (word == SCENARIO_RATE) reader.haveRate = true;
    line.word = word;
    line.value = value;
    return SCENARIO_COMMAND;
}

uint32_t writeScenarioLine(char* out, ScenarioWord word, int64_t value) {
    const ScenarioWordRow& row = SCENARIO_WORDS[word];
    const size_t n = std::strlen(row.name);
    std::memcpy(out, row.name, n);
    char* end = out + n;
    if (row.argument != SCENARIO_NO_VALUE) {
        *end++ = ' ';
        // The bound keeps a byte for the newline. The result's error goes untested because
        // everyLineFits leaves room for all 20 characters of the lowest value.
        end = std::to_chars(end, out + SCENARIO_LINE_MAX - 1, value).ptr;
    }
    *end++ = '\n';
    return static_cast<uint32_t>(end - out);
}

void flushScenarioRenders(ScenarioRecorder& recorder) {
    if (recorder.pendingRenders == 0) return;
    char line[SCENARIO_LINE_MAX];
    const uint32_t n = writeScenarioLine(line, SCENARIO_RENDER,
                                         static_cast<int64_t>(recorder.pendingRenders));
    // Cleared before the sink runs, so a sink that records or flushes in turn cannot write the
    // same count twice.
    recorder.pendingRenders = 0;
    recorder.sink(line, n);
}

// Flushing first keeps the order: three blocks and then note 5 give "render 3" and "note 5". The
// sink must be set by then.
void recordScenarioLine(ScenarioRecorder& recorder, ScenarioWord word, int64_t value) {
    flushScenarioRenders(recorder);
    char line[SCENARIO_LINE_MAX];
    recorder.sink(line, writeScenarioLine(line, word, value));
}

// Blocks at the end of a session reach the sink only through a final flush.
void recordRenderedBlock(ScenarioRecorder& recorder) { ++recorder.pendingRenders; }
