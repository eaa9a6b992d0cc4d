"""The answers of the command line from the page of plumehost serve: limits, levels of concern, solve,
uncertainty and sweeps, each compared with what plumehost run, solve, uncertainty and sweep give for the same
files.

    serve_answers_test.py --program PLUMEHOST --examples DIR --shots DIR

Every state the browser tests look at is kept as a PNG in DIR, 1280 and 420 pixels wide.
"""
import argparse
import csv
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support import expected_conditions as ec
from selenium.webdriver.support.ui import Select, WebDriverWait

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_browser_test import BrowserCase  # noqa: E402
from serve_support import Server, request, token  # noqa: E402

ARGS = None
WAIT = 90  # seconds, the bound of every wait


def four(v):
    """A value as the page shows it: four significant digits (no exponent for everyday sizes)."""
    a = abs(v)
    if a == 0:
        return "0"
    if a < 1e-3 or a >= 1e7:
        return "%.4g" % v
    import math
    return "%.*f" % (max(0, 3 - int(math.floor(math.log10(a)))), v)


def cli(*args, cwd=None):
    r = subprocess.run([ARGS.program, *args], capture_output=True, text=True, timeout=WAIT, cwd=cwd)
    return r


def cli_result(toml_path, out):
    r = cli("run", toml_path, "--out", out, "--no-plots")
    assert r.returncode == 0, r.stdout + r.stderr
    with open(os.path.join(out, "result.json")) as f:
        return json.load(f)


def ranked_ids(results_csv):
    """The ok rows of results.csv by the largest estimate / limit, as the page ranks them."""
    rows = list(csv.DictReader(io.StringIO(results_csv)))
    ratio_cols = [c for c in rows[0] if c.startswith("limits.") and c.endswith(".ratio")]
    keyed = []
    for r in rows:
        ratios = [float(r[c]) for c in ratio_cols if r[c] != ""]
        if r["status"] == "ok" and ratios:
            keyed.append((-max(ratios), int(r["row"]), r["id"]))
    return [k[2] for k in sorted(keyed)]


# Spreadsheet exports of one inventory: ';' with decimal commas (and a byte-order mark), tabs.
INVENTORY_FIELDS = ["id", "model", "title", "source.type", "source.Q", "source.HS", "source.DS", "source.VS",
                    "source.TS", "source.TA", "source.ZR", "source.IOPT", "meteorology.IMET", "automated.1.XMIN",
                    "automated.1.XMAX", "limits.1h", "limits.24h"]
INVENTORY_ROWS = [
    ["s-low", "valtor", "LOW 20 M", "point", "100", "20", "2,5", "8", "420", "293", "0", "2", "1", "1", "50000",
     "1000", "150"],
    ["s-mid", "valtor", "MID 45,5 M", "point", "100", "45,5", "2,5", "8", "420", "293", "0", "2", "1", "1", "50000",
     "1000", "150"],
    ["s-tall", "valtor", "TALL 90 M", "point", "62,5", "90", "2,5", "8", "420", "293", "0", "2", "1", "1", "50000",
     "1000", "150"],
    ["s-bad", "valtor", "NEGATIVE", "point", "-5", "40", "2", "8", "420", "293", "0", "2", "1", "1", "50000",
     "1000", "150"],
    ["s-small", "valtor", "SMALL", "point", "0,5", "30", "1", "5", "400", "293", "0", "2", "1", "1", "50000",
     "1000", "150"],
]


def odd_inventories():
    semi = "\n".join(";".join(r) for r in [INVENTORY_FIELDS] + INVENTORY_ROWS) + "\n"
    tab = "\n".join("\t".join(c.replace(",", ".") for c in r) for r in [INVENTORY_FIELDS] + INVENTORY_ROWS) + "\n"
    return {"semicolon-bom": ("\ufeff" + semi.replace("\n", "\r\n")).encode(), "tab": tab.encode(),
            "semicolon": semi.encode()}


def wait_done(port, run_id):
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        status, _, body = request(port, "GET", "/api/runs/" + run_id)
        r = json.loads(body)
        if r["status"] != "running":
            return r
        time.sleep(0.2)
    raise AssertionError("run %s did not end within %d s" % (run_id, WAIT))


