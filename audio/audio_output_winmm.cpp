// The audio stream on Windows: the device's mix rate through the MMDevice property store, a
// wave-out stream on the wave mapper fed with two buffers, and a mixer thread paced by a
// counting semaphore that the wave-out completion callback releases.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <objbase.h>
#include <mmdeviceapi.h>
#include <propsys.h>
#include <propidl.h>

#include <cstdint>
#include <cstdlib>

#include "audio_output.h"
#include "mixer_loop.h"
#include "renderer.h"
#include "tone_state.h"

namespace {

constexpr DWORD_PTR HEADER_NEVER_PREPARED = 0xffff;

// After the last block is queued, a closing program lets what is queued play out before the
// stream is reset, so the fade-out is heard to its end instead of being cut. Bounded: two
// blocks' playing time plus this margin, whatever the device does.
constexpr DWORD PLAY_OUT_MARGIN_MS = 150;
constexpr DWORD PLAY_OUT_POLL_MS = 5;

// {F19F064D-082C-4E27-BC73-6882A1BB8E4C}, 0: the engine's mix format of an endpoint. No
// import library defines it.
const PROPERTYKEY AUDIO_ENGINE_DEVICE_FORMAT = {
    {0xf19f064d, 0x082c, 0x4e27, {0xbc, 0x73, 0x68, 0x82, 0xa1, 0xbb, 0x8e, 0x4c}}, 0};

struct AudioStream {
    HWAVEOUT waveOut = nullptr;
    WAVEFORMATEX format = {};
    int16_t* buffers[MIX_BUFFER_COUNT] = {};
    WAVEHDR headers[MIX_BUFFER_COUNT] = {};
    uint8_t bufferIndex = 0;
    HANDLE blockSemaphore = nullptr;
    HANDLE mixerThread = nullptr;
};

AudioStream audioStream;

// What the shared mixer loop needs from this platform.
struct WinmmMixer {
    uint8_t& bufferIndex;
    int16_t* buffer(uint8_t i) { return audioStream.buffers[i]; }
    void queue(uint8_t i) {
        waveOutWrite(audioStream.waveOut, &audioStream.headers[i], sizeof(WAVEHDR));
    }
    void waitFree() { WaitForSingleObject(audioStream.blockSemaphore, INFINITE); }
    void pause() { SwitchToThread(); }
};

bool isWindowsVistaOrLater() {
    OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    version.dwMajorVersion = 6;
    version.dwMinorVersion = 0;
    version.wServicePackMajor = 0;
    DWORDLONG mask = 0;
    mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    return VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR,
                              mask) != FALSE;
}

// Reads the mix rate of the default render endpoint; DEFAULT_SAMPLE_RATE whenever any step
// fails.
int32_t discoverSampleRate() {
    int32_t rate = DEFAULT_SAMPLE_RATE;
    if (!isWindowsVistaOrLater()) return rate;
    const HRESULT init = CoInitialize(nullptr);
    if (init == S_OK) {
        IMMDeviceEnumerator* enumerator = nullptr;
        IMMDevice* device = nullptr;
        IPropertyStore* store = nullptr;
        if (SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                                       __uuidof(IMMDeviceEnumerator),
                                       reinterpret_cast<void**>(&enumerator))) &&
            SUCCEEDED(enumerator->GetDefaultAudioEndpoint(eRender, eMultimedia, &device)) &&
            SUCCEEDED(device->OpenPropertyStore(STGM_READ, &store))) {
            PROPVARIANT value;
            PropVariantInit(&value);
            if (SUCCEEDED(store->GetValue(AUDIO_ENGINE_DEVICE_FORMAT, &value)) &&
                value.vt == VT_BLOB && value.blob.pBlobData != nullptr &&
                value.blob.cbSize >= sizeof(WAVEFORMATEX)) {
                // WAVEFORMATEXTENSIBLE begins with a WAVEFORMATEX, so both forms read alike.
                const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(value.blob.pBlobData);
                rate = usableMixRate(wave->nSamplesPerSec);
            }
            PropVariantClear(&value);
        }
        if (store) store->Release();
        if (device) device->Release();
        if (enumerator) enumerator->Release();
    }
    // S_FALSE (already initialised on this thread) also takes a reference that must be undone.
    if (SUCCEEDED(init)) CoUninitialize();
    return rate;
}

void CALLBACK waveOutDoneCallback(HWAVEOUT, UINT message, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    if (message == WOM_DONE) ReleaseSemaphore(audioStream.blockSemaphore, 1, nullptr);
}

DWORD WINAPI mixerThreadProc(LPVOID) {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    WinmmMixer mixer{audioStream.bufferIndex};
    runMixerLoop(mixer);
    return 0;
}

