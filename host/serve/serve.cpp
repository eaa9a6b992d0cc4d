// The web server of plumehost serve.
#include "host/serve/serve.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "host/analysis/permit.h"
#include "host/analysis/run.h"
#include "host/analysis/solve.h"
#include "host/analysis/uncertainty.h"
#include "host/core/files.h"
#include "host/core/nesting.h"
#include "host/core/scenario.h"
#include "host/core/templates.h"
#include "host/core/text.h"
#include "host/output/field_names.h"
#include "host/report/report.h"
#include "host/serve/page_answers.h"
#include "host/serve/serve_connections.h"
#include "host/serve/serve_form.h"
#include "host/serve/serve_rules.h"
#include "host/sweep/spreadsheet_copy.h"
#include "host/sweep/sweep.h"

namespace plumehost {

// The page, its script and its styles (generated from host/serve/web).
std::string_view webAsset(std::string_view name);

namespace fs = std::filesystem;
// Kept in the order written: the maxima as the model lists them.
using json = nlohmann::ordered_json;

fs::path defaultDataDirectory() {
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') return fs::path(xdg) / "plumehost";
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".cache" / "plumehost";
    return fs::temp_directory_path() / "plumehost";
}

namespace {

// The value with every text (and key) made valid UTF-8, bytes that are
// not written as \xNN. The values the server sends are its own, a few
// levels deep.
json validText(const json& v) {
    if (v.is_string()) return escapedUtf8(v.get_ref<const std::string&>());
    if (v.is_array()) {
        json out = json::array();
        for (const auto& e : v) out.push_back(validText(e));
        return out;
    }
    if (v.is_object()) {
        json out = json::object();
        for (const auto& [k, e] : v.items()) out[escapedUtf8(k)] = validText(e);
        return out;
    }
    return v;
}

void reply(httplib::Response& res, int status, const json& body) {
    res.status = status;
    std::string text;
    try {
        text = body.dump();
    } catch (const json::type_error&) {
        // Text from a file of the data folder that is not UTF-8 (an older
        // sweep's results.csv): shown with its odd bytes escaped.
        text = validText(body).dump();
    }
    res.set_content(text, "application/json");
}

void refuse(httplib::Response& res, int status, const std::string& message) {
    reply(res, status, json{{"error", message}});
}

void reply(httplib::Response& res, const PageAnswer& answer) { reply(res, answer.status, answer.body); }

// The bytes of a file in a run folder: neither the folder nor the file
// may be a symbolic link, and the file is a regular one. None otherwise.
std::optional<std::string> readRunFile(const fs::path& dir, const std::string& name) {
    const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (d < 0) return std::nullopt;
    const int f = ::openat(d, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    ::close(d);
    if (f < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> out;
    if (::fstat(f, &st) == 0 && S_ISREG(st.st_mode)) {
        std::string bytes;
        char buf[65536];
        ssize_t n;
        while ((n = ::read(f, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<std::size_t>(n));
        if (n == 0) out = std::move(bytes);
    }
    ::close(f);
    return out;
}

// Makes each missing folder of `path` readable by its owner only; folders
// that are there already are left as they are.
void makePrivateFolders(const fs::path& path) {
    fs::path at;
    for (const auto& part : path) {
        at /= part;
        if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST)
            throw std::runtime_error("cannot create " + at.string() + ": " + std::strerror(errno));
    }
    std::error_code ec;
    if (!fs::is_directory(path, ec)) throw std::runtime_error("cannot create " + path.string() + ": not a folder");
}

std::string localTimeText(const char* format) {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

// Ids the server gives: "20261225-034501-valtor-3".
bool serverId(const std::string& id) {
    static const std::regex pattern("[0-9]{8}-[0-9]{6}-(valtor|puff|ktl|sweep|solve|uncertainty)-[0-9]{1,9}");
    return std::regex_match(id, pattern);
}

// A file name of a run directory: no folder part, nothing hidden.
bool plainName(const std::string& name) {
    return !name.empty() && name.size() <= 100 && name[0] != '.' && name.find_first_of("/\\") == std::string::npos &&
           std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c < 127; });
}

// ---- the runs kept under the data folder

// The server's record of a run, in the run's folder under a name no
// model writes (a hidden one). Servers before kept it as run.json, which
// a KTL report may be called.
constexpr const char* kRecord = ".run.json";
constexpr const char* kLegacyRecord = "run.json";

struct RunRecord {
    std::string id, kind, model, title, status, created, message;
    std::vector<std::string> files;  // what may be downloaded, by name
    bool legacyRecord = false;       // kept as run.json by an earlier server

    json toJson() const {
        return {{"id", id},         {"kind", kind},       {"model", model},     {"title", title},
                {"status", status}, {"created", created}, {"message", message}, {"files", files}};
    }
};

class Store {
public:
    explicit Store(fs::path root) : root_(std::move(root)) {
        makePrivateFolders(root_);
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(root_, ec)) {
            const std::string id = e.path().filename().string();
            // A run folder is a folder, not a link to one elsewhere.
            if (!serverId(id) || !e.is_directory() || e.is_symlink()) continue;
            bool legacy = false;
            auto text = readRunFile(e.path(), kRecord);
            if (!text) text = readRunFile(e.path(), kLegacyRecord), legacy = true;
            if (!text) continue;
            try {
                // Not trusted: a record nested past any the server writes
                // is refused before it is built.
                const json j = parseOrderedJson(*text);
                if (!j.is_object()) continue;
                RunRecord r;
                r.legacyRecord = legacy;
                r.id = id;
                r.kind = j.value("kind", "");
                r.model = j.value("model", "");
                r.title = j.value("title", "");
                r.status = j.value("status", "");
                r.created = j.value("created", "");
                r.message = j.value("message", "");
                // The files are what the folder holds now, not what the
                // record says it held.
                r.files = listFiles(r);
                if (r.status == "running") r.status = "interrupted", r.message = "the server stopped during the run";
                runs_[id] = r;
            } catch (const json::exception&) {
            }
        }
    }

    const fs::path& root() const { return root_; }

    // A new run directory and its record.
    RunRecord create(const std::string& kind, const std::string& model, const std::string& title) {
        std::lock_guard lock(m_);
        const std::string stamp = localTimeText("%Y%m%d-%H%M%S");
        for (;;) {
            RunRecord r;
            r.id = fmt::format("{}-{}-{}", stamp, kind == "run" ? model : kind, ++counter_);
            std::error_code ec;
            if (::mkdir((root_ / r.id).c_str(), 0700) != 0) {
                if (errno != EEXIST)
                    throw std::runtime_error(std::string("cannot create a run folder: ") + std::strerror(errno));
                continue;
            }
            r.kind = kind, r.model = model, r.title = title, r.status = "running";
            r.created = localTimeText("%Y-%m-%d %H:%M:%S");
            // A run whose record cannot be kept is not started: it would
            // vanish from the history when the server stops.
            if (const std::string why = saveLocked(r); !why.empty()) {
                fs::remove_all(root_ / r.id, ec);
                throw std::runtime_error("cannot keep a record of the run: " + why);
            }
            runs_[r.id] = r;
            return r;
        }
    }

    // Keeps `r` as the run's record. When it cannot be saved, the run stays
    // listed while the server runs and its message says why it will not
    // be there after a restart.
    void update(const RunRecord& r) {
        std::lock_guard lock(m_);
        RunRecord& kept = runs_[r.id] = r;
        if (const std::string why = saveLocked(r); !why.empty())
            kept.message += std::string(kept.message.empty() ? "" : "; ") + "the run's record could not be saved (" +
                            why + "), so the history loses it when the server stops";
    }

    std::optional<RunRecord> find(const std::string& id) const {
        std::lock_guard lock(m_);
        auto it = runs_.find(id);
        if (it == runs_.end()) return std::nullopt;
        return it->second;
    }

    std::vector<RunRecord> all() const {
        std::lock_guard lock(m_);
        std::vector<RunRecord> out;
        for (const auto& [id, r] : runs_) out.push_back(r);
        std::sort(out.begin(), out.end(), [](const RunRecord& a, const RunRecord& b) {
            return a.created != b.created ? a.created > b.created : a.id > b.id;
        });
        return out;
    }

    fs::path dir(const RunRecord& r) const { return root_ / r.id; }

    // The regular files of a run directory with plain names.
    std::vector<std::string> listFiles(const RunRecord& r) const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir(r), ec)) {
            const std::string name = e.path().filename().string();
            if ((!r.legacyRecord || name != kLegacyRecord) && e.is_regular_file() && !e.is_symlink() && plainName(name))
                out.push_back(name);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    // Writes the record's run.json; the reason when that failed, else "".
    std::string saveLocked(const RunRecord& r) {
        try {
            writeFile(root_ / r.id / kRecord, r.toJson().dump(2) + "\n");
            return {};
        } catch (const std::exception& e) {
            std::cerr << "plumehost serve: " << shownText(e.what(), 2000, false) << "\n";
            return e.what();
        }
    }

    fs::path root_;
    mutable std::mutex m_;
    std::map<std::string, RunRecord> runs_;
    int counter_ = 0;
};

// Runs and sweeps at the same time, at most `limit`.
class Slots {
public:
    explicit Slots(int limit) : limit_(limit) {}
    class Held {
    public:
        explicit Held(Slots* s) : s_(s) {}
        ~Held() {
            if (s_) --s_->used_;
        }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

