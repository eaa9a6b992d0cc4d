"""plumehost serve against hostile clients and a tampered data folder: who gets in, slow connections, text that
is not UTF-8, requests that would take much memory, files planted or changed in the data folder.

    serve_guard_test.py --program PLUMEHOST --examples DIR
"""
import argparse
import concurrent.futures
import json
import os
import socket
import stat
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_support import Server, request, token  # noqa: E402

ARGS = None
WAIT = 60  # seconds, the bound of every wait
HEADER = ("id,model,title,source.type,source.Q,source.HS,source.DS,source.VS,source.TS,source.TA,source.ZR,"
          "source.IOPT,meteorology.IMET,automated.1.XMIN,automated.1.XMAX\n")


def scenario(name="valtor-point.toml", **replace):
    with open(os.path.join(ARGS.examples, name)) as f:
        text = f.read()
    for k, v in replace.items():
        lines = text.splitlines()
        lines = [("%s = %s" % (k, v)) if l.split("=")[0].strip() == k else l for l in lines]
        text = "\n".join(lines) + "\n"
    return text


def post(server, path, body, tok):
    status, h, b = request(server.port, "POST", path, body, {"X-Plume-Token": tok})
    return status, h, (json.loads(b) if h.get("Content-Type", "").startswith("application/json") else b)


def get_json(server, path):
    status, _, b = request(server.port, "GET", path)
    return status, json.loads(b)


