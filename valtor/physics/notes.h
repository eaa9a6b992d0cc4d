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

// The notes a value left when it was computed, for a caller that keeps the
// value and reuses it: the notes are given again with every reuse, so the
// notes come out as if the value had been computed anew each time.
struct KeptNotes {
    std::vector<std::string> lines;

    void replay(Notes& out) const {
        for (const std::string& line : lines) out.note(line);
    }
};

// Passes each note on at once and keeps it in `kept` (emptied first).
class NoteRecorder final : public Notes {
public:
    NoteRecorder(Notes& out, KeptNotes& kept) : out_(out), kept_(kept) { kept_.lines.clear(); }
    void note(std::string_view text) override {
        kept_.lines.emplace_back(text);
        out_.note(text);
    }

private:
    Notes& out_;
    KeptNotes& kept_;
};

// Keeps every note in order, for tests and callers that look at them later.
class NoteList final : public Notes {
public:
    void note(std::string_view text) override { lines.emplace_back(text); }

    std::vector<std::string> lines;
};

}  // namespace valtor
