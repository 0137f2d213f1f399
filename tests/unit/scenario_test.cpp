// The scenario language: what the writer writes reads back as it was, and what the reader
// refuses it refuses with the message the render tool prints.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scenario.h"

namespace {

// `text` must outlive `line`, whose subject points into it.
ScenarioRead readLine(ScenarioReader& reader, std::string_view text, ScenarioLine& line) {
    return readScenarioLine(reader, text.data(), text.size(), line);
}

// A reader past its `rate` line.
ScenarioReader readerAfterRate() {
    ScenarioReader reader;
    ScenarioLine line;
    readLine(reader, "rate 48000", line);
    return reader;
}

// A line as the writer wrote it, read without its newline.
ScenarioRead readWritten(ScenarioReader& reader, const std::string& text, ScenarioLine& line) {
    return readLine(reader, std::string_view(text).substr(0, text.size() - 1), line);
}

std::string written(ScenarioWord word, int64_t value) {
    char out[SCENARIO_LINE_MAX];
    return std::string(out, writeScenarioLine(out, word, value));
}

struct WriteCase {
    ScenarioWord word;
    int64_t value;
    const char* text;
};

// clang-format off
const WriteCase WRITE_CASES[] = {
    {SCENARIO_RATE, 48000, "rate 48000\n"},
    {SCENARIO_START, 0, "start\n"},
    {SCENARIO_AMP, 33, "amp 33\n"},
    {SCENARIO_NOTE, 0, "note 0\n"},
    {SCENARIO_REF, 399, "ref 399\n"},
    {SCENARIO_REF, -1, "ref -1\n"},
    {SCENARIO_AMP, INT64_MIN, "amp -9223372036854775808\n"},
    {SCENARIO_NOTE, INT64_MAX, "note 9223372036854775807\n"},
    {SCENARIO_TEMPERAMENT, 3, "temperament 3\n"},
    {SCENARIO_TEMPERAMENT, INT64_MIN, "temperament -9223372036854775808\n"},
    {SCENARIO_KEY, 7, "key 7\n"},
    {SCENARIO_VOICE, 2, "voice 2\n"},
    {SCENARIO_SILENCE, 7, "silence\n"},  // a word without a value leaves it out
    {SCENARIO_RENDER, 20, "render 20\n"},
    {SCENARIO_RENDER, 999999999999999999, "render 999999999999999999\n"},
    {SCENARIO_STATE, 0, "state\n"},
    {SCENARIO_TEMPERAMENT, 3, "temperament 3\n"},
    {SCENARIO_KEY, 11, "key 11\n"},
    {SCENARIO_VOICE, 2, "voice 2\n"},
};
// clang-format on

TEST(ScenarioTest, WritesEachLineAndReadsItBack) {
    for (const WriteCase& c : WRITE_CASES) {
        SCOPED_TRACE(c.text);
        const std::string text = written(c.word, c.value);
        EXPECT_EQ(text, c.text);
        ScenarioReader reader = readerAfterRate();
        ScenarioLine line;
        ASSERT_EQ(readWritten(reader, text, line), SCENARIO_COMMAND);
        EXPECT_EQ(line.word, c.word);
        const bool hasValue = SCENARIO_WORDS[c.word].argument != SCENARIO_NO_VALUE;
        EXPECT_EQ(line.value, hasValue ? static_cast<uint64_t>(c.value) : 0u);
    }
}

// Every word of the table, a word added later included, reads back as written.
TEST(ScenarioTest, EveryWordRoundTrips) {
    for (int i = 0; i < SCENARIO_WORD_COUNT; ++i) {
        const ScenarioWord word = static_cast<ScenarioWord>(i);
        const ScenarioWordRow& row = SCENARIO_WORDS[word];
        SCOPED_TRACE(row.name);
        std::vector<int64_t> values = {0};
        if (row.argument == SCENARIO_WRAPPED_NUMBER) values = {0, 1, -1, 440, INT64_MIN, INT64_MAX};
        if (row.argument == SCENARIO_COUNT) values = {0, 1, 999999999999999999};
        for (int64_t value : values) {
            const std::string text = written(word, value);
            ASSERT_LE(text.size(), SCENARIO_LINE_MAX);
            ASSERT_EQ(text.back(), '\n');
            ScenarioReader reader = readerAfterRate();
            ScenarioLine line;
            ASSERT_EQ(readWritten(reader, text, line), SCENARIO_COMMAND) << text;
            EXPECT_EQ(line.word, word) << text;
            EXPECT_EQ(line.value, static_cast<uint64_t>(value)) << text;
        }
    }
}

struct ReadCase {
    const char* text;
    bool afterRate;  // read after a `rate` line
    ScenarioRead read;
    ScenarioWord word;
    uint64_t value;
    const char* message;  // for a refusal
};

constexpr uint64_t MINUS_ONE = ~uint64_t{0};

// clang-format off
const ReadCase READ_CASES[] = {
    // Read: blanks of every kind around the words, a sign, a number the setter narrows later.
    {"rate 48000", false, SCENARIO_COMMAND, SCENARIO_RATE, 48000, ""},
    {" \tamp\v+33\r\f", true, SCENARIO_COMMAND, SCENARIO_AMP, 33, ""},
    {"note -1", true, SCENARIO_COMMAND, SCENARIO_NOTE, MINUS_ONE, ""},
    {"amp 65569", true, SCENARIO_COMMAND, SCENARIO_AMP, 65569, ""},
    {"ref 18446744073709551617", true, SCENARIO_COMMAND, SCENARIO_REF, 1, ""},  // modulo 2^64
    {"render 0", true, SCENARIO_COMMAND, SCENARIO_RENDER, 0, ""},
    {"render 000000000000000012", true, SCENARIO_COMMAND, SCENARIO_RENDER, 12, ""},
    {"silence", true, SCENARIO_COMMAND, SCENARIO_SILENCE, 0, ""},
    {"temperament 6", true, SCENARIO_COMMAND, SCENARIO_TEMPERAMENT, 6, ""},
    {"key\t11", true, SCENARIO_COMMAND, SCENARIO_KEY, 11, ""},
    {"voice 259", true, SCENARIO_COMMAND, SCENARIO_VOICE, 259, ""},  // narrowed by the setter
    // Nothing to do: before the rate too.
    {"", false, SCENARIO_NOTHING, SCENARIO_RATE, 0, ""},
    {" \t\r", false, SCENARIO_NOTHING, SCENARIO_RATE, 0, ""},
    {"#", false, SCENARIO_NOTHING, SCENARIO_RATE, 0, ""},
    {"  #render 1", true, SCENARIO_NOTHING, SCENARIO_RATE, 0, ""},
    // Unknown words, also before the rate.
    {"frobnicate", true, SCENARIO_UNKNOWN_WORD, SCENARIO_RATE, 0, "unknown command 'frobnicate'"},
    {"RENDER 1", true, SCENARIO_UNKNOWN_WORD, SCENARIO_RATE, 0, "unknown command 'RENDER'"},
    {"rates 48000", false, SCENARIO_UNKNOWN_WORD, SCENARIO_RATE, 0, "unknown command 'rates'"},
    {"amp#33", true, SCENARIO_UNKNOWN_WORD, SCENARIO_RATE, 0, "unknown command 'amp#33'"},
    // The number of values, checked before the rate's place.
    {"state now", true, SCENARIO_UNWANTED_VALUE, SCENARIO_RATE, 0, "'state' takes no value"},
    {"start 1", false, SCENARIO_UNWANTED_VALUE, SCENARIO_RATE, 0, "'start' takes no value"},
    {"note", true, SCENARIO_ONE_NUMBER_WANTED, SCENARIO_RATE, 0, "'note' takes exactly one number"},
    {"note 1 2", true, SCENARIO_ONE_NUMBER_WANTED, SCENARIO_RATE, 0, "'note' takes exactly one number"},
    {"rate 48000 # c", false, SCENARIO_ONE_NUMBER_WANTED, SCENARIO_RATE, 0, "'rate' takes exactly one number"},
    {"render", false, SCENARIO_ONE_NUMBER_WANTED, SCENARIO_RATE, 0, "'render' takes exactly one number"},
    // The rate comes first, before its number is read.
    {"start", false, SCENARIO_RATE_FIRST, SCENARIO_RATE, 0, "the first command must be 'rate N'"},
    {"amp x", false, SCENARIO_RATE_FIRST, SCENARIO_RATE, 0, "the first command must be 'rate N'"},
    // Bad numbers.
    {"rate x", false, SCENARIO_BAD_NUMBER, SCENARIO_RATE, 0, "malformed number 'x'"},
    {"amp 1.5", true, SCENARIO_BAD_NUMBER, SCENARIO_RATE, 0, "malformed number '1.5'"},
    {"ref 44O", true, SCENARIO_BAD_NUMBER, SCENARIO_RATE, 0, "malformed number '44O'"},
    {"amp -", true, SCENARIO_BAD_NUMBER, SCENARIO_RATE, 0, "malformed number '-'"},
    {"note +", true, SCENARIO_BAD_NUMBER, SCENARIO_RATE, 0, "malformed number '+'"},
    {"note --1", true, SCENARIO_BAD_NUMBER, SCENARIO_RATE, 0, "malformed number '--1'"},
    // Bad block counts: no sign, digits only, at most 18 of them.
    {"render -1", true, SCENARIO_BAD_COUNT, SCENARIO_RATE, 0, "malformed block count '-1'"},
    {"render +1", true, SCENARIO_BAD_COUNT, SCENARIO_RATE, 0, "malformed block count '+1'"},
    {"render 1e3", true, SCENARIO_BAD_COUNT, SCENARIO_RATE, 0, "malformed block count '1e3'"},
    {"render 1000000000000000000", true, SCENARIO_BAD_COUNT, SCENARIO_RATE, 0,
     "malformed block count '1000000000000000000'"},
};
// clang-format on

TEST(ScenarioTest, ReadsOrRefusesEachLine) {
    for (const ReadCase& c : READ_CASES) {
        SCOPED_TRACE(c.text);
        ScenarioReader reader = c.afterRate ? readerAfterRate() : ScenarioReader{};
        ScenarioLine line;
        const ScenarioRead read = readLine(reader, c.text, line);
        EXPECT_EQ(read, c.read);
        if (read == SCENARIO_COMMAND) {
            EXPECT_EQ(line.word, c.word);
            EXPECT_EQ(line.value, c.value);
        } else if (read != SCENARIO_NOTHING) {
            EXPECT_EQ(scenarioProblemText(read, line), c.message);
        }
    }
}

TEST(ScenarioTest, OnlyARateOpensTheScenario) {
    ScenarioReader reader;
    ScenarioLine line;
    EXPECT_EQ(readLine(reader, "rate x", line), SCENARIO_BAD_NUMBER);
    EXPECT_EQ(readLine(reader, "start", line), SCENARIO_RATE_FIRST);
    EXPECT_EQ(readLine(reader, "rate 0", line), SCENARIO_COMMAND);
    EXPECT_EQ(readLine(reader, "start", line), SCENARIO_COMMAND);
}

std::string recordedText;

void recordInto(const char* line, uint32_t length) { recordedText.append(line, length); }

// A session's calls, one letter each: r a rendered block, a `amp 33`, s `silence`, f a flush.
struct RecordCase {
    const char* calls;
    const char* text;
};

// clang-format off
const RecordCase RECORD_CASES[] = {
    {"", ""},
    {"f", ""},
    {"rrr", ""},  // nothing written until the next line or a flush
    {"rrrf", "render 3\n"},
    {"rrfrf", "render 2\nrender 1\n"},
    {"rrarsf", "render 2\namp 33\nrender 1\nsilence\n"},
    {"asrff", "amp 33\nsilence\nrender 1\n"},
};
// clang-format on

TEST(ScenarioTest, RecorderJoinsRenderedBlocks) {
    for (const RecordCase& c : RECORD_CASES) {
        SCOPED_TRACE(c.calls);
        recordedText.clear();
        ScenarioRecorder recorder{recordInto, 0};
        for (const char* call = c.calls; *call; ++call) {
            if (*call == 'r') recordRenderedBlock(recorder);
            if (*call == 'a') recordScenarioLine(recorder, SCENARIO_AMP, 33);
            if (*call == 's') recordScenarioLine(recorder, SCENARIO_SILENCE);
            if (*call == 'f') flushScenarioRenders(recorder);
        }
        EXPECT_EQ(recordedText, c.text);
    }
}

}  // namespace
