// plume._plume: the compiled part of the Python package. It reads and
// checks scenarios (TOML file, TOML text or a Python dict), runs them
// through the in-process engine with the GIL released, and runs sweeps on
// a pool of threads. The Python layer (plume/__init__.py) turns the
// outcomes into exceptions, NumPy arrays and DataFrames.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "host/analysis/run.h"
#include "host/analysis/solve.h"
#include "host/analysis/uncertainty.h"
#include "host/core/assessment.h"
#include "host/core/files.h"
#include "host/core/nesting.h"
#include "host/core/outdir.h"
#include "host/core/results.h"
#include "host/core/scenario.h"
#include "host/core/templates.h"
#include "host/core/text.h"
#include "host/output/plot.h"
#include "host/report/report.h"
#include "host/sweep/sweep.h"
#include "host/validation/outputs.h"
#include "platform/version.h"

namespace py = pybind11;
namespace fs = std::filesystem;
using namespace plumehost;

namespace {

// ---- Python data <-> TOML and JSON

toml::table tableOf(py::handle d, const std::string& where, std::size_t depth = 0);

// A Python value as a TOML value; nullopt for None (the field is left
// out, as an empty cell of a sweep is).
std::optional<toml::array> arrayOf(py::handle seq, const std::string& where, std::size_t depth);

// Python text as UTF-8. A lone surrogate (text decoded with
// surrogateescape, or built from code points) is no character and has no
// UTF-8 form: refused as a bad value, as any other.
std::string utf8Of(py::handle text, const std::string& where) {
    Py_ssize_t size = 0;
    const char* bytes = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (!bytes) {
        PyErr_Clear();
        throw py::value_error(fmt::format("{}: the text {} holds a lone surrogate, which is not a character",
                                          where.empty() ? std::string("a value") : where,
                                          shownText(py::repr(text).cast<std::string>())));
    }
    return std::string(bytes, static_cast<std::size_t>(size));
}

template <class Put>
bool putValue(py::handle v, const std::string& where, std::size_t depth, Put&& put) {
    if (v.is_none()) return false;
    // Each table or list is a level of the document: a value nested
    // deeper than any reader takes is refused before it is built.
    if (depth >= kMaxNesting)
        throw py::value_error(fmt::format("{}: the value nests deeper than {} levels", shownText(where), kMaxNesting));
    if (PyBool_Check(v.ptr())) {
        put(v.ptr() == Py_True);
    } else if (PyLong_Check(v.ptr()) || py::isinstance(v, py::module_::import("numbers").attr("Integral"))) {
        // int and NumPy's integer types.
        int overflow = 0;
        py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(v.ptr()));
        if (!index) throw py::error_already_set();
        const long long i = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
        if (overflow) throw py::value_error(where + ": the whole number is too large");
        put(static_cast<int64_t>(i));
    } else if (PyFloat_Check(v.ptr()) || py::isinstance(v, py::module_::import("numbers").attr("Real"))) {
        put(py::cast<double>(py::float_(py::reinterpret_borrow<py::object>(v))));
    } else if (py::isinstance<py::str>(v)) {
        put(utf8Of(v, where));
    } else if (PyDict_Check(v.ptr()) || py::isinstance(v, py::module_::import("collections.abc").attr("Mapping"))) {
        put(tableOf(v, where, depth + 1));
    } else if (!py::isinstance<py::bytes>(v) && PySequence_Check(v.ptr())) {
        put(*arrayOf(v, where, depth + 1));
    } else {
        throw py::type_error(
            fmt::format("{}: a {} cannot be a scenario value (numbers, text, true/false, lists "
                        "and tables can)",
                        where, py::str(py::type::handle_of(v).attr("__name__")).cast<std::string>()));
    }
    return true;
}

std::optional<toml::array> arrayOf(py::handle seq, const std::string& where, std::size_t depth) {
    toml::array a;
    py::sequence s = py::reinterpret_borrow<py::sequence>(seq);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const std::string at = fmt::format("{}[{}]", where, i + 1);
        if (!putValue(s[i], at, depth, [&a](auto&& x) { a.push_back(std::forward<decltype(x)>(x)); }))
            throw py::value_error(at + ": None cannot be an entry of a list");
    }
    return a;
}

toml::table tableOf(py::handle d, const std::string& where, std::size_t depth) {
    toml::table t;
    py::object items = d.attr("items")();
    for (py::handle item : items) {
        py::tuple kv = py::reinterpret_borrow<py::tuple>(item);
        if (!py::isinstance<py::str>(kv[0]))
            throw py::type_error(fmt::format("{}: the key {} is not text", where, py::repr(kv[0]).cast<std::string>()));
        const std::string key = utf8Of(kv[0], where);
        const std::string at = where.empty() ? key : where + "." + key;
        putValue(kv[1], at, depth, [&t, &key](auto&& x) { t.insert_or_assign(key, std::forward<decltype(x)>(x)); });
    }
    return t;
}

