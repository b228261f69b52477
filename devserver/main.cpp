#include "devserver/dev_server.h"

int main() { return 0; }