    private:
        Slots* s_;
    };
    std::shared_ptr<Held> take() {
        int used = used_.load();
        do {
            if (used >= limit_) return nullptr;
        } while (!used_.compare_exchange_weak(used, used + 1));
        return std::make_shared<Held>(this);
    }
    int limit() const { return limit_; }

private:
    int limit_;
    std::atomic<int> used_{0};
};

// The longest wait for a run the server counts, in seconds (a year).
constexpr double kLongestWait = 365.0 * 24 * 3600;

// A sweep going on: what is known of its rows so far.
struct SweepProgress {
    std::mutex m;
    std::size_t total = 0, done = 0, failed = 0;
    std::atomic<std::size_t> samples{0};  // an uncertainty study's samples done
    json failures = json::array();        // as they come, in row order
    std::atomic<bool> finished{false};
};

// A number of a request's query ("from=1.5"); none when absent, false
// when it is there and not a number.
bool queryNumber(const httplib::Request& req, const char* name, std::optional<double>& out) {
    if (!req.has_param(name)) return true;
    return pageNumber(req.get_param_value(name), out);
}

class WebServer {
public:
    explicit WebServer(const ServeOptions& o)
        : options_(o),
          access_(randomSecret()),
          session_(randomSecret()),
          token_(randomSecret()),
          names_(hostNames(o.bind)),
          store_((o.data.empty() ? defaultDataDirectory() : o.data) / "runs"),
          slots_(o.maxRuns) {}