// Rebuilds a TOML node as Python objects, recursing through tables and arrays. An as_ call gives
// null for another type, so the first match decides. The GIL must be held.
py::object pythonOf(const toml::node& n) {
    if (auto t = n.as_table()) {
        py::dict d;
        for (const auto& [k, v] : *t) d[py::str(std::string(k.str()))] = pythonOf(v);
        return d;
    }
    if (auto a = n.as_array()) {
        py::list l;
        for (const auto& v : *a) l.append(pythonOf(v));
        return l;
    }
    if (auto s = n.as_string()) return py::str(s->get());
    if (auto i = n.as_integer()) return py::int_(i->get());
    if (auto f = n.as_floating_point()) return py::float_(f->get());
    if (auto b = n.as_boolean()) return py::bool_(b->get());
    // Dates and times are no scenario field: the checks name them.
    std::ostringstream os;
    // What is left is streamed in its TOML form, so a date comes back as text, not as a Python
    // date.
    n.visit([&os](const auto& v) { os << v; });
    return py::str(os.str());
}

// The same for JSON. ordered_json keeps insertion order and so does a Python dict, so the keys
// appear in the order in which the result was built.
py::object pythonOf(const nlohmann::ordered_json& j) {
    switch (j.type()) {
        case nlohmann::ordered_json::value_t::object: {
            py::dict d;
            for (const auto& [k, v] : j.items()) d[py::str(k)] = pythonOf(v);
            return d;
        }
        case nlohmann::ordered_json::value_t::array: {
            py::list l;
            for (const auto& v : j) l.append(pythonOf(v));
            return l;
        }
        case nlohmann::ordered_json::value_t::string: return py::str(j.get<std::string>());
        case nlohmann::ordered_json::value_t::boolean: return py::bool_(j.get<bool>());
        case nlohmann::ordered_json::value_t::number_integer: return py::int_(j.get<int64_t>());
        // Kept apart from the signed case: a value above the int64_t maximum would not survive
        // get<int64_t>().
        case nlohmann::ordered_json::value_t::number_unsigned: return py::int_(j.get<uint64_t>());
        case nlohmann::ordered_json::value_t::number_float: return py::float_(j.get<double>());
        default: return py::none();
    }
}

std::string tomlText(const toml::table& t) {
    std::ostringstream os;
    os << t << "\n";
    return os.str();
}

std::vector<std::string> problemLines(const std::vector<Problem>& problems) {
    std::vector<std::string> out;
    for (const auto& p : problems) out.push_back(describe(p));
    return out;
}

// ---- scenarios

// A scenario as given: its TOML document (when it parsed), the text that
// a run directory keeps as scenario.toml, and the checks' verdict.
struct ScenarioDoc {
    std::string where;
    std::string text;
    // Empty when the text did not parse or the file could not be read. It is set whether or not
    // the checks found problems, so as_dict works on a scenario that cannot run.
    std::optional<toml::table> doc;
    // parsed.scenario may be empty; test it before use, as runDoc does not.
    Parsed parsed;
};

ScenarioDoc docFromText(const std::string& text, const std::string& where) {
    ScenarioDoc s;
    s.where = where;
    s.text = text;
    try {
        s.doc = parseToml(text, where);
    } catch (const toml::parse_error& e) {
        // The same words as the host's own check of the text.
        s.parsed = parseScenario(text, where);
        return s;
    }
    s.parsed = readScenario(*s.doc, where);
    return s;
}

// An unreadable file gives a ScenarioDoc with empty text and no doc, not an exception, so a caller
// looks for the cause among the problems, as for a faulty text.
ScenarioDoc docFromFile(const std::string& path) {
    const auto text = readFile(path);
    if (!text) {
        ScenarioDoc s;
        s.where = path;
        s.parsed = loadScenario(path);  // "cannot be opened", as the host says it
        return s;
    }
    return docFromText(*text, path);
}

// Unlike on the text and file routes, an unusable type, a key that is not text or a too large
// number throws a Python exception out of tableOf before the checks run. The empty path makes
// messages start at the top-level key. text is written from the table, so fields given as None are
// absent from it.
ScenarioDoc docFromDict(py::handle d, const std::string& where) {
    ScenarioDoc s;
    s.where = where;
    s.doc = tableOf(d, "");
    s.text = tomlText(*s.doc);
    s.parsed = readScenario(*s.doc, where);
    return s;
}

// ---- results

struct PyResult {
    Scenario scenario;
    std::string scenarioText;
    RunReport report;  // result.json as written without plots

    std::string model() const { return std::string(modelName(scenario)); }
    std::string status() const { return report.result.value("status", ""); }

    // The run directory as `plumehost run` leaves it; with `withReport`
    // report.pdf and report.html too, as run --report writes them.
    fs::path write(const std::string& directory, bool plots, bool withReport) const {
        const fs::path dir = makeRunDirectory(directory, fs::current_path(), "run");
        // As plumehost run takes it: locked, looked at again (another run
        // may have taken the new folder meanwhile), marked as the tool's.
        const DirectoryLock lock = DirectoryLock::take(dir);
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename() != kMarkerFile && e.path().filename() != kLockFile)
                throw std::runtime_error(dir.string() + " already exists and is not an empty directory");
        markAsMade(dir);
        writeFile(dir / "scenario.toml", scenarioText);
        for (const auto& [name, bytes] : report.files) writeRunFile(dir / name, bytes);
        writeResultFiles(scenario, report, dir, plots);
        if (withReport) writeReports(runReport(scenario, report), dir);
        return dir;
    }
};

