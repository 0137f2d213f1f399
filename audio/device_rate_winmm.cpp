// The default render endpoint's mix rate through the MMDevice property store.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <mmreg.h>
#include <objbase.h>
#include <mmdeviceapi.h>
#include <propsys.h>
#include <propidl.h>

#include "device_rate.h"

#include "audio_output.h"
#include "tone_state.h"

namespace {

// {F19F064D-082C-4E27-BC73-6882A1BB8E4C}, 0: the engine's mix format of an endpoint. No
// import library defines it.
const PROPERTYKEY AUDIO_ENGINE_DEVICE_FORMAT = {
    {0xf19f064d, 0x082c, 0x4e27, {0xbc, 0x73, 0x68, 0x82, 0xa1, 0xbb, 0x8e, 0x4c}}, 0};

// Major, minor and service pack are compared in that order of weight against 6.0 without a service
// pack, so 6.1 passes and 5.1 does not.
bool isWindowsVistaOrLater() {
    OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    version.dwMajorVersion = 6;
    version.dwMinorVersion = 0;
    version.wServicePackMajor = 0;
    DWORDLONG mask = 0;
    // Each call adds one condition to the mask it is given, so the result is passed on; the fields
    // named here must match the flags of the final call.
    mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    return VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR,
                              mask) != FALSE;
}

}  // namespace

int32_t discoverSampleRate() {
    int32_t rate = DEFAULT_SAMPLE_RATE;
    if (!isWindowsVistaOrLater()) return rate;
    const HRESULT init = CoInitialize(nullptr);
    // Any other result, S_FALSE included, skips the query and leaves the default rate.
    if (init == S_OK) {
        IMMDeviceEnumerator* enumerator = nullptr;
        IMMDevice* device = nullptr;
        IPropertyStore* store = nullptr;
        // The chain stops at the first failure, so each step uses a pointer the one before has
        // filled in, and those not reached stay null for the releases below.
        if (SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                                       __uuidof(IMMDeviceEnumerator),
                                       reinterpret_cast<void**>(&enumerator))) &&
            SUCCEEDED(enumerator->GetDefaultAudioEndpoint(eRender, eMultimedia, &device)) &&
            SUCCEEDED(device->OpenPropertyStore(STGM_READ, &store))) {
            PROPVARIANT value;
            PropVariantInit(&value);
            // The size test makes sure the blob reaches past nSamplesPerSec before it is read
            // through the cast pointer.
            if (SUCCEEDED(store->GetValue(AUDIO_ENGINE_DEVICE_FORMAT, &value)) &&
                value.vt == VT_BLOB && value.blob.pBlobData != nullptr &&
                value.blob.cbSize >= sizeof(WAVEFORMATEX)) {
                // WAVEFORMATEXTENSIBLE begins with a WAVEFORMATEX, so both forms read alike.
                const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(value.blob.pBlobData);
                rate = usableMixRate(wave->nSamplesPerSec);
            }
            // Frees the blob that wave points into, so the rate has to be taken before this.
            PropVariantClear(&value);
        }
        // The interfaces are released in the reverse order of their creation, and before
        // CoUninitialize, after which they may no longer be used.
        if (store) store->Release();
        if (device) device->Release();
        if (enumerator) enumerator->Release();
    }
    // S_FALSE (already initialised on this thread) also takes a reference that must be undone.
    if (SUCCEEDED(init)) CoUninitialize();
    return rate;
}