    ~WebServer() {
        // Runs given up on finish on their own; wait for them and for sweeps.
        std::lock_guard lock(lingerM_);
        lingering_.clear();
        for (auto& [t, p] : sweeps_)
            if (t.joinable()) t.join();
    }

    int run() {
        ConnectionLimits limits;
        // Every run may hold a worker for as long as it is waited for.
        limits.workers = std::max<std::size_t>(16, static_cast<std::size_t>(options_.maxRuns) + 8);
        GuardedServer svr(limits);
        svr.set_payload_max_length(options_.maxBodyBytes);
        svr.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                                 {"X-Frame-Options", "DENY"},
                                 {"Referrer-Policy", "no-referrer"},
                                 {"Cache-Control", "no-store"},
                                 {"Content-Security-Policy",
                                  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
                                  "img-src 'self' data:; object-src 'none'; base-uri 'none'; form-action 'none'; "
                                  "frame-ancestors 'none'"}});
        svr.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            return admit(req, res) ? httplib::Server::HandlerResponse::Unhandled
                                   : httplib::Server::HandlerResponse::Handled;
        });
        svr.set_error_handler([this](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty()) return;
            if (res.status == 413)
                refuse(res, 413,
                       fmt::format("the request is larger than this server takes ({} bytes at most)",
                                   options_.maxBodyBytes));
            else if (res.status == 404) refuse(res, 404, "there is no such page");
            else refuse(res, res.status, "the request cannot be handled");
        });
        svr.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
            std::string what = "unknown error";
            try {
                if (ep) std::rethrow_exception(ep);
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            refuse(res, 500, "the server could not handle the request: " + what);
        });

        svr.Get("/", [this](const httplib::Request&, httplib::Response& res) {
            std::string page(webAsset("index.html"));
            const std::string mark = "{{TOKEN}}";
            if (auto at = page.find(mark); at != std::string::npos) page.replace(at, mark.size(), token_);
            res.set_content(page, "text/html; charset=utf-8");
        });
        for (const auto& [file, type] :
             {std::pair<const char*, const char*>{"app.js", "text/javascript; charset=utf-8"},
              {"app.css", "text/css; charset=utf-8"}}) {
            const std::string name = file, mime = type;
            svr.Get("/" + name, [name, mime](const httplib::Request&, httplib::Response& res) {
                res.set_content(std::string(webAsset(name)), mime);
            });
        }
        svr.Get(R"(/api/template/(valtor|puff|ktl))", [](const httplib::Request& req, httplib::Response& res) {
            reply(res, templateAnswer(req.matches[1].str()));
        });
        // The human names of the fields and results, from the one table the
        // reports read too.
        svr.Get("/api/names", [](const httplib::Request&, httplib::Response& res) { reply(res, namesAnswer()); });
        svr.Post("/api/check",
                 [](const httplib::Request& req, httplib::Response& res) { reply(res, 200, checkForForm(req.body)); });
        svr.Post("/api/open",
                 [](const httplib::Request& req, httplib::Response& res) { reply(res, openAnswer(req.body)); });
        svr.Post("/api/run", [this](const httplib::Request& req, httplib::Response& res) { startRun(req, res); });
        svr.Post("/api/sweep", [this](const httplib::Request& req, httplib::Response& res) { startSweep(req, res); });
        svr.Post("/api/solve", [this](const httplib::Request& req, httplib::Response& res) { startSolve(req, res); });
        svr.Post("/api/uncertainty",
                 [this](const httplib::Request& req, httplib::Response& res) { startStudy(req, res); });
        svr.Get("/api/runs", [this](const httplib::Request&, httplib::Response& res) {
            json list = json::array();
            for (const auto& r : store_.all()) list.push_back(r.toJson());
            reply(res, 200, json{{"runs", list}});
        });
        svr.Get(R"(/api/runs/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
            auto r = store_.find(req.matches[1].str());
            if (!r) return refuse(res, 404, "there is no run of that id");
            reply(res, 200, details(*r));
        });
        svr.Get(R"(/runs/([^/]+)/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
            download(req.matches[1].str(), req.matches[2].str(), res);
        });

        int port = options_.port;
        if (port == 0) {
            port = svr.bind_to_any_port(options_.bind);
            if (port < 0) port = -1;
        } else if (!svr.bind_to_port(options_.bind, port)) {
            port = -1;
        }
        if (port <= 0) {
            std::cerr << "plumehost serve: cannot listen on " << shownText(options_.bind, 200) << " port "
                      << options_.port << "\n";
            return 2;
        }
        svr.widenBacklog();
        port_ = port;
        cookie_ = fmt::format("plume_session_{}", port);
        const bool v6 = options_.bind.find(':') != std::string::npos;
        std::cout << "Serving on http://" << (v6 ? "[" + options_.bind + "]" : options_.bind) << ":" << port
                  << "/?token=" << access_ << " (runs kept in " << shownText(store_.root().string(), 2000) << ")"
                  << std::endl;
        svr.listen_after_bind();
        return 0;
    }

