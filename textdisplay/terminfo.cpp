/*
 * Reads terminal capabilities by name from the entry that setup loads, so setup must succeed
 * first; strings pass through lookup, tparm when there are arguments, and render.
 */
#include "textdisplay/terminfo.h"

#include <curses.h>
#include <term.h>

namespace textdisplay::terminfo {
namespace {

// tputs hands its callback only a character, so the destination string is reached through this
// pointer.
std::string* target = nullptr;

int collect(int c) {
    target->push_back(static_cast<char>(c));
    return c;
}

// Sends a capability through tputs, which drops the padding marks.
std::string render(const char* cap) {
    std::string out;
    if (cap == nullptr || cap == reinterpret_cast<const char*>(-1)) return out;
    target = &out;
    tputs(cap, 1, collect);
    target = nullptr;
    return out;
}

const char* lookup(const char* name) {
    const char* cap = tigetstr(name);
    // tigetstr returns -1 cast to a pointer when the name is not a string capability.
    if (cap == nullptr || cap == reinterpret_cast<const char*>(-1)) return nullptr;
    return cap;
}

}  // namespace

bool setup(int fd) {
    int err = 0;
    return setupterm(nullptr, fd, &err) == OK && err == 1;
}

std::string get(const char* name) { return render(lookup(name)); }

int number(const char* name) {
    const int n = tigetnum(name);
    // Folds tigetnum's -2, for a name that is not numeric, into -1.
    return n < 0 ? -1 : n;
}

bool flag(const char* name) { return tigetflag(name) > 0; }

std::string expand(const char* name, int a) {
    const char* cap = lookup(name);
    if (cap == nullptr) return {};
    return render(tparm(cap, a));
}

std::string expand(const char* name, int a, int b) {
    const char* cap = lookup(name);
    if (cap == nullptr) return {};
    return render(tparm(cap, a, b));
}

}  // namespace textdisplay::terminfo
