// plumehost serve: a web page on this machine to fill in a scenario, run
// it, look at the results, run sweeps and find earlier runs.
//
// The server binds the loopback address unless told otherwise, answers
// only requests addressed to it by that address or "localhost" (a page of
// another site that renamed itself to this address gets nothing), serves
// nothing to a client without the session the printed address gives, and
// takes a state-changing request only with the token its page was served
// with. No name from a request reaches the file system: runs are found by
// the ids the server gave them and their files by the names the server
// listed for them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace plumehost {

struct ServeOptions {
    std::string bind = "127.0.0.1";
    int port = 8470;                      // 0: any free port
    std::filesystem::path data;           // empty: defaultDataDirectory()
    std::size_t maxBodyBytes = 4u << 20;  // one request's body
    std::size_t maxRows = 1000;           // rows of one sweep inventory
    int maxRuns = 4;                      // runs and sweeps at the same time
    double maxRunSeconds = 120;           // the wait for one run
};

// "$XDG_CACHE_HOME/plumehost" (an absolute XDG_CACHE_HOME only), else
// "~/.cache/plumehost".
std::filesystem::path defaultDataDirectory();

// Serves until the process is stopped. Prints "Serving on
// http://ADDR:PORT/?token=T" as its first line of standard output once it
// listens (with the port chosen when --port is 0): the address that lets
// a browser in. Returns 2 when it cannot start.
int serve(const ServeOptions& options);

}  // namespace plumehost