bool anyHeaderQueued() {
    for (const WAVEHDR& header : audioStream.headers) {
        if (header.dwUser == HEADER_NEVER_PREPARED) continue;
        // The wave-out service clears WHDR_INQUEUE from its own thread once a buffer is played.
        if (reinterpret_cast<const volatile DWORD&>(header.dwFlags) & WHDR_INQUEUE) return true;
    }
    return false;
}

// Waits, bounded, until the queued buffers have been played.
void letQueuedPlayOut() {
    const DWORD rate = audioStream.format.nSamplesPerSec ? audioStream.format.nSamplesPerSec
                                                         : DEFAULT_SAMPLE_RATE;
    const DWORD limit = static_cast<DWORD>(MIX_BUFFER_COUNT * MIX_BLOCK_FRAMES * 1000ull / rate) +
                        PLAY_OUT_MARGIN_MS;
    const DWORD start = GetTickCount();
    while (anyHeaderQueued() && GetTickCount() - start < limit) Sleep(PLAY_OUT_POLL_MS);
}

}  // namespace

void audioShutdown() {
    AudioStream& a = audioStream;
    toneState.running.store(0, std::memory_order_release);
    waitWhileRendering();
    if (a.blockSemaphore) ReleaseSemaphore(a.blockSemaphore, 1, nullptr);
    if (a.mixerThread) {
        WaitForSingleObject(a.mixerThread, INFINITE);
        CloseHandle(a.mixerThread);
        a.mixerThread = nullptr;
    }
    if (a.waveOut) {
        letQueuedPlayOut();
        waveOutReset(a.waveOut);
        for (WAVEHDR& header : a.headers) {
            if (header.dwUser != HEADER_NEVER_PREPARED)
                waveOutUnprepareHeader(a.waveOut, &header, sizeof(WAVEHDR));
        }
        waveOutClose(a.waveOut);
        a.waveOut = nullptr;
    }
    // Only now: with the device closed no completion can reach a closed semaphore.
    if (a.blockSemaphore) {
        CloseHandle(a.blockSemaphore);
        a.blockSemaphore = nullptr;
    }
    for (int16_t*& buffer : a.buffers) {
        std::free(buffer);
        buffer = nullptr;
    }
}

AudioStartResult audioInit() {
    AudioStream& a = audioStream;
    for (WAVEHDR& header : a.headers) header.dwUser = HEADER_NEVER_PREPARED;
    audioShutdown();

    startEngine(discoverSampleRate());
    a.format.wFormatTag = WAVE_FORMAT_PCM;
    a.format.nChannels = 1;
    a.format.nSamplesPerSec = static_cast<DWORD>(toneState.sampleRate);
    a.format.nAvgBytesPerSec = static_cast<DWORD>(toneState.sampleRate) * 2;
    a.format.nBlockAlign = 2;
    a.format.wBitsPerSample = 16;
    a.format.cbSize = 0;
    a.bufferIndex = 0;

    if (waveOutOpen(&a.waveOut, WAVE_MAPPER, &a.format,
                    reinterpret_cast<DWORD_PTR>(&waveOutDoneCallback), 0,
                    CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
        a.waveOut = nullptr;
        return failStart(AUDIO_NO_DEVICE);
    }
    a.blockSemaphore = CreateSemaphoreW(nullptr, 1, MIX_BUFFER_COUNT, nullptr);
    if (!a.blockSemaphore) return failStart(AUDIO_NO_SEMAPHORE);
    for (int16_t*& buffer : a.buffers) {
        buffer = static_cast<int16_t*>(std::calloc(MIX_BLOCK_FRAMES, a.format.nBlockAlign));
        if (!buffer) return failStart(AUDIO_NO_MEMORY);
    }
    for (int i = 0; i < MIX_BUFFER_COUNT; ++i) {
        // Zeroed one at a time, so that a header not reached keeps its never-prepared marker.
        WAVEHDR& header = a.headers[i];
        header = WAVEHDR{};
        header.lpData = reinterpret_cast<LPSTR>(a.buffers[i]);
        header.dwBufferLength = a.format.nBlockAlign * MIX_BLOCK_FRAMES;
        header.dwFlags = WHDR_DONE;
        if (waveOutPrepareHeader(a.waveOut, &header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
            // Not prepared: teardown must leave it alone.
            header.dwUser = HEADER_NEVER_PREPARED;
            return failStart(AUDIO_NO_HEADERS);
        }
    }
    // Raised before the thread exists, so that its first test always finds it set.
    toneState.running.store(1, std::memory_order_release);
    a.mixerThread = CreateThread(nullptr, 0, mixerThreadProc, nullptr, 0, nullptr);
    if (!a.mixerThread) return failStart(AUDIO_NO_THREAD);
    return AUDIO_STARTED;
}
