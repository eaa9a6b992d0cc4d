// Laying values out by a record description, free-form records, and the
// units that records are written to.
#include "records/records.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "records/decimal.h"

namespace records {

namespace detail {
void malformedRecordDescription(const char* why) { throw FormatError(why); }
void valueDoesNotSuitItsElement(const char* why) { throw FormatError(why); }
}  // namespace detail

Format Format::fromText(std::string_view text) {
    Format f;
    f.text_ = text;
    if (const char* why = f.build(false)) {
        throw FormatError(std::string("malformed record description (") + why + ") at column " +
                          std::to_string(f.errorAt_ + 1) + ": " + std::string(text));
    }
    return f;
}

// ------------------------------------------------------------- values

namespace detail {
void append(std::vector<Value>& out, std::int32_t v) { out.push_back(valueOf(v)); }
void append(std::vector<Value>& out, float v) { out.push_back(valueOf(v)); }
void append(std::vector<Value>& out, std::string_view v) { out.push_back(valueOf(v)); }
void append(std::vector<Value>& out, const std::string& v) { append(out, std::string_view(v)); }
void append(std::vector<Value>& out, const char* v) { append(out, std::string_view(v)); }
void append(std::vector<Value>& out, std::span<const float> v) {
    for (float x : v) append(out, x);
}
void append(std::vector<Value>& out, std::span<const std::int32_t> v) {
    for (std::int32_t x : v) append(out, x);
}
void append(std::vector<Value>& out, Chars v) {
    for (std::size_t k = 0; k < v.text.size(); ++k) append(out, v.text.substr(k, 1));
}
}  // namespace detail

// ------------------------------------------------------------ writing

namespace {

inline void fillBlanks(char* p, std::size_t n) { detail::putBlanks(p, n); }

// The records being built: text placed at a column of the last record,
// overwriting what a T element moved back over, padding with blanks when it
// moved beyond. The records of one description lie one after another in
// one buffer, which stays on the stack unless they outgrow it.
class Line {
public:
    Line() = default;
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // The w columns from the current one on, for the caller to fill (all
    // of them); the current column moves past them.
    char* field(std::size_t w) {
        const std::size_t end = pos_ + w;
        if (end > size_) extend(end);
        char* at = data_ + pos_;
        pos_ = end;
        return at;
    }
    // (An empty text still pads the record out to the current column.)
    void put(std::string_view s) {
        char* at = field(s.size());
        if (s.size() == 1) *at = s[0];  // a one-character literal, often repeated: 54('*')
        else if (!s.empty()) std::memcpy(at, s.data(), s.size());
    }
    void blanks(std::size_t n) {
        pos_ += n;
        if (pos_ > size_) extend(pos_);
    }
    // Continues at a column (0-based) of the last record.
    void tab(std::size_t column) { pos_ = start_ + column; }

    // Ends the last record; the next one starts empty.
    void endRecord() {
        if (count_ < kInlineEnds) ends_[count_] = size_;
        else moreEnds_.push_back(size_);
        ++count_;
        start_ = pos_ = size_;
    }

    // Calls `use` with each record, the last included.
    template <class Use>
    void forEachRecord(Use&& use) const {
        std::size_t from = 0;
        for (std::size_t r = 0; r < count_; ++r) {
            const std::size_t end = r < kInlineEnds ? ends_[r] : moreEnds_[r - kInlineEnds];
            use(std::string_view(data_ + from, end - from));
            from = end;
        }
        use(std::string_view(data_ + start_, size_ - start_));
    }

private:
    static constexpr std::size_t kInline = 256;
    static constexpr std::size_t kInlineEnds = 16;

    // Makes the buffer `end` characters long, blanks where the current
    // column lies beyond its old end (the rest is the caller's to fill).
    void extend(std::size_t end) {
        if (end > capacity_) grow(end);
        if (pos_ > size_) fillBlanks(data_ + size_, pos_ - size_);
        size_ = end;
    }

    // Moves the records to a buffer on the heap that holds `end` characters.
    [[gnu::noinline]] void grow(std::size_t end) {
        const std::size_t capacity = std::max(end, 2 * capacity_);
        heap_.resize(capacity);
        if (data_ == inline_) std::memcpy(heap_.data(), inline_, size_);
        data_ = heap_.data();
        capacity_ = capacity;
    }

