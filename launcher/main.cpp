// The Linux program: runs the application's entry from the app library.
#include "main.h"

int main() { return tremolark::main(); }
