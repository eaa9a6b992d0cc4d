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

struct RowResult {
    std::string id;
    std::string model;
    std::string status;  // "ok", "failed", "invalid"
    std::string message;
    nlohmann::ordered_json maxima;
};

// An id that names a run directory: letters, digits, '-', '_' and '.',
// not starting with '.' or '-'. The same rule as the host's sweep, so that
// an inventory gives the same rows in both.
bool validId(const std::string& id) {
    if (id.empty() || id[0] == '.' || id[0] == '-') return false;
    return std::all_of(id.begin(), id.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_' || c == '.'; });
}

// Runs every row of `table` over `base`, `jobs` at a time. The calling
// thread holds the GIL only to report progress (and to see Ctrl-C); the
// workers never touch Python.
std::vector<RowResult> sweepRows(const CsvTable& table, const std::optional<toml::table>& base,
                                 const std::string& whereStem, unsigned jobs, py::object progress) {
    const std::size_t n = table.rows.size();
    std::vector<RowResult> rows(n);
    const auto column = [&](std::string_view name) -> std::ptrdiff_t {
        auto it = std::find(table.header.begin(), table.header.end(), name);
        return it == table.header.end() ? -1 : it - table.header.begin();
    };
    const std::ptrdiff_t idColumn = column("id"), scenarioColumn = column("scenario");
    const auto cell = [&](std::size_t row, std::ptrdiff_t c) -> std::string {
        if (c < 0 || static_cast<std::size_t>(c) >= table.rows[row].size()) return {};
        return table.rows[row][static_cast<std::size_t>(c)];
    };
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

    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex m;
    std::condition_variable changed;
    std::size_t done = 0, failed = 0;

    auto work = [&] {
        for (;;) {
            const std::size_t i = next++;
            if (i >= n || stop) return;
            RowResult& r = rows[i];
            if (r.status.empty()) {
                const std::string where = fmt::format("{} {}", whereStem, i + 1);
                std::optional<toml::table> rowBase = base;
                const std::string file = cell(i, scenarioColumn);
                if (!file.empty()) {
                    try {
                        rowBase = toml::parse_file(file);
                    } catch (const toml::parse_error& e) {
                        r.status = "invalid";
                        r.message = fmt::format("{}: scenario {}: {}", where, file, e.description());
                    } catch (const std::exception&) {
                        r.status = "invalid";
                        r.message = fmt::format("{}: scenario {} cannot be read", where, file);
                    }
                }
                if (r.status.empty()) {
                    const toml::table doc = rowDocument(table, i, rowBase ? *rowBase : toml::table{});
                    Parsed parsed = readScenario(doc, where);
                    if (!parsed.scenario) {
                        r.status = "invalid";
                        for (const auto& p : parsed.problems)
                            r.message += (r.message.empty() ? "" : "; ") + describe(p);
                    } else {
                        r.model = std::string(modelName(*parsed.scenario));
                        RunReport rep = runScenario(*parsed.scenario, fs::path(), memoryRun());
                        r.status = rep.ok ? "ok" : "failed";
                        r.message = rep.message;
                        if (rep.ok) r.maxima = rep.result["maxima"];
                    }
                }
            }
            std::lock_guard lock(m);
            ++done;
            if (r.status != "ok") ++failed;
            changed.notify_all();
        }
    };

    const unsigned workers = static_cast<unsigned>(std::min<std::size_t>(
        jobs ? jobs : std::max(1u, std::thread::hardware_concurrency()), std::max<std::size_t>(n, 1)));
    std::vector<std::thread> pool;
    std::exception_ptr interrupted;
    {
        py::gil_scoped_release release;
        for (unsigned j = 0; j < workers; ++j) pool.emplace_back(work);
        std::size_t reported = std::numeric_limits<std::size_t>::max();
        std::unique_lock lock(m);
        for (;;) {
            changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return done != reported || done == n; });
            const std::size_t now = done, bad = failed;
            const bool finished = done == n;
            lock.unlock();
            // Progress and Ctrl-C are seen with the GIL, on this thread.
            {
                py::gil_scoped_acquire acquire;
                try {
                    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
                    if (now != reported && !progress.is_none()) progress(now, n, bad);
                } catch (...) {
                    interrupted = std::current_exception();
                }
            }
            reported = now;
            if (interrupted) stop = true;
            if (finished || interrupted) break;
            lock.lock();
        }
        for (auto& t : pool) t.join();
    }
    if (interrupted) std::rethrow_exception(interrupted);
    return rows;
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
        [](std::vector<std::string> header, std::vector<std::string> cells, const ScenarioDoc* base) {
            CsvTable t{std::move(header), {std::move(cells)}};
            const toml::table doc = rowDocument(t, 0, base && base->doc ? *base->doc : toml::table{});
            return pythonOf(doc);
        },
        py::arg("header"), py::arg("cells"), py::arg("base"));

    m.def(
        "_sweep",
        [](std::vector<std::string> header, std::vector<std::vector<std::string>> cells, const ScenarioDoc* base,
           const std::string& whereStem, unsigned jobs, py::object progress) {
            CsvTable t{std::move(header), std::move(cells)};
            std::optional<toml::table> b;
            if (base) b = base->doc;
            std::vector<RowResult> rows = sweepRows(t, b, whereStem, jobs, progress);
            // The result columns of every model the rows name, in the
            // order valtor, puff, ktl, as results.csv lists them.
            std::vector<std::string> columns;
            for (const char* model : {"valtor", "puff", "ktl"}) {
                const bool used =
                    std::any_of(rows.begin(), rows.end(), [model](const RowResult& r) { return r.model == model; });
                if (used)
                    for (auto& c : resultColumns(model)) columns.push_back(c);
            }
            py::list out;
            for (const auto& r : rows) {
                py::dict values;
                if (r.maxima.is_object())
                    for (const auto& [proc, fields] : r.maxima.items())
                        if (fields.is_object())
                            for (const auto& [k, v] : fields.items()) values[py::str(proc + "." + k)] = pythonOf(v);
                std::string message = r.message;
                for (std::size_t at; (at = message.find('\n')) != std::string::npos;) message.replace(at, 1, " | ");
                out.append(py::make_tuple(r.id, r.model, r.status, message, values));
            }
            return py::make_tuple(columns, out);
        },
        py::arg("header"), py::arg("rows"), py::arg("base"), py::arg("where"), py::arg("jobs"), py::arg("progress"));

}
