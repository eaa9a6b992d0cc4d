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
#include <chrono>
#include <cmath>
#include <condition_variable>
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

#include "platform/version.h"
#include "plumehost/files.h"
#include "plumehost/plot.h"
#include "plumehost/results.h"
#include "plumehost/run.h"
#include "plumehost/scenario.h"
#include "plumehost/sweep.h"
#include "plumehost/templates.h"

namespace py = pybind11;
namespace fs = std::filesystem;
using namespace plumehost;

namespace {

// ---- Python data <-> TOML and JSON

toml::table tableOf(py::handle d, const std::string& where);

// A Python value as a TOML value; nullopt for None (the field is left
// out, as an empty cell of a sweep is).
std::optional<toml::array> arrayOf(py::handle seq, const std::string& where);

template <class Put>
bool putValue(py::handle v, const std::string& where, Put&& put) {
    if (v.is_none()) return false;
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
        put(py::cast<std::string>(v));
    } else if (PyDict_Check(v.ptr()) || py::isinstance(v, py::module_::import("collections.abc").attr("Mapping"))) {
        put(tableOf(v, where));
    } else if (!py::isinstance<py::bytes>(v) && PySequence_Check(v.ptr())) {
        put(*arrayOf(v, where));
    } else {
        throw py::type_error(fmt::format("{}: a {} cannot be a scenario value (numbers, text, true/false, lists "
                                         "and tables can)",
                                         where, py::str(py::type::handle_of(v).attr("__name__")).cast<std::string>()));
    }
    return true;
}

std::optional<toml::array> arrayOf(py::handle seq, const std::string& where) {
    toml::array a;
    py::sequence s = py::reinterpret_borrow<py::sequence>(seq);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const std::string at = fmt::format("{}[{}]", where, i + 1);
        if (!putValue(s[i], at, [&a](auto&& x) { a.push_back(std::forward<decltype(x)>(x)); }))
            throw py::value_error(at + ": None cannot be an entry of a list");
    }
    return a;
}

toml::table tableOf(py::handle d, const std::string& where) {
    toml::table t;
    py::object items = d.attr("items")();
    for (py::handle item : items) {
        py::tuple kv = py::reinterpret_borrow<py::tuple>(item);
        if (!py::isinstance<py::str>(kv[0]))
            throw py::type_error(fmt::format("{}: the key {} is not text", where, py::repr(kv[0]).cast<std::string>()));
        const std::string key = kv[0].cast<std::string>();
        const std::string at = where.empty() ? key : where + "." + key;
        putValue(kv[1], at, [&t, &key](auto&& x) { t.insert_or_assign(key, std::forward<decltype(x)>(x)); });
    }
    return t;
}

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
    n.visit([&os](const auto& v) { os << v; });
    return py::str(os.str());
}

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
    std::optional<toml::table> doc;
    Parsed parsed;
};

ScenarioDoc docFromText(const std::string& text, const std::string& where) {
    ScenarioDoc s;
    s.where = where;
    s.text = text;
    try {
        s.doc = toml::parse(text, where);
    } catch (const toml::parse_error& e) {
        // The same words as the host's own check of the text.
        s.parsed = parseScenario(text, where);
        return s;
    }
    s.parsed = readScenario(*s.doc, where);
    return s;
}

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

    // The run directory as `plumehost run` leaves it.
    fs::path write(const std::string& directory, bool plots) const {
        const fs::path dir = makeRunDirectory(directory, fs::current_path(), "run");
        writeFile(dir / "scenario.toml", scenarioText);
        for (const auto& [name, bytes] : report.files) writeRunFile(dir / name, bytes);
        writeResultFiles(scenario, report, dir, plots);
        return dir;
    }
};

// The outcome of one run: a result, or the failure's words.
struct RunOutcome {
    bool ok = false;
    std::string message;
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<PyResult> result;
};

RunOptions memoryRun() {
    RunOptions o;
    o.inProcess = true;
    o.echo = false;
    o.plots = false;
    return o;
}

RunOutcome runDoc(const ScenarioDoc& s) {
    RunOutcome out;
    RunReport r;
    {
        py::gil_scoped_release release;
        r = runScenario(*s.parsed.scenario, fs::path(), memoryRun());
    }
    out.ok = r.ok;
    out.message = r.message;
    if (!r.ok) {
        out.files = std::move(r.files);
        return out;
    }
    out.result = PyResult{*s.parsed.scenario, s.text, std::move(r)};
    return out;
}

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
    if (std::floor(d) == d && std::fabs(d) < 9007199254740992.0) return fmt::format("{}", static_cast<int64_t>(d));
    return fmt::format("{}", d);
}