// The outcome of one run: a result, or the failure's words.
struct RunOutcome {
    bool ok = false;
    std::string message;
    // Filled for a failed run; after a success the files sit in result->report and this stays
    // empty.
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<PyResult> result;
};

// Options shared by single runs and sweeps. Plots are left out here and drawn later, if at all,
// when PyResult::write is asked for them.
RunOptions memoryRun() {
    RunOptions o;
    o.inProcess = true;
    o.echo = false;
    o.plots = false;
    return o;
}

// Needs s.parsed.scenario to be set, which _run tests first. A run that reports failure is
// returned through ok, message and files, not thrown.
RunOutcome runDoc(const ScenarioDoc& s) {
    RunOutcome out;
    RunReport r;
    {
        // Lets other Python threads go on while the model runs; nothing in this block may touch a
        // Python object. r is declared outside so that it outlives the block.
        py::gil_scoped_release release;
        r = runScenario(*s.parsed.scenario, fs::path(), memoryRun());
    }
    out.ok = r.ok;
    out.message = r.message;
    if (!r.ok) {
        out.files = std::move(r.files);
        return out;
    }
    // Scenario and text are copied, so the result stays valid without the scenario object and that
    // object can be run again; the report is moved.
    out.result = PyResult{*s.parsed.scenario, s.text, std::move(r)};
    return out;
}

// Values are bytes, not str, because a file such as an image need not be valid UTF-8. If a name
// came twice, the later entry would replace the earlier.
py::dict filesDict(const std::vector<std::pair<std::string, std::string>>& files) {
    py::dict d;
    for (const auto& [name, bytes] : files) d[py::str(name)] = py::bytes(bytes);
    return d;
}

// ---- sweeps

// One inventory cell as the text an inventory CSV would hold: numbers as
// typed (a whole float as a whole number: pandas turns a column of whole
// numbers with a missing cell into floats, and the whole-number fields take
// no fraction), true/false, lists of numbers separated by blanks and pairs
// or triples by ';', a missing value (None, NaN, pandas' NA) as nothing.
std::string numberText(double d) {
    if (std::isnan(d)) return {};
    // 3.0 gives 3, while 2.5 falls through to the last line. The bound keeps the cast to int64_t
    // in range; infinity equals its own floor but fails the bound.
    if (std::floor(d) == d && std::fabs(d) < 9007199254740992.0) return fmt::format("{}", static_cast<int64_t>(d));
    // fmt's default form is the shortest text that reads back as the same double, so 0.1 stays
    // 0.1.
    return fmt::format("{}", d);
}

std::string cellText(py::handle v, const std::string& where = {});

std::string listText(py::handle seq, const std::string& where) {
    py::sequence s = py::reinterpret_borrow<py::sequence>(seq);
    bool nested = false;
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < s.size(); ++i) {
        py::object e = s[i];
        if (PyList_Check(e.ptr()) || PyTuple_Check(e.ptr()) || py::isinstance<py::array>(e)) nested = true;
        parts.push_back(cellText(e, where));
    }
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : (nested ? "; " : " ")) + p;
    return out;
}

// A value that is no scenario value, as run() refuses it.
[[noreturn]] void notAValue(py::handle v, const std::string& where) {
    throw py::type_error(
        fmt::format("{}: a {} cannot be a scenario value (numbers, text, true/false and lists of "
                    "numbers can)",
                    where.empty() ? std::string("a cell") : where,
                    py::str(py::type::handle_of(v).attr("__name__")).cast<std::string>()));
}

std::string cellText(py::handle v, const std::string& where) {
    if (v.is_none()) return {};
    if (py::isinstance<py::str>(v)) return utf8Of(v, where);
    if (PyBool_Check(v.ptr())) return v.ptr() == Py_True ? "true" : "false";
    if (PyFloat_Check(v.ptr())) return numberText(PyFloat_AS_DOUBLE(v.ptr()));
    if (PyLong_Check(v.ptr())) {
        int overflow = 0;
        const long long i = PyLong_AsLongLongAndOverflow(v.ptr(), &overflow);
        return overflow ? py::str(v).cast<std::string>() : std::to_string(i);
    }
    if (PyList_Check(v.ptr()) || PyTuple_Check(v.ptr())) return listText(v, where);
    const std::string type = py::str(py::type::handle_of(v).attr("__name__")).cast<std::string>();
    if (type == "NAType" || type == "NaTType") return {};
    if (type == "bool_") return py::cast<bool>(v) ? "true" : "false";
    // Bytes have no text without an encoding, and a duration or a date no
    // number without a unit: the same refusal as run() gives them.
    if (py::isinstance<py::bytes>(v) || PyByteArray_Check(v.ptr())) notAValue(v, where);
    {
        const py::module_ datetime = py::module_::import("datetime");
        const py::module_ numpy = py::module_::import("numpy");
        for (const char* t : {"timedelta", "date", "time"})
            if (py::isinstance(v, datetime.attr(t))) notAValue(v, where);
        for (const char* t : {"timedelta64", "datetime64"})
            if (py::isinstance(v, numpy.attr(t))) notAValue(v, where);
    }
    if (py::isinstance(v, py::module_::import("numbers").attr("Integral")))
        return py::str(py::int_(py::reinterpret_borrow<py::object>(v))).cast<std::string>();
    if (py::isinstance(v, py::module_::import("numbers").attr("Real")))
        return numberText(py::float_(py::reinterpret_borrow<py::object>(v)).cast<double>());
    if (PyList_Check(v.ptr()) || PyTuple_Check(v.ptr()) || py::isinstance<py::array>(v)) return listText(v, where);
    return utf8Of(py::str(v), where);
}

