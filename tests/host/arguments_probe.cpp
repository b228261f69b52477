// Prints what CollectProgramArguments makes of this process's command line, one argument a
// line as hexadecimal UTF-8 bytes, so that the test sees the exact bytes.
#include <cstdio>

#include "utils.h"

int main() {
  for (const std::string& argument : CollectProgramArguments()) {
    std::printf("arg ");
    for (unsigned char byte : argument) std::printf("%02x", byte);
    std::printf("\n");
  }
  std::printf("end\n");
  return 0;
}
