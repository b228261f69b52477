// Stands in for the application library: records how the engine entered it. Started with
// "--record-arguments" first, it also writes its arguments to arguments.txt beside itself, one a
// line as hexadecimal UTF-8, for tests that run it inside another process.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

int runCount = 0;
bool argumentArrayGiven = false;
std::vector<std::string> arguments;

void WriteArgumentsBesideThisLibrary() {
  HMODULE self = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&WriteArgumentsBesideThisLibrary), &self);
  wchar_t path[MAX_PATH];
  std::wstring file(path, ::GetModuleFileNameW(self, path, MAX_PATH));
  file = file.substr(0, file.find_last_of(L'\\')) + L"\\arguments.txt";
  std::FILE* out = _wfopen(file.c_str(), L"w");
  if (out == nullptr) return;
  for (const std::string& argument : arguments) {
    for (unsigned char byte : argument) std::fprintf(out, "%02x", byte);
    std::fprintf(out, "\n");
  }
  std::fclose(out);
}

}  // namespace

extern "C" {

void TestAppEntry(int argc, const char* const* argv) {
  ++runCount;
  argumentArrayGiven = argv != nullptr;
  arguments.clear();
  for (int i = 0; argv != nullptr && i < argc; ++i) arguments.emplace_back(argv[i]);
  if (!arguments.empty() && arguments.front() == "--record-arguments") WriteArgumentsBesideThisLibrary();
}

int TestAppRunCount() { return runCount; }

int TestAppArgumentCount() { return static_cast<int>(arguments.size()); }

bool TestAppArgumentArrayGiven() { return argumentArrayGiven; }

const char* TestAppArgument(int index) { return arguments.at(static_cast<size_t>(index)).c_str(); }

}  // extern "C"
