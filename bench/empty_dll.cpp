// A DLL whose entry point does nothing: the process attach every DLL built like the
// plug-in costs before the plug-in's own DllMain runs.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