std::string cellText(py::handle v);

std::string listText(py::handle seq) {
    py::sequence s = py::reinterpret_borrow<py::sequence>(seq);
    bool nested = false;
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < s.size(); ++i) {
        py::object e = s[i];
        if (PyList_Check(e.ptr()) || PyTuple_Check(e.ptr()) || py::isinstance<py::array>(e)) nested = true;
        parts.push_back(cellText(e));
    }
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : (nested ? "; " : " ")) + p;
    return out;
}

std::string cellText(py::handle v) {
    if (v.is_none()) return {};
    if (py::isinstance<py::str>(v)) return v.cast<std::string>();
    if (PyBool_Check(v.ptr())) return v.ptr() == Py_True ? "true" : "false";
    if (PyFloat_Check(v.ptr())) return numberText(PyFloat_AS_DOUBLE(v.ptr()));
    if (PyLong_Check(v.ptr())) {
        int overflow = 0;
        const long long i = PyLong_AsLongLongAndOverflow(v.ptr(), &overflow);
        return overflow ? py::str(v).cast<std::string>() : std::to_string(i);
    }
    if (PyList_Check(v.ptr()) || PyTuple_Check(v.ptr())) return listText(v);
    const std::string type = py::str(py::type::handle_of(v).attr("__name__")).cast<std::string>();
    if (type == "NAType" || type == "NaTType") return {};
    if (type == "bool_") return py::cast<bool>(v) ? "true" : "false";
    if (py::isinstance<py::bytes>(v)) return v.cast<std::string>();
    if (py::isinstance(v, py::module_::import("numbers").attr("Integral")))
        return py::str(py::int_(py::reinterpret_borrow<py::object>(v))).cast<std::string>();
    if (py::isinstance(v, py::module_::import("numbers").attr("Real")))
        return numberText(py::float_(py::reinterpret_borrow<py::object>(v)).cast<double>());
    if (PyList_Check(v.ptr()) || PyTuple_Check(v.ptr()) || py::isinstance<py::array>(v)) return listText(v);
    return py::str(v).cast<std::string>();
}

// One column of the rows: NumPy numbers kept as numbers (made text by the
// worker that reads them); anything else is made text on the calling
// thread, with the GIL, a block of rows at a time while the workers run
// the rows already made (see sweepRows).
struct Column {
    enum class Kind { Real, Whole, Flag, Text } kind = Kind::Text;
    std::vector<double> reals;
    std::vector<int64_t> wholes;
    std::vector<uint8_t> flags;
    std::vector<std::string> texts;
    py::object source;  // Text: the values, until made text

    std::string cell(std::size_t i) const {
        switch (kind) {
            case Kind::Real: return numberText(reals[i]);
            case Kind::Whole: return std::to_string(wholes[i]);
            case Kind::Flag: return flags[i] ? "true" : "false";
            default: return texts[i];
        }
    }
    // Makes rows [from, to) text; needs the GIL.
    void fill(std::size_t from, std::size_t to) {
        if (kind != Kind::Text) return;
        py::sequence s = py::reinterpret_borrow<py::sequence>(source);
        for (std::size_t i = from; i < to; ++i) texts[i] = cellText(s[i]);
    }
};

Column columnOf(py::handle values, std::size_t n) {
    Column c;
    if (py::isinstance<py::array>(values)) {
        py::array a = py::reinterpret_borrow<py::array>(values);
        const char kind = a.dtype().kind();
        if (a.ndim() == 1 && static_cast<std::size_t>(a.size()) == n) {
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
    c.source = py::isinstance<py::array>(values) ? values.attr("tolist")() : py::reinterpret_borrow<py::object>(values);
    c.texts.resize(n);
    return c;
}

// A value of the maxima, kept by the worker until the GIL is back.
using Value = std::variant<std::monostate, double, int64_t, bool, std::string>;

Value valueOf(const nlohmann::ordered_json& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_number_unsigned()) return static_cast<int64_t>(v.get<uint64_t>());
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) return v.get<std::string>();
    return v.dump();
}

struct RowResult {
    std::string id;
    std::string model;
    std::string status;  // "ok", "failed", "invalid"
    std::string message;
    std::vector<std::pair<std::size_t, Value>> values;  // (result column, value)
};