// One column of the rows: NumPy numbers kept as numbers (made text on many
// threads, see cellsOf); anything else made text here, with the GIL.
struct Column {
    // kind names the one vector that is filled; the other three stay empty, so readers must go by
    // it.
    enum class Kind { Real, Whole, Flag, Text } kind = Kind::Text;
    std::vector<double> reals;
    std::vector<int64_t> wholes;
    std::vector<uint8_t> flags;
    std::vector<std::string> texts;

    // Works on plain C++ data and creates no Python object, so cellsOf may call it on threads
    // without the GIL. A NaN in reals comes out as an empty cell.
    std::string cell(std::size_t i) const {
        switch (kind) {
            case Kind::Real: return numberText(reals[i]);
            case Kind::Whole: return std::to_string(wholes[i]);
            case Kind::Flag: return flags[i] ? "true" : "false";
            default: return texts[i];
        }
    }
};

Column columnOf(py::handle values, std::size_t n, const std::string& name) {
    Column c;
    if (py::isinstance<py::array>(values)) {
        py::array a = py::reinterpret_borrow<py::array>(values);
        const char kind = a.dtype().kind();
        // Durations and dates: their numbers are in a unit of NumPy's (a
        // timedelta64[ns] of 1 s is 1000000000), not the field's.
        if (kind == 'm' || kind == 'M')
            throw py::type_error(
                fmt::format("{}: a column of {} cannot be scenario values; give numbers in the "
                            "field's unit",
                            name, py::str(a.dtype()).cast<std::string>()));
        if (a.ndim() == 1 && static_cast<std::size_t>(a.size()) == n) {
            if (kind == 'u' && a.dtype().itemsize() == 8) {
                // Above the largest int64 a uint64 would wrap: its digits
                // are read as any other cell's.
                auto d = py::array_t<std::uint64_t, py::array::c_style | py::array::forcecast>::ensure(a);
                c.texts.reserve(n);
                for (std::size_t i = 0; i < n; ++i) c.texts.push_back(std::to_string(d.data()[i]));
                return c;
            }
            if (kind == 'f') {
                auto d = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(a);
                c.kind = Column::Kind::Real;
                c.reals.assign(d.data(), d.data() + n);
                return c;
            }
            if (kind == 'i' || kind == 'u') {
                auto d = py::array_t<int64_t, py::array::c_style | py::array::forcecast>::ensure(a);
                c.kind = Column::Kind::Whole;
                c.wholes.assign(d.data(), d.data() + n);
                return c;
            }
            if (kind == 'b') {
                auto d = py::array_t<bool, py::array::c_style | py::array::forcecast>::ensure(a);
                c.kind = Column::Kind::Flag;
                c.flags.assign(d.data(), d.data() + n);
                return c;
            }
        }
    }
    py::sequence s = py::reinterpret_borrow<py::sequence>(values);
    if (s.size() != n) throw py::value_error("a column of the rows has another length than the others");
    // An object array is read as a list (its items as Python objects).
    py::sequence items = py::isinstance<py::array>(values) ? py::sequence(values.attr("tolist")())
                                                           : py::reinterpret_borrow<py::sequence>(values);
    c.texts.reserve(n);
    const bool lists = listField(name);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string where = fmt::format("{} (row {})", name, i + 1);
        py::object v = items[i];
        // A list is the value of a list field only, as run() reads it.
        if (!lists && (PyList_Check(v.ptr()) || PyTuple_Check(v.ptr()) || py::isinstance<py::array>(v)))
            throw py::type_error(fmt::format("{}: a {} is a value only of a field that holds a list", where,
                                             py::str(py::type::handle_of(v).attr("__name__")).cast<std::string>()));
        c.texts.push_back(cellText(v, where));
    }
    return c;
}

// A value of the maxima, kept until the GIL is back.
using Value = std::variant<std::monostate, double, int64_t, bool, std::string>;

// A result cell of results.csv as the value it writes: nothing, true or
// false, a whole number, a real, or text (as pandas reads the file).
Value valueOfText(const std::string& cell) {
    // Must come before the number tests: strtoll on an empty text consumes nothing, finds the end
    // at once and would pass as 0.
    if (cell.empty()) return std::monostate{};
    if (cell == "true") return true;
    if (cell == "false") return false;
    char* end = nullptr;
    errno = 0;
    const long long i = std::strtoll(cell.c_str(), &end, 10);
    // Both conditions count. 12 is consumed whole; 1.5 stops at the point and goes on to strtod; a
    // number of twenty nines is consumed whole but sets errno and becomes a double of about 1e20.
    if (*end == '\0' && errno == 0) return static_cast<int64_t>(i);
    const double d = std::strtod(cell.c_str(), &end);
    if (*end == '\0') return d;
    return cell;
}