    char inline_[kInline];
    std::string heap_;
    char* data_ = inline_;
    std::size_t size_ = 0;   // the end of the last record
    std::size_t start_ = 0;  // where the last record starts
    std::size_t pos_ = 0;    // the current column, as an offset in the buffer
    std::size_t capacity_ = kInline;
    std::size_t ends_[kInlineEnds];  // where each record before the last ends
    std::vector<std::size_t> moreEnds_;
    std::size_t count_ = 0;  // records before the last
};

const char* kindName(ValueKind k) {
    switch (k) {
        case ValueKind::Integer: return "an integer";
        case ValueKind::Real: return "a real";
        case ValueKind::Text: return "a text";
        case ValueKind::Logical: return "a logical";
        default: return "a value";
    }
}

char elementLetter(ItemKind k) {
    switch (k) {
        case ItemKind::Int: return 'I';
        case ItemKind::Fixed: return 'F';
        case ItemKind::Exp: return 'E';
        case ItemKind::General: return 'G';
        default: return 'A';
    }
}

// The faults of a value list, out of the way of the writing.
[[noreturn, gnu::noinline, gnu::cold]] void throwUnsuitable(const FormatView& fmt, const Item& it, const Value& v) {
    throw FormatError(std::string(kindName(v.kind)) + " value for element " + elementLetter(it.kind) + " of \"" +
                      std::string(fmt.text()) + "\"");
}

[[noreturn, gnu::noinline, gnu::cold]] void throwLeftOver(const FormatView& fmt) {
    throw FormatError("values left over for \"" + std::string(fmt.text()) + "\", whose repeated part takes none");
}

// Writes the field of a data element for its value at the line's current
// column; a value of the wrong kind throws.
[[gnu::always_inline]] inline void putValue(Line& line, const FormatView& fmt, const Item& it, const Value& v,
                                            int scale) {
    if (unsuitableValue(it.kind, v.kind)) throwUnsuitable(fmt, it, v);
    const int w = it.a;
    switch (it.kind) {
        case ItemKind::Int: detail::putI(line.field(w), v.i, w, it.b); break;
        case ItemKind::Fixed: detail::putF(line.field(w), v.r, w, it.b); break;
        case ItemKind::Exp: detail::putE(line.field(w), v.r, w, it.b, scale); break;
        case ItemKind::General:
            if (v.kind == ValueKind::Integer) detail::putI(line.field(w), v.i, w, -1);
            else detail::putG(line.field(w), v.r, w, it.b, scale);
            break;
        case ItemKind::Text: {
            if (w < 0) {
                line.put(v.text);
                break;
            }
            // A shorter text is right-justified; a longer one keeps its start.
            const std::size_t width = static_cast<std::size_t>(w);
            char* out = line.field(width);
            const std::size_t n = std::min(v.text.size(), width);
            fillBlanks(out, width - n);
            if (n > 0) std::memcpy(out + (width - n), v.text.data(), n);
            break;
        }
        default: break;
    }
}

// Writes a literal; a doubled quote inside it stands for one.
void putLiteral(Line& line, const FormatView& fmt, const Item& it) {
    const std::string_view raw = fmt.text().substr(it.off, it.len);
    if (!it.doubled) return line.put(raw);
    auto isDoubled = [&raw](std::size_t k) {
        return k + 1 < raw.size() && raw[k + 1] == raw[k] && (raw[k] == '"' || raw[k] == '\'');
    };
    std::size_t n = 0;
    for (std::size_t k = 0; k < raw.size(); ++k, ++n)
        if (isDoubled(k)) ++k;
    char* out = line.field(n);
    for (std::size_t k = 0; k < raw.size(); ++k) {
        *out++ = raw[k];
        if (isDoubled(k)) ++k;
    }
}

// Writes a literal `count` times.
void putRepeated(Line& line, const FormatView& fmt, const Item& it, int count) {
    if (it.len == 1) {
        std::memset(line.field(static_cast<std::size_t>(count)), fmt.text()[it.off], static_cast<std::size_t>(count));
        return;
    }
    for (int r = 0; r < count; ++r) putLiteral(line, fmt, it);
}

// Lays the values out by the description into the records of `line`.
void layOut(const FormatView& fmt, std::span<const Value> values, Line& line) {
    const std::span<const Item> items = fmt.items();
    std::size_t next = 0;  // next value
    int scale = 0;

    FormatView::Groups groups;

    std::size_t ip = 0;
    for (;;) {
        if (ip == items.size()) {
            if (next == values.size()) return;
            if (!fmt.revertTakesValues()) throwLeftOver(fmt);
            line.endRecord();
            ip = fmt.revertIndex();
            groups = FormatView::Groups{};
            continue;
        }
        // A group of one literal, such as 54('*'), is written at once.
        if (items[ip].kind == ItemKind::Open && static_cast<std::size_t>(items[ip].b) == ip + 2 &&
            items[ip + 1].kind == ItemKind::Literal) {
            putRepeated(line, fmt, items[ip + 1], items[ip].repeat);
            ip += 3;
            continue;
        }
        if (fmt.stepOverGroup(ip, groups)) continue;
        const Item& it = items[ip];
        switch (it.kind) {
            case ItemKind::Literal: putLiteral(line, fmt, it); break;
            case ItemKind::Skip: line.blanks(static_cast<std::size_t>(it.a)); break;
            case ItemKind::Tab: line.tab(static_cast<std::size_t>(it.a - 1)); break;
            case ItemKind::Scale: scale = it.a; break;
            case ItemKind::Slash: line.endRecord(); break;
            default: {
                // A data element with its repeat count.
                for (int r = 0; r < it.repeat; ++r) {
                    if (next == values.size()) return;
                    putValue(line, fmt, it, values[next++], scale);
                }
                break;
            }
        }
        ++ip;
    }
}

}  // namespace

std::vector<std::string> format(const Format& fmt, std::span<const Value> values) { return format(fmt.view(), values); }

std::vector<std::string> format(const FormatView& fmt, std::span<const Value> values) {
    Line line;
    layOut(fmt, values, line);
    std::vector<std::string> out;
    line.forEachRecord([&out](std::string_view text) { out.emplace_back(text); });
    return out;
}

void writeRecords(Unit& unit, const Format& fmt, std::span<const Value> values) {
    writeRecords(unit, fmt.view(), values);
}

void writeRecords(Unit& unit, const FormatView& fmt, std::span<const Value> values) {
    if (unit.discards()) return;
    // All records are laid out before the first is written, so that a
    // description that fails part way writes nothing.
    Line line;
    layOut(fmt, values, line);
    line.forEachRecord([&unit](std::string_view text) { unit.record(text); });
}

// --------------------------------------------------------- free form

std::vector<std::string> formatFree(std::span<const Value> values) {
    constexpr std::size_t kRecordLength = 80;  // the leading blank and 79 columns
    std::vector<std::string> out;
    std::string rec = " ";
    bool firstNumber = true;
    for (const Value& v : values) {
        if (v.kind == ValueKind::Text) {
            rec += v.text;
            continue;
        }
        // The field after the blank that sets it off from the number before.
        char spaced[1 + detail::kFreeRealWidth];
        spaced[0] = ' ';
        char* body = spaced + 1;
        std::size_t width = 1;
        switch (v.kind) {
            case ValueKind::Integer:
                detail::putI(body, v.i, detail::kFreeIntegerWidth, -1);
                width = detail::kFreeIntegerWidth;
                break;
            case ValueKind::Real:
                detail::putFreeReal(body, v.r);
                width = detail::kFreeRealWidth;
                break;
            default: *body = v.logical ? 'T' : 'F'; break;
        }
        std::string_view field = firstNumber ? std::string_view(body, width) : std::string_view(spaced, width + 1);
        if (rec.size() > 1 && rec.size() + field.size() > kRecordLength) {
            out.push_back(std::move(rec));
            rec = " ";
            if (!firstNumber) field.remove_prefix(1);
        }
        rec += field;
        firstNumber = false;
    }
    out.push_back(std::move(rec));
    return out;
}

// -------------------------------------------------------------- units

void BytesUnit::record(std::string_view text) {
    if (starts_.empty()) {
        bytes_.reserve(kFirstBytes);
        starts_.reserve(kFirstRecords);
    }
    starts_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    bytes_.append(text);
    bytes_.append("\r\n", 2);
}

DiskUnit::~DiskUnit() { close(); }

bool DiskUnit::open(const std::string& path) {
    close();
    failed_ = false;
    file_ = std::fopen(path.c_str(), "wb");
    return file_ != nullptr;
}

void DiskUnit::record(std::string_view text) {
    if (file_ == nullptr) {
        failed_ = true;
        return;
    }
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fwrite("\r\n", 1, 2, file_) != 2)
        failed_ = true;
}

