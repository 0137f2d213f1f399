// quellet-render: plays a scenario of setter calls through the tone engine without a device.
// Reads one command a line from standard input, writes rendered blocks to standard output as
// raw signed 16-bit little-endian samples and state dumps to standard error.
//
//   rate N     set the sample rate and fill the rate tables (must come first)
//   start      install the start pitch
//   amp P      setAmplitude(P)      (converted to 16 bits unsigned, as the setter's parameter)
//   note I     setNote(I)           (8 bits unsigned)
//   ref HZ     setReferencePitch(HZ) (32 bits signed)
//   render K   render K blocks
//   state      dump every field of the tone state
// Blank lines and lines starting with '#' are ignored. Errors: a message, exit status 2.

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../engine/renderer.h"
#include "../engine/tone_state.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// Parses an optionally signed decimal integer and gives it modulo 2^64, so that the narrowing
// to a setter's parameter type afterwards behaves as the language's conversion does.
bool parseWrapped(const std::string& text, uint64_t& value) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return false;
    uint64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10u + static_cast<uint64_t>(text[i] - '0');
    }
    value = negative ? (~v + 1u) : v;
    return true;
}

// A non-negative count that must fit as it is.
bool parseCount(const std::string& text, uint64_t& value) {
    if (text.empty() || text.size() > 18) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    value = std::stoull(text);
    return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i])) ++i;
        size_t j = i;
        while (j < line.size() && !isBlank(line[j])) ++j;
        if (j > i) words.push_back(line.substr(i, j - i));
        i = j;
    }
    return words;
}

void dumpState(FILE* f) {
    const ToneState& t = toneState;
    std::fprintf(f, "octaveIndex=%u\n", static_cast<unsigned>(t.octaveIndex));
    std::fprintf(f, "noteIndex=%u\n", static_cast<unsigned>(t.noteIndex));
    std::fprintf(f, "referencePitch=%" PRId32 "\n", t.referencePitch);
    std::fprintf(f, "sampleRate=%" PRId32 "\n", t.sampleRate);
    std::fprintf(f, "smoothCoef=%.17g\n", t.smoothCoef);
    std::fprintf(f, "rampLength=%" PRIu32 "\n", t.rampLength);
    for (int i = 0; i < NOTE_COUNT; ++i) std::fprintf(f, "ratioTable[%d]=%.17g\n", i, t.ratioTable[i]);
    std::fprintf(f, "targetAmplitude=%.17g\n", t.targetAmplitude.load());
    std::fprintf(f, "fadeInAmplitude=%.17g\n", t.fadeInAmplitude.load());
    std::fprintf(f, "pendingPhaseStep=%.17g\n", t.pendingPhaseStep.load());
    std::fprintf(f, "rampState=%" PRId32 "\n", t.rampState.load());
    std::fprintf(f, "amplitude=%.17g\n", t.amplitude);
    std::fprintf(f, "phase=%.17g\n", t.phase);
    std::fprintf(f, "phaseStep=%.17g\n", t.phaseStep);
    std::fprintf(f, "rampCounter=%" PRIu32 "\n", t.rampCounter);
    std::fprintf(f, "rampStep=%.17g\n", t.rampStep);
    std::fprintf(f, "rampTarget=%.17g\n", t.rampTarget);
    std::fprintf(f, "ditherSeed=%" PRIu32 "\n", t.ditherSeed);
    std::fprintf(f, "previousDither=%.17g\n", t.previousDither);
    std::fprintf(f, "rendering=%" PRId32 "\n", t.rendering.load());
    std::fprintf(f, "running=%" PRId32 "\n", t.running.load());
    std::fflush(f);
}

void writeBlock(const int16_t* block) {
    unsigned char bytes[MIX_BLOCK_FRAMES * 2];
    for (uint32_t i = 0; i < MIX_BLOCK_FRAMES; ++i) {
        const uint16_t u = static_cast<uint16_t>(block[i]);
        bytes[2 * i] = static_cast<unsigned char>(u & 0xff);
        bytes[2 * i + 1] = static_cast<unsigned char>(u >> 8);
    }
    std::fwrite(bytes, 1, sizeof bytes, stdout);
}

int fail(unsigned long lineNumber, const std::string& what) {
    std::fflush(stdout);
    std::fprintf(stderr, "quellet-render: line %lu: %s\n", lineNumber, what.c_str());
    return 2;
}

bool readLine(std::string& line) {
    line.clear();
    int c;
    while ((c = std::getc(stdin)) != EOF) {
        if (c == '\n') return true;
        line.push_back(static_cast<char>(c));
    }
    return !line.empty();
}

}  // namespace

int main() {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    resetToneState();
    static int16_t block[MIX_BLOCK_FRAMES];
    bool haveRate = false;
    unsigned long lineNumber = 0;
    std::string line;
    while (readLine(line)) {
        ++lineNumber;
        const std::vector<std::string> words = splitWords(line);
        if (words.empty() || words[0][0] == '#') continue;
        const std::string& cmd = words[0];
        const bool takesValue = cmd == "rate" || cmd == "amp" || cmd == "note" || cmd == "ref" ||
                                cmd == "render";
        const bool bare = cmd == "start" || cmd == "state";
        if (!takesValue && !bare) return fail(lineNumber, "unknown command '" + cmd + "'");
        if (bare && words.size() != 1) return fail(lineNumber, "'" + cmd + "' takes no value");
        if (takesValue && words.size() != 2)
            return fail(lineNumber, "'" + cmd + "' takes exactly one number");
        if (!haveRate && cmd != "rate") return fail(lineNumber, "the first command must be 'rate N'");

        uint64_t value = 0;
        if (cmd == "render") {
            if (!parseCount(words[1], value))
                return fail(lineNumber, "malformed block count '" + words[1] + "'");
        } else if (takesValue && !parseWrapped(words[1], value)) {
            return fail(lineNumber, "malformed number '" + words[1] + "'");
        }

        if (cmd == "rate") {
            toneState.sampleRate = static_cast<int32_t>(static_cast<uint32_t>(value));
            initPitchTables();
            haveRate = true;
        } else if (cmd == "start") {
            installStartPitch();
        } else if (cmd == "amp") {
            setAmplitude(static_cast<uint16_t>(value));
        } else if (cmd == "note") {
            setNote(static_cast<uint8_t>(value));
        } else if (cmd == "ref") {
            setReferencePitch(static_cast<int32_t>(static_cast<uint32_t>(value)));
        } else if (cmd == "render") {
            for (uint64_t k = 0; k < value; ++k) {
                // As the mixer does: claim the hand-off for the block.
                while (!beginRender()) {
                }
                renderBlock(block);
                endRender();
                writeBlock(block);
            }
            if (std::ferror(stdout)) {
                std::fprintf(stderr, "quellet-render: cannot write samples to standard output\n");
                return 1;
            }
        } else {
            std::fflush(stdout);
            dumpState(stderr);
        }
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "quellet-render: cannot write samples to standard output\n");
        return 1;
    }
    return 0;
}
