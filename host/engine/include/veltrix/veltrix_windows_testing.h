// Controls of the engine library that only tests use.
#ifndef VELTRIX_WINDOWS_TESTING_H_
#define VELTRIX_WINDOWS_TESTING_H_

#include "veltrix/veltrix_windows.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Back to the real monitors, no held frames, nothing consumed, counters and events cleared.
VELTRIX_EXPORT void VeltrixDesktopTestingReset(void);
// Every monitor reports this DPI; 0 for the monitors' own.
VELTRIX_EXPORT void VeltrixDesktopTestingSetMonitorDpi(UINT dpi);
// While held, no view draws a frame; releasing draws the frames asked for meanwhile.
VELTRIX_EXPORT void VeltrixDesktopTestingHoldFrames(bool held);
// Asks the view for a frame, as a forced redraw does.
VELTRIX_EXPORT void VeltrixDesktopTestingRequestFrame(HWND view);
VELTRIX_EXPORT unsigned VeltrixDesktopTestingFramesDrawn(void);
// The top-level message hook consumes this message with this result; 0 consumes nothing.
VELTRIX_EXPORT void VeltrixDesktopTestingConsumeMessage(UINT message, LRESULT result);
VELTRIX_EXPORT unsigned VeltrixDesktopTestingFontReloads(void);
// Registrar lookups and channel claims in order, one per line, as
// "lookup <plug-in>" and "<plug-in> claims <channel>". Returns the length of the whole text;
// writes at most size - 1 characters and a terminator.
VELTRIX_EXPORT size_t VeltrixDesktopTestingPluginEvents(char* buffer, size_t size);

#ifdef __cplusplus
}
#endif

#endif  // VELTRIX_WINDOWS_TESTING_H_