// The number of columns of results.csv before the result columns: row,
// id, status, message and the inventory's own columns but its id.
std::size_t ownColumns(const std::vector<std::string>& header) {
    // Starts from the four fixed columns. For the header id, height, speed the result is 6, since
    // id is already among the four.
    std::size_t own = 4;
    for (const auto& h : header) {
        const auto b = h.find_first_not_of(' '), e = h.find_last_not_of(' ');
        // Blanks around the name are ignored in the comparison; an all-blank name counts as a
        // column of its own.
        if (b == std::string::npos || h.substr(b, e - b + 1) != "id") ++own;
    }
    return own;
}

// A result column as NumPy data where its values allow: whole numbers
// (none missing) as int64, numbers as float64 with NaN for the missing,
// else a list of objects with None for the missing.
py::object resultColumn(const std::vector<Value>& at) {
    const std::size_t n = at.size();
    bool allWhole = n > 0, allNumber = true;
    for (const Value& v : at) {
        if (std::holds_alternative<std::monostate>(v)) {
            allWhole = false;
            continue;
        }
        if (!std::holds_alternative<int64_t>(v)) allWhole = false;
        if (!std::holds_alternative<int64_t>(v) && !std::holds_alternative<double>(v)) allNumber = false;
    }
    if (allWhole) {
        py::array_t<int64_t> a(static_cast<py::ssize_t>(n));
        auto w = a.mutable_unchecked<1>();
        for (std::size_t i = 0; i < n; ++i) w(static_cast<py::ssize_t>(i)) = std::get<int64_t>(at[i]);
        return a;
    }
    if (allNumber) {
        py::array_t<double> a(static_cast<py::ssize_t>(n));
        auto w = a.mutable_unchecked<1>();
        for (std::size_t i = 0; i < n; ++i) {
            const Value& v = at[i];
            w(static_cast<py::ssize_t>(i)) = std::holds_alternative<int64_t>(v)
                                                 ? static_cast<double>(std::get<int64_t>(v))
                                             : std::holds_alternative<double>(v)
                                                 ? std::get<double>(v)
                                                 : std::numeric_limits<double>::quiet_NaN();
        }
        return a;
    }
    py::list l(n);
    for (std::size_t i = 0; i < n; ++i) {
        py::object o = py::none();
        std::visit(
            [&o](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (!std::is_same_v<T, std::monostate>) o = py::cast(x);
            },
            at[i]);
        l[i] = o;
    }
    return l;
}

// The rows' cells as text, the numbers formatted on `jobs` threads.
std::vector<std::vector<std::string>> cellsOf(const std::vector<Column>& columns, std::size_t n, unsigned jobs) {
    // The rows and cells exist before a thread starts, so the threads write to separate strings
    // and need no lock.
    std::vector<std::vector<std::string>> rows(n, std::vector<std::string>(columns.size()));
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        constexpr std::size_t kBlock = 64;
        // fetch_add returns the old value, so a block goes to one thread. With n at 100 the blocks
        // start at 0 and 64; the next claim gets 128 and ends the loop.
        for (std::size_t from; (from = next.fetch_add(kBlock)) < n;)
            for (std::size_t i = from; i < std::min(n, from + kBlock); ++i)
                for (std::size_t c = 0; c < columns.size(); ++c) rows[i][c] = columns[c].cell(i);
    };
    std::vector<std::thread> pool;
    // The count starts at 1 because the calling thread works too. 1000 rows allow 1000 / 256 + 1 =
    // 4 threads, so at most 3 are added; below 256 rows none is.
    for (unsigned j = 1; j < std::min<std::size_t>(jobs, n / 256 + 1); ++j) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    return rows;
}

struct SweepOutput {
    std::vector<RowOutcome> rows;
    std::vector<std::string> names;          // result columns
    std::vector<std::vector<Value>> values;  // per result column, per row
};

// Runs the rows through the host's runRows() on a thread of its own; the
// calling thread keeps the GIL only to report progress (at most every
// 50 ms) and to see Ctrl-C, which stops the rows not yet started.
SweepOutput sweepRows(const std::vector<std::string>& header, std::vector<std::vector<std::string>> cells,
                      unsigned jobs, py::object progress) {
    const std::size_t n = cells.size();
    RowsOptions options;
    options.jobs = jobs;
    options.run = memoryRun();
    options.source = "";
    options.firstLine = 1;
    std::atomic<std::size_t> done{0}, failed{0};
    std::atomic<bool> stop{false}, finished{false};
    std::mutex m;
    std::condition_variable ended;
    SweepOutput out;
    std::string headerLine;
    std::exception_ptr error, interrupted;
    RowProgress counted = [&](const RowOutcome& r, std::size_t, std::size_t) {
        if (r.status != RowStatus::Ok) ++failed;
        ++done;
        return !stop.load();
    };
    {
        py::gil_scoped_release release;
        std::thread runner([&] {
            try {
                out.rows = runRows(header, cells, options, counted, nullptr, &headerLine);
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard lock(m);
            finished = true;
            ended.notify_all();
        });
        std::size_t reported = std::numeric_limits<std::size_t>::max();
        for (bool last = false; !last;) {
            {
                std::unique_lock lock(m);
                ended.wait_for(lock, std::chrono::milliseconds(50), [&] { return finished.load(); });
                last = finished;
            }
            if (interrupted) continue;
            const std::size_t now = done;
            py::gil_scoped_acquire acquire;
            try {
                if (PyErr_CheckSignals() != 0) throw py::error_already_set();
                if (now != reported && !progress.is_none() && !error) progress(now, n, failed.load());
            } catch (...) {
                interrupted = std::current_exception();
                stop = true;
            }
            reported = now;
        }
        runner.join();
    }
    if (interrupted) std::rethrow_exception(interrupted);
    if (error) std::rethrow_exception(error);

    // The result columns and cells: those of the header line and of each
    // row's results.csv line, after the row's own cells.
    const CsvTable head = parseCsv(headerLine);
    const std::size_t own = std::min(ownColumns(header), head.header.size());
    out.names.assign(head.header.begin() + static_cast<std::ptrdiff_t>(own), head.header.end());
    out.values.assign(out.names.size(), std::vector<Value>(out.rows.size()));
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next++) < out.rows.size();) {
            const CsvTable line = parseCsv(headerLine + out.rows[i].line);
            if (line.rows.empty()) continue;
            const auto& cells = line.rows[0];
            for (std::size_t k = 0; k < out.names.size() && own + k < cells.size(); ++k)
                out.values[k][i] = valueOfText(cells[own + k]);
        }
    };
    {
        py::gil_scoped_release release;
        const unsigned threads = jobs ? jobs : std::max(1u, std::thread::hardware_concurrency());
        std::vector<std::thread> pool;
        for (unsigned j = 1; j < std::min<std::size_t>(threads, out.rows.size() / 256 + 1); ++j)
            pool.emplace_back(work);
        work();
        for (auto& t : pool) t.join();
    }
    return out;
}

