// A thin wrapper over the terminfo database, so that no other file sees the
// capability macros of <term.h>.
#pragma once

#include <string>

namespace textdisplay::terminfo {

// Loads the entry of the terminal named by TERM for output on `fd`.
// False when there is no such entry.
bool setup(int fd);

// A string capability ready to send (padding removed); empty when the
// terminal lacks it.
std::string get(const char* name);
// A numeric capability; -1 when absent.
int number(const char* name);
// A boolean capability.
bool flag(const char* name);
// A parameterised string capability with one or two arguments, expanded;
// empty when the terminal lacks it.
std::string expand(const char* name, int a);
std::string expand(const char* name, int a, int b);

}  // namespace textdisplay::terminfo
