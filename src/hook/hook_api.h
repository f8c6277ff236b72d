// The hook module's public face: MinHook's calls and status values, nothing more.
#pragma once
#include <windows.h>

enum MH_STATUS {
  MH_UNKNOWN = -1,
  MH_OK = 0,
  MH_ERROR_ALREADY_INITIALIZED,
  MH_ERROR_NOT_INITIALIZED,
  MH_ERROR_ALREADY_CREATED,
  MH_ERROR_NOT_CREATED,
  MH_ERROR_ENABLED,
  MH_ERROR_DISABLED,
  MH_ERROR_NOT_EXECUTABLE,
  MH_ERROR_UNSUPPORTED_FUNCTION,
  MH_ERROR_MEMORY_ALLOC,
  MH_ERROR_MEMORY_PROTECT,
  MH_ERROR_MODULE_NOT_FOUND,
  MH_ERROR_FUNCTION_NOT_FOUND,
};

// The plug-in's export table holds these three and nothing else.
#define MH_API extern "C" __declspec(dllexport)

MH_API MH_STATUS WINAPI MH_Initialize(void);
MH_API MH_STATUS WINAPI MH_CreateHook(LPVOID target, LPVOID detour, LPVOID* original);
MH_API MH_STATUS WINAPI MH_EnableHook(LPVOID target);