// Scenarios read and checked, and the templates.
void bindScenarios(py::module_& m) {
    py::class_<ScenarioDoc>(m, "_Scenario")
        .def_property_readonly("problems", [](const ScenarioDoc& s) { return problemLines(s.parsed.problems); })
        .def_property_readonly("model",
                               [](const ScenarioDoc& s) -> py::object {
                                   if (!s.parsed.scenario) return py::none();
                                   return py::str(std::string(modelName(*s.parsed.scenario)));
                               })
        .def_property_readonly("text", [](const ScenarioDoc& s) { return s.text; })
        .def_property_readonly("parsed", [](const ScenarioDoc& s) { return s.doc.has_value(); })
        .def("as_dict", [](const ScenarioDoc& s) -> py::object {
            if (!s.doc) return py::none();
            return pythonOf(*s.doc);
        });

    m.def("_from_file", &docFromFile, py::arg("path"));
    m.def("_from_text", &docFromText, py::arg("text"), py::arg("where"));
    m.def("_from_dict", &docFromDict, py::arg("scenario"), py::arg("where"));

    m.def("_template", [](const std::string& model) -> py::object {
        auto text = scenarioTemplate(model);
        if (!text) return py::none();
        return py::str(*text);
    });
    m.def("_template_dict", [](const std::string& text) { return pythonOf(parseToml(text)); });
}

// The outcome of a run, as Python sees it.
void bindResult(py::module_& m) {
    py::class_<PyResult>(m, "Result", R"(The outcome of a successful run of one scenario.

Attributes:
    model:   "valtor", "puff" or "ktl".
    status:  "ok" (a failed run raises RunError instead).
    maxima:  the maxima as in result.json: one dict per procedure or
             averaging time, with units in the names (concentration_ug_m3
             in ug/m3, distance_m in m, PUFF's concentration_g_m3 in g/m3
             and distance_km in km).
    curve:   (distance, concentration): two float32 NumPy arrays, distance
             in m and concentration in ug/m3, as in curve.csv.
    files:   every file of the run by name, as bytes: the input files the
             host wrote for the model, the model's own reports and plot
             file, its display image and console.log.
)")
        .def_property_readonly("model", &PyResult::model)
        .def_property_readonly("title", [](const PyResult& r) { return titleOf(r.scenario); })
        .def_property_readonly("status", &PyResult::status)
        .def_property_readonly("maxima", [](const PyResult& r) { return pythonOf(r.report.result["maxima"]); })
        .def_property_readonly(
            "result", [](const PyResult& r) { return pythonOf(r.report.result); },
            "result.json's content as a dict (its list of plots empty).")
        .def_property_readonly("details",
                               [](const PyResult& r) {
                                   // What result.json holds beside the run's identity, status,
                                   // maxima, curve and plots (KTL's receptors, an assessment).
                                   static const std::set<std::string> plain = {"model",        "version", "title",
                                                                               "input_digest", "status",  "maxima",
                                                                               "curve",        "plots"};
                                   py::dict d;
                                   for (const auto& [k, v] : r.report.result.items())
                                       if (!plain.count(k)) d[py::str(k)] = pythonOf(v);
                                   return d;
                               })
        .def_property_readonly("_curve_arrays",
                               [](const PyResult& r) {
                                   const auto& points = r.report.results.curve.points;
                                   const std::size_t n = points.size();
                                   py::array_t<float> x(static_cast<py::ssize_t>(n)), y(static_cast<py::ssize_t>(n));
                                   auto xs = x.mutable_unchecked<1>();
                                   auto ys = y.mutable_unchecked<1>();
                                   for (std::size_t i = 0; i < n; ++i) {
                                       xs(static_cast<py::ssize_t>(i)) = static_cast<float>(points[i].distance);
                                       ys(static_cast<py::ssize_t>(i)) = static_cast<float>(points[i].concentration);
                                   }
                                   return py::make_tuple(x, y);
                               })
        .def_property_readonly("files", [](const PyResult& r) { return filesDict(r.report.files); })
        .def_property_readonly("scenario_text", [](const PyResult& r) { return r.scenarioText; })
        .def_property_readonly("model_seconds", [](const PyResult& r) { return r.report.modelSeconds; })
        .def(
            "to_json", [](const PyResult& r) { return r.report.result.dump(2) + "\n"; },
            "result.json's text (with an empty list of plots: a result in memory has drawn none).")
        .def(
            "curve_csv", [](const PyResult& r) { return curveCsv(r.report.results.table); }, "curve.csv's text.")
        .def(
            "_write",
            [](const PyResult& r, const std::string& directory, bool plots, bool report) {
                fs::path dir;
                {
                    py::gil_scoped_release release;
                    dir = r.write(directory, plots, report);
                }
                return dir.string();
            },
            py::arg("directory"), py::arg("plots") = true, py::arg("report") = false)
        .def("__repr__", [](const PyResult& r) {
            return fmt::format("<plume.Result {} {:?} {}>", r.model(), titleOf(r.scenario), r.status());
        });
}

