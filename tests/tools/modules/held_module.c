/* A tiny DLL for the files-in-use tests: a package installs it, a helper program loads it. */
#include <windows.h>

__declspec(dllexport) int held_module_version(void) { return 1; }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) { return TRUE; }
