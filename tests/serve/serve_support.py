"""Starts a plumehost server on a free loopback port for the tests."""
import http.client
import os
import re
import resource
import select
import signal
import subprocess
import time

# The session cookie of each server started here, by port: request() sends
# it unless told not to.
SESSIONS = {}


class Server:
    def __init__(self, program, data_dir, *extra, file_size_limit=None):
        """file_size_limit: bytes, the server's RLIMIT_FSIZE (its larger writes fail)."""
        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))

        self.proc = subprocess.Popen([program, "serve", "--port", "0", "--data", str(data_dir), *extra],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     preexec_fn=limit if file_size_limit is not None else None)
        line = b""
        deadline = time.monotonic() + 20
        while not line.endswith(b"\n"):
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self.proc.stdout], [], [], max(0.0, left))
            if not ready:
                self.stop()
                raise RuntimeError("the server did not say where it listens within 20 s")
            chunk = os.read(self.proc.stdout.fileno(), 1)
            if not chunk:
                raise RuntimeError("the server ended: " + self.proc.stderr.read().decode(errors="replace"))
            line += chunk
        m = re.match(r"Serving on http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64}) ", line.decode())
        if not m:
            self.stop()
            raise RuntimeError("unexpected first line: " + line.decode())
        self.port = int(m.group(1))
        self.url = "http://127.0.0.1:%d/" % self.port
        # The address the server printed: the one that lets a browser in.
        self.login_url = self.url + "?token=" + m.group(2)
        self.cookie = login(self.port, m.group(2))
        SESSIONS[self.port] = self.cookie

    def alive(self):
        return self.proc.poll() is None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(timeout=10)
        for f in (self.proc.stdout, self.proc.stderr):
            f.close()


def login(port, access_token):
    """Exchanges the printed address's token for the session cookie ("name=value")."""
    status, headers, _ = request(port, "GET", "/?token=" + access_token, session=False)
    cookie = headers.get("Set-Cookie", "")
    if status != 303 or headers.get("Location") != "/" or not cookie:
        raise RuntimeError("the server's address did not give a session: %d %r" % (status, headers))
    return cookie.split(";")[0]


def request(port, method, path, body=None, headers=None, host=None, session=True):
    """One request; returns (status, headers, body bytes). With session, the
    server's session cookie goes with it (unless headers has a Cookie)."""
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    try:
        c.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        c.putheader("Host", host if host is not None else "127.0.0.1:%d" % port)
        headers = dict(headers or {})
        if session and port in SESSIONS and "Cookie" not in headers:
            headers["Cookie"] = SESSIONS[port]
        for k, v in headers.items():
            c.putheader(k, v)
        data = body.encode() if isinstance(body, str) else body
        if data is not None:
            c.putheader("Content-Length", str(len(data)))
        c.endheaders(data)
        r = c.getresponse()
        return r.status, dict(r.getheaders()), r.read()
    finally:
        c.close()


def token(port):
    status, _, body = request(port, "GET", "/")
    m = re.search(rb'name="plume-token" content="([0-9a-f]+)"', body)
    assert status == 200 and m, "the page carries no token"
    return m.group(1).decode()


def start_browser(user_dir, console_log=False):
    """A headless Chromium for the page tests, its profile in USER_DIR. With console_log the console's
    messages (a refused fetch, a policy the page breaks) can be read back."""
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    o = Options()
    for a in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
              "--disable-component-update", "--disable-sync", "--user-data-dir=" + user_dir,
              "--window-size=1100,1000"):
        o.add_argument(a)
    if os.geteuid() == 0:
        o.add_argument("--no-sandbox")
    if console_log:
        o.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=o)