// One scenario run in process.
void bindRun(py::module_& m) {
    // (ok, result or None, message, files)
    m.def("_run", [](const ScenarioDoc& s) {
        if (!s.parsed.scenario) throw py::value_error("the scenario has problems");
        RunOutcome o = runDoc(s);
        py::object res = o.result ? py::cast(std::move(*o.result)) : py::none();
        return py::make_tuple(o.ok, res, o.message, filesDict(o.files));
    });
}

// Uncertainty studies and the stack-height solver.
void bindStudies(py::module_& m) {
    // (summary.json text, samples.csv text) of an uncertainty study.
    m.def(
        "_uncertainty",
        [](const ScenarioDoc& s, std::size_t samples, std::uint64_t seed, unsigned jobs) {
            if (!s.doc) throw py::value_error("the scenario has problems");
            UncertaintyOptions o;
            o.samples = samples;
            o.seed = seed;
            o.jobs = jobs;
            o.progress = false;
            std::string summary, csv;
            std::vector<std::string> problems;
            {
                py::gil_scoped_release release;
                try {
                    const UncertaintyStudy study = runUncertainty(*s.doc, s.where, o);
                    summary = summarize(study).dump(2);
                    csv = samplesCsv(study);
                } catch (const StudyProblems& e) {
                    problems = problemLines(e.problems);
                } catch (const std::exception& e) {
                    problems = {e.what()};
                }
            }
            return py::make_tuple(problems, summary, csv);
        },
        py::arg("scenario"), py::arg("samples"), py::arg("seed"), py::arg("jobs"));

    // (problem or "", answer m or None, solve.csv text, answer line) of the
    // lowest complying stack height.
    m.def(
        "_solve_height",
        [](const ScenarioDoc& s, const std::string& periodName, std::optional<double> from, std::optional<double> to,
           double step) {
            const auto* v = s.parsed.scenario ? std::get_if<ValtorScenario>(&*s.parsed.scenario) : nullptr;
            if (!v)
                return py::make_tuple(std::string("the stack-height solver takes a VALTOR scenario"), py::none(), "",
                                      "");
            const auto period = periodNamed(periodName);
            if (!period)
                return py::make_tuple("period must be one of 1h, 3h, 8h, 24h, annual, not '" + periodName + "'",
                                      py::none(), "", "");
            if (!v->limits || !v->limits->ugm3[periodIndex(*period)])
                return py::make_tuple("the scenario gives no " + periodName + " limit in [limits]", py::none(), "", "");
            const double limit = *v->limits->ugm3[periodIndex(*period)];
            const HeightRange range = defaultHeightRange(*v);
            const double lo = from.value_or(range.from), hi = to.value_or(range.to);
            if (!(lo > 0) || !(hi >= lo) || !(step >= 0.1))
                return py::make_tuple(
                    std::string(
                        "the range must start above 0 m, end at or above its start, with a step of at least 0.1 m"),
                    py::none(), "", "");
            HeightSolution solution;
            {
                py::gil_scoped_release release;
                solution = solveHeight(valtorHeightModel(*v, *period), lo, hi, step, limit);
            }
            py::object answer = solution.answer ? py::cast(*solution.answer) : py::none();
            return py::make_tuple(std::string(), answer, solveCsv(solution),
                                  solution.answer ? heightAnswer(solution) : "");
        },
        py::arg("scenario"), py::arg("period"), py::arg("low"), py::arg("high"), py::arg("step"));
}