def raw_exchange(port, data, timeout=10):
    """Sends bytes as they are; returns what came back before the server closed."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as c:
        c.sendall(data)
        out = b""
        try:
            while True:
                chunk = c.recv(65536)
                if not chunk:
                    break
                out += chunk
        except OSError:
            pass
        return out


def status_of(reply):
    return int(reply.split(b" ", 2)[1]) if reply.startswith(b"HTTP/1.1 ") else None


def write_run(runs, run_id, record, files=(), record_name=".run.json"):
    folder = os.path.join(runs, run_id)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, record_name), "w") as f:
        f.write(record if isinstance(record, str) else json.dumps(record))
    for name, content in files:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content if isinstance(content, bytes) else content.encode())
    return folder


def record(run_id, kind="run", files=(), **more):
    r = {"id": run_id, "kind": kind, "model": "valtor" if kind == "run" else "", "title": "T", "status": "ok",
         "created": "2026-12-25 01:02:03", "message": "", "files": list(files)}
    r.update(more)
    return r


class Access(unittest.TestCase):
    """Only the user who started the server, through the address it printed, gets in; the Host header is
    taken as received."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        os.chmod(cls.tmp.name, 0o755)
        cls.data = os.path.join(cls.tmp.name, "data")
        cls.server = Server(ARGS.program, cls.data)
        cls.token = token(cls.server.port)
        status, _, r = post(cls.server, "/api/run", scenario(), cls.token)
        assert status == 200, r
        cls.run_id = r["id"]

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.tmp.cleanup()

    def test_host_values_no_browser_sends_are_refused(self):
        p = self.server.port
        for host in ("[::1]evil.com", "[::1].evil.com:%d" % p, "local%68ost", "local%%68ost:%d" % p,
                     "localhost%00.evil.com", "localhost%%00.evil.com:%d" % p, "127.0.0.1:%d%%00" % p,
                     "127.0.0.1:+%d" % p, "[::1]:%devil" % p):
            status, _, body = request(p, "GET", "/api/runs", host=host)
            self.assertEqual(status, 403, host)
            self.assertIn(b"answers requests for localhost or 127.0.0.1 only", body)
        for host in ("127.0.0.1:%d" % p, "[::1]:%d" % p, "LOCALHOST:%d" % p):
            status, _, _ = request(p, "GET", "/api/runs", host=host)
            self.assertEqual(status, 200, host)
        # A raw NUL and two Host lines, which no client library sends.
        cookie = self.server.cookie.encode()
        for head in (b"Host: localhost\x00.evil.com:%d\r\n" % p,
                     b"Host: 127.0.0.1:%d\r\nHost: evil.example\r\n" % p,
                     b"Host: evil.example\r\nHost: 127.0.0.1:%d\r\n" % p):
            reply = raw_exchange(p, b"GET /api/runs HTTP/1.1\r\n" + head + b"Cookie: " + cookie + b"\r\n\r\n")
            self.assertEqual(status_of(reply), 403, head)

    def test_nothing_is_served_without_the_session(self):
        p = self.server.port
        for method, path in (("GET", "/"), ("GET", "/app.js"), ("GET", "/api/runs"),
                             ("GET", "/api/runs/" + self.run_id), ("GET", "/runs/%s/scenario.toml" % self.run_id),
                             ("POST", "/api/run"), ("POST", "/api/check")):
            for cookie in (None, "plume_session_%d=%s" % (p, "0" * 64), self.server.cookie.replace("_%d=" % p, "_1=")):
                headers = {"X-Plume-Token": self.token}
                if cookie:
                    headers["Cookie"] = cookie
                status, h, body = request(p, method, path, scenario() if method == "POST" else None, headers,
                                          session=False)
                self.assertEqual(status, 401, (method, path, cookie))
                self.assertNotIn(self.token.encode(), body)
                self.assertNotIn(b"CHLORINE", body)
        status, h, body = request(p, "GET", "/", session=False)
        self.assertIn(b"Open the address that <code>plumehost serve</code> printed", body)
        # A wrong token in the address gives no session.
        status, h, body = request(p, "GET", "/?token=" + "0" * 64, session=False)
        self.assertEqual(status, 401)
        self.assertNotIn("Set-Cookie", h)
        # The right one does, for this port, out of the page's scripts' reach.
        status, h, _ = request(p, "GET", self.server.login_url[len(self.server.url) - 1:], session=False)
        self.assertEqual((status, h["Location"]), (303, "/"))
        self.assertEqual(h["Set-Cookie"], self.server.cookie + "; Path=/; HttpOnly; SameSite=Strict")

    def test_a_page_of_another_origin_gets_nothing(self):
        p = self.server.port
        for origin, want in (("http://127.0.0.1:%d" % p, 200), ("http://localhost:%d" % p, 200),
                             ("http://127.0.0.1:%d" % (p + 1), 403), ("http://localhost", 403), ("null", 403),
                             ("https://127.0.0.1:%d" % p, 403), ("http://evil.example:%d" % p, 403)):
            status, _, _ = request(p, "POST", "/api/check", scenario(), {"X-Plume-Token": self.token, "Origin": origin})
            self.assertEqual(status, want, origin)
            status, _, _ = request(p, "GET", "/api/runs", headers={"Origin": origin})
            self.assertEqual(status, want, origin)

    @unittest.skipUnless(os.geteuid() == 0, "needs root to act as another user")
    def test_another_user_of_the_machine_gets_nothing(self):
        p = self.server.port
        client = textwrap.dedent("""
            import http.client, json, os, sys
            port, data, run_id = int(sys.argv[1]), sys.argv[2], sys.argv[3]
            out = {}
            for method, path in (("GET", "/"), ("GET", "/api/runs"), ("GET", "/runs/%s/scenario.toml" % run_id),
                                 ("POST", "/api/run")):
                c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
                c.request(method, path, body="model = 'valtor'" if method == "POST" else None,
                          headers={"Host": "127.0.0.1:%d" % port})
                r = c.getresponse()
                out[method + " " + path] = [r.status, r.read().decode(errors="replace")]
            try:
                os.listdir(data)
                out["data"] = "listed"
            except PermissionError:
                out["data"] = "refused"
            print(json.dumps(out))
        """)
        done = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3",
                               "-I", "-c", client, str(p), self.data, self.run_id],
                              capture_output=True, text=True, timeout=WAIT, env={"PATH": "/usr/bin:/bin"})
        self.assertEqual(done.returncode, 0, done.stderr)
        seen = json.loads(done.stdout)
        self.assertEqual(seen.pop("data"), "refused", "the data folder is its owner's alone")
        for what, (status, body) in seen.items():
            self.assertEqual(status, 401, what)
            self.assertNotIn(self.token, body, what)
            self.assertNotIn("plume-token", body, what)
            self.assertNotIn(self.run_id, body, what)
        status, r = get_json(self.server, "/api/runs")
        self.assertEqual([x["id"] for x in r["runs"]], [self.run_id], "nothing was started by the other user")


