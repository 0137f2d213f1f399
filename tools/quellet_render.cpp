// quellet-render: plays a scenario (scenario.h) through the tone engine without a device.
// Reads one command a line from standard input, writes rendered blocks to standard output as
// raw signed 16-bit little-endian samples and state dumps to standard error. Errors: a
// message naming the line, exit status 2.

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

#include "quellet_identity.h"
#include "renderer.h"
#include "scenario.h"
#include "tone_state.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

void dumpState(FILE* f) {
    const ToneState& t = toneState;
    std::fprintf(f, "octaveIndex=%u\n", static_cast<unsigned>(t.octaveIndex));
    std::fprintf(f, "noteIndex=%u\n", static_cast<unsigned>(t.noteIndex));
    std::fprintf(f, "referencePitch=%" PRId32 "\n", t.referencePitch);
    std::fprintf(f, "temperament=%u\n", static_cast<unsigned>(t.temperament));
    std::fprintf(f, "key=%u\n", static_cast<unsigned>(t.key));
    std::fprintf(f, "sampleRate=%" PRId32 "\n", rateInForce());
    std::fprintf(f, "smoothCoef=%.17g\n", t.smoothCoef);
    std::fprintf(f, "rampLength=%" PRIu32 "\n", t.rampLength);
    for (int i = 0; i < NOTE_COUNT; ++i)
        std::fprintf(f, "ratioTable[%d]=%.17g\n", i, t.ratioTable[i]);
    std::fprintf(f, "targetAmplitude=%.17g\n", t.targetAmplitude.load());
    std::fprintf(f, "fadeInAmplitude=%.17g\n", t.fadeInAmplitude.load());
    std::fprintf(f, "pendingPhaseStep=%.17g\n", t.pendingPhaseStep.load());
    std::fprintf(f, "rampState=%" PRId32 "\n", t.rampState.load());
    std::fprintf(f, "pendingVoice=%" PRId32 "\n", t.pendingVoice.load());
    std::fprintf(f, "amplitude=%.17g\n", t.amplitude);
    std::fprintf(f, "phase=%.17g\n", t.phase);
    std::fprintf(f, "phaseStep=%.17g\n", t.phaseStep);
    std::fprintf(f, "rampCounter=%" PRIu32 "\n", t.rampCounter);
    std::fprintf(f, "rampStep=%.17g\n", t.rampStep);
    std::fprintf(f, "rampTarget=%.17g\n", t.rampTarget);
    std::fprintf(f, "ditherSeed=%" PRIu32 "\n", t.ditherSeed);
    std::fprintf(f, "previousDither=%.17g\n", t.previousDither);
    std::fprintf(f, "voice=%" PRId32 "\n", t.voice);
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

int16_t renderBuffer[MIX_BLOCK_FRAMES];

// One block, rendered as the mixer does it (under the hand-off), and written.
void renderNextBlock() {
    withRenderHandoff([] { renderBlock(renderBuffer); });
    writeBlock(renderBuffer);
}

// Called through a pointer that the optimiser cannot see through, so that every block is a
// call of its own, as it is in the page's worklet. node runs a wasm function as its quick
// compiler made it and switches to the optimised code only at a later call: a `render N` of
// minutes inlined into one call would run unoptimised to its end.
void (*const volatile renderNext)() = renderNextBlock;

bool renderBlocks(uint64_t count) {
    for (uint64_t k = 0; k < count; ++k) renderNext();
    return !std::ferror(stdout);
}

// What the player does for a word of its own: false when it could not write its output.
bool play(const ScenarioLine& command) {
    switch (command.word) {
    case SCENARIO_RENDER:
        return renderBlocks(command.value);
    case SCENARIO_STATE:
        std::fflush(stdout);
        dumpState(stderr);
        return true;
    default:
        SCENARIO_WORDS[command.word].apply(command.value);
        return true;
    }
}

int cannotWrite() {
    std::fprintf(stderr, "quellet-render: cannot write samples to standard output\n");
    return 1;
}

const char* const USAGE = "Usage: quellet-render [--help | --version] < SCENARIO > SAMPLES\n";

const char* const HELP =
    "Renders the tone engine without a sound device: reads one command a line on standard\n"
    "input and writes the rendered blocks to standard output as raw signed 16-bit\n"
    "little-endian mono samples.\n"
    "\n"
    "  rate N     sample rate N, rate tables filled; must come first\n"
    "  start      install the start pitch (C5)\n"
    "  amp P      set the amplitude to P % (as a 16-bit unsigned value)\n"
    "  note I     select note index I (as an 8-bit unsigned value; 33 is A4)\n"
    "  ref HZ     set A4 to HZ (as a 32-bit signed value; clamped to 400..499)\n"
    "  temperament T  choose temperament T (as an 8-bit unsigned value; 0 is Equal)\n"
    "  key K      choose the temperament's key K (as an 8-bit unsigned value; 0 is C)\n"
    "  voice V    choose voice V (as an 8-bit unsigned value; 0 is Sine)\n"
    "  render K   render K blocks of 4096 frames\n"
    "  state      every field of the tone state to standard error\n"
    "\n"
    "Blank lines and lines starting with # are ignored. An unknown command or a malformed\n"
    "number ends it with a message naming the line and exit status 2.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const std::string option = argv[1];
        if (argc == 2 && option == "--help") {
            std::printf("%s\n%s", USAGE, HELP);
            return 0;
        }
        if (argc == 2 && option == "--version") {
            std::printf("quellet-render %s\n", QUELLET_VERSION);
            return 0;
        }
        std::fprintf(stderr, "quellet-render: unexpected argument '%s'\n%s",
                     argv[argc == 2 ? 1 : 2], USAGE);
        return 2;
    }
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    resetToneState();
    ScenarioReader reader;
    unsigned long lineNumber = 0;
    std::string line;
    while (readLine(line)) {
        ++lineNumber;
        ScenarioLine command;
        const ScenarioRead read = readScenarioLine(reader, line.data(), line.size(), command);
        if (read == SCENARIO_NOTHING) continue;
        if (read != SCENARIO_COMMAND) return fail(lineNumber, scenarioProblemText(read, command));
        if (!play(command)) return cannotWrite();
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return cannotWrite();
    return 0;
}
