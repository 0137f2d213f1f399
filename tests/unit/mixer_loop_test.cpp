// The mixer loop on a backend that records what it is handed: each block rendered into the
// buffer it then queues, the buffers in turn, one wait after each block, the hand-off waited
// out by pausing, and the end as soon as `running` drops.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mixer_loop.h"
#include "renderer.h"
#include "test_support.h"
#include "tone_state.h"

namespace {

struct RecordingBackend {
    uint8_t bufferIndex = 0;
    int16_t buffers[MIX_BUFFER_COUNT][MIX_BLOCK_FRAMES] = {};
    std::string calls;  // q<i> for each queue, w for each wait, p for each pause
    std::vector<std::vector<int16_t>> queued;
    int blocksToRun = 0;
    int pausesHeld = 0;  // the hand-off stays held for this many pauses

    int16_t* buffer(uint8_t i) { return buffers[i]; }
    void queue(uint8_t i) {
        calls += 'q';
        calls += static_cast<char>('0' + i);
        queued.emplace_back(buffers[i], buffers[i] + MIX_BLOCK_FRAMES);
    }
    void waitFree() {
        calls += "w";
        if (static_cast<int>(queued.size()) >= blocksToRun) toneState.running.store(0);
    }
    void pause() {
        calls += "p";
        if (--pausesHeld == 0) toneState.rendering.store(RENDER_IDLE);
    }
};

struct NoPause {
    uint8_t bufferIndex = 0;
    int16_t* buffer(uint8_t);
    void queue(uint8_t);
    void waitFree();
};
struct WideIndex {
    int bufferIndex = 0;
    int16_t* buffer(uint8_t);
    void queue(uint8_t);
    void waitFree();
    void pause();
};
struct SharedIndex {  // the stream's own index, as the Windows backend keeps it
    uint8_t& bufferIndex;
    int16_t* buffer(uint8_t);
    void queue(uint8_t);
    void waitFree();
    void pause();
};
static_assert(MixerBackend<RecordingBackend> && MixerBackend<SharedIndex>);
static_assert(!MixerBackend<NoPause> && !MixerBackend<WideIndex>);

class MixerLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        startEngineAt(48000);
        setAmplitude(33);
    }
    void TearDown() override { resetToneState(); }
};

TEST_F(MixerLoopTest, RendersEachBlockIntoTheBufferItQueues) {
    // What the renderer gives for the same start, block by block.
    std::vector<std::vector<int16_t>> expected(5, std::vector<int16_t>(MIX_BLOCK_FRAMES));
    for (auto& block : expected) renderBlock(block.data());
    SetUp();

    RecordingBackend backend;
    backend.blocksToRun = 5;
    // A setter in the middle of its stores when the loop starts: it pauses until released.
    toneState.rendering.store(HANDOFF_WRITING);
    backend.pausesHeld = 2;
    toneState.running.store(1);
    runMixerLoop(backend);

    EXPECT_EQ(backend.calls, "ppq0wq1wq0wq1wq0w");
    EXPECT_EQ(backend.queued, expected);
    EXPECT_EQ(backend.bufferIndex, 1);
    EXPECT_EQ(toneState.rendering.load(), RENDER_IDLE);
}

TEST_F(MixerLoopTest, NothingIsRenderedOnceStopped) {
    RecordingBackend backend;
    backend.bufferIndex = 1;
    runMixerLoop(backend);  // running is 0
    EXPECT_EQ(backend.calls, "");
    EXPECT_EQ(backend.bufferIndex, 1);
}

}  // namespace