class SlowClients(unittest.TestCase):
    def test_slow_clients_leave_a_normal_request_answered(self):
        with tempfile.TemporaryDirectory() as tmp:
            server = Server(ARGS.program, tmp)
            slow = []
            try:
                p = server.port
                # Requests as the page sends them, the session and the token with them.
                head = b"POST /api/check HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nCookie: %s\r\nX-Plume-Token: %s\r\n" % (
                    p, server.cookie.encode(), token(p).encode())
                for i in range(100):
                    c = socket.create_connection(("127.0.0.1", p), timeout=10)
                    # Half send their headers a line at a time, half their body a byte at a time.
                    c.sendall(head if i % 2 else head + b"Content-Length: 1000\r\n\r\n")
                    slow.append(c)
                started = time.monotonic()
                for round_ in range(3):
                    for i, c in enumerate(slow):
                        c.sendall(b"X-Slow-%d: %d\r\n" % (round_, i) if i % 2 else b"x")
                    t0 = time.monotonic()
                    status, _, body = request(p, "GET", "/api/runs")
                    took = time.monotonic() - t0
                    self.assertEqual(status, 200)
                    self.assertLess(took, 1.0, "a normal request beside 100 slow clients")
                    time.sleep(0.5)
                # The slow ones are answered 408 and let go.
                for c in slow:
                    c.settimeout(WAIT)
                    reply = c.recv(1000)
                    self.assertEqual(status_of(reply), 408, reply)
                    self.assertIn(b"the request did not arrive within 5 s", reply)
                self.assertLess(time.monotonic() - started, 20)
                self.assertTrue(server.alive())
            finally:
                for c in slow:
                    c.close()
                server.stop()


