// Reader of the case file "IPUF.DAT": line 1 is the title; every group of
// numbers starts on a new line and may run over several lines; numbers
// left over on a group's last line are ignored. Numbers are separated by
// blanks, commas or line ends. Integer fields take no decimal point.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>

#include "puff/state.h"
#include "records/records.h"

namespace puff {

inline constexpr const char* kCaseFile = "IPUF.DAT";

// An input error: the message names the file and the kind of error.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CaseReader {
public:
    explicit CaseReader(records::LineSource& in) : in_(in) {}
    explicit CaseReader(std::istream& in) : stream_(std::in_place, in), in_(*stream_) {}
    CaseReader(const CaseReader&) = delete;
    CaseReader& operator=(const CaseReader&) = delete;

    // Line 1, cut to `width` characters or padded with blanks.
    // Throws InputError when the file holds nothing at all.
    std::string readTitle(int width);

    // The next value read starts on a new line.
    void beginGroup();

    // The next value of the current group. `name` is the field's name for
    // the error message. Throws InputError at the end of the file, for an
    // empty field or for text that is not a number of the type.
    std::int32_t readInteger(const char* name);
    float readReal(const char* name);

    // Throws InputError "line N, <name> <what>" for the value just read.
    [[noreturn]] void fieldError(const char* name, const std::string& what) const;

private:
    std::string nextToken(const char* name);
    [[noreturn]] void fail(const std::string& what) const;
    bool nextLine();

    std::optional<records::StreamLines> stream_;
    records::LineSource& in_;
    std::string line_;
    std::size_t pos_ = 0;
    int lineNo_ = 0;
    bool haveLine_ = false;
    bool commaSeen_ = false;
};

// Reads one case into the state, ICASE included. Returns false, having
// read nothing more, when ICASE is 100 or more (the stop code); true when
// the whole case was read. After a case, DMIN is at least 0.01 and every
// flag other than 1 is 2. An ISEL outside 1 to 5 is an input error in the
// case that runs the summary (flag 4 read as 1) and is kept in any other.
bool readCase(CaseReader& in, PuffState& st);

}  // namespace puff
