// Where the physics says something: the notes of an iteration that ran out
// of steps ("NO CONVERGENCE IN CUBIC", "NO CONVERGENCE IN XPU"). The physics
// only hands over the text; the driver decides where a note goes (the run
// writes it to its detail report, see valtor/io.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace valtor {

class Notes {
public:
    virtual void note(std::string_view text) = 0;

protected:
    ~Notes() = default;
};

// Keeps every note in order, for tests and callers that look at them later.
class NoteList final : public Notes {
public:
    void note(std::string_view text) override { lines.emplace_back(text); }

    std::vector<std::string> lines;
};

}  // namespace valtor