class DataFolder(unittest.TestCase):
    def test_only_the_folders_it_makes_are_made_private(self):
        with tempfile.TemporaryDirectory() as tmp:
            for mode in (0o1777, 0o755):
                parent = os.path.join(tmp, "p%o" % mode)
                os.mkdir(parent)
                os.chmod(parent, mode)
                existing = os.path.join(parent, "existing")
                os.mkdir(existing)
                os.chmod(existing, 0o755)
                for data in (os.path.join(parent, "new", "deeper"), existing):
                    Server(ARGS.program, data).stop()
                self.assertEqual(stat.S_IMODE(os.stat(parent).st_mode), mode, "the parent is left as it was")
                self.assertEqual(stat.S_IMODE(os.stat(existing).st_mode), 0o755, "a folder that was there stays")
                for made in ("new", "new/deeper", "new/deeper/runs", "existing/runs"):
                    self.assertEqual(stat.S_IMODE(os.stat(os.path.join(parent, made)).st_mode), 0o700, made)

    def test_a_tampered_data_folder_is_not_trusted(self):
        with tempfile.TemporaryDirectory() as tmp:
            runs = os.path.join(tmp, "runs")
            os.makedirs(runs)
            elsewhere = os.path.join(tmp, "elsewhere")
            # A record (as an earlier server named it) that lists a planted link to a system file, and a
            # result.json that is one.
            planted = write_run(runs, "20261225-010203-valtor-1",
                                record("20261225-010203-valtor-1", files=["passwd", "result.json", "VALTOR.OUT"]),
                                [("VALTOR.OUT", "the report\n")], record_name="run.json")
            os.symlink("/etc/passwd", os.path.join(planted, "passwd"))
            os.symlink("/etc/passwd", os.path.join(planted, "result.json"))
            # A run folder that is a link to a folder elsewhere.
            write_run(elsewhere, "20261225-010203-valtor-2", record("20261225-010203-valtor-2", files=["x.txt"]),
                      [("x.txt", "outside\n")])
            os.symlink(os.path.join(elsewhere, "20261225-010203-valtor-2"), os.path.join(runs, "20261225-010203-valtor-2"))
            # Records and results nested far past anything the server writes.
            deep = "[" * 100000 + "]" * 100000
            write_run(runs, "20261225-010203-valtor-3", '{"id": "x", "status": "ok", "files": %s}' % deep)
            write_run(runs, "20261225-010203-valtor-4", record("20261225-010203-valtor-4", files=["result.json"]),
                      [("result.json", '{"maxima": %s}' % deep)])
            write_run(runs, "20261225-010203-valtor-5", deep, record_name="run.json")
            server = Server(ARGS.program, tmp)
            try:
                status, r = get_json(server, "/api/runs")
                self.assertEqual(status, 200)
                listed = {x["id"]: x for x in r["runs"]}
                self.assertEqual(sorted(listed), ["20261225-010203-valtor-1", "20261225-010203-valtor-4"])
                self.assertEqual(listed["20261225-010203-valtor-1"]["files"], ["VALTOR.OUT"],
                                 "the files the folder holds, not those its record names")
                for path in ("/runs/20261225-010203-valtor-1/passwd", "/runs/20261225-010203-valtor-1/result.json",
                             "/runs/20261225-010203-valtor-2/x.txt"):
                    status, _, body = request(server.port, "GET", path)
                    self.assertEqual(status, 404, path)
                    self.assertNotIn(b"root:", body)
                status, d = get_json(server, "/api/runs/20261225-010203-valtor-1")
                self.assertEqual(status, 200)
                self.assertNotIn("result", d)
                status, d = get_json(server, "/api/runs/20261225-010203-valtor-4")
                self.assertEqual(status, 200)
                self.assertNotIn("result", d, "a result nested 100,000 deep is not read")
                # A listed file swapped for a link while the server runs is not followed.
                report = os.path.join(runs, "20261225-010203-valtor-1", "VALTOR.OUT")
                status, _, body = request(server.port, "GET", "/runs/20261225-010203-valtor-1/VALTOR.OUT")
                self.assertEqual((status, body), (200, b"the report\n"))
                os.remove(report)
                os.symlink("/etc/passwd", report)
                status, _, body = request(server.port, "GET", "/runs/20261225-010203-valtor-1/VALTOR.OUT")
                self.assertEqual(status, 404)
                self.assertNotIn(b"root:", body)
                self.assertTrue(server.alive())
            finally:
                server.stop()

    def test_stored_text_that_is_not_utf8_is_shown_escaped(self):
        with tempfile.TemporaryDirectory() as tmp:
            runs = os.path.join(tmp, "runs")
            sweep_id = "20261225-010203-sweep-1"
            results = (b"row,id,status,message,title\n1,a,ok,,USINE CAF\xc9\n"
                       b"2,b\xc9,failed,the row's title USINE CAF\xc9 is wrong,x\n")
            write_run(runs, sweep_id, record(sweep_id, kind="sweep", title="2 rows", status="failed",
                                             files=["results.csv", "inventory.csv"]),
                      [("results.csv", results), ("inventory.csv", b"id,title\na,USINE CAF\xc9\n")],
                      record_name="run.json")
            run_id = "20261225-010203-valtor-2"
            write_run(runs, run_id, record(run_id, files=["curve.csv", "scenario.toml"]),
                      [("curve.csv", b"name,distance_m\nCAF\xc9,100\n"), ("scenario.toml", b"title = 'CAF\xc9'\n")],
                      record_name="run.json")
            server = Server(ARGS.program, tmp)
            try:
                status, d = get_json(server, "/api/runs/" + sweep_id)
                self.assertEqual(status, 200)
                self.assertEqual(d["sweep"]["failures"],
                                 [{"row": "2", "id": "b\\xC9", "status": "failed",
                                   "message": "the row's title USINE CAF\\xC9 is wrong"}])
                status, d = get_json(server, "/api/runs/" + run_id)
                self.assertEqual(status, 200)
                self.assertEqual(d["curve"]["rows"], [["CAF\\xC9", "100"]])
                self.assertEqual(d["scenario"], "title = 'CAF\\xC9'\n")
                # The file itself downloads as it is.
                status, _, body = request(server.port, "GET", "/runs/%s/results.csv" % sweep_id)
                self.assertEqual((status, body), (200, results))
            finally:
                server.stop()


