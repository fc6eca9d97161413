#include "wintypes.h"

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Nothing to set up on this platform: the apartment model only matters to real COM.
HRESULT CoInitialize(void*)
{
    thread_local int depth = 0;
    return depth++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {}