// An id that names a run directory: letters, digits, '-', '_' and '.',
// not starting with '.' or '-'. The same rule as the host's sweep, so that
// an inventory gives the same rows in both.
bool validId(const std::string& id) {
    if (id.empty() || id[0] == '.' || id[0] == '-') return false;
    return std::all_of(id.begin(), id.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_' || c == '.'; });
}

// The result columns of the three models, in the order of results.csv.
const std::vector<std::pair<std::string, std::string>>& allResultColumns() {
    static const auto columns = [] {
        std::vector<std::pair<std::string, std::string>> out;  // (model, column)
        for (const char* m : {"valtor", "puff", "ktl"})
            for (auto& c : resultColumns(m)) out.emplace_back(m, c);
        return out;
    }();
    return columns;
}

// Runs every row over `base`, `jobs` at a time. The calling thread holds
// the GIL only to report progress (at most every 50 ms) and to see Ctrl-C;
// the workers never touch Python.
std::vector<RowResult> sweepRows(const std::vector<std::string>& header, std::vector<Column>& columns,
                                 std::size_t n, const std::optional<toml::table>& base, const std::string& whereStem,
                                 unsigned jobs, py::object progress) {
    std::vector<RowResult> rows(n);
    const auto column = [&](std::string_view name) -> std::ptrdiff_t {
        auto it = std::find(header.begin(), header.end(), name);
        return it == header.end() ? -1 : it - header.begin();
    };
    const std::ptrdiff_t idColumn = column("id"), scenarioColumn = column("scenario");
    const auto cell = [&](std::size_t row, std::ptrdiff_t c) -> std::string {
        return c < 0 ? std::string() : columns[static_cast<std::size_t>(c)].cell(row);
    };
    // The ids are checked before any row runs.
    if (idColumn >= 0) columns[static_cast<std::size_t>(idColumn)].fill(0, n);
    std::map<std::string, std::size_t> ids;
    for (std::size_t i = 0; i < n; ++i) {
        RowResult& r = rows[i];
        r.id = cell(i, idColumn);
        if (r.id.empty()) r.id = fmt::format("row-{:04}", i + 1);
        if (!validId(r.id)) {
            r.status = "invalid";
            r.message = "id must be letters, digits, '-', '_' or '.', not starting with '.' or '-'";
        } else if (!ids.emplace(r.id, i).second) {
            r.status = "invalid";
            r.message = "id is used by an earlier row";
        }
    }
    std::map<std::string, std::size_t> resultIndex;
    for (std::size_t k = 0; k < allResultColumns().size(); ++k) resultIndex.emplace(allResultColumns()[k].second, k);

    std::atomic<std::size_t> next{0}, done{0}, failed{0}, ready{0};
    std::atomic<bool> stop{false};
    std::mutex m;
    std::condition_variable finished, made;

    auto runRow = [&](std::size_t i, CsvTable& one) {
        RowResult& r = rows[i];
        const std::string where = fmt::format("{} {}", whereStem, i + 1);
        std::optional<toml::table> rowBase = base;
        const std::string file = cell(i, scenarioColumn);
        if (!file.empty()) {
            try {
                rowBase = toml::parse_file(file);
            } catch (const toml::parse_error& e) {
                r.status = "invalid";
                r.message = fmt::format("{}: scenario {}: {}", where, file, e.description());
                return;
            } catch (const std::exception&) {
                r.status = "invalid";
                r.message = fmt::format("{}: scenario {} cannot be read", where, file);
                return;
            }
        }
        auto& cells = one.rows[0];
        for (std::size_t c = 0; c < columns.size(); ++c) cells[c] = columns[c].cell(i);
        const toml::table doc = rowDocument(one, 0, rowBase ? *rowBase : toml::table{});
        Parsed parsed = readScenario(doc, where);
        if (!parsed.scenario) {
            r.status = "invalid";
            for (const auto& p : parsed.problems) r.message += (r.message.empty() ? "" : "; ") + describe(p);
            return;
        }
        r.model = std::string(modelName(*parsed.scenario));
        RunReport rep = runScenario(*parsed.scenario, fs::path(), memoryRun());
        r.status = rep.ok ? "ok" : "failed";
        r.message = std::move(rep.message);
        for (std::size_t at; (at = r.message.find('\n')) != std::string::npos;) r.message.replace(at, 1, " | ");
        if (!rep.ok || !rep.result["maxima"].is_object()) return;
        for (const auto& [proc, fields] : rep.result["maxima"].items()) {
            if (!fields.is_object()) continue;
            for (const auto& [k, v] : fields.items()) {
                auto it = resultIndex.find(proc + "." + k);
                if (it != resultIndex.end()) r.values.emplace_back(it->second, valueOf(v));
            }
        }
    };
    auto work = [&] {
        CsvTable one{header, {std::vector<std::string>(header.size())}};
        for (;;) {
            const std::size_t i = next++;
            if (i >= n || stop) return;
            if (ready <= i) {
                std::unique_lock lock(m);
                made.wait(lock, [&] { return ready > i || stop; });
                if (stop) return;
            }
            if (rows[i].status.empty()) runRow(i, one);
            if (rows[i].status != "ok") ++failed;
            if (++done == n) {
                std::lock_guard lock(m);
                finished.notify_all();
            }
        }
    };

    const unsigned workers = static_cast<unsigned>(std::min<std::size_t>(
        jobs ? jobs : std::max(1u, std::thread::hardware_concurrency()), std::max<std::size_t>(n, 1)));
    std::vector<std::thread> pool;
    std::exception_ptr interrupted;
    for (unsigned j = 0; j < workers; ++j) pool.emplace_back(work);
    // The rows become text a block at a time; the workers start on each
    // block as it is made. The GIL is let go between blocks.
    try {
        constexpr std::size_t kBlock = 64;
        for (std::size_t from = 0; from < n; from += kBlock) {
            const std::size_t to = std::min(n, from + kBlock);
            for (auto& c : columns) c.fill(from, to);
            {
                std::lock_guard lock(m);
                ready = to;
            }
            made.notify_all();
            py::gil_scoped_release pause;
        }
    } catch (...) {
        interrupted = std::current_exception();
        {
            std::lock_guard lock(m);
            stop = true;
        }
        made.notify_all();
    }
    {
        py::gil_scoped_release release;
        std::size_t reported = std::numeric_limits<std::size_t>::max();
        while (!interrupted) {
            {
                std::unique_lock lock(m);
                finished.wait_for(lock, std::chrono::milliseconds(50), [&] { return done == n; });
            }
            const std::size_t now = done;
            // Progress and Ctrl-C are seen with the GIL, on this thread.
            {
                py::gil_scoped_acquire acquire;
                try {
                    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
                    if (now != reported && !progress.is_none()) progress(now, n, failed.load());
                } catch (...) {
                    interrupted = std::current_exception();
                }
            }
            reported = now;
            if (interrupted) {
                {
                    std::lock_guard lock(m);
                    stop = true;
                }
                made.notify_all();
            }
            if (now == n) break;
        }
        for (auto& t : pool) t.join();
    }
    if (interrupted) std::rethrow_exception(interrupted);
    return rows;
}

// A result column as NumPy data where its values allow: whole numbers
// (none missing) as int64, numbers as float64 with NaN for the missing,
// else a list of objects with None for the missing.
py::object resultColumn(const std::vector<RowResult>& rows, std::size_t k) {
    const std::size_t n = rows.size();
    std::vector<const Value*> at(n, nullptr);
    bool allWhole = true, allNumber = true;
    for (std::size_t i = 0; i < n; ++i) {
        for (const auto& [c, v] : rows[i].values)
            if (c == k) at[i] = &v;
        const Value* v = at[i];
        if (!v) {
            allWhole = false;
            continue;
        }
        if (!std::holds_alternative<int64_t>(*v)) allWhole = false;
        if (!std::holds_alternative<int64_t>(*v) && !std::holds_alternative<double>(*v)) allNumber = false;
    }
    if (allWhole && n > 0) {
        py::array_t<int64_t> a(static_cast<py::ssize_t>(n));
        auto w = a.mutable_unchecked<1>();
        for (std::size_t i = 0; i < n; ++i) w(static_cast<py::ssize_t>(i)) = std::get<int64_t>(*at[i]);
        return a;
    }
    if (allNumber) {
        py::array_t<double> a(static_cast<py::ssize_t>(n));
        auto w = a.mutable_unchecked<1>();
        for (std::size_t i = 0; i < n; ++i) {
            const Value* v = at[i];
            w(static_cast<py::ssize_t>(i)) = !v ? std::numeric_limits<double>::quiet_NaN()
                                            : std::holds_alternative<int64_t>(*v)
                                                ? static_cast<double>(std::get<int64_t>(*v))
                                                : std::get<double>(*v);
        }
        return a;
    }
    py::list l(n);
    for (std::size_t i = 0; i < n; ++i) {
        py::object o = py::none();
        if (const Value* v = at[i]) {
            std::visit(
                [&o](const auto& x) {
                    using T = std::decay_t<decltype(x)>;
                    if constexpr (std::is_same_v<T, std::monostate>) o = py::none();
                    else o = py::cast(x);
                },
                *v);
        }
        l[i] = o;
    }
    return l;
}

}  // namespace