class Requests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.server = Server(ARGS.program, cls.tmp.name, "--max-run-seconds", "1e10")
        cls.token = token(cls.server.port)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.tmp.cleanup()

    def test_an_inventory_that_is_not_utf8_is_refused_with_row_and_column(self):
        row = "r%d,valtor,%s,point,10,40,2,8,420,293,0,2,1,1,50000\n"
        for body, words in (((HEADER + row % (1, "OK") + row % (2, "USINE CAF\xc9")).encode("latin-1"),
                             "row 2, column 3 (title) has the byte 0xC9"),
                            (HEADER.replace("title", "t\xeftle").encode("latin-1") + (row % (1, "A")).encode(),
                             "the header, column 3 has the byte 0xEF")):
            status, _, r = post(self.server, "/api/sweep", body, self.token)
            self.assertEqual(status, 400, words)
            self.assertIn("the inventory is not UTF-8: " + words, r["error"])
        status, r = get_json(self.server, "/api/runs")
        self.assertEqual([x for x in r["runs"] if x["kind"] == "sweep"], [], "nothing was started")

    def test_large_inventories_are_refused_before_they_are_held(self):
        # 12 inventories of 4 MiB in tiny rows at once: each is counted and refused.
        body = "id,model\n" + "r,v\n" * ((4 << 20) // 4 - 3)
        self.assertLessEqual(len(body), 4 << 20)
        before = self.peak_memory()
        with concurrent.futures.ThreadPoolExecutor(12) as pool:
            replies = list(pool.map(lambda _: post(self.server, "/api/sweep", body, self.token), range(12)))
        for status, _, r in replies:
            self.assertEqual(status, 413)
            self.assertIn("has 1,048,573 rows; this server takes at most 1,000", r["error"])
        grown = self.peak_memory() - before
        self.assertLess(grown, 200 << 20, "peak memory grew %d MiB for 48 MiB of requests" % (grown >> 20))
        status, _, r = post(self.server, "/api/sweep", ",".join("c%d" % i for i in range(501)) + "\n" + "1\n",
                            self.token)
        self.assertEqual(status, 413)
        self.assertIn("has 501 columns; this server takes at most 500", r["error"])

    def peak_memory(self):
        with open("/proc/%d/status" % self.server.proc.pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) * 1024
        raise AssertionError("no VmHWM")

    def test_a_very_long_wait_is_no_wait_limit(self):
        status, _, r = post(self.server, "/api/run", scenario(), self.token)
        self.assertEqual(status, 200, r)
        self.assertEqual(r["status"], "ok")

    def test_any_report_name_is_kept_and_downloads(self):
        ids = {}
        for name, disposition in (("run.json", 'attachment; filename="run.json"; filename*=UTF-8\'\'run.json'),
                                  ('a"b.OUT', 'attachment; filename="a_b.OUT"; filename*=UTF-8\'\'a%22b.OUT')):
            status, _, r = post(self.server, "/api/run",
                                scenario("ktl-vent.toml", outputFileName=json.dumps(name)), self.token)
            self.assertEqual(status, 200, r)
            self.assertEqual(r["status"], "ok", r)
            self.assertIn(name, r["files"])
            status, h, body = request(self.server.port, "GET", "/runs/%s/%s" % (r["id"], name.replace('"', "%22")))
            self.assertEqual(status, 200, name)
            self.assertIn(b"CHLORINE VENT 10 M STACK", body, "the model's report")
            self.assertEqual(h["Content-Disposition"], disposition)
            status, d = get_json(self.server, "/api/runs/" + r["id"])
            self.assertEqual((d["status"], d["title"]), ("ok", "CHLORINE VENT 10 M STACK"), "the record is intact")
            ids[name] = r["id"]
        # After a restart the report and the record are both still there.
        again = Server(ARGS.program, self.tmp.name)
        try:
            for name, run_id in ids.items():
                status, d = get_json(again, "/api/runs/" + run_id)
                self.assertEqual((status, d["status"]), (200, "ok"))
                self.assertIn(name, d["files"])
        finally:
            again.stop()


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--program", required=True)
    p.add_argument("--examples", required=True)
    ARGS, rest = p.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
