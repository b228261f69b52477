#ifndef VELTRIX_ENGINE_PROJECT_H_
#define VELTRIX_ENGINE_PROJECT_H_

#include "veltrix/veltrix_windows.h"

#include <string>
#include <vector>

// What the engine needs to know to run an application: where its files are and how to enter it.
struct EngineProject {
  // Joins the folder and each file name as they stand; nothing is resolved or normalised.
  explicit EngineProject(const std::wstring& folder);

  std::wstring assetFolder;
  std::wstring icuDataFile;
  std::wstring appLibraryFile;
  // Empty: the application's default entry point, main.
  std::string entryPointName;
  std::vector<std::string> entryPointArguments;
  VeltrixDesktopGpuPreference gpuPreference = VeltrixDesktopGpuPreferenceDefault;
  VeltrixDesktopUiThreadPolicy uiThreadPolicy = VeltrixDesktopUiThreadPolicyDefault;
};

#endif  // VELTRIX_ENGINE_PROJECT_H_