PYBIND11_MODULE(_plume, m) {
    m.doc() = "The compiled part of plume: scenario checks, in-process runs and sweeps.";
    m.attr("__version__") = platform::versionText();

    py::class_<ScenarioDoc>(m, "_Scenario")
        .def_property_readonly("problems", [](const ScenarioDoc& s) { return problemLines(s.parsed.problems); })
        .def_property_readonly("model", [](const ScenarioDoc& s) -> py::object {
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
    m.def("_template_dict", [](const std::string& text) { return pythonOf(toml::parse(text)); });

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
        .def_property_readonly("result", [](const PyResult& r) { return pythonOf(r.report.result); },
                               "result.json's content as a dict (its list of plots empty).")
        .def_property_readonly("details", [](const PyResult& r) {
            // What result.json holds beside the run's identity, status,
            // maxima, curve and plots (KTL's receptors, an assessment).
            static const std::set<std::string> plain = {"model", "version", "title", "input_digest", "status",
                                                        "maxima", "curve", "plots"};
            py::dict d;
            for (const auto& [k, v] : r.report.result.items())
                if (!plain.count(k)) d[py::str(k)] = pythonOf(v);
            return d;
        })
        .def_property_readonly("_curve_arrays", [](const PyResult& r) {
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
        .def("to_json", [](const PyResult& r) { return r.report.result.dump(2) + "\n"; },
             "result.json's text (with an empty list of plots: a result in memory has drawn none).")
        .def("curve_csv", [](const PyResult& r) { return curveCsv(r.report.results.curve); }, "curve.csv's text.")
        .def(
            "_write",
            [](const PyResult& r, const std::string& directory, bool plots) {
                fs::path dir;
                {
                    py::gil_scoped_release release;
                    dir = r.write(directory, plots);
                }
                return dir.string();
            },
            py::arg("directory"), py::arg("plots") = true)
        .def("__repr__", [](const PyResult& r) {
            return fmt::format("<plume.Result {} {:?} {}>", r.model(), titleOf(r.scenario), r.status());
        });

    // (ok, result or None, message, files)
    m.def("_run", [](const ScenarioDoc& s) {
        if (!s.parsed.scenario) throw py::value_error("the scenario has problems");
        RunOutcome o = runDoc(s);
        py::object res = o.result ? py::cast(std::move(*o.result)) : py::none();
        return py::make_tuple(o.ok, res, o.message, filesDict(o.files));
    });

    m.def("_result_columns", [](const std::string& model) { return resultColumns(model); }, py::arg("model"));

    m.def(
        "_row_document",
        [](std::vector<std::string> header, py::sequence values, const ScenarioDoc* base) {
            CsvTable t{std::move(header), {{}}};
            for (py::handle v : values) t.rows[0].push_back(cellText(v));
            const toml::table doc = rowDocument(t, 0, base && base->doc ? *base->doc : toml::table{});
            return pythonOf(doc);
        },
        py::arg("header"), py::arg("values"), py::arg("base"));

    m.def(
        "_sweep",
        [](std::vector<std::string> header, py::sequence values, std::size_t n, const ScenarioDoc* base,
           const std::string& whereStem, unsigned jobs, py::object progress) {
            if (values.size() != header.size()) throw py::value_error("one column of values per name");
            std::vector<Column> columns;
            for (std::size_t c = 0; c < header.size(); ++c) columns.push_back(columnOf(values[c], n));
            std::optional<toml::table> b;
            if (base) b = base->doc;
            std::vector<RowResult> rows = sweepRows(header, columns, n, b, whereStem, jobs, std::move(progress));
            // The result columns of every model the rows name, in the
            // order valtor, puff, ktl, as results.csv lists them.
            py::list names, results;
            const auto& all = allResultColumns();
            for (std::size_t k = 0; k < all.size(); ++k) {
                const std::string& model = all[k].first;
                if (std::none_of(rows.begin(), rows.end(), [&](const RowResult& r) { return r.model == model; }))
                    continue;
                names.append(all[k].second);
                results.append(resultColumn(rows, k));
            }
            py::list ids(n), status(n), messages(n);
            for (std::size_t i = 0; i < n; ++i) {
                ids[i] = py::str(rows[i].id);
                status[i] = py::str(rows[i].status);
                messages[i] = py::str(rows[i].message);
            }
            return py::make_tuple(ids, status, messages, names, results);
        },
        py::arg("header"), py::arg("columns"), py::arg("rows"), py::arg("base"), py::arg("where"), py::arg("jobs"),
        py::arg("progress"));

    m.def("_cell_text", [](py::handle v) { return cellText(v); }, py::arg("value"),
          "A value as the text of an inventory cell.");

}
