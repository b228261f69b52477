#include "host_main.h"

#include <objbase.h>

#include "utils.h"
#include "veltrix/engine_project.h"
#include "veltrix_window.h"

int HostMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
  // Output goes to the console of whoever started us; under a debugger, to a console of our own.
  if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent()) OpenDebugConsole();

  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  EngineProject project(L"data");
  project.entryPointArguments = CollectProgramArguments();

  VeltrixWindow window(project);
  if (!window.OpenWindow(L"Tremolark", WindowOrigin{10, 10}, WindowExtent{1280, 920})) return 1;
  window.SetPostQuitOnDestroy(true);

  // GetMessageW gives -1 on failure; only WM_QUIT (0) or a failure ends the loop.
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }

  ::CoUninitialize();
  return 0;
}
