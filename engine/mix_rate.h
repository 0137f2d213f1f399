// Which rate a device's report leaves the engine at: shared by the desktop backends and the web
// module, which asks the AudioContext instead of a device.
#pragma once

#include <cstdint>

#include "tone_state.h"

constexpr int64_t MIX_RATE_MIN = 8000;
constexpr int64_t MIX_RATE_MAX = 384000;

// The rate a device reported, if the pitch tables can work with it (8000..384000 Hz); anything
// else counts as unreadable and gives DEFAULT_SAMPLE_RATE (below about 80 Hz the tables divide
// by zero and the tone goes silent for good).
constexpr int32_t usableMixRate(int64_t reported) {
    if (reported < MIX_RATE_MIN || reported > MIX_RATE_MAX) return DEFAULT_SAMPLE_RATE;
    return static_cast<int32_t>(reported);
}
