// renderBlock per frame next to the cheapest honest loop that makes the same tone: one libm
// sin per frame. Prints both and their ratio, and the same for each voice, whose harmonics cost
// about a sine each.
//
//   render_bench [--smoke] [benchmark flags...]
// --smoke: each benchmark as briefly as still gives a median (for scripts/bench --smoke).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "renderer.h"
#include "tone_state.h"
#include "voice.h"

namespace {

// Median CPU nanoseconds per frame, keyed by benchmark function name. RatioReporter fills it
// during the run and main reads it afterwards.
std::map<std::string, double> nsPerFrame;

void startTone(int32_t rate, uint8_t voice = VOICE_SINE) {
    resetToneState();
    startEngine(rate);
    setVoice(voice);
    setAmplitude(33);
}

// C5, in the sine or a voice: at 48000 Hz every harmonic of a voice's table is below the band
// limit.
void BM_renderBlockVoice(benchmark::State& state, uint8_t voice) {
    startTone(48000, voice);
    static int16_t block[MIX_BLOCK_FRAMES];
    for (auto _ : state) {
        renderBlock(block);
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * MIX_BLOCK_FRAMES);
}

void BM_renderBlock(benchmark::State& state) { BM_renderBlockVoice(state, VOICE_SINE); }

// A pitch change in every block: the ramp branches taken all the time.
void BM_renderBlockRamping(benchmark::State& state) {
    startTone(48000);
    static int16_t block[MIX_BLOCK_FRAMES];
    uint8_t note = 0;
    for (auto _ : state) {
        // Stepping by 7 modulo 60 goes 7, 14, ..., 56, 3: consecutive notes differ, and since 7
        // and 60 share no factor, all 60 come up before one repeats.
        setNote(note = static_cast<uint8_t>((note + 7) % 60));
        renderBlock(block);
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * MIX_BLOCK_FRAMES);
}

void BM_bareSinLoop(benchmark::State& state) {
    static int16_t block[MIX_BLOCK_FRAMES];
    double phase = 0;
    // Cycles per frame, about 0.0109; the factor applied where phase advances turns it into
    // radians.
    const double step = 523.2511306011972 / 48000.0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < MIX_BLOCK_FRAMES; ++i) {
            block[i] = static_cast<int16_t>(std::sin(phase) * 10813.0);
            phase += step * 6.283185307179586;
        }
        // Makes the compiler assume the samples are read, so the loop storing them can't be
        // dropped.
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * MIX_BLOCK_FRAMES);
}

// Repeated and interleaved, so that a noisy moment of the machine hits both sides alike; the
// ratio is taken between medians.
struct Bench {
    const char* name;
    void (*function)(benchmark::State&);
};
const Bench BENCHES[] = {{"BM_bareSinLoop", BM_bareSinLoop},
                         {"BM_renderBlock", BM_renderBlock},
                         {"BM_renderBlockRamping", BM_renderBlockRamping}};

void registerBenchmarks(double minTime, int repetitions) {
    for (const Bench& bench : BENCHES)
        benchmark::RegisterBenchmark(bench.name, bench.function)
            ->MinTime(minTime)
            ->Repetitions(repetitions)
            ->ReportAggregatesOnly(true);
    for (uint8_t voice = VOICE_SOFT; voice < VOICE_COUNT; ++voice)
        benchmark::RegisterBenchmark(
            (std::string("BM_renderBlockVoice/") + VOICE_NAMES[voice]).c_str(), BM_renderBlockVoice,
            voice)
            ->MinTime(minTime)
            ->Repetitions(repetitions)
            ->ReportAggregatesOnly(true);
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;

    // Prints the usual table, then keeps just the medians. One iteration makes one block, so its
    // time divided by MIX_BLOCK_FRAMES is the time per frame.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                nsPerFrame[run.run_name.function_name] = run.GetAdjustedCPUTime() /
                                                         static_cast<double>(MIX_BLOCK_FRAMES);
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
    if (smoke) args.erase(args.begin() + 1);
    const int repetitions = smoke ? 3 : 9;
    registerBenchmarks(smoke ? 0.01 : 0.3, repetitions);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    // Colour only on a terminal: the figures also go to logs.
    RatioReporter reporter(isatty(fileno(stdout)) ? benchmark::ConsoleReporter::OO_Defaults
                                                  : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double bare = nsPerFrame["BM_bareSinLoop"];
    std::printf("\nper frame (CPU, median of %d interleaved repetitions):\n", repetitions);
    for (const auto& [name, ns] : nsPerFrame)
        std::printf("  %-36s %7.2f ns  %5.2fx the bare sin loop\n", name.c_str(), ns,
                    bare > 0 ? ns / bare : 0.0);
    const double sine = nsPerFrame["BM_renderBlock"];
    for (uint8_t voice = VOICE_SOFT; voice < VOICE_COUNT; ++voice) {
        const int harmonics = VOICE_TABLES[voice].count;
        const double ns = nsPerFrame[std::string("BM_renderBlockVoice/") + VOICE_NAMES[voice]];
        std::printf(
            "  %-8s %2d harmonics: %5.2fx the sine's block, %5.2f bare sines a frame (%.2f a "
            "harmonic)\n",
            VOICE_NAMES[voice], harmonics, sine > 0 ? ns / sine : 0.0, bare > 0 ? ns / bare : 0.0,
            bare > 0 ? ns / bare / harmonics : 0.0);
    }
    std::printf("  one block of %u frames at 48000 Hz plays for %.1f ms\n", MIX_BLOCK_FRAMES,
                MIX_BLOCK_FRAMES * 1000.0 / 48000.0);
    benchmark::Shutdown();
    return 0;
}
