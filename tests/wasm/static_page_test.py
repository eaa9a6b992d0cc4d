"""The page without a server: the static bundle (index.html, scripts, plume.wasm) served by a plain static
server on 127.0.0.1 and opened in a real headless Chromium. Each template and example is run in the
browser and its result.json compared byte for byte with what plumehost run writes; a bad input is shown
by its field; a sweep of an uploaded 100-row inventory gives plumehost sweep's results.csv.

    static_page_test.py --bundle DIR --program PLUMEHOST --examples DIR --shots DIR [--timings FILE]

Exits 77 (skipped) when the bundle was not built (no emscripten). Every page the tests look at is kept
as a PNG in DIR.
"""
import argparse
import functools
import http.server
import json
import os
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "serve"))
from serve_support import start_browser  # noqa: E402

ARGS = None
WAIT = 90  # seconds, the bound of every wait


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map, **{".wasm": "application/wasm",
                                                                                 ".js": "text/javascript"})

    def log_message(self, *args):
        pass


def cli(*args, cwd=None):
    return subprocess.run([ARGS.program, *args], capture_output=True, timeout=WAIT, cwd=cwd)


class StaticPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        from selenium.webdriver.common.by import By  # noqa: F401  (imported here: the skip comes first)
        cls.tmp = tempfile.TemporaryDirectory()
        handler = functools.partial(QuietHandler, directory=ARGS.bundle)
        cls.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        cls.thread = threading.Thread(target=cls.httpd.serve_forever, daemon=True)
        cls.thread.start()
        # In a folder of the site, not at its root: the bundle's files are named relative to the page.
        cls.url = "http://127.0.0.1:%d/" % cls.httpd.server_address[1]
        cls.d = start_browser(os.path.join(cls.tmp.name, "profile"), console_log=True)
        cls.timings = {}

    @classmethod
    def tearDownClass(cls):
        cls.d.quit()
        cls.httpd.shutdown()
        cls.httpd.server_close()
        cls.tmp.cleanup()
        if ARGS.timings:
            with open(ARGS.timings, "w") as f:
                json.dump(cls.timings, f, indent=2)

    # ---- helpers

    def shot(self, name):
        height = self.d.execute_script("return document.documentElement.scrollHeight")
        self.d.set_window_size(1100, min(max(height + 140, 600), 8000))
        self.d.save_screenshot(os.path.join(ARGS.shots, name + ".png"))
        self.d.set_window_size(1100, 1000)

    def wait(self, condition, message):
        from selenium.common.exceptions import StaleElementReferenceException
        from selenium.webdriver.support.ui import WebDriverWait
        return WebDriverWait(self.d, WAIT, ignored_exceptions=[StaleElementReferenceException]).until(condition,
                                                                                                       message)

    def open_form(self, model):
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support import expected_conditions as ec
        self.d.get("about:blank")
        start = time.monotonic()
        self.d.get(self.url + "#" + model)
        self.wait(ec.text_to_be_present_in_element((By.ID, "form-status"), "passes the check"),
                  "the %s template passes the check" % model)
        return start

    def run_form(self):
        """Runs the form; returns the page's result.json and the seconds from the click to the shown result."""
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support import expected_conditions as ec
        self.wait(ec.element_to_be_clickable((By.ID, "run")), "Run is enabled")
        before = len(self.d.find_elements(By.ID, "run-status"))
        self.assertEqual(before, 0, "no result is shown before the run")
        start = time.monotonic()
        self.d.find_element(By.ID, "run").click()
        self.wait(ec.presence_of_element_located((By.ID, "run-status")), "the run's result is shown")
        seconds = time.monotonic() - start
        return self.file_text("result.json"), seconds

    def file_text(self, name):
        """The bytes of a file the page offers for download (an object URL of the page), as text."""
        from selenium.webdriver.common.by import By
        href = self.d.find_element(By.LINK_TEXT, name).get_attribute("href")
        self.assertTrue(href.startswith("blob:" + self.url[:-1]), "the file is the page's own: " + href)
        return self.d.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "fetch(arguments[0]).then((r) => r.text()).then(done, (e) => done('FAILED ' + e));", href)

    def cli_run(self, toml_path):
        out = os.path.join(self.tmp.name, "cli-" + os.path.basename(toml_path) + "-%d" % time.monotonic_ns())
        start = time.monotonic()
        r = cli("run", toml_path, "--out", out)
        seconds = time.monotonic() - start
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        with open(os.path.join(out, "result.json")) as f:
            text = f.read()
        with open(os.path.join(out, "plot.svg")) as f:
            svg = f.read()
        return text, svg, seconds

    def same_result(self, page, command, what):
        """result.json bytes as the command line's; the list of plots names the PNG the page does not draw."""
        self.assertEqual(json.loads(page)["plots"], ["plot.svg"], what)
        self.assertEqual(json.loads(command)["plots"], ["plot.svg", "plot.png"], what)
        expected = command.replace('"plots": [\n    "plot.svg",\n    "plot.png"\n  ]', '"plots": [\n    "plot.svg"\n  ]')
        self.assertNotEqual(expected, command, "the command line's list of plots was found")
        self.assertEqual(page, expected, what)

    def console_problems(self):
        return [e for e in self.d.get_log("browser") if e.get("level") == "SEVERE"]

    # ---- the tests

    def test_templates_run_in_the_browser_as_on_the_command_line(self):
        from selenium.webdriver.common.by import By
        for model in ("valtor", "puff", "ktl"):
            with self.subTest(model=model):
                opened = self.open_form(model)
                page, seconds = self.run_form()
                first = time.monotonic() - opened
                self.assertEqual(self.d.find_element(By.ID, "run-status").text, "ok")
                # The form's text of the template, as the page ran it.
                template = os.path.join(self.tmp.name, model + "-template.toml")
                with open(template, "w") as f:
                    f.write(self.file_text("scenario.toml"))
                command, svg, cli_seconds = self.cli_run(template)
                self.same_result(page, command, model + " template")
                # The plot too: the same layout from the table of the font's widths.
                self.assertEqual(self.file_text("plot.svg"), svg, model + " plot.svg")
                inline = self.d.find_elements(By.CSS_SELECTOR, "#plot svg text")
                self.assertGreater(len(inline), 10, "the plot is drawn inline with its labels")
                self.timings[model] = {"open_to_first_result_s": round(first, 3), "browser_run_s": round(seconds, 3),
                                       "plumehost_run_s": round(cli_seconds, 3)}
                self.shot("static-" + model)
        self.assertEqual(self.console_problems(), [], "nothing is refused or fails in the console")

    def test_examples_open_and_run_as_on_the_command_line(self):
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support import expected_conditions as ec
        examples = sorted(f for f in os.listdir(ARGS.examples) if f.endswith(".toml"))
        self.assertGreaterEqual(len(examples), 5)
        for name in examples:
            with self.subTest(example=name):
                path = os.path.abspath(os.path.join(ARGS.examples, name))
                with open(path) as f:
                    model = next(l.split('"')[1] for l in f if l.startswith("model"))
                self.open_form(model)
                self.d.find_element(By.ID, "open").send_keys(path)
                self.wait(ec.text_to_be_present_in_element((By.ID, "form-status"), "passes the check"),
                          name + " opened")
                page, _ = self.run_form()
                # The form writes the scenario it shows: the command line runs that text.
                scenario = self.file_text("scenario.toml")
                saved = os.path.join(self.tmp.name, "page-" + name)
                with open(saved, "w") as f:
                    f.write(scenario)
                command, svg, _ = self.cli_run(saved)
                self.same_result(page, command, name)
                self.assertEqual(self.file_text("plot.svg"), svg, name + " plot.svg")

    def test_bad_input_is_shown_by_its_field_and_nothing_runs(self):
        from selenium.webdriver.common.by import By
        from selenium.webdriver.common.keys import Keys
        from selenium.webdriver.support import expected_conditions as ec
        self.open_form("valtor")
        box = self.d.find_element(By.ID, "f-source_Q")
        box.send_keys(Keys.CONTROL, "a")
        box.send_keys(Keys.DELETE)
        box.send_keys("-5")
        self.wait(ec.text_to_be_present_in_element((By.ID, "f-source_Q-msg"), "must be greater than 0 g/s"),
                  "the checker's message by the field")
        self.assertEqual(self.d.find_element(By.ID, "f-source_Q-msg").text, "source.Q = -5: must be greater than 0 g/s")
        self.assertEqual(self.d.find_element(By.ID, "f-source_Q").get_attribute("aria-invalid"), "true")
        self.assertFalse(self.d.find_element(By.ID, "run").is_enabled(), "a scenario with problems is not run")
        self.shot("static-bad-input")

    def test_sweep_of_an_uploaded_inventory_of_100_rows(self):
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support import expected_conditions as ec
        header = ("id,model,title,source.type,source.Q,source.HS,source.DS,source.VS,source.TS,source.TA,source.ZR,"
                  "source.IOPT,meteorology.IMET,automated.1.XMIN,automated.1.XMAX\n")
        rows = []
        for k in range(1, 101):
            q = "-5" if k in (7, 64) else str(10 * k)
            rows.append("stack-%d,valtor,SWEEP ROW %d,point,%s,%d,2,8,420,293,0,2,1,1,50000\n" % (k, k, q, 20 + k % 40))
        path = os.path.abspath(os.path.join(self.tmp.name, "inventory.csv"))
        with open(path, "w") as f:
            f.write(header + "".join(rows))
        self.d.get("about:blank")
        self.d.get(self.url + "#sweep")
        self.wait(ec.visibility_of_element_located((By.ID, "inventory")), "the sweep page")
        self.d.find_element(By.ID, "inventory").send_keys(path)
        start = time.monotonic()
        self.d.find_element(By.ID, "sweep-start").click()
        self.wait(ec.presence_of_element_located((By.ID, "sweep-finished")), "the sweep ends")
        self.timings["sweep_100_rows_browser_s"] = round(time.monotonic() - start, 3)
        # The count is drawn again as the last rows come in: wait for its final text, not for one drawing.
        self.wait(ec.text_to_be_present_in_element((By.ID, "sweep-count"), "100 of 100 rows done, 2 failed"),
                  "the sweep's count")
        failures = [li.text for li in self.d.find_elements(By.CSS_SELECTOR, "#sweep-failures li")]
        self.assertEqual(len(failures), 2)
        self.assertIn("stack-7", failures[0])
        self.assertIn("stack-64", failures[1])
        page = self.file_text("results.csv")
        out = os.path.join(self.tmp.name, "cli-sweep")
        start = time.monotonic()
        r = cli("sweep", path, "--out", out)
        self.timings["sweep_100_rows_plumehost_s"] = round(time.monotonic() - start, 3)
        with open(os.path.join(out, "results.csv")) as f:
            command = f.read()
        self.assertEqual(len(page.splitlines()), 101)
        self.assertEqual(page, command, "results.csv as plumehost sweep writes it (exit %d)" % r.returncode)
        self.shot("static-sweep")


def main():
    global ARGS
    p = argparse.ArgumentParser()
    p.add_argument("--bundle", required=True)
    p.add_argument("--program", required=True)
    p.add_argument("--examples", required=True)
    p.add_argument("--shots", required=True)
    p.add_argument("--timings")
    ARGS, rest = p.parse_known_args()
    if not os.path.exists(os.path.join(ARGS.bundle, "plume.wasm")):
        print("the static bundle was not built (%s has no plume.wasm); skipped" % ARGS.bundle)
        return 77
    os.makedirs(ARGS.shots, exist_ok=True)
    r = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return 0 if r.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