private:
    // The rules every request passes before it is routed, whatever its
    // route: the Host and Origin it names, the session cookie, and for a
    // request that changes anything the page's token.
    //
    // The server is its user's alone. The address it prints carries a
    // random token (?token=...); GET / with it sets a session cookie
    // (HttpOnly, SameSite=Strict) and sends the browser on to /. Nothing,
    // the page included, is served without that cookie, so another user
    // of the machine, who never saw the address, gets nothing.
    bool admit(const httplib::Request& req, httplib::Response& res) {
        // The Host lines as received (see GuardedServer): exactly one, and
        // one a browser sends for this server.
        const auto hosts = req.headers.equal_range("Host");
        const std::string host = hosts.first == hosts.second ? "" : hosts.first->second;
        const bool oneHost = hosts.first != hosts.second && std::next(hosts.first) == hosts.second;
        if (!oneHost || !browserHost(host, names_, port_)) {
            refuse(res, 403,
                   fmt::format("this server answers requests for localhost or {} only, not for the host '{}'",
                               options_.bind, escapedUtf8(shownText(host, 100))));
            return false;
        }
        // A page of another origin (another port of this machine is one)
        // gets nothing, not even by GET.
        if (req.has_header("Origin")) {
            const std::string origin = req.get_header_value("Origin");
            const std::string site = origin.starts_with("http://") ? origin.substr(7) : std::string();
            if (!browserHost(site, names_, port_) || !(port_ == 80 || site.ends_with(fmt::format(":{}", port_)))) {
                refuse(res, 403, "this server answers its own page only, not a page of another origin");
                return false;
            }
        }
        const bool reading = req.method == "GET" || req.method == "HEAD";
        if (reading && req.path == "/" && req.has_param("token")) {
            if (!sameSecret(req.get_param_value("token"), access_)) {
                res.status = 401;
                res.set_content(lockedPage("The address's token is not this server's."), "text/html; charset=utf-8");
                return false;
            }
            res.set_header("Set-Cookie", fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict", cookie_, session_));
            res.set_redirect("/", 303);
            return false;
        }
        const auto cookie = cookieValue(req.get_header_value("Cookie"), cookie_);
        if (!cookie || !sameSecret(*cookie, session_)) {
            if (reading && req.path == "/") {
                res.status = 401;
                res.set_content(lockedPage("This browser has not opened the server's address yet."),
                                "text/html; charset=utf-8");
            } else {
                refuse(res, 401,
                       "the request does not carry this server's session; open the address the server printed "
                       "when it started (http://.../?token=...)");
            }
            return false;
        }
        if (!reading && !sameSecret(req.get_header_value("X-Plume-Token"), token_)) {
            refuse(res, 403, "the request does not carry this server's token; reload the page and try again");
            return false;
        }
        return true;
    }

    // The page for a browser without the session: how to get one.
    static std::string lockedPage(const std::string& why) {
        return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>plumehost serve</title></head>"
               "<body><h1>plumehost serve</h1><p>" +
               why +
               " Open the address that <code>plumehost serve</code> printed when it started "
               "(<code>http://127.0.0.1:PORT/?token=...</code>).</p></body></html>\n";
    }

    // Saves the request's file in the run's folder. When that fails, the
    // run ends there, failed with the reason, and the request fails too.
    void keepInput(RunRecord& rec, const fs::path& file, const std::string& body) {
        try {
            writeFile(file, body);
        } catch (const std::exception& e) {
            rec.status = "failed";
            rec.message = e.what();
            rec.files = store_.listFiles(rec);
            store_.update(rec);
            throw;
        }
    }

    void startRun(const httplib::Request& req, httplib::Response& res) {
        Parsed parsed = parseScenario(req.body, "scenario.toml");
        if (!parsed.scenario) return reply(res, problemsAnswer(parsed.problems));
        auto slot = takeSlot(res);
        if (!slot) return;
        const Scenario scenario = *parsed.scenario;
        RunRecord rec = store_.create("run", std::string(modelName(scenario)), titleOf(scenario));
        const fs::path dir = store_.dir(rec);
        keepInput(rec, dir / "scenario.toml", req.body);
        auto task = std::async(std::launch::async, [this, rec, dir, scenario, slot]() mutable {
            RunOptions ro;
            ro.inProcess = true;
            ro.echo = false;
            ro.plots = true;
            RunReport report;
            try {
                report = runScenario(scenario, dir, ro);
                // The run's report, as plumehost run --report writes it.
                if (report.ok) writeReports(runReport(scenario, report), dir);
            } catch (const std::exception& e) {
                report.ok = false;
                report.message = e.what();
            }
            rec.status = report.ok ? "ok" : "failed";
            rec.message = report.message;
            finish(rec, slot);
        });
        if (!waitFor(task, rec, res)) return;
        reply(res, 200, details(*store_.find(rec.id)));
    }

    // Waits for a run's task up to the server's limit. When the limit is
    // reached, the task goes on, the request is answered 408 and false is
    // returned.
    bool waitFor(std::future<void>& task, const RunRecord& rec, httplib::Response& res) {
        // A limit of more than a year is no limit: a wait that long cannot
        // be told to the clock (1e10 s is past what it counts).
        const bool ended = options_.maxRunSeconds > kLongestWait
                               ? (task.wait(), true)
                               : task.wait_for(std::chrono::duration<double>(options_.maxRunSeconds)) ==
                                     std::future_status::ready;
        if (!ended) {
            std::lock_guard lock(lingerM_);
            lingering_.erase(std::remove_if(lingering_.begin(), lingering_.end(),
                                            [](std::future<void>& f) {
                                                return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
                                            }),
                             lingering_.end());
            lingering_.push_back(std::move(task));
            refuse(res, 408,
                   fmt::format("the run did not end within {} s, this server's limit; it goes on and shows in "
                               "the history (run {}) when it ends",
                               options_.maxRunSeconds, rec.id));
            return false;
        }
        task.get();
        return true;
    }

    std::string tooManyRows(std::size_t rows) const {
        return fmt::format(
            "the inventory has {} rows; this server takes at most {} (start it with plumehost serve "
            "--max-rows {} to take more, or run plumehost sweep)",
            groupedCount(rows), groupedCount(options_.maxRows), rows);
    }

    void startSweep(const httplib::Request& req, httplib::Response& res) {
        InventoryCheck checked = checkInventory(req.body, options_.maxRows,
                                                [this](std::size_t rows) { return tooManyRows(rows); });
        if (!checked.table) return reply(res, checked.refusal);
        CsvTable table = std::move(*checked.table);
        auto slot = takeSlot(res);
        if (!slot) return;

        RunRecord rec = store_.create("sweep", "", fmt::format("{} rows", groupedCount(table.rows.size())));
        const fs::path dir = store_.dir(rec);
        keepInput(rec, dir / "inventory.csv", req.body);
        auto progress = std::make_shared<SweepProgress>();
        progress->total = table.rows.size();
        auto work = [this, rec, dir, progress, slot, table = std::move(table)]() mutable {
            try {
                rec.message = sweepInFolder(table, dir, std::clamp(std::thread::hardware_concurrency(), 1u, 4u),
                                            [&progress](const RowOutcome& o, std::size_t done, std::size_t) {
                                                std::lock_guard lock(progress->m);
                                                progress->done = done;
                                                if (o.status != RowStatus::Ok) {
                                                    ++progress->failed;
                                                    if (progress->failures.size() < kShownFailures)
                                                        progress->failures.push_back(failedRow(o));
                                                }
                                                return true;
                                            });
                rec.status = "ok";
            } catch (const std::exception& e) {
                rec.status = "failed";
                rec.message = e.what();
            }
            finish(rec, slot);
            progress->finished = true;
        };
        startInBackground(rec.id, progress, std::move(work));
        reply(res, 202, details(rec));
    }

    // What the page shows of a run or a sweep.
    json details(const RunRecord& r) {
        const fs::path dir = store_.dir(r);
        auto file = [&](const char* name) -> std::optional<std::string> {
            if (std::find(r.files.begin(), r.files.end(), name) == r.files.end()) return std::nullopt;
            return readRunFile(dir, name);
        };
        json state = nullptr;
        if (r.kind == "sweep") state = sweepState(r);
        else if (r.kind == "uncertainty") state = studyState(r);
        return runDetails(r.toJson(), file, state);
    }

    json studyState(const RunRecord& r) {
        std::shared_ptr<SweepProgress> p;
        {
            std::lock_guard lock(sweepM_);
            if (auto it = progress_.find(r.id); it != progress_.end()) p = it->second;
        }
        if (!p) return json{{"finished", true}};
        return json{{"total", p->total}, {"done", p->samples.load()}, {"finished", r.status != "running"}};
    }

    // The scenario of a request that solve and uncertainty take: checked,
    // else the request is answered with its problems.
    std::optional<Scenario> checkedScenario(const httplib::Request& req, httplib::Response& res) {
        Parsed parsed = parseScenario(req.body, "scenario.toml");
        if (parsed.scenario) return parsed.scenario;
        reply(res, problemsAnswer(parsed.problems));
        return std::nullopt;
    }

    // Starts the work of a sweep or a study on a thread of its own, its
    // progress shown under the run's id; threads of work that has ended are
    // joined here.
    template <class Work>
    void startInBackground(const std::string& id, const std::shared_ptr<SweepProgress>& progress, Work work) {
        std::lock_guard lock(sweepM_);
        progress_[id] = progress;
        for (auto it = sweeps_.begin(); it != sweeps_.end();) {
            if (it->second->finished) it->first.join(), it = sweeps_.erase(it);
            else ++it;
        }
        sweeps_.emplace_back(std::thread(std::move(work)), progress);
    }

    // Ends a run, solve, sweep or study: its files listed, its slot freed
    // (so the slot is free once the run shows as ended) and its record kept.
    void finish(RunRecord& rec, std::shared_ptr<Slots::Held>& slot) {
        rec.files = store_.listFiles(rec);
        slot.reset();
        store_.update(rec);
    }

    // A slot for one more run, or none with the request answered 429.
    std::shared_ptr<Slots::Held> takeSlot(httplib::Response& res) {
        auto slot = slots_.take();
        if (!slot)
            refuse(res, 429,
                   fmt::format("this server is running as many runs as it takes at once ({}); try again when one "
                               "has ended",
                               slots_.limit()));
        return slot;
    }

    // POST /api/solve?limit=1h&what=height|emission[&from=&to=&step=]: the
    // stack height (from the grid search of plumehost solve --stack-height)
    // or the emission rate (--max-emission) that complies with the limit.
    void startSolve(const httplib::Request& req, httplib::Response& res) {
        auto scenario = checkedScenario(req, res);
        if (!scenario) return;
        std::optional<double> from, to, step;
        const bool numbers = queryNumber(req, "from", from) && queryNumber(req, "to", to) &&
                             queryNumber(req, "step", step);
        SolveCheck checked = checkSolve(*scenario, req.get_param_value("what"), req.get_param_value("limit"), from, to,
                                        step, !numbers);
        if (!checked.request) return reply(res, checked.refusal);
        auto slot = takeSlot(res);
        if (!slot) return;
        RunRecord rec = store_.create("solve", "valtor", titleOf(*scenario));
        const fs::path dir = store_.dir(rec);
        keepInput(rec, dir / "scenario.toml", req.body);
        auto task = std::async(std::launch::async, [this, rec, dir, request = *checked.request, slot]() mutable {
            try {
                rec.message = solveInFolder(request, dir);
                rec.status = "ok";
            } catch (const std::exception& e) {
                rec.status = "failed";
                rec.message = e.what();
            }
            finish(rec, slot);
        });
        if (!waitFor(task, rec, res)) return;
        reply(res, 200, details(*store_.find(rec.id)));
    }

    // POST /api/uncertainty?samples=N&seed=S: the study of plumehost
    // uncertainty, in the background; its progress shows in its details.
    void startStudy(const httplib::Request& req, httplib::Response& res) {
        std::optional<double> samples, seed;
        if (!queryNumber(req, "samples", samples) || !queryNumber(req, "seed", seed))
            return refuse(res, 400, "samples and seed must be whole numbers");
        UncertaintyOptions uo;
        uo.samples = 200;
        if (samples) {
            if (!(*samples >= 10 && *samples <= 10000 && *samples == std::floor(*samples)))
                return refuse(res, 400, "samples must be a whole number from 10 to 10000");
            uo.samples = static_cast<std::size_t>(*samples);
        }
        if (seed) {
            if (!(*seed >= 0 && *seed <= 4294967295.0 && *seed == std::floor(*seed)))
                return refuse(res, 400, "seed must be a whole number from 0 to 4294967295");
            uo.seed = static_cast<std::uint64_t>(*seed);
        }
        uo.jobs = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
        uo.progress = false;
        UncertaintyStudy study;
        try {
            const toml::table doc = parseToml(req.body, "scenario.toml");
            study = planUncertainty(doc, "scenario.toml", uo);
        } catch (const toml::parse_error& e) {
            return reply(res, 422,
                         json{{"error", "the scenario has problems; nothing was run"},
                              {"problems",
                               {fmt::format("scenario.toml:{}: is not valid TOML: {}", e.source().begin.line,
                                            e.description())}}});
        } catch (const StudyProblems& e) {
            json problems = json::array();
            for (const auto& p : e.problems) problems.push_back(describe(p));
            return reply(res, 422, json{{"error", "the study cannot start; nothing was run"}, {"problems", problems}});
        }
        auto slot = takeSlot(res);
        if (!slot) return;
        RunRecord rec = store_.create("uncertainty", study.model, study.title);
        const fs::path dir = store_.dir(rec);
        keepInput(rec, dir / "scenario.toml", req.body);
        auto progress = std::make_shared<SweepProgress>();
        progress->total = uo.samples;
        auto work = [this, rec, dir, progress, slot, uo, study = std::move(study)]() mutable {
            UncertaintyOptions o = uo;
            o.samplesDone = &progress->samples;
            try {
                runStudy(study, o);
                writeStudy(study, summarize(study), dir, true);
                rec.status = "ok";
                rec.message = fmt::format("{} of {} samples ran", groupedCount(study.ok), groupedCount(study.samples));
                if (const std::size_t refused = study.refusedByCheck + study.refusedByModel)
                    rec.message += fmt::format(", {} refused", groupedCount(refused));
            } catch (const StudyProblems& e) {
                rec.status = "failed";
                for (const auto& p : e.problems) rec.message += (rec.message.empty() ? "" : "; ") + describe(p);
            } catch (const std::exception& e) {
                rec.status = "failed";
                rec.message = e.what();
            }
            finish(rec, slot);
            progress->finished = true;
        };
        startInBackground(rec.id, progress, std::move(work));
        reply(res, 202, details(rec));
    }

    json sweepState(const RunRecord& r) {
        std::shared_ptr<SweepProgress> p;
        {
            std::lock_guard lock(sweepM_);
            if (auto it = progress_.find(r.id); it != progress_.end()) p = it->second;
        }
        if (p) {
            std::lock_guard lock(p->m);
            return json{{"total", p->total},
                        {"done", p->done},
                        {"failed", p->failed},
                        {"finished", r.status != "running"},
                        {"failures", p->failures}};
        }
        // A sweep of an earlier server: its results.csv has every row.
        return sweepStateOf(readRunFile(store_.dir(r), "results.csv"));
    }

    void download(const std::string& id, const std::string& name, httplib::Response& res) {
        auto r = store_.find(id);
        if (!r) return refuse(res, 404, "there is no run of that id");
        if (std::find(r->files.begin(), r->files.end(), name) == r->files.end())
            return refuse(res, 404, fmt::format("run {} has no file of that name", id));
        auto bytes = readRunFile(store_.dir(*r), name);
        if (!bytes) return refuse(res, 404, fmt::format("the file is gone from run {}", id));
        std::string type = "application/octet-stream";
        if (name.ends_with(".json")) type = "application/json";
        else if (name.ends_with(".csv")) type = "text/csv";
        else if (name.ends_with(".png")) type = "image/png";
        else if (name.ends_with(".svg")) type = "image/svg+xml";
        else if (name.ends_with(".toml")) type = "application/toml";
        else if (name.ends_with(".pdf")) type = "application/pdf";
        else if (name.ends_with(".html")) type = "text/html; charset=utf-8";
        else if (name.ends_with(".geojson")) type = "application/geo+json";
        else if (name.ends_with(".kml")) type = "application/vnd.google-earth.kml+xml";
        res.set_header("Content-Disposition", attachmentHeader(name));
        res.set_content(*bytes, type);
    }

    ServeOptions options_;
    std::string access_;   // the token of the printed address
    std::string session_;  // the session cookie's value
    std::string token_;    // the page's token for requests that change anything
    std::vector<std::string> names_;
    std::string cookie_;
    Store store_;
    Slots slots_;
    int port_ = 0;
    std::mutex lingerM_;
    std::vector<std::future<void>> lingering_;
    std::mutex sweepM_;
    std::map<std::string, std::shared_ptr<SweepProgress>> progress_;
    std::vector<std::pair<std::thread, std::shared_ptr<SweepProgress>>> sweeps_;
};

}  // namespace

int serve(const ServeOptions& options) {
    try {
        WebServer server(options);
        return server.run();
    } catch (const std::exception& e) {
        std::cerr << "plumehost serve: " << shownText(e.what(), 2000, false) << "\n";
        return 2;
    }
}

}  // namespace plumehost
