/* A stand-in for inpoutx64.dll whose driver is not open (IsInpOutDriverOpen says FALSE), and,
   built for 32-bit Windows, the wrong DLL under the right name: the driver's failures that
   patrev.exe must tell apart. */
#include <windows.h>

__declspec(dllexport) void __stdcall Out32(USHORT port, UCHAR value) {
    (void)port;
    (void)value;
}

__declspec(dllexport) BOOL __stdcall IsInpOutDriverOpen(void) {
    return FALSE;
}
