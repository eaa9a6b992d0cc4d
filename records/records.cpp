// Laying values out by a record description, free-form records, and the
// units that records are written to.
#include "records/records.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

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
void append(std::vector<Value>& out, std::int32_t v) {
    Value x;
    x.kind = ValueKind::Integer;
    x.i = v;
    out.push_back(x);
}
void append(std::vector<Value>& out, float v) {
    Value x;
    x.kind = ValueKind::Real;
    x.r = v;
    out.push_back(x);
}
void append(std::vector<Value>& out, std::string_view v) {
    Value x;
    x.kind = ValueKind::Text;
    x.text = v;
    out.push_back(x);
}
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

// The record being built: text placed at a column, overwriting what a T
// element moved back over, padding with blanks when it moved beyond.
struct Line {
    std::string text;
    std::size_t pos = 0;

    void put(std::string_view s) {
        if (pos == text.size()) {  // the common case: on at the end
            text.append(s);
            pos += s.size();
            return;
        }
        if (pos > text.size()) text.resize(pos, ' ');
        const std::size_t over = std::min(s.size(), text.size() - pos);
        text.replace(pos, over, s.substr(0, over));
        text.append(s.substr(over));
        pos += s.size();
    }
    void blanks(std::size_t n) {
        pos += n;
        if (pos > text.size()) text.resize(pos, ' ');
    }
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

// The field of a data element for its value; a value of the wrong kind throws.
std::string editValue(const FormatView& fmt, const Item& it, const Value& v, int scale) {
    if (unsuitableValue(it.kind, v.kind))
        throw FormatError(std::string(kindName(v.kind)) + " value for element " + elementLetter(it.kind) + " of \"" +
                          std::string(fmt.text()) + "\"");
    switch (it.kind) {
        case ItemKind::Int: return editI(v.i, it.a, it.b);
        case ItemKind::Fixed: return editF(v.r, it.a, it.b);
        case ItemKind::Exp: return editE(v.r, it.a, it.b, scale);
        case ItemKind::General:
            if (v.kind == ValueKind::Integer) return editI(v.i, it.a);
            return editG(v.r, it.a, it.b, scale);
        case ItemKind::Text: {
            if (it.a < 0) return std::string(v.text);
            const std::size_t w = static_cast<std::size_t>(it.a);
            // A shorter text is right-justified; a longer one keeps its start.
            if (v.text.size() >= w) return std::string(v.text.substr(0, w));
            return std::string(w - v.text.size(), ' ') + std::string(v.text);
        }
        default:
            return {};
    }
}

// The text of a literal; `scratch` holds it when it differs from the
// description's own characters.
std::string_view literalText(const FormatView& fmt, const Item& it, std::string& s) {
    std::string_view raw = fmt.text().substr(it.off, it.len);
    if (!it.doubled) return raw;
    // A doubled quote stands for one.
    s.clear();
    for (std::size_t k = 0; k < raw.size(); ++k) {
        s += raw[k];
        if (k + 1 < raw.size() && raw[k + 1] == raw[k] && (raw[k] == '"' || raw[k] == '\'')) ++k;
    }
    return s;
}

}  // namespace

namespace {

// Lays the values out by the description, handing each finished record to
// `done` (which may take its text) and returning the last one; the line's
// buffer is used again for the next record.
template <class Done>
std::string layOut(const FormatView& fmt, std::span<const Value> values, Done&& done) {
    const std::span<const Item> items = fmt.items();
    Line line;
    std::string scratch;
    std::size_t next = 0;  // next value
    int scale = 0;

    FormatView::Groups groups;

    auto endRecord = [&] {
        done(line.text);
        line.text.clear();
        line.pos = 0;
    };

    std::size_t ip = 0;
    for (;;) {
        if (ip == items.size()) {
            if (next == values.size()) break;
            if (!fmt.revertTakesValues())
                throw FormatError("values left over for \"" + std::string(fmt.text()) +
                                  "\", whose repeated part takes none");
            endRecord();
            ip = fmt.revertIndex();
            groups = FormatView::Groups{};
            continue;
        }
        if (fmt.stepOverGroup(ip, groups)) continue;
        const Item& it = items[ip];
        switch (it.kind) {
            case ItemKind::Literal: line.put(literalText(fmt, it, scratch)); break;
            case ItemKind::Skip: line.blanks(static_cast<std::size_t>(it.a)); break;
            case ItemKind::Tab: line.pos = static_cast<std::size_t>(it.a - 1); break;
            case ItemKind::Scale: scale = it.a; break;
            case ItemKind::Slash: endRecord(); break;
            default: {
                // A data element with its repeat count.
                for (int r = 0; r < it.repeat; ++r) {
                    if (next == values.size()) return std::move(line.text);
                    line.put(editValue(fmt, it, values[next++], scale));
                }
                break;
            }
        }
        ++ip;
    }
    return std::move(line.text);
}

}  // namespace

std::vector<std::string> format(const Format& fmt, std::span<const Value> values) { return format(fmt.view(), values); }

std::vector<std::string> format(const FormatView& fmt, std::span<const Value> values) {
    std::vector<std::string> out;
    std::string last = layOut(fmt, values, [&out](std::string& text) { out.push_back(text); });
    out.push_back(std::move(last));
    return out;
}

void writeRecords(Unit& unit, const Format& fmt, std::span<const Value> values) {
    writeRecords(unit, fmt.view(), values);
}

void writeRecords(Unit& unit, const FormatView& fmt, std::span<const Value> values) {
    // All records are laid out before the first is written, so that a
    // description that fails part way writes nothing. Most descriptions
    // make one record, which needs no list.
    std::vector<std::string> before;
    std::string last = layOut(fmt, values, [&before](std::string& text) { before.push_back(text); });
    for (const std::string& text : before) unit.record(text);
    unit.record(last);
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
        std::string field;
        switch (v.kind) {
            case ValueKind::Integer: field = freeInteger(v.i); break;
            case ValueKind::Real: field = freeReal(v.r); break;
            default: field = v.logical ? "T" : "F"; break;
        }
        if (!firstNumber) field.insert(0, 1, ' ');
        if (rec.size() > 1 && rec.size() + field.size() > kRecordLength) {
            out.push_back(std::move(rec));
            rec = " ";
            if (!firstNumber) field.erase(0, 1);
        }
        rec += field;
        firstNumber = false;
    }
    out.push_back(std::move(rec));
    return out;
}

// -------------------------------------------------------------- units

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
bool walkColumns(std::span<const Item> items, std::string_view text, std::size_t from, std::size_t to,
                 std::size_t& pos, std::vector<FieldColumn>& out) {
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
