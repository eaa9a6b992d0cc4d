// The terminfo layer of a build without a terminal database (the
// WebAssembly build, whose runs write to memory): no terminal has an entry,
// so the display falls back to its pass-through console.
#include "textdisplay/terminfo.h"

namespace textdisplay::terminfo {

bool setup(int) { return false; }
std::string get(const char*) { return {}; }
int number(const char*) { return -1; }
bool flag(const char*) { return false; }
std::string expand(const char*, int) { return {}; }
std::string expand(const char*, int, int) { return {}; }

}  // namespace textdisplay::terminfo
