// Fills one block of 16-bit mono PCM from the tone state: the sine or a voice (voice.h),
// amplitude glide, pitch-change ramps (a change of voice included) and dither. The caller
// holds the hand-off (withRenderHandoff) for the whole call.
#pragma once

#include <cstdint>

void renderBlock(int16_t* out);

// The same for any number of frames; renderBlock is renderFrames(out, MIX_BLOCK_FRAMES). Lets
// tests step the ramps frame by frame.
void renderFrames(int16_t* out, uint32_t count);

// After an outage of the output (a lost server, a suspended browser context) the tone comes
// back as it began: from silence, through the renderer's own glide to the chosen level (or the
// rest of a fade-in, rescaled to start from 0), never with a jump. The caller holds the
// hand-off, between blocks.
void fadeInFromSilence();

// The output came back at another rate (a device reopened): the rate-derived fields follow it,
// and the tone's step and a requested one are rescaled so that their pitch stays. A fade in
// progress is cut to the new ramp length at most. The caller holds the hand-off, between blocks;
// a note chosen meanwhile has its step worked out against the new rate once the setter holds
// the hand-off.
void changeSampleRate(int32_t rate);
