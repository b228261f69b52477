#ifndef RUNNER_HOST_MAIN_H_
#define RUNNER_HOST_MAIN_H_

#include <windows.h>

// 0 once the window has been closed, 1 when it cannot be opened. The arguments are unused:
// the command line is read again and the window shows itself at its first frame.
int HostMain(HINSTANCE instance, HINSTANCE previousInstance, wchar_t* commandLine, int showCommand);

#endif  // RUNNER_HOST_MAIN_H_
