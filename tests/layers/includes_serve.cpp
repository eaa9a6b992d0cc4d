// Compiled with the include directories of one library: it must fail
// (the server's header is not found) for every library that does not link
// the server, and compile for the server itself.
#include "host/serve/serve.h"

int main() { return plumehost::ServeOptions{}.port == 0; }