class Http(unittest.TestCase):
    """The new routes and the sweep reader, without a browser."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.server = Server(ARGS.program, os.path.join(cls.tmp.name, "data"), "--max-rows", "1000")
        cls.token = token(cls.server.port)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.tmp.cleanup()

    def tearDown(self):
        self.assertTrue(self.server.alive(), "the server keeps serving")

    def post(self, path, body, tok="mine", host=None):
        headers = {"X-Plume-Token": self.token if tok == "mine" else tok} if tok else {}
        status, h, b = request(self.server.port, "POST", path, body, headers, host=host)
        return status, json.loads(b)

    def runs(self):
        return json.loads(request(self.server.port, "GET", "/api/runs")[2])["runs"]

    def scenario_with_limits(self):
        with open(os.path.join(ARGS.examples, "valtor-point.toml")) as f:
            return f.read() + '\n[limits]\n1h = 1000.0\n24h = 100.0\n'

    def test_a_sweep_reads_spreadsheet_exports_as_the_command_line_does(self):
        for name, data in odd_inventories().items():
            with self.subTest(name):
                folder = os.path.join(self.tmp.name, name)
                os.makedirs(folder)
                with open(os.path.join(folder, "inventory.csv"), "wb") as f:
                    f.write(data)
                r = cli("sweep", "inventory.csv", "--out", "out", cwd=folder)
                self.assertIn(r.returncode, (0, 1), r.stderr)
                with open(os.path.join(folder, "out", "results.csv"), "rb") as f:
                    want = f.read()
                status, started = self.post("/api/sweep", data)
                self.assertEqual(status, 202, started)
                done = wait_done(self.server.port, started["id"])
                self.assertEqual(done["message"], "4 of 5 ok, 1 not ok")
                status, _, got = request(self.server.port, "GET", "/runs/%s/results.csv" % started["id"])
                self.assertEqual(status, 200)
                self.assertEqual(got, want, "the same results.csv as plumehost sweep")
                self.assertEqual(done["table"]["total"], 5)
                # The decimal comma of a number is a point; a title keeps its comma.
                self.assertIn(b",point,100,45.5,2.5,", want)
                self.assertIn(b'"MID 45,5 M"' if name != "tab" else b"MID 45.5 M", want)

    def test_the_row_limit_names_the_option_that_raises_it(self):
        body = ",".join(INVENTORY_FIELDS) + "\n" + "".join(
            ",".join(["r%d" % i] + [c.replace(",", ".") for c in INVENTORY_ROWS[0][1:]]) + "\n" for i in range(1001))
        status, r = self.post("/api/sweep", body)
        self.assertEqual(status, 413)
        self.assertIn("has 1,001 rows; this server takes at most 1,000", r["error"])
        self.assertIn("plumehost serve --max-rows 1001", r["error"])

    def test_solve_answers_as_plumehost_solve_does(self):
        text = self.scenario_with_limits()
        path = os.path.join(self.tmp.name, "limits.toml")
        with open(path, "w") as f:
            f.write(text)
        for what, flag, limit in (("height", "--stack-height", "1h"), ("emission", "--max-emission", "24h")):
            with self.subTest(what):
                status, r = self.post("/api/solve?what=%s&limit=%s" % (what, limit), text)
                self.assertEqual(status, 200, r)
                out = cli("solve", path, "--limit", limit, flag, "--out", os.path.join(self.tmp.name, what),
                          cwd=self.tmp.name)
                self.assertEqual(out.returncode, 0, out.stderr)
                self.assertEqual(r["solve"]["answer"], out.stdout.splitlines()[-1])
                self.assertEqual(r["message"], out.stdout.splitlines()[-1])
        for query, words in (("what=height&limit=2h", "limit must be one of"),
                             ("what=depth&limit=1h", "what must be"),
                             ("what=height&limit=8h", "gives no 8h limit"),
                             ("what=height&limit=1h&from=abc", "must be numbers"),
                             ("what=height&limit=1h&from=10&to=5", "cannot be searched"),
                             ("what=height&limit=1h&step=0.0001", "step must be at least 0.1 m")):
            status, r = self.post("/api/solve?" + query, text)
            self.assertEqual(status, 400, query)
            self.assertIn(words, r["error"])
        with open(os.path.join(ARGS.examples, "puff-vessel.toml")) as f:
            status, r = self.post("/api/solve?what=height&limit=1h", f.read())
        self.assertEqual(status, 400)
        self.assertIn("solve works on valtor scenarios", r["error"])

    def test_uncertainty_study_runs_in_the_background_with_its_files(self):
        with open(os.path.join(ARGS.examples, "valtor-uncertain.toml")) as f:
            text = f.read()
        status, r = self.post("/api/uncertainty?samples=20&seed=3", text)
        self.assertEqual(status, 202, r)
        self.assertEqual(r["study"]["total"], 20)
        done = wait_done(self.server.port, r["id"])
        self.assertEqual(done["status"], "ok", done)
        self.assertEqual(done["study"]["done"], 20)
        for name in ("summary.json", "samples.csv", "sensitivity.csv", "distribution.svg", "tornado.svg"):
            self.assertIn(name, done["files"])
        out = os.path.join(self.tmp.name, "study")
        c = cli("uncertainty", os.path.join(ARGS.examples, "valtor-uncertain.toml"), "--samples", "20", "--seed", "3",
                "--out", out, "--no-plots")
        self.assertEqual(c.returncode, 0, c.stderr)
        with open(os.path.join(out, "summary.json")) as f:
            want = json.load(f)
        self.assertEqual(done["summary"]["maxima"], want["maxima"], "the statistics of plumehost uncertainty")
        self.assertEqual(len(done["sensitivity"]["rows"]), 4)
        for query, words in (("samples=5", "from 10 to 10000"), ("samples=abc", "whole numbers"),
                             ("seed=-1", "seed must be")):
            status, r = self.post("/api/uncertainty?" + query, text)
            self.assertEqual(status, 400, query)
            self.assertIn(words, r["error"])
        status, r = self.post("/api/uncertainty", self.scenario_with_limits())
        self.assertEqual(status, 422)
        self.assertTrue(any("uncertainty" in p for p in r["problems"]), r)

    def test_the_new_routes_keep_the_servers_rules(self):
        before = len(self.runs())
        text = self.scenario_with_limits()
        for path in ("/api/solve?what=height&limit=1h", "/api/uncertainty?samples=10"):
            for tok in (None, "0" * 64, self.token[:-1]):
                status, r = self.post(path, text, tok=tok)
                self.assertEqual(status, 403, (path, tok))
                self.assertIn("does not carry this server's token", r["error"])
            for host in ("evil.example:%d" % self.server.port, "127.0.0.1.evil.example"):
                status, r = self.post(path, text, host=host)
                self.assertEqual(status, 403, (path, host))
        self.assertEqual(len(self.runs()), before, "nothing was started")
        status, _, body = request(self.server.port, "GET", "/api/names", host="evil.example")
        self.assertEqual(status, 403)
        status, _, body = request(self.server.port, "GET", "/api/names")
        names = json.loads(body)
        self.assertEqual(names["fields"]["source.Q"], {"name": "emission rate", "unit": "g/s"})
        self.assertEqual(names["results"]["building_cavity_1"], "building cavity 1")
        # A download names the server's own file names only, with a type a browser does not run.
        status, r = self.post("/api/run", text)
        self.assertEqual(status, 200, r)
        for name in ("report.pdf", "report.html"):
            self.assertIn(name, r["files"])
        status, h, _ = request(self.server.port, "GET", "/runs/%s/report.html" % r["id"])
        self.assertEqual(status, 200)
        self.assertIn("attachment", h["Content-Disposition"])
        status, _, _ = request(self.server.port, "GET", "/runs/%s/..%%2frun.json" % r["id"])
        self.assertEqual(status, 404)


class Browser(BrowserCase):
    """One browser for every case: fill, run, read the answers, compare with the command line."""

    # ---- helpers

    def shot(self, name):
        """The page as it is, 1280 and 420 pixels wide; at 420 nothing may scroll sideways."""
        for width in (1280, 420):
            self.d.set_window_size(width, 1000)
            time.sleep(0.2)
            wide = self.d.execute_script("return document.documentElement.scrollWidth - window.innerWidth")
            height = self.d.execute_script("return document.documentElement.scrollHeight")
            self.d.set_window_size(width, min(max(height + 140, 600), 12000))
            self.d.save_screenshot(os.path.join(ARGS.shots, "%s-%d.png" % (name, width)))
            if width == 420:
                self.assertLessEqual(wide, 0, "%s scrolls sideways at 420 px" % name)
        self.d.set_window_size(1100, 1000)

    def wait(self, condition, message):
        return WebDriverWait(self.d, WAIT, ignored_exceptions=[StaleElementReferenceException]).until(condition,
                                                                                                      message)

    def passes(self, what):
        time.sleep(0.4)  # the check after the last key
        self.wait(ec.text_to_be_present_in_element((By.ID, "form-status"), "passes the check"), what)

    def by(self, element_id):
        return self.wait(ec.presence_of_element_located((By.ID, element_id)), element_id + " is shown")

    def type_into(self, element_id, text):
        box = self.by(element_id)
        box.send_keys(Keys.CONTROL, "a")
        box.send_keys(Keys.DELETE)
        box.send_keys(text)
        return box

    def click(self, element_id):
        self.wait(ec.element_to_be_clickable((By.ID, element_id)), element_id + " can be clicked").click()

    def open_form(self, model):
        self.d.get("about:blank")
        self.d.get(self.server.url + "#" + model)
        self.passes("the template passes the check")

    def save(self, model):
        for f in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, f))
        self.click("save")
        saved = os.path.join(self.downloads, model + "-scenario.toml")
        deadline = time.monotonic() + WAIT
        while not os.path.exists(saved) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertTrue(os.path.exists(saved), "the download arrives")
        kept = os.path.join(self.tmp.name, model + "-%d.toml" % time.monotonic_ns())
        shutil.copy(saved, kept)
        return kept

    def open_example_with(self, name, tables):
        """valtor-point.toml with `tables` added, saved as `name` and opened into the form; its path."""
        path = os.path.join(self.tmp.name, name)
        with open(os.path.join(ARGS.examples, "valtor-point.toml")) as f:
            text = f.read()
        with open(path, "w") as f:
            f.write(text + tables)
        self.open_form("valtor")
        self.by("open").send_keys(path)
        return path

    def run_form(self):
        self.click("run")
        return self.by("run-status")

    def number(self, element_id):
        return self.by(element_id).text.split()[0]

    def runs(self):
        return json.loads(request(self.server.port, "GET", "/api/runs")[2])["runs"]

    def in_view_when_narrow(self, selector):
        """At 420 px wide, each element `selector` finds ends within the window."""
        self.d.set_window_size(420, 1000)
        time.sleep(0.3)
        found = self.d.execute_script(
            "return [...document.querySelectorAll(arguments[0])].map(e => [e.id || e.textContent, "
            "e.getBoundingClientRect().right, window.innerWidth])", selector)
        self.d.set_window_size(1100, 1000)
        self.assertGreater(len(found), 0, selector)
        for what, right, width in found:
            self.assertLessEqual(right, width, what)

    # ---- the tests

    def test_valtor_limits_and_averaging_from_the_form_give_the_verdicts_of_plumehost_run(self):
        self.open_form("valtor")
        self.click("f-averaging-add")
        self.type_into("f-averaging_24h", "0.5")
        self.click("f-limits-add")
        # The table comes with the template's periods; another is chosen from the list.
        self.assertEqual(self.by("f-limits_1h").get_attribute("value"), "1300.0")
        self.assertEqual(self.by("f-limits_24h").get_attribute("value"), "365.0")
        self.type_into("f-limits_1h", "10000")
        self.click("f-limits-add-row")
        Select(self.by("f-limits_3h-key")).select_by_value("8h")
        self.type_into("f-limits_8h", "5000")
        self.type_into("f-limits_24h", "150")
        self.passes("limits and averaging pass")
        self.shot("valtor-limits-form")
        saved = self.save("valtor")
        with open(saved) as f:
            text = f.read()
        self.assertIn("[limits]", text)
        self.assertIn("[averaging]", text)
        want = cli_result(saved, os.path.join(self.tmp.name, "valtor-cli"))
        self.assertEqual(self.run_form().text, "ok")
        self.by("permit")
        self.assertEqual(sorted(want["limits"]["periods"]), ["1h", "24h", "8h"])
        for period, p in want["limits"]["periods"].items():
            self.assertEqual(self.by("permit-%s-verdict" % period).text, "PASS" if p["pass"] else "FAIL")
            self.assertEqual(self.number("permit-%s-allowable" % period), four(p["allowable_emission_g_s"]))
            self.assertEqual(self.number("permit-%s-ratio" % period), four(p["ratio"]))
        self.assertEqual(self.by("permit-1h-verdict").text, "PASS")
        self.assertEqual(self.by("permit-24h-verdict").text, "FAIL")
        c = want["controlling"]
        headline = self.by("controlling").text
        self.assertIn(four(c["concentration_ug_m3"]) + " \u00b5g/m\u00b3", headline)
        files = [a.text for a in self.d.find_elements(By.CSS_SELECTOR, "#files a")]
        self.assertEqual(files[:2], ["report.pdf", "report.html"])
        # In a narrow window every answer of a period is in view, none beyond a sideways scroll.
        self.in_view_when_narrow("#permit-24h-verdict, #permit-24h-ratio, #permit-24h-allowable")
        self.shot("valtor-limits-result")

    def concern_case(self, model, levels, unit):
        self.open_form(model)
        self.click("f-concern-add")
        self.type_into("f-concern_levels", levels)
        if unit:
            Select(self.by("f-concern_unit")).select_by_value(unit)
        self.passes("levels of concern pass")
        saved = self.save(model)
        want = cli_result(saved, os.path.join(self.tmp.name, model + "-cli"))
        self.assertEqual(self.run_form().text, "ok")
        self.by("concern")
        compared = 0
        for i, level in enumerate(want["levels_of_concern"]["levels"], 1):
            for series, d in level["distances"].items():
                cell = self.by("concern-%d-%s" % (i, series)).text
                if not d["exceeded"]:
                    self.assertEqual(cell, "not exceeded")
                else:
                    self.assertEqual(cell.split()[0 if not d["beyond_last_distance"] else 1], four(d["distance_m"]))
                compared += 1
        self.assertGreater(compared, 0)
        return want, saved

    def test_puff_levels_of_concern_from_the_form_give_the_distances_of_plumehost_run(self):
        want, _ = self.concern_case("puff", "1000, 50000", None)
        # The headline as plumehost run gives it: the selected sampling time, the one-hour maximum beside it.
        c = want["controlling"]
        selected = want["maxima"][c["selected_sampling_time"]]
        self.assertNotEqual(c["selected_sampling_time"], c["procedure"])
        self.assertTrue(self.by("controlling").text.startswith(four(selected["concentration_ug_m3"]) + " \u00b5g/m\u00b3"
                                                               " \u2013 1-minute average, the sampling time"),
                        self.by("controlling").text)
        self.assertIn("One-hour maximum: " + four(c["concentration_ug_m3"]) + " \u00b5g/m\u00b3 \u2013 60-minute average",
                      self.by("controlling-hour").text)
        self.shot("puff-concern-result")

    def test_ktl_levels_of_concern_in_ppm_give_the_distances_of_plumehost_run(self):
        want, saved = self.concern_case("ktl", "3, 20", "ppm")
        self.assertEqual(want["levels_of_concern"]["unit"], "ppm")
        self.assertIn("offsite", want["maxima"])
        # Where the report goes the host decides: not offered, kept in the saved file as the template has it.
        for key in ("outputOption", "outputFileName", "plotFlag"):
            self.assertEqual(self.d.find_elements(By.ID, "f-" + key), [], key)
        with open(saved) as f:
            text = f.read()
        for line in ("outputOption = 2", 'outputFileName = "KTL.OUT"', "plotFlag = 0"):
            self.assertIn(line, text)
        self.shot("ktl-concern-result")

    def test_solve_from_the_page_equals_plumehost_solve(self):
        path = self.open_example_with("solve.toml", "\n[limits]\n1h = 1000.0\n")
        self.wait(ec.presence_of_element_located((By.ID, "f-limits_1h")), "the opened limits")
        self.passes("the opened scenario passes")
        self.click("solve")
        answer = self.by("solve-answer").text
        out = cli("solve", path, "--limit", "1h", "--stack-height", "--out", os.path.join(self.tmp.name, "solve-cli"))
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertTrue(answer.startswith(out.stdout.splitlines()[-1] + " "), (answer, out.stdout))
        self.assertEqual(len(self.d.find_elements(By.CSS_SELECTOR, "#solve-plot svg")), 1, "the solve plot")
        self.shot("solve-height")
        Select(self.by("solve-what")).select_by_value("emission")
        self.click("solve")
        self.wait(ec.text_to_be_present_in_element((By.ID, "solve-answer"), "Q = "), "the emission answer")
        out = cli("solve", path, "--limit", "1h", "--max-emission")
        self.assertTrue(self.by("solve-answer").text.startswith(out.stdout.splitlines()[-1] + " "))

    def test_uncertainty_study_from_the_page(self):
        self.open_form("valtor")
        self.by("open").send_keys(os.path.join(ARGS.examples, "valtor-uncertain.toml"))
        self.wait(ec.presence_of_element_located((By.ID, "f-uncertainty-1-field")), "a row per varied field")
        self.passes("the study's scenario passes")
        rows = self.d.find_elements(By.CSS_SELECTOR, "fieldset.varied")
        self.assertEqual(len(rows), 4)
        self.assertEqual(Select(self.by("f-uncertainty-1-distribution")).first_selected_option.text, "lognormal")
        self.shot("uncertainty-form")
        self.type_into("study-samples", "40")
        self.click("study-start")
        self.by("study-progress")
        self.by("study-summary")
        self.assertEqual(len(self.d.find_elements(By.CSS_SELECTOR, "#study-sensitivity tbody tr")), 4)
        for plot in ("study-distribution", "study-tornado"):
            self.assertEqual(len(self.d.find_elements(By.CSS_SELECTOR, "#%s svg" % plot)), 1, plot)
        self.assertEqual(self.by("study-progress").get_attribute("value"), "40")
        self.shot("uncertainty-result")
        # A row added from the list of the scenario's real fields, its parameters by the distribution.
        self.click("f-uncertainty-add-row")
        self.wait(ec.presence_of_element_located((By.ID, "f-uncertainty-5-field")), "the new row")
        self.passes("the new row with its defaults passes")
        Select(self.by("f-uncertainty-5-distribution")).select_by_value("uniform")
        self.wait(ec.text_to_be_present_in_element((By.ID, "f-uncertainty-5-msg"), "is missing"), "min and max asked")
        self.assertFalse(self.by("study-start").is_enabled())

    def test_bad_input_on_the_new_tables_is_named_by_the_field_and_nothing_runs(self):
        before = len(self.runs())
        self.open_example_with("bad-period.toml", "\n[limits]\n2h = 100.0\n")
        self.wait(ec.text_to_be_present_in_element((By.ID, "f-limits_2h-msg"), "is not an averaging period"),
                  "a period not in the list")
        self.assertIn("2h (not allowed)", Select(self.by("f-limits_2h-key")).first_selected_option.text)
        self.assertFalse(self.by("run").is_enabled())
        self.shot("bad-period")
        Select(self.by("f-limits_2h-key")).select_by_value("1h")
        self.passes("the period chosen from the list")
        for value in ("0", "-1"):
            self.type_into("f-limits_1h", value)
            self.wait(ec.text_to_be_present_in_element((By.ID, "f-limits_1h-msg"),
                                                       "limits.1h = %s: must be greater than 0 ug/m3" % value),
                      "a limit of " + value)
            self.assertEqual(self.by("f-limits_1h").get_attribute("aria-invalid"), "true")
            self.assertFalse(self.by("run").is_enabled())
        self.shot("bad-limit")
        self.type_into("f-limits_1h", "1000")
        Select(self.by("f-limits_unit")).select_by_value("ppm")
        self.wait(ec.text_to_be_present_in_element((By.ID, "f-limits_unit-msg"), "needs molecular_weight"),
                  "ppm without a molecular weight")
        self.assertFalse(self.by("run").is_enabled())
        self.shot("bad-ppm")
        self.type_into("f-limits_molecular_weight", "64.07")
        self.passes("ppm with its molecular weight")
        self.click("f-location-add")
        self.type_into("f-location_latitude", "91")
        self.type_into("f-location_longitude", "10")
        self.wait(ec.text_to_be_present_in_element((By.ID, "f-location_latitude-msg"),
                                                   "location.latitude = 91: must be from -90 to 90 degrees"),
                  "a latitude of 91")
        self.assertFalse(self.by("run").is_enabled())
        self.assertFalse(self.by("solve").is_enabled())
        self.shot("bad-latitude")
        self.assertEqual(len(self.runs()), before, "nothing was saved or run")

    def test_a_spreadsheet_inventory_gives_the_ranked_rows_of_plumehost_sweep(self):
        folder = os.path.join(self.tmp.name, "sweep")
        os.makedirs(folder)
        path = os.path.join(folder, "inventory.csv")
        with open(path, "wb") as f:
            f.write(odd_inventories()["semicolon-bom"])
        r = cli("sweep", "inventory.csv", "--out", "out", cwd=folder)
        with open(os.path.join(folder, "out", "results.csv")) as f:
            want = ranked_ids(f.read())
        self.assertEqual(len(want), 4)
        self.d.get("about:blank")
        self.d.get(self.server.url + "#sweep")
        self.by("inventory").send_keys(path)
        self.click("sweep-start")
        self.by("sweep-table")
        ids = [tr.find_elements(By.TAG_NAME, "td")[1].text
               for tr in self.d.find_elements(By.CSS_SELECTOR, "#sweep-table tbody tr")]
        self.assertEqual(ids[:4], want, r.stdout)
        bad = self.by("sweep-row-4")
        self.assertIn("\u2716 invalid", bad.text)
        self.assertIn("row-bad", bad.get_attribute("class"))
        self.in_view_when_narrow("#sweep-table tbody td")
        self.assertEqual(self.by("sweep-download").text, "Download results.csv")
        self.shot("sweep-ranked")
        Select(self.by("sweep-filter")).select_by_value("invalid")
        self.assertEqual(len(self.d.find_elements(By.CSS_SELECTOR, "#sweep-table tbody tr")), 1)
        self.shot("sweep-filtered")

    def test_history_counts_a_sweeps_rows(self):
        header = ",".join(INVENTORY_FIELDS) + "\n"
        rows = []
        for k in range(1000):
            cells = [c.replace(",", ".") for c in INVENTORY_ROWS[0]]
            cells[0] = "r%d" % k
            cells[3] = "area" if k in (10, 500) else "point"  # an area source lacks S: invalid
            rows.append(",".join(cells) + "\n")
        status, _, body = request(self.server.port, "POST", "/api/sweep", header + "".join(rows),
                                  {"X-Plume-Token": token(self.server.port)})
        self.assertEqual(status, 202, body)
        wait_done(self.server.port, json.loads(body)["id"])
        self.d.get("about:blank")
        self.d.get(self.server.url + "#history")
        self.wait(ec.text_to_be_present_in_element((By.ID, "history"), "998 of 1,000 ok, 2 not ok"), "the counts")
        self.shot("history")


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--program", required=True)
    p.add_argument("--examples", required=True)
    p.add_argument("--shots", required=True)
    ARGS, rest = p.parse_known_args()
    BrowserCase.program = ARGS.program
    os.makedirs(ARGS.shots, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
