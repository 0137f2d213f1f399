// The rate the Windows stream opens at: the default render endpoint's mix rate, read again at
// each reopen, since the device that comes back (another one, or the same after a restart of the
// audio service) may run at another rate. Its own file, so that a test build of the program can
// put a stand-in of its own in its place (tests/windows/fake_device_rate.cpp).
#pragma once

#include <cstdint>

// The mix rate of the default render endpoint, as usableMixRate takes it; DEFAULT_SAMPLE_RATE
// whenever any step fails, and before Windows Vista, which has no such property.
int32_t discoverSampleRate();