// The largest complying emission rate: (problem or "", the model's
// failure or "", rate g/s or None, the answer line, why there is none,
// the estimate, its procedure, the limit, the scenario's rate, the table
// of periods).
void bindEmission(py::module_& m) {
    m.def(
        "_solve_emission",
        [](const ScenarioDoc& s, const std::string& periodName) {
            const auto* v = s.parsed.scenario ? std::get_if<ValtorScenario>(&*s.parsed.scenario) : nullptr;
            auto refuse = [](std::string why) {
                return py::make_tuple(std::move(why), "", py::none(), "", "", py::none(), "", py::none(), py::none(),
                                      "");
            };
            if (!v) return refuse("the emission-rate solver takes a VALTOR scenario");
            const auto period = periodNamed(periodName);
            if (!period) return refuse("period must be one of 1h, 3h, 8h, 24h, annual, not '" + periodName + "'");
            if (!v->limits || !v->limits->ugm3[periodIndex(*period)])
                return refuse("the scenario gives no " + periodName + " limit in [limits]");
            EmissionAnswer a;
            {
                py::gil_scoped_release release;
                a = solveEmission(*v, *period);
            }
            if (!a.failure.empty())
                return py::make_tuple(std::string(), a.failure, py::none(), "", "", py::none(), "", py::none(),
                                      py::none(), "");
            const PeriodResult& pr = a.permit->periods[periodIndex(*period)];
            auto orNone = [](const std::optional<double>& x) { return x ? py::cast(*x) : py::none(); };
            return py::make_tuple(std::string(), std::string(), orNone(a.rate),
                                  a.rate ? fmt::format("Q = {} g/s", *a.rate) : std::string(), a.none,
                                  orNone(pr.estimate), pr.procedure, orNone(pr.limit),
                                  py::cast(static_cast<double>(v->Q)), permitSummary(*a.permit));
        },
        py::arg("scenario"), py::arg("period"));
}

// Sweeps of many rows and the cells of an inventory.
void bindSweeps(py::module_& m) {
    m.def(
        "_result_columns", [](const std::string& model) { return resultColumns(model); }, py::arg("model"));

    m.def(
        "_row_document",
        [](std::vector<std::string> header, py::sequence values, const ScenarioDoc* base) {
            std::vector<std::string> cells;
            for (py::handle v : values) cells.push_back(cellText(v));
            RowDocument d = rowDocument(header, cells, base && base->doc ? *base->doc : toml::table{}, "row");
            return py::make_tuple(pythonOf(d.doc), problemLines(d.problems));
        },
        py::arg("header"), py::arg("values"), py::arg("base"));

    m.def(
        "_sweep",
        [](std::vector<std::string> header, py::sequence values, std::size_t n, unsigned jobs, py::object progress) {
            if (values.size() != header.size()) throw py::value_error("one column of values per name");
            std::vector<Column> columns;
            for (std::size_t c = 0; c < header.size(); ++c) columns.push_back(columnOf(values[c], n, header[c]));
            const unsigned threads = jobs ? jobs : std::max(1u, std::thread::hardware_concurrency());
            std::vector<std::vector<std::string>> cells;
            {
                py::gil_scoped_release release;
                cells = cellsOf(columns, n, threads);
            }
            SweepOutput out;
            try {
                out = sweepRows(header, std::move(cells), jobs, std::move(progress));
            } catch (const std::runtime_error& e) {
                // An unusable header: the problems of the columns.
                throw py::value_error(e.what());
            }
            py::list rows, ids, status, messages, results;
            for (const auto& r : out.rows) {
                rows.append(r.row);
                ids.append(r.id);
                status.append(std::string(statusWord(r.status)));
                std::string message = r.message;
                for (std::size_t at; (at = message.find('\n')) != std::string::npos;) message.replace(at, 1, " | ");
                messages.append(message);
            }
            for (const auto& v : out.values) results.append(resultColumn(v));
            return py::make_tuple(rows, ids, status, messages, out.names, results);
        },
        py::arg("header"), py::arg("columns"), py::arg("rows"), py::arg("jobs"), py::arg("progress"));

    m.def(
        "_cell_text", [](py::handle v) { return cellText(v); }, py::arg("value"),
        "A value as the text of an inventory cell.");
}

// The evaluation against field-experiment data sets.
void bindValidation(py::module_& m) {
    m.def(
        "_validate",
        [](const std::string& dir, const std::string& out, unsigned jobs, bool plots, bool report) {
            namespace pv = plumehost::validation;
            std::vector<pv::DataSet> sets;
            try {
                for (const auto& folder : pv::dataSetFolders(dir)) sets.push_back(pv::readDataSet(folder));
            } catch (const pv::DataSetError& e) {
                return py::make_tuple(e.problems, std::string(), std::string());
            }
            std::vector<pv::Evaluation> all;
            std::string tables;
            {
                py::gil_scoped_release release;
                for (const auto& d : sets) all.push_back(pv::evaluate(d, jobs));
                if (!out.empty()) {
                    DirectoryLock lock = claimOutDirectory(out);
                    pv::writeEvaluation(all, out, plots, report);
                }
                for (const auto& e : all) tables += pv::scoreTables(e) + "\n";
            }
            return py::make_tuple(std::vector<std::string>(), pv::scorecardJson(all).dump(), tables);
        },
        py::arg("dir"), py::arg("out"), py::arg("jobs"), py::arg("plots"), py::arg("report"));
}

}  // namespace

PYBIND11_MODULE(_plume, m) {
    m.doc() = "The compiled part of plume: scenario checks, in-process runs and sweeps.";
    m.attr("__version__") = platform::versionText();
    bindScenarios(m);
    bindResult(m);
    bindRun(m);
    bindStudies(m);
    bindEmission(m);
    bindSweeps(m);
    bindValidation(m);
}