void DiskUnit::close() {
    if (file_ == nullptr) return;
    if (std::fflush(file_) != 0 || std::ferror(file_)) failed_ = true;
    if (std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
}

ByteSink stdoutSink() {
    return [](std::string_view bytes) {
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        std::fflush(stdout);
    };
}

DeviceUnit::DeviceUnit(ByteSink sink) : sink_(std::move(sink)) {}

DeviceUnit::~DeviceUnit() { close(); }

void DeviceUnit::record(std::string_view text) {
    const char control = text.empty() ? ' ' : text[0];
    const std::string_view rest = text.empty() ? text : text.substr(1);
    std::string& bytes = bytes_;
    switch (control) {
        case '0': bytes = started_ ? "\r\n\r\n" : "\r\n"; break;
        case '+': bytes = "\r"; break;
        case '1': bytes = "\r\n\f\b \r"; break;
        default: bytes = started_ ? "\r\n" : ""; break;
    }
    bytes += rest;
    started_ = true;
    pending_ = true;
    if (sink_) sink_(bytes);
}

void DeviceUnit::close() {
    if (pending_ && sink_) sink_("\r\n");
    pending_ = false;
    started_ = false;
}

}  // namespace records

namespace records {

namespace {

// Walks items [from, to) once, adding the columns of the data elements;
// false once the record's layout can no longer be told (a '/', an A
// without width).
bool walkColumns(std::span<const Item> items, std::string_view text, std::size_t from, std::size_t to, std::size_t& pos,
                 std::vector<FieldColumn>& out) {
    for (std::size_t i = from; i < to; ++i) {
        const Item& it = items[i];
        switch (it.kind) {
            case ItemKind::Literal: {
                std::size_t n = it.len;
                if (it.doubled) {
                    // A doubled quote inside the literal prints as one.
                    const std::string_view lit = text.substr(it.off, it.len);
                    for (std::size_t k = 0; k + 1 < lit.size(); ++k)
                        if ((lit[k] == '"' || lit[k] == '\'') && lit[k + 1] == lit[k]) --n, ++k;
                }
                pos += n;
                break;
            }
            case ItemKind::Skip: pos += static_cast<std::size_t>(it.a); break;
            case ItemKind::Tab: pos = static_cast<std::size_t>(it.a - 1); break;
            case ItemKind::Scale: break;
            case ItemKind::Slash: return false;
            case ItemKind::Open:
                for (int r = 0; r < it.repeat; ++r)
                    if (!walkColumns(items, text, i + 1, static_cast<std::size_t>(it.b), pos, out)) return false;
                i = static_cast<std::size_t>(it.b);
                break;
            case ItemKind::Close: break;
            default:
                if (it.a < 0) return false;
                for (int r = 0; r < it.repeat; ++r) {
                    out.push_back({pos, static_cast<std::size_t>(it.a)});
                    pos += static_cast<std::size_t>(it.a);
                }
                break;
        }
    }
    return true;
}

}  // namespace

std::vector<FieldColumn> fieldColumns(const Format& fmt) {
    std::vector<FieldColumn> out;
    std::size_t pos = 0;
    walkColumns(fmt.items(), fmt.text(), 0, fmt.items().size(), pos, out);
    return out;
}

std::optional<std::vector<std::string>> readFields(const Format& fmt, std::string_view record) {
    std::vector<std::string> fields;
    for (const FieldColumn& c : fieldColumns(fmt)) {
        if (c.start + c.width > record.size()) return std::nullopt;
        fields.emplace_back(record.substr(c.start, c.width));
    }
    return fields;
}

}  // namespace records
