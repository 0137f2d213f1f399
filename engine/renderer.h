// Fills one block of 16-bit mono PCM from the tone state: sine, amplitude glide, pitch-change
// ramps and dither. The caller holds the hand-off (beginRender) for the whole call.
#pragma once

#include <cstdint>

void renderBlock(int16_t* out);

// The same for any number of frames; renderBlock is renderFrames(out, MIX_BLOCK_FRAMES). Lets
// tests step the ramps frame by frame.
void renderFrames(int16_t* out, uint32_t count);
