// The record writer shared by VALTOR and PUFF.
//
// A report line is written from a record description in the classic
// edit-descriptor notation, for example
//
//     records::write(unit, R"(1X, F7.0, 2X, G10.4, 4X, I1)", x, c, k);
//
// The description is checked when the program is compiled: `Format` has a
// consteval constructor, so a malformed description is a build error.
//
// Records go to a `Unit`. A disk unit keeps the first character of each
// record and ends the record with CR LF; a device unit (console, printer)
// treats the first character as carriage control; a memory unit keeps the
// records for tests and batch drivers.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/format.h"

namespace records {

// ---------------------------------------------------------------- units

// A destination of records.
class Unit {
public:
    virtual ~Unit() = default;
    // One record, its first character included.
    virtual void record(std::string_view text) = 0;
    // Closes the unit (a device closes its pending line).
    virtual void close() {}
    // True once a write has failed (for example a full disk).
    virtual bool failed() const { return false; }
    // True for a unit that keeps nothing (NullUnit): the writers below do
    // not lay its records out at all.
    bool discards() const { return discards_; }

protected:
    Unit() = default;
    explicit Unit(bool discards) : discards_(discards) {}

private:
    bool discards_ = false;
};

// Keeps nothing. A run made for its values alone writes its reports here,
// and no record of them is ever formed.
class NullUnit final : public Unit {
public:
    NullUnit() : Unit(true) {}
    void record(std::string_view) override {}
};

// Keeps every record in memory.
class MemoryUnit : public Unit {
public:
    void record(std::string_view text) override {
        // Room for a page of records at the first, rather than a list that
        // grows, and moves, a few records at a time.
        if (lines.capacity() == 0) lines.reserve(kFirstRoom);
        lines.emplace_back(text);
    }
    std::vector<std::string> lines;

private:
    static constexpr std::size_t kFirstRoom = 64;
};

// Keeps the records as the bytes of a disk file, each record followed by
// CR LF, in one buffer: the file is then written from it as it stands, and
// no record costs an allocation (and fresh pages of memory) of its own.
// The records can still be taken one by one.
class BytesUnit : public Unit {
public:
    void record(std::string_view text) override;
    // The bytes of the file.
    const std::string& bytes() const { return bytes_; }
    std::size_t count() const { return starts_.size(); }
    // Record `i` (0 is the first) without its CR LF.
    std::string_view at(std::size_t i) const {
        const std::size_t end = i + 1 < starts_.size() ? starts_[i + 1] : bytes_.size();
        return std::string_view(bytes_).substr(starts_[i], end - starts_[i] - 2);
    }

private:
    // Room for a few pages of records at the first, rather than a buffer
    // that grows, and moves, a few records at a time.
    static constexpr std::size_t kFirstBytes = 1024, kFirstRecords = 32;
    std::string bytes_;
    std::vector<std::uint32_t> starts_;  // where each record begins in bytes_
};

// A disk file: each record is written as it stands and ends with CR LF.
class DiskUnit : public Unit {
public:
    DiskUnit() = default;
    ~DiskUnit() override;
    DiskUnit(const DiskUnit&) = delete;
    DiskUnit& operator=(const DiskUnit&) = delete;
    // Creates or replaces the file. Returns false when it cannot be opened.
    bool open(const std::string& path);
    void record(std::string_view text) override;
    // Flushes and closes; a failed flush or close marks the unit failed.
    void close() override;
    bool failed() const override { return failed_; }
    bool isOpen() const { return file_ != nullptr; }

private:
    std::FILE* file_ = nullptr;
    bool failed_ = false;
};

// Where a device sends its bytes (the console layer or a printer stream).
using ByteSink = std::function<void(std::string_view bytes)>;

// A sink that writes to standard output and flushes, so that a progress
// line overwritten with "+" records shows at once.
ByteSink stdoutSink();

// A device: the first character of a record is carriage control and the
// line end is sent before a record rather than after it.
//   ' ' (or any unlisted character): nothing before the first record, CR LF before later ones
//   '0': CR LF before the first record, CR LF CR LF before later ones
//   '+': CR (the record overwrites the line just written)
//   '1': CR LF, form feed, backspace, blank, CR
// An empty record counts as one whose first character is a blank.
// close() ends a pending line with CR LF; so does the destructor. After
// close() the unit starts afresh: its next record is again a first record.
class DeviceUnit : public Unit {
public:
    explicit DeviceUnit(ByteSink sink);
    ~DeviceUnit() override;
    DeviceUnit(const DeviceUnit&) = delete;
    DeviceUnit& operator=(const DeviceUnit&) = delete;
    void record(std::string_view text) override;
    void close() override;

private:
    ByteSink sink_;
    std::string bytes_;  // the bytes of the record being sent
    bool started_ = false;
    bool pending_ = false;
};

// ------------------------------------------------------ formatted output

// One value of a value list. Arrays (std::span) and the variadic writer
// expand to one value per element, as an implied list would.
struct Value {
    ValueKind kind = ValueKind::Integer;
    std::int32_t i = 0;
    float r = 0.0f;
    std::string_view text;
    bool logical = false;
};

// Lays the values out by the description and returns the records produced
// (more than one when the description holds '/' or reverts).
//
// Processing stops at the first data element for which no value is left,
// or at the end of the description when every value has been used; the
// record in progress is then complete. Values left at the end of the
// description start a new record at the reversion point.
//
// Which values suit which elements: I takes integers; F and E take reals;
// G takes reals, and integers as Iw; A takes text. Anything else, or
// values left over when the repeated part holds no data element, throws
// FormatError.
std::vector<std::string> format(const Format& fmt, std::span<const Value> values);
std::vector<std::string> format(const FormatView& fmt, std::span<const Value> values);

// Writes the records of `format(fmt, values)` to the unit.
void writeRecords(Unit& unit, const Format& fmt, std::span<const Value> values);
void writeRecords(Unit& unit, const FormatView& fmt, std::span<const Value> values);

namespace detail {
// One argument as a value: the one place where a number, a text or a
// logical becomes a Value, for the lists in a vector and on the stack.
inline Value valueOf(std::int32_t v) {
    Value x;
    x.kind = ValueKind::Integer;
    x.i = v;
    return x;
}
inline Value valueOf(float v) {
    Value x;
    x.kind = ValueKind::Real;
    x.r = v;
    return x;
}
inline Value valueOf(std::string_view v) {
    Value x;
    x.kind = ValueKind::Text;
    x.text = v;
    return x;
}
template <class T>
requires std::same_as<T, bool> Value valueOf(T v) {
    Value x;
    x.kind = ValueKind::Logical;
    x.logical = v;
    return x;
}

void append(std::vector<Value>& out, std::int32_t v);
void append(std::vector<Value>& out, float v);
void append(std::vector<Value>& out, std::string_view v);
void append(std::vector<Value>& out, const std::string& v);
void append(std::vector<Value>& out, const char* v);
// Exactly bool: a pointer or a number does not silently become a logical.
template <class T>
requires std::same_as<T, bool>
void append(std::vector<Value>& out, T v) { out.push_back(valueOf(v)); }
// A char would otherwise be written as its code; pass text instead.
void append(std::vector<Value>& out, char v) = delete;
void append(std::vector<Value>& out, double v) = delete;
void append(std::vector<Value>& out, std::span<const float> v);
void append(std::vector<Value>& out, std::span<const std::int32_t> v);
// Each character of the text becomes one value (for nA1 descriptions).
struct Chars {
    std::string_view text;
};
void append(std::vector<Value>& out, Chars v);
inline void append(std::vector<Value>& out, const Value& v) { out.push_back(v); }

template <class... Args>
std::vector<Value> values(const Args&... args) {
    std::vector<Value> list;
    list.reserve(sizeof...(Args));
    (append(list, args), ...);
    return list;
}

// The values of a call whose arguments are all numbers, logicals, texts
// and fixed-size arrays of numbers: their count is known when the program
// is compiled, and the list lies on the stack instead of in a vector. The
// puts make the same values as the appends above, chosen the same way.
template <class... Args>
inline constexpr bool kCountedValues = ((ArgKinds<std::remove_cv_t<Args>>::kind != ValueKind::Unknown) && ...);

template <std::size_t N>
struct ValueArray {
    std::array<Value, N> values;
    std::size_t count = 0;
    std::span<const Value> span() const { return {values.data(), count}; }
};
template <std::size_t N>
void put(ValueArray<N>& out, std::int32_t v) {
    out.values[out.count++] = valueOf(v);
}
template <std::size_t N>
void put(ValueArray<N>& out, float v) {
    out.values[out.count++] = valueOf(v);
}
template <std::size_t N>
void put(ValueArray<N>& out, std::string_view v) {
    out.values[out.count++] = valueOf(v);
}
template <std::size_t N>
void put(ValueArray<N>& out, const std::string& v) {
    put(out, std::string_view(v));
}
template <std::size_t N>
void put(ValueArray<N>& out, const char* v) {
    put(out, std::string_view(v));
}
template <std::size_t N, class T>
requires std::same_as<T, bool>
void put(ValueArray<N>& out, T v) { out.values[out.count++] = valueOf(v); }
template <std::size_t N>
void put(ValueArray<N>& out, char v) = delete;
template <std::size_t N>
void put(ValueArray<N>& out, double v) = delete;
template <std::size_t N>
void put(ValueArray<N>& out, std::span<const float> v) {
    for (float x : v) put(out, x);
}
template <std::size_t N>
void put(ValueArray<N>& out, std::span<const std::int32_t> v) {
    for (std::int32_t x : v) put(out, x);
}

// Calls `use` with the values of `args` as a span.
template <class Use, class... Args>
decltype(auto) withValues(Use&& use, const Args&... args) {
    if constexpr (kCountedValues<Args...>) {
        ValueArray<KindList<Args...>::size> list;
        (put(list, args), ...);
        return use(list.span());
    } else {
        const std::vector<Value> list = values(args...);
        return use(std::span<const Value>(list));
    }
}
}  // namespace detail

// Each character of `text` as a value of its own, for `79A1`-style lists.
inline detail::Chars chars(std::string_view text) { return {text}; }

// A description given as a string literal is checked at compile time
// against the values: `format("I3", 1.5f)` does not compile.
template <class... Args>
std::vector<std::string> format(const FormatOf<std::type_identity_t<Args>...>& fmt, const Args&... args) {
    return detail::withValues(
        [&fmt](std::span<const Value> values) {
            return fmt.with([values](const FormatView& f) { return format(f, values); });
        },
        args...);
}

// Writes the records of `format(fmt, args...)` to the unit.
template <class... Args>
void write(Unit& unit, const FormatOf<std::type_identity_t<Args>...>& fmt, const Args&... args) {
    if (unit.discards()) return;
    detail::withValues(
        [&unit, &fmt](std::span<const Value> values) {
            fmt.with([&unit, values](const FormatView& f) { writeRecords(unit, f, values); });
        },
        args...);
}

// Free-form (list-directed) output: a leading blank, then each value;
// integers in 11 columns, reals in 15 (fixed form with 6 decimals for
// 1 <= |v| < 1e7, else 1P exponent form with 6 decimals), logicals as T/F,
// text as it stands. Every number but the first gets one more blank; a
// number that no longer fits the 79 columns starts a new record. A text
// value is never split: it stays whole in the record where it begins.
//     formatFree(2)                -> {"           2"}
//     formatFree("X = ", 25.0f)    -> {" X =       25.000000"}
//     formatFree(0.5f, 0.0f)       -> {"    5.000000E-01    0.000000E+00"}
std::vector<std::string> formatFree(std::span<const Value> values);

template <class... Args>
std::vector<std::string> formatFree(const Args&... args) {
    return formatFree(std::span<const Value>(detail::values(args...)));
}

template <class... Args>
void writeFree(Unit& unit, const Args&... args) {
    if (unit.discards()) return;
    for (const auto& rec : formatFree(args...)) unit.record(rec);
}

// ------------------------------------------------------ number editing
// The edit routines behind the descriptors, exposed for tests and for the
// few callers that build a line by hand. Each returns exactly w characters
// (w asterisks when the edited number does not fit). Values are rounded
// from their exact binary value, to nearest with halves away from zero.
// A value that shows as zero is written without a minus sign. Infinities
// and NaN are written as "Inf", "-Inf" and "NaN", right-justified.
//
//     editI(7, 2, 2)         -> "07"        editI(123, 2, 2)  -> "**"
//     editF(0.5f, 8, 2)      -> "     .50"  editF(0.4f, 7, 0) -> "     0."
//     editF(9999999.f, 7, 0) -> "*******"
//     editE(12345.f, 10, 4)  -> " .1235E+05"
//     editE(12345.f, 9, 3, 1) -> "1.235E+04"
//     editG(1234.5f, 12, 4)  -> "   1235.    "
//     editG(0.05f, 12, 4)    -> "   .5000E-01"
std::string editI(std::int32_t v, int w, int m = -1);
std::string editF(float v, int w, int d);
std::string editE(float v, int w, int d, int scale = 0);
std::string editG(float v, int w, int d, int scale = 0);

// The free-form fields: an integer in 11 columns, a real in 15.
std::string freeInteger(std::int32_t v);
std::string freeReal(float v);

// -------------------------------------------------------------- input

enum class ReadStatus { Ok, Bad, End };

// Where records are read from, a line at a time as std::getline takes
// them: the line without its LF (a last line without one counts too);
// false once the lines have run out.
class LineSource {
public:
    virtual ~LineSource() = default;
    virtual bool getline(std::string& out) = 0;
};

// The lines of a text in memory, which must outlive the source. A program
// that reads its inputs this way never starts the C++ stream machinery
// (its locale, some 45 thousand instructions and a dozen pages at every
// start).
class TextLines final : public LineSource {
public:
    explicit TextLines(std::string_view text) : text_(text) {}
    bool getline(std::string& out) override;

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// The lines of a stream.
class StreamLines final : public LineSource {
public:
    explicit StreamLines(std::istream& in) : in_(in) {}
    bool getline(std::string& out) override { return static_cast<bool>(std::getline(in_, out)); }

private:
    std::istream& in_;
};

// Reads records from a source of lines (or a stream). Every read statement
// starts at the next record; a free-form read takes as many records as it
// needs and ignores what is left of its last record. A record ends at LF; a
// CR before it is dropped.
class Reader {
public:
    explicit Reader(LineSource& in) : in_(in) {}
    explicit Reader(std::istream& in) : stream_(std::in_place, in), in_(*stream_) {}
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    struct Target {
        std::int32_t* i = nullptr;
        float* r = nullptr;
    };

