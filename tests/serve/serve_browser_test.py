"""plumehost serve in a real headless Chromium: fill in, run, validate, sweep, save.

    serve_browser_test.py --program PLUMEHOST --shots DIR

Every page the tests look at is kept as a PNG in DIR.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support import expected_conditions as ec
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serve_support import Server, request, start_browser  # noqa: E402

ARGS = None
WAIT = 60  # seconds, the bound of every wait


class BrowserCase(unittest.TestCase):
    """One server and one browser for every test of a class, the browser let in by the address the server
    printed (for the server's life; pages are then opened by their plain URL). `program` is the plumehost to
    serve, `server_args` what else its serve command is given."""
    program = None
    server_args = ()

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.downloads = os.path.join(cls.tmp.name, "downloads")
        os.makedirs(cls.downloads)
        cls.server = Server(cls.program, os.path.join(cls.tmp.name, "data"), *cls.server_args)
        try:
            cls.d = start_browser(os.path.join(cls.tmp.name, "profile"))
        except Exception:
            cls.server.stop()
            raise
        cls.d.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": cls.downloads})
        cls.d.get(cls.server.login_url)

    @classmethod
    def tearDownClass(cls):
        cls.d.quit()
        cls.server.stop()
        cls.tmp.cleanup()

    def tearDown(self):
        self.assertTrue(self.server.alive(), "the server keeps serving")


class Browser(BrowserCase):
    # ---- helpers

    def shot(self, name, width=1100):
        height = self.d.execute_script("return document.documentElement.scrollHeight")
        self.d.set_window_size(width, min(max(height + 140, 600), 8000))
        self.d.save_screenshot(os.path.join(ARGS.shots, name + ".png"))
        self.d.set_window_size(1100, 1000)

    def wait(self, condition, message):
        return WebDriverWait(self.d, WAIT, ignored_exceptions=[StaleElementReferenceException]).until(condition, message)

    def open_form(self, model="valtor"):
        self.d.get("about:blank")  # a fresh page, not a jump within the last one
        self.d.get(self.server.url + "#" + model)
        self.wait(ec.text_to_be_present_in_element((By.ID, "form-status"), "passes the check"),
                  "the template passes the check")

    def type_into(self, path, text):
        box = self.d.find_element(By.ID, "f-" + path.replace(".", "_").replace("[", "_").replace("]", "_"))
        box.send_keys(Keys.CONTROL, "a")
        box.send_keys(Keys.DELETE)
        box.send_keys(text)
        return box

    def message_of(self, path):
        return self.d.find_element(By.ID, "f-" + path.replace(".", "_") + "-msg")

    # ---- the tests

    def test_template_point_source_runs_and_shows_maximum_and_plot(self):
        self.open_form()
        self.d.find_element(By.ID, "reset").click()
        self.wait(ec.text_to_be_present_in_element((By.ID, "form-status"), "passes the check"), "template loaded")
        # The template's point source, typed in field by field.
        for path, value in (("source.Q", "100.0"), ("source.HS", "50.0"), ("source.DS", "3.0"), ("source.VS", "6.0"),
                            ("source.TS", "450.0"), ("source.TA", "293.0"), ("source.ZR", "0.0")):
            self.type_into(path, value)
        self.wait(ec.text_to_be_present_in_element((By.ID, "form-status"), "passes the check"), "typed values pass")
        self.wait(ec.element_to_be_clickable((By.ID, "run")), "Run is enabled")
        self.d.find_element(By.ID, "run").send_keys(Keys.ENTER)  # from the keyboard
        self.wait(ec.presence_of_element_located((By.ID, "max-simple_terrain")), "the maxima table is shown")
        row = self.d.find_element(By.ID, "max-simple_terrain")
        cells = [c.text for c in row.find_elements(By.TAG_NAME, "td")]
        self.assertEqual(round(float(cells[0])), 1690, row.text)
        self.assertEqual(float(cells[1]), 340, row.text)
        self.assertEqual(self.d.find_element(By.ID, "run-status").text, "ok")
        svg = self.d.find_elements(By.CSS_SELECTOR, "#plot svg")
        self.assertEqual(len(svg), 1, "the plot is inline SVG")
        shapes = "path, polyline, polygon, circle, text"
        self.assertGreater(len(svg[0].find_elements(By.CSS_SELECTOR, shapes)), 10, "the plot has drawn lines")
        files = [a.text for a in self.d.find_elements(By.CSS_SELECTOR, "#files a")]
        for name in ("result.json", "curve.csv", "plot.svg", "scenario.toml", "VALTOR.OUT", "DISTNUM"):
            self.assertIn(name, files)
        # The inline plot is the run's plot.svg, byte for byte in its drawing.
        href = self.d.find_element(By.LINK_TEXT, "plot.svg").get_attribute("href")
        status, _, body = request(self.server.port, "GET", href[len(self.server.url) - 1:])
        self.assertEqual(status, 200)
        drawn = sum(body.count(b"<" + tag.strip().encode() + b" ") for tag in shapes.split(","))
        self.assertEqual(drawn, len(svg[0].find_elements(By.CSS_SELECTOR, shapes)))
        curve_rows = self.d.find_elements(By.CSS_SELECTOR, "#curve tbody tr")
        status, _, body = request(self.server.port, "GET", self.d.find_element(By.LINK_TEXT, "curve.csv")
                                  .get_attribute("href")[len(self.server.url) - 1:])
        self.assertEqual(len(curve_rows), len(body.decode().splitlines()) - 1, "every row of curve.csv")
        self.assertGreater(len(curve_rows), 50)
        self.shot("run-result")

    def test_negative_emission_rate_shows_the_checkers_message_by_the_field(self):
        self.open_form()
        self.type_into("source.Q", "-5")
        self.wait(ec.text_to_be_present_in_element((By.ID, "f-source_Q-msg"), "must be greater than 0 g/s"),
                  "the checker's message by the field")
        self.assertEqual(self.message_of("source.Q").text, "source.Q = -5: must be greater than 0 g/s")
        self.assertEqual(self.d.find_element(By.ID, "f-source_Q").get_attribute("aria-invalid"), "true")
        self.assertFalse(self.d.find_element(By.ID, "run").is_enabled(), "a scenario with problems is not run")
        self.shot("validation")
        self.type_into("source.Q", "100")
        self.wait(ec.text_to_be_present_in_element((By.ID, "form-status"), "passes the check"), "fixed again")
        self.assertEqual(self.message_of("source.Q").text, "")

    def test_every_field_has_a_label_and_tables_are_added_and_removed(self):
        self.open_form()
        boxes = self.d.find_elements(By.CSS_SELECTOR, "#fields input, #fields select")
        self.assertGreater(len(boxes), 15)
        for b in boxes:
            self.assertEqual(len(self.d.find_elements(By.CSS_SELECTOR, 'label[for="%s"]' % b.get_attribute("id"))), 1,
                             b.get_attribute("id"))
        # Complex terrain is not in the template: added with the template's commented-out values, removed again.
        self.d.find_element(By.ID, "f-complex_terrain-add").click()
        self.wait(ec.presence_of_element_located((By.ID, "f-complex_terrain_terrain")), "its fields appear")
        self.assertEqual(self.d.find_element(By.ID, "f-complex_terrain_terrain").get_attribute("value"),
                         "80.0 2000.0; 120.0 5000.0")
        self.wait(ec.text_to_be_present_in_element((By.ID, "form-status"), "passes the check"), "still good")
        self.d.find_element(By.ID, "f-complex_terrain-remove").click()
        self.wait(ec.presence_of_element_located((By.ID, "f-complex_terrain-add")), "removed")
        # A flare asks its own fields: HSTK and H, with the checker's words for what is missing.
        from selenium.webdriver.support.ui import Select
        Select(self.d.find_element(By.ID, "f-source_type")).select_by_value("flare")
        self.wait(ec.presence_of_element_located((By.ID, "f-source_HSTK")), "the flare's fields")
        self.assertEqual(self.d.find_elements(By.ID, "f-source_DS"), [])
        self.wait(ec.text_to_be_present_in_element((By.ID, "f-source_HSTK-msg"), "is missing"), "HSTK is asked")
        self.shot("flare")

    def test_every_optional_table_comes_with_fields_that_pass_the_check(self):
        for model in ("valtor", "puff", "ktl"):
            with self.subTest(model):
                self.open_form(model)
                adds = [b.get_attribute("id") for b in self.d.find_elements(By.CSS_SELECTOR, "#fields fieldset > button")
                        if b.get_attribute("id").endswith("-add") and not b.text.endswith(" entry")]
                self.assertGreaterEqual(len(adds), 4, adds)
                for add in adds:
                    table = add[:-len("-add")]
                    self.wait(ec.element_to_be_clickable((By.ID, add)), add).click()
                    self.wait(ec.presence_of_element_located((By.ID, table + "-remove")), table + " is added")
                    self.wait(ec.text_to_be_present_in_element((By.ID, "form-status"), "passes the check"),
                              table + " added passes the check")
                    boxes = self.d.find_elements(By.CSS_SELECTOR, "#%s input, #%s select" % (table, table))
                    self.assertGreater(len([b for b in boxes if b.get_attribute("value")]), 0,
                                       table + " gives fields with values")
                self.assertTrue(self.d.find_element(By.ID, "run").is_enabled())
        self.shot("every-table")

    def test_failed_run_shows_the_models_messages(self):
        # An exit velocity the checks let through and KTL divides by zero with.
        self.open_form("ktl")
        self.type_into("exitVelocity", "1e-30")
        self.wait(ec.text_to_be_present_in_element((By.ID, "form-status"), "passes the check"), "it passes the check")
        self.d.find_element(By.ID, "run").click()
        self.wait(ec.presence_of_element_located((By.ID, "run-messages")), "the model's messages")
        self.assertIn("Division by zero", self.d.find_element(By.ID, "run-messages").text)
        self.assertEqual(self.d.find_element(By.ID, "run-status").text, "failed")
        self.shot("failed-run")

    def test_sweep_of_fifty_rows(self):
        header = ("id,model,title,source.type,source.Q,source.HS,source.DS,source.VS,source.TS,source.TA,source.ZR,"
                  "source.IOPT,meteorology.IMET,automated.1.XMIN,automated.1.XMAX\n")
        rows = []
        for k in range(1, 51):
            q = "-5" if k == 7 else str(10 * k)
            rows.append("stack-%d,valtor,SWEEP ROW %d,point,%s,40,2,8,420,293,0,2,1,1,50000\n" % (k, k, q))
        path = os.path.join(self.tmp.name, "inventory.csv")
        with open(path, "w") as f:
            f.write(header + "".join(rows))
        self.d.get("about:blank")
        self.d.get(self.server.url + "#sweep")
        self.wait(ec.visibility_of_element_located((By.ID, "inventory")), "the sweep page")
        self.d.find_element(By.ID, "inventory").send_keys(path)
        self.d.find_element(By.ID, "sweep-start").click()
        self.wait(ec.presence_of_element_located((By.ID, "sweep-progress")), "a progress bar")
        self.wait(ec.presence_of_element_located((By.ID, "sweep-finished")), "the sweep ends")
        self.assertIn("50 of 50 rows done, 1 failed", self.d.find_element(By.ID, "sweep-count").text)
        failures = self.d.find_elements(By.CSS_SELECTOR, "#sweep-failures li")
        self.assertEqual(len(failures), 1)
        self.assertIn("stack-7", failures[0].text)
        self.assertIn("source.Q", failures[0].text)
        self.assertEqual(self.d.find_element(By.ID, "sweep-progress").get_attribute("value"), "50")
        href = self.d.find_element(By.LINK_TEXT, "results.csv").get_attribute("href")
        status, _, body = request(self.server.port, "GET", href[len(self.server.url) - 1:])
        self.assertEqual(status, 200)
        lines = body.decode().splitlines()
        self.assertEqual(len(lines), 51)
        self.assertTrue(lines[0].startswith("row,id,status,message"))
        self.assertEqual(sum(1 for l in lines[1:] if l.split(",")[2] == "ok"), 49)
        self.shot("sweep")

    def test_saved_form_passes_plumehost_check(self):
        self.open_form()
        self.type_into("title", "SAVED FROM THE PAGE")
        self.wait(ec.text_to_be_present_in_element((By.ID, "form-status"), "passes the check"), "title passes")
        time.sleep(0.5)  # the check after the last key
        self.wait(ec.text_to_be_present_in_element((By.ID, "form-status"), "passes the check"), "checked")
        for f in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, f))
        self.d.find_element(By.ID, "save").click()
        saved = os.path.join(self.downloads, "valtor-scenario.toml")
        deadline = time.monotonic() + WAIT
        while not os.path.exists(saved) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertTrue(os.path.exists(saved), "the download arrives")
        with open(saved) as f:
            text = f.read()
        self.assertIn('title = "SAVED FROM THE PAGE"', text)
        r = subprocess.run([ARGS.program, "check", saved], capture_output=True, text=True, timeout=WAIT)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("ok (valtor)", r.stdout)
        # And it opens again into the form.
        self.type_into("title", "CHANGED")
        self.wait(ec.text_to_be_present_in_element((By.ID, "form-status"), "passes the check"), "changed")
        self.d.find_element(By.ID, "open").send_keys(saved)
        self.wait(ec.text_to_be_present_in_element_value((By.ID, "f-title"), "SAVED FROM THE PAGE"), "opened")
        self.wait(ec.text_to_be_present_in_element((By.ID, "form-status"), "passes the check"), "checked")

    def test_history_lists_the_runs(self):
        self.open_form("ktl")
        self.d.find_element(By.ID, "run").click()
        self.wait(ec.presence_of_element_located((By.ID, "run-status")), "the KTL run ends")
        self.d.get(self.server.url + "#history")
        self.wait(ec.presence_of_element_located((By.CSS_SELECTOR, "#history tbody tr")), "the history lists runs")
        first = self.d.find_element(By.CSS_SELECTOR, "#history tbody tr")
        self.assertIn("ktl", first.text)
        first.find_element(By.TAG_NAME, "button").click()
        self.wait(ec.presence_of_element_located((By.CSS_SELECTOR, "#history-detail #files")), "its files")
        self.shot("history")

    def test_a_finished_runs_warning_is_shown(self):
        # A run that went well but whose record the server could not save
        # carries the reason in its message; here such a record is put in
        # the history of a server of its own.
        with tempfile.TemporaryDirectory() as tmp:
            run_id = "20261225-010203-valtor-1"
            folder = os.path.join(tmp, "data", "runs", run_id)
            os.makedirs(folder)
            warning = ("the run's record could not be saved (cannot write run.json: No space left on device), "
                       "so the history loses it when the server stops")
            with open(os.path.join(folder, "run.json"), "w") as f:
                json.dump({"id": run_id, "kind": "run", "model": "valtor", "title": "WARNED", "status": "ok",
                           "created": "2026-12-25 01:02:03", "message": warning, "files": []}, f)
            server = Server(ARGS.program, os.path.join(tmp, "data"))
            try:
                self.d.get("about:blank")
                self.d.get(server.login_url + "#history")
                self.wait(ec.presence_of_element_located((By.CSS_SELECTOR, "#history tbody tr button")), "listed")
                self.d.find_element(By.CSS_SELECTOR, "#history tbody tr button").click()
                self.wait(ec.presence_of_element_located((By.ID, "run-note")), "the warning is shown")
                self.assertEqual(self.d.find_element(By.ID, "run-note").text, warning)
                self.assertEqual(self.d.find_element(By.ID, "run-status").text, "ok")
                self.shot("run-warning")
            finally:
                server.stop()

    def test_narrow_window_has_no_sideways_scroll(self):
        self.open_form("puff")
        self.d.set_window_size(420, 900)
        time.sleep(0.3)
        wide = self.d.execute_script("return document.documentElement.scrollWidth - window.innerWidth")
        height = self.d.execute_script("return document.documentElement.scrollHeight")
        self.d.set_window_size(420, min(height + 140, 8000))
        self.d.save_screenshot(os.path.join(ARGS.shots, "narrow-puff.png"))
        self.d.set_window_size(1100, 1000)
        self.assertLessEqual(wide, 0)


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--program", required=True)
    p.add_argument("--shots", required=True)
    ARGS, rest = p.parse_known_args()
    BrowserCase.program = ARGS.program
    os.makedirs(ARGS.shots, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
