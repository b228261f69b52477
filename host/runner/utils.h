#ifndef RUNNER_UTILS_H_
#define RUNNER_UTILS_H_

#include <string>
#include <vector>

// Opens a new console and points standard output and standard error at it.
void OpenDebugConsole();

// The process's command-line arguments after the program name, as UTF-8, in order.
std::vector<std::string> CollectProgramArguments();

// Text that is not valid UTF-16 becomes the empty string, never a substitute character.
std::string WideToUtf8(const wchar_t* text);

#endif  // RUNNER_UTILS_H_
