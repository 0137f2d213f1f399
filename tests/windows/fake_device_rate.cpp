// A stand-in for the device's rate query, linked into a test build of the program: Wine's device
// keeps reporting the rate its sound server had when the session began, so a device that comes
// back at another rate cannot be made under Wine itself.
//
// Each query reads the rate from the file that QUELLET_FAKE_RATE_FILE names (a Windows path;
// digits, anything after them ignored) and answers it through usableMixRate, as the real query
// answers what the device reports; no file or no number gives what an unreadable device gives.
// Each query is recorded on standard error, one line "fake device: rate R" (one write, as the
// trace writes its lines).

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "audio_output.h"
#include "device_rate.h"

namespace {

int64_t rateInFile() {
    char path[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("QUELLET_FAKE_RATE_FILE", path, sizeof path);
    if (n == 0 || n >= sizeof path) return 0;
    const HANDLE file = CreateFileA(path, GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    char text[16] = "";
    DWORD got = 0;
    ReadFile(file, text, sizeof text - 1, &got, nullptr);
    CloseHandle(file);
    int64_t rate = 0;
    for (DWORD i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i)
        rate = rate * 10 + (text[i] - '0');
    return rate;
}

}  // namespace

int32_t discoverSampleRate() {
    const int32_t rate = usableMixRate(rateInFile());
    char line[48];
    const int length = wsprintfA(line, "fake device: rate %d\n", rate);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(length), &written, nullptr);
    return rate;
}
