"""plumehost serve over HTTP: every rule of the server gets its status and message, and the server keeps serving.

    serve_http_test.py --program PLUMEHOST --examples DIR
"""
import argparse
import json
import os
import socket
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_support import Server, request, token  # noqa: E402

ARGS = None
WAIT = 60  # seconds, the bound of every wait
HEADER = ("id,model,title,source.type,source.Q,source.HS,source.DS,source.VS,source.TS,source.TA,source.ZR,"
          "source.IOPT,meteorology.IMET,automated.1.XMIN,automated.1.XMAX\n")


def inventory(n):
    return HEADER + "".join("r%d,valtor,ROW %d,point,%d,40,2,8,420,293,0,2,1,1,50000\n" % (k, k, 10 * k)
                            for k in range(1, n + 1))


def scenario(name="valtor-point.toml", **replace):
    with open(os.path.join(ARGS.examples, name)) as f:
        text = f.read()
    for k, v in replace.items():
        lines = text.splitlines()
        lines = [("%s = %s" % (k, v)) if l.split("=")[0].strip() == k else l for l in lines]
        text = "\n".join(lines) + "\n"
    return text


class Http(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.server = Server(ARGS.program, os.path.join(cls.tmp.name, "data"), "--max-body", "65536",
                            "--max-rows", "1000", "--max-runs", "1")
        cls.port = cls.server.port
        cls.token = token(cls.port)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.tmp.cleanup()

    def tearDown(self):
        # Whatever the request, the server answers the next one.
        self.assertTrue(self.server.alive())
        status, _, _ = request(self.port, "GET", "/api/runs")
        self.assertEqual(status, 200)

    def post(self, path, body, tok=True, **kw):
        headers = {"X-Plume-Token": self.token} if tok is True else ({"X-Plume-Token": tok} if tok else {})
        status, h, b = request(self.port, "POST", path, body, headers, **kw)
        return status, (json.loads(b) if h.get("Content-Type", "").startswith("application/json") else b)

    def get(self, path, **kw):
        status, h, b = request(self.port, "GET", path, **kw)
        return status, (json.loads(b) if h.get("Content-Type", "").startswith("application/json") else b)

    def good_run(self):
        status, r = self.post("/api/run", scenario())
        self.assertEqual(status, 200, r)
        self.assertEqual(r["status"], "ok", r)
        return r

    def wait_until_done(self, run_id):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            status, r = self.get("/api/runs/" + run_id)
            self.assertEqual(status, 200)
            if r["status"] != "running":
                return r
            time.sleep(0.1)
        self.fail("run %s did not end within %d s" % (run_id, WAIT))

    def test_host_header_must_name_this_server(self):
        p = self.port
        for host, want in (("127.0.0.1:%d" % p, 200), ("localhost:%d" % p, 200), ("LOCALHOST", 200),
                           ("evil.example:%d" % p, 403), ("evil.example", 403), ("127.0.0.1.evil.example", 403),
                           ("127.0.0.1:%d" % (p + 1), 403), ("", 403), ("localhost:%d@evil.example" % p, 403)):
            status, body = self.get("/", host=host)
            self.assertEqual(status, want, host)
            if want == 403:
                self.assertIn("answers requests for localhost or 127.0.0.1 only", body["error"])
        # A state-changing request with the token and a foreign host is refused too.
        status, body = self.post("/api/run", scenario(), host="evil.example:%d" % p)
        self.assertEqual(status, 403)

    def test_state_changing_requests_need_the_token(self):
        for path, body in (("/api/run", scenario()), ("/api/sweep", inventory(2)), ("/api/check", scenario()),
                           ("/api/open", scenario())):
            for tok in (None, "0" * 64, self.token[:-1], self.token + "0"):
                status, r = self.post(path, body, tok=tok)
                self.assertEqual(status, 403, (path, tok))
                self.assertIn("does not carry this server's token", r["error"])
        status, r = self.get("/api/runs")
        self.assertEqual(status, 200)
        self.assertEqual([x for x in r["runs"] if x["kind"] == "sweep" and x["title"] == "2 rows"], [],
                         "nothing was started without the token")

    def test_downloads_only_by_run_id_and_listed_name(self):
        r = self.good_run()
        rid = r["id"]
        self.assertIn("result.json", r["files"])
        status, body = self.get("/runs/%s/result.json" % rid)
        self.assertEqual(status, 200)
        self.assertEqual(round(body["maxima"]["simple_terrain"]["concentration_ug_m3"]), 1690)
        status, body = self.get("/runs/%s/curve.csv" % rid)
        self.assertEqual(status, 200)
        self.assertEqual(r["curve"]["columns"][-2:], ["distance_m", "concentration_ug_m3"])
        self.assertEqual(len(r["curve"]["rows"]), r["result"]["curve"]["rows"])
        self.assertEqual(body.decode().splitlines()[1:], [",".join(row) for row in r["curve"]["rows"]])
        for path in ("/runs/%s/../../../../etc/passwd" % rid, "/runs/%s/..%%2f..%%2f..%%2fetc%%2fpasswd" % rid,
                     "/runs/%s/%%2e%%2e" % rid, "/runs/%s/run.json" % rid, "/runs/%s/ERROR.OUT" % rid,
                     "/runs/%s/.." % rid, "/runs/..%2f..%2fetc/passwd", "/runs/../runs/%s/result.json" % rid,
                     "/runs/%s/result.json%%00.png" % rid, "/runs/%s/%%2fetc%%2fpasswd" % rid,
                     "/runs/20261225-000000-valtor-1/result.json", "/runs/%s/RESULT.JSON" % rid):
            status, body = self.get(path)
            self.assertIn(status, (400, 404), path)
            self.assertNotIn(b"root:", body if isinstance(body, bytes) else json.dumps(body).encode(), path)
        status, body = self.get("/api/runs/..%2f..%2fetc")
        self.assertEqual(status, 404)

    def test_oversized_body_is_refused(self):
        big = scenario() + "# " + "x" * 70000 + "\n"
        for path in ("/api/check", "/api/run", "/api/sweep"):
            status, r = self.post(path, big)
            self.assertEqual(status, 413, path)
            self.assertIn("larger than this server takes (65536 bytes at most)", r["error"])

    def test_bad_inventories_are_refused_with_the_reason(self):
        for body, want, words in (
                ('id,model\n"r1,valtor\n', 400, "not valid CSV: a quoted field is not closed"),
                ("id,model\nr1,valtor,extra\n", 400, "row 1 has 3 cells, the header 2"),
                ("", 400, "no header row"),
                ("id,model\n", 400, "no rows"),
                ("id,scenario,source.Q\nr1,../../etc/passwd,10\n", 400, "scenario column"),
                (inventory(1001), 413, "has 1,001 rows; this server takes at most 1,000 (start it with plumehost serve --max-rows 1001")):
            status, r = self.post("/api/sweep", body)
            self.assertEqual(status, want, body[:40])
            self.assertIn(words, r["error"])

    def test_failed_model_run_reports_the_models_messages(self):
        # An exit velocity the checks let through and KTL divides by zero with.
        status, r = self.post("/api/run", scenario("ktl-vent.toml", exitVelocity="1.0e-30"))
        self.assertEqual(status, 200, r)
        self.assertEqual(r["status"], "failed")
        self.assertIn("Division by zero", r["message"])
        self.assertIn("ERROR.OUT", r["files"], "the failure marker stays, as the program leaves it")
        self.assertEqual(r["result"]["status"], "failed")
        status, body = self.get("/runs/%s/ERROR.OUT" % r["id"])
        self.assertEqual(status, 200)
        # The server goes on running scenarios.
        self.good_run()

    def test_a_scenario_with_problems_is_not_run(self):
        status, r = self.post("/api/run", scenario(Q="-5.0"))
        self.assertEqual(status, 422)
        self.assertTrue(any("source.Q = -5: must be greater than 0 g/s" in p for p in r["problems"]), r)
        status, r = self.post("/api/run", "model = [")
        self.assertEqual(status, 422)
        self.assertIn("is not valid TOML", r["problems"][0])
        status, r = self.post("/api/open", "model = [")
        self.assertEqual(status, 400)
        self.assertIn("not valid TOML", r["error"])

    def test_check_describes_fields_from_the_checker(self):
        status, r = self.post("/api/check", scenario(Q="-5.0"))
        self.assertEqual(status, 200)
        self.assertFalse(r["ok"])
        q = [f for f in r["fields"] if f["path"] == "source.Q"][0]
        self.assertEqual((q["kind"], q["unit"], q["min"], q["minExclusive"], q["required"]), ("real", "g/s", 0, True, True))
        self.assertEqual(q["help"], "emission rate, g/s (> 0)")
        self.assertEqual(q["default"], "100.0")
        self.assertIn({"field": "source.Q", "message": "= -5: must be greater than 0 g/s",
                       "text": "source.Q = -5: must be greater than 0 g/s",
                       "line": "scenario.toml:12: source.Q = -5: must be greater than 0 g/s"}, r["problems"])

    def test_only_the_fields_the_host_sets_itself_are_marked_so(self):
        # Where KTL's report goes and under what name the host decides (it
        # reads the report back from that file): the page does not offer them.
        for model, host_set in (("valtor", set()), ("puff", set()),
                                ("ktl", {"outputOption", "outputFileName", "plotFlag"})):
            with self.subTest(model):
                name = {"valtor": "valtor-point.toml", "puff": "puff-vessel.toml", "ktl": "ktl-vent.toml"}[model]
                status, r = self.post("/api/check", scenario(name))
                self.assertEqual(status, 200)
                self.assertTrue(r["ok"], r["problems"])
                self.assertEqual({f["path"] for f in r["fields"] if f.get("hostSet")}, host_set)

    def test_concurrent_runs_are_limited(self):
        # A sweep of 1000 rows holds the one run slot of this server for a few seconds.
        status, s = self.post("/api/sweep", inventory(1000))
        self.assertEqual(status, 202, s)
        status, r = self.post("/api/run", scenario())
        self.assertEqual(status, 429)
        self.assertIn("as many runs as it takes at once (1)", r["error"])
        status, r = self.post("/api/sweep", inventory(3))
        self.assertEqual(status, 429)
        done = self.wait_until_done(s["id"])
        self.assertEqual(done["sweep"]["done"], 1000)
        self.assertEqual(done["message"], "1,000 of 1,000 ok")
        self.good_run()

    def test_garbage_on_the_socket_does_not_stop_the_server(self):
        for junk in (b"\x00\xff\xfe garbage\r\n\r\n", b"GET /" + b"a" * 100000 + b" HTTP/1.1\r\n\r\n",
                     b"POST /api/run HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 99999999999999999999\r\n\r\n"):
            with socket.create_connection(("127.0.0.1", self.port), timeout=10) as c:
                c.sendall(junk)
                c.shutdown(socket.SHUT_WR)
                try:
                    c.recv(1000)
                except OSError:
                    pass
        status, r = self.get("/no/such/page")
        self.assertEqual(status, 404)
        self.assertEqual(r["error"], "there is no such page")


class RunTime(unittest.TestCase):
    def test_a_run_beyond_the_time_limit_is_given_up_on_and_kept(self):
        with tempfile.TemporaryDirectory() as tmp:
            server = Server(ARGS.program, tmp, "--max-run-seconds", "0.000001")
            try:
                tok = token(server.port)
                status, h, b = request(server.port, "POST", "/api/run", scenario(), {"X-Plume-Token": tok})
                self.assertEqual(status, 408)
                error = json.loads(b)["error"]
                self.assertIn("did not end within 1e-06 s, this server's limit", error)
                run_id = error.split("(run ")[1].split(")")[0]
                deadline = time.monotonic() + WAIT
                while time.monotonic() < deadline:
                    status, h, b = request(server.port, "GET", "/api/runs/" + run_id)
                    if json.loads(b)["status"] != "running":
                        break
                    time.sleep(0.1)
                self.assertEqual(json.loads(b)["status"], "ok", "the run goes on and is kept")
                self.assertTrue(server.alive())
            finally:
                server.stop()
            # The history survives the server.
            again = Server(ARGS.program, tmp)
            try:
                status, h, b = request(again.port, "GET", "/api/runs")
                self.assertEqual([r["id"] for r in json.loads(b)["runs"]], [run_id])
            finally:
                again.stop()


class RecordsThatCannotBeSaved(unittest.TestCase):
    """A run's record (run.json) that cannot be written is never silently lost."""

    def run_under_limit(self, limit):
        with tempfile.TemporaryDirectory() as tmp:
            data = os.path.join(tmp, "data")
            server = Server(ARGS.program, data, file_size_limit=limit)
            try:
                tok = token(server.port)
                status, h, b = request(server.port, "POST", "/api/run", scenario(), {"X-Plume-Token": tok})
                _, _, listing = request(server.port, "GET", "/api/runs")
                self.assertTrue(server.alive())
                folders = sorted(os.listdir(os.path.join(data, "runs")))
                records = [json.load(open(os.path.join(data, "runs", f, ".run.json"))) for f in folders]
                return status, json.loads(b), json.loads(listing)["runs"], records
            finally:
                server.stop()

    def test_a_run_whose_record_cannot_be_kept_is_not_started(self):
        status, reply, runs, records = self.run_under_limit(100)  # smaller than any run.json
        self.assertEqual(status, 500)
        self.assertIn("cannot keep a record of the run", reply["error"])
        self.assertIn("File too large", reply["error"])
        self.assertEqual(runs, [], "no run is listed that the history does not hold")
        self.assertEqual(records, [], "no folder is left behind")

    def test_a_record_that_cannot_be_updated_says_so(self):
        # The first record fits; the scenario file and the final record do not.
        status, reply, runs, records = self.run_under_limit(300)
        self.assertEqual([r["status"] for r in records], ["running"], "the first record was saved")
        self.assertEqual(status, 500)
        self.assertIn("scenario.toml", reply["error"])
        self.assertEqual(len(runs), 1)
        self.assertEqual(runs[0]["status"], "failed")
        self.assertIn("scenario.toml", runs[0]["message"])
        self.assertIn("the run's record could not be saved", runs[0]["message"])


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--program", required=True)
    p.add_argument("--examples", required=True)
    ARGS, rest = p.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
