// Hook registry: MinHook's calls over the decoder, trampoline builder, near buffers and thread freezer.
#include "hook/hook_api.h"

// Not built yet: every call reports an unknown failure, so start-up stops at "MH_Initialize failed".
MH_STATUS WINAPI MH_Initialize(void) { return MH_UNKNOWN; }
MH_STATUS WINAPI MH_CreateHook(LPVOID, LPVOID, LPVOID*) { return MH_ERROR_NOT_INITIALIZED; }
MH_STATUS WINAPI MH_EnableHook(LPVOID) { return MH_ERROR_NOT_INITIALIZED; }
