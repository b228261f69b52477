#include "main.h"

namespace tremolark {

int main() { return 0; }

}  // namespace tremolark