    // Free-form read of integers and reals in any ordinary notation
    // (1, -2.5, .5, 1E3, 1.0D+02, +7), separated by blanks, commas or line
    // ends (a run of them is one separator). A value of the wrong kind (text,
    // 2.5 or 1E3 for an integer, a number out of range) is Bad; the end of
    // the input before every value was read is End. Targets are assigned in
    // order, so on failure the ones before the fault hold their new values.
    template <class... Ts>
    ReadStatus readFree(Ts&&... targets) {
        std::vector<Target> list;
        (addTarget(list, targets), ...);
        return readFreeList(list);
    }
    ReadStatus readFreeList(std::span<const Target> list);

    // Reads one record as w characters (an `Aw` or `wA1` read): a shorter
    // record is padded with blanks, a longer one cut. End at end of input.
    ReadStatus readText(std::string& out, int w);

    // Reads one whole record, without its line end (CR LF or LF).
    ReadStatus readRecord(std::string& out);

private:
    static void addTarget(std::vector<Target>& list, std::int32_t& v) { list.push_back({&v, nullptr}); }
    static void addTarget(std::vector<Target>& list, float& v) { list.push_back({nullptr, &v}); }
    static void addTarget(std::vector<Target>& list, std::span<float> v) {
        for (auto& x : v) list.push_back({nullptr, &x});
    }
    static void addTarget(std::vector<Target>& list, std::span<std::int32_t> v) {
        for (auto& x : v) list.push_back({&x, nullptr});
    }

    std::optional<StreamLines> stream_;
    LineSource& in_;
};

}  // namespace records

namespace records {

// ------------------------------------------------ reading a written record

// The columns of the data elements of a record laid out by `fmt`, in
// order: where each starts (0-based) and how wide it is. Only the first
// record counts (a '/' ends the list), and an A element without a width
// ends it too, since its width depends on the text written.
//     fieldColumns("1X, F7.0, 2X, I1") -> {{1, 7}, {10, 1}}
struct FieldColumn {
    std::size_t start = 0;
    std::size_t width = 0;
};
std::vector<FieldColumn> fieldColumns(const Format& fmt);

// The text of each data element of a record written with `fmt`, blanks
// included; nullopt when the record is too short to hold them all.
std::optional<std::vector<std::string>> readFields(const Format& fmt, std::string_view record);

}  // namespace records
