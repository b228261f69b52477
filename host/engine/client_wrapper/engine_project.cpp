/*
 * Derives the engine's asset folder, ICU data and application library paths.
 */
#include "veltrix/engine_project.h"

EngineProject::EngineProject(const std::wstring& folder)
    : assetFolder(folder + L"\\veltrix_assets"),
      icuDataFile(folder + L"\\icudtl.dat"),
      appLibraryFile(folder + L"\\app.so") {}
