// Stands in for the application library: records how the engine entered it.
#include <string>
#include <vector>

namespace {

int runCount = 0;
bool argumentArrayGiven = false;
std::vector<std::string> arguments;

}  // namespace

extern "C" {

void TestAppEntry(int argc, const char* const* argv) {
  ++runCount;
  argumentArrayGiven = argv != nullptr;
  arguments.clear();
  for (int i = 0; argv != nullptr && i < argc; ++i) arguments.emplace_back(argv[i]);
}

int TestAppRunCount() { return runCount; }

int TestAppArgumentCount() { return static_cast<int>(arguments.size()); }

bool TestAppArgumentArrayGiven() { return argumentArrayGiven; }

const char* TestAppArgument(int index) { return arguments.at(static_cast<size_t>(index)).c_str(); }

}  // extern "C"
