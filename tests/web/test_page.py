# SPDX-License-Identifier: GPL-2.0-or-later
"""The browser page in headless Chromium, against the native program.

The page is served from RETRACE_PAGE_DIR on 127.0.0.1 (a thread of this
process); RETRACE_NATIVE is the native retrace whose --headless runs give
the expected pictures and traces. One Chromium serves every test; each test
loads the page afresh.
"""
import base64
import functools
import http.server
import json
import os
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest
import zlib

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
PAGE_DIR = os.environ.get("RETRACE_PAGE_DIR", os.path.join(ROOT, "build-web"))
NATIVE = os.environ.get("RETRACE_NATIVE", os.path.join(ROOT, "build", "retrace"))
GAMES = os.path.join(ROOT, "tests", "data", "games")
WIDTH, HEIGHT = 320, 200

server = None
driver = None
processes = []  # Chromium and chromedriver, stopped at the end by their pids
scratch = None


def setUpModule():
    global server, driver, scratch
    if not os.path.isfile(os.path.join(PAGE_DIR, "retrace.wasm")):
        raise unittest.SkipTest("no page in %s: build it with scripts/web.sh" % PAGE_DIR)
    if not os.access(NATIVE, os.X_OK):
        raise unittest.SkipTest("no native program at %s" % NATIVE)
    scratch = tempfile.mkdtemp(prefix="retrace-web-test-")
    server = start_server(PAGE_DIR, os.path.join(scratch, "extra"))
    driver = start_chromium(os.path.join(scratch, "profile"))


def tearDownModule():
    if driver:
        driver.quit()
    for process in reversed(processes):
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
    if server:
        server.shutdown()
        server.server_close()
    if scratch:
        shutil.rmtree(scratch, ignore_errors=True)


# --- the page's server: the page, and /extra/ for files a test writes ---

def start_server(page_dir, extra_dir):
    os.makedirs(extra_dir, exist_ok=True)

    class Handler(http.server.SimpleHTTPRequestHandler):
        def translate_path(self, path):
            if path.startswith("/extra/"):
                return os.path.join(extra_dir, os.path.basename(path.split("?", 1)[0]))
            return super().translate_path(path)

        def log_message(self, *args):
            pass

    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=page_dir))
    httpd.extra_dir = extra_dir
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    return httpd


def wait_until(what, ready, process, log, timeout=30):
    deadline = time.monotonic() + timeout
    while True:
        value = ready()
        if value:
            return value
        if process.poll() is not None or time.monotonic() > deadline:
            raise RuntimeError("%s did not start; see %s" % (what, log))
        time.sleep(0.05)


def start_chromium(profile):
    """Headless Chromium, and chromedriver attached to it, both reached on 127.0.0.1: left to
    themselves they find each other at "localhost", which a system without /etc/hosts (a
    fresh debootstrap) cannot resolve."""
    chromium = shutil.which("chromium") or "/usr/bin/chromium"
    chromedriver = shutil.which("chromedriver") or "/usr/bin/chromedriver"
    flags = ["--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--disable-dev-shm-usage", "--window-size=1024,768", "--user-data-dir=" + profile,
             "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=0"]
    # Chromium will not start as root with its sandbox; users are not root.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        flags.append("--no-sandbox")
    log = os.path.join(scratch, "chromium.log")
    browser = subprocess.Popen([chromium, *flags, "about:blank"], stdout=open(log, "w"), stderr=subprocess.STDOUT)
    processes.append(browser)

    def devtools_port():
        try:
            first = open(os.path.join(profile, "DevToolsActivePort")).readline().strip()
        except OSError:
            return None
        return int(first) if first.isdigit() else None

    port = wait_until("Chromium", devtools_port, browser, log)

    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    driver_port = probe.getsockname()[1]
    probe.close()
    log = os.path.join(scratch, "chromedriver.log")
    service = subprocess.Popen([chromedriver, "--port=%d" % driver_port, "--allowed-ips=127.0.0.1"],
                               stdout=open(log, "w"), stderr=subprocess.STDOUT)
    processes.append(service)

    def listening():
        try:
            socket.create_connection(("127.0.0.1", driver_port), 0.5).close()
            return True
        except OSError:
            return False

    wait_until("chromedriver", listening, service, log)
    options = webdriver.ChromeOptions()
    options.debugger_address = "127.0.0.1:%d" % port
    return webdriver.Remote(command_executor="http://127.0.0.1:%d" % driver_port, options=options)


def url(query=""):
    return "http://127.0.0.1:%d/index.html%s" % (server.server_address[1], query)


# --- reading the page ---

def status():
    return driver.execute_script("return window.retraceStatus ? retraceStatus() : null") or {}


def wait_for(what, condition, timeout=30):
    """Polls condition() until it gives something true, and returns that."""
    try:
        return WebDriverWait(driver, timeout, poll_frequency=0.05).until(lambda _: condition())
    except TimeoutException:
        raise AssertionError("timed out after %g s waiting for %s; the page: %s" % (timeout, what, status()))


def wait_for_state(state, timeout=30):
    return wait_for("state %r" % state, lambda: status().get("state") == state and status(), timeout)


def last_trace_line():
    line = driver.execute_script("const t = retraceTrace().split('\\n'); return t.length > 1 ? t[t.length - 2] : null")
    return json.loads(line) if line else None


def wait_for_frames(count):
    """Waits for `count` animation frames of the page."""
    driver.set_script_timeout(30)
    driver.execute_async_script(
        "const done = arguments[arguments.length - 1]; let n = arguments[0];"
        "const f = () => (--n <= 0 ? done() : requestAnimationFrame(f)); requestAnimationFrame(f);", count)


def canvas_rgba():
    """The first canvas's pixels, RGBA row by row, and its size."""
    data = driver.execute_script(
        "const c = document.querySelector('canvas');"
        "const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data; let s = '';"
        "for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));"
        "return [c.width, c.height, btoa(s)];")
    return data[0], data[1], base64.b64decode(data[2])


def overlay_text():
    return driver.execute_script("const o = document.getElementById('overlay'); return o.hidden ? '' : o.textContent")


# --- the native program ---

def native(*args):
    subprocess.run([NATIVE, "--headless", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def read_indexed_png(path):
    """The palette (RGB triples) and the pixels of an 8-bit indexed PNG, as the screenshots are written."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, palette, idat, width, height = 8, None, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert (depth, colour, interlace) == (8, 3, 0), "not an 8-bit indexed PNG: " + path
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    rows, prev = [], bytearray(width)
    for y in range(height):
        kind, line = raw[y * (width + 1)], bytearray(raw[y * (width + 1) + 1:(y + 1) * (width + 1)])
        for x in range(width):  # one byte per pixel: the left neighbour is 1 back
            a = line[x - 1] if x else 0
            b, c = prev[x], prev[x - 1] if x else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return palette, width, height, b"".join(rows)


class PageTest(unittest.TestCase):
    def load(self, query="", clear_storage=True):
        driver.get(url(query))
        if clear_storage:
            driver.execute_script("localStorage.clear()")
        return wait_for("the page to start", lambda: status().get("state") not in (None, "loading"))


class PictureTest(PageTest):
    def test_canvas_equals_the_native_screenshot_of_the_same_refresh(self):
        bombs = os.path.join(GAMES, "bombs.txt")
        cases = [
            # name, query, stop, native options, the last refresh (None: stop - 1)
            ("the first attract screen", "seed=1", 2, [], None),
            ("the attract screen with GAME OVER shown", "seed=1234", 151, [], None),
            ("a game in play", "input=games/clear.txt", 700, ["--input", os.path.join(GAMES, "clear.txt")], None),
            # The script types Escape at refresh 5736: the picture held is the last one shown.
            ("the end of a run its script ends", "input=games/bombs.txt", 9000, ["--input", bombs], "last"),
        ]
        for name, query, stop, args, last in cases:
            with self.subTest(name):
                self.load("?%s&stop=%d" % (query, stop))
                wait_for_state("stopped")
                shown = status()["refresh"]
                if last is None:
                    self.assertEqual(shown, stop - 1)
                else:
                    self.assertTrue(5736 <= shown < 5800, shown)
                width, height, rgba = canvas_rgba()
                self.assertEqual((width, height), (WIDTH, HEIGHT), "the first canvas is the game's, 320 x 200")

                png = os.path.join(scratch, "native.png")
                seed = [a for a in query.split("&") if a.startswith("seed=")]
                native(*(["--seed", seed[0][5:]] if seed else []), *args, "--refreshes", str(stop),
                       "--screenshot", "%d:%s" % (shown, png))
                palette, w, h, pixels = read_indexed_png(png)
                self.assertEqual((w, h), (WIDTH, HEIGHT))
                wrong = [i for i in range(WIDTH * HEIGHT) if tuple(rgba[4 * i:4 * i + 3]) != palette[pixels[i]]]
                self.assertEqual(len(wrong), 0, "%d pixels differ, the first at (%d, %d): page %s, native %s" % (
                    len(wrong), wrong[0] % WIDTH, wrong[0] // WIDTH, tuple(rgba[4 * wrong[0]:4 * wrong[0] + 3]),
                    palette[pixels[wrong[0]]]) if wrong else "")
                self.assertGreater(len(set(pixels)), 1, "the picture shows something")
                if last is not None:
                    # Nothing was drawn after the last refresh shown.
                    png_after = os.path.join(scratch, "after.png")
                    result = subprocess.run([NATIVE, "--headless", *args, "--refreshes", str(stop), "--screenshot",
                                             "%d:%s" % (shown + 1, png_after)], stderr=subprocess.PIPE, text=True)
                    self.assertIn("not written", result.stderr)


class TraceTest(PageTest):
    def test_trace_equals_the_native_trace_line_for_line(self):
        cases = [
            ("clear.txt", 9, 6000),  # a whole run: the script ends the program at refresh 5930
            ("bombs.txt", 7, 3000),  # cut off in a game
        ]
        for script, seed, stop in cases:
            with self.subTest(script):
                self.load("?seed=%d&input=games/%s&stop=%d&trace=1" % (seed, script, stop))
                wait_for_state("stopped", timeout=60)
                page = driver.execute_script("return retraceTrace()").splitlines()
                path = os.path.join(scratch, "native.jsonl")
                native("--seed", str(seed), "--input", os.path.join(GAMES, script), "--refreshes", str(stop),
                       "--trace", path)
                expected = open(path).read().splitlines()
                self.assertGreater(len(expected), 1000)
                for n, (a, b) in enumerate(zip(page, expected)):
                    self.assertEqual(a, b, "line %d differs" % (n + 1))
                self.assertEqual(len(page), len(expected))


class KeysTest(PageTest):
    def test_keys_start_a_game_move_the_cannon_and_start_the_sound(self):
        self.load("?seed=3&trace=1")
        wait_for("the attract screen", lambda: (last_trace_line() or {}).get("refresh", 0) > 5)
        self.assertNotEqual(status()["audio"], "running", "no sound before the first key")

        ActionChains(driver).send_keys("a").perform()
        start = wait_for("a game to start", lambda: (lambda t: t if t and t["lives"] == 3 else None)(last_trace_line()))
        wait_for("the sound to start", lambda: status().get("audio") == "running")

        for key, sign in [(Keys.ARROW_RIGHT, 1), (Keys.ARROW_LEFT, -1)]:
            x0 = last_trace_line()["cannonX"]
            ActionChains(driver).key_down(key).perform()
            try:
                wait_for("the cannon to move", lambda: (last_trace_line()["cannonX"] - x0) * sign >= 10)
            finally:
                ActionChains(driver).key_up(key).perform()
        fired = last_trace_line()["shotsFired"]
        ActionChains(driver).key_down(Keys.SPACE).perform()
        try:
            wait_for("a shot", lambda: last_trace_line()["shotsFired"] > fired)
        finally:
            ActionChains(driver).key_up(Keys.SPACE).perform()
        self.assertGreater(last_trace_line()["refresh"], start["refresh"])

    def test_p_and_a_lost_focus_pause_and_the_game_goes_on_after(self):
        self.load("?seed=3")
        wait_for("refreshes", lambda: status().get("refresh", -1) > 5)
        for name, pause, resume in [
            ("P", lambda: ActionChains(driver).send_keys("p").perform(),
             lambda: ActionChains(driver).send_keys("p").perform()),
            ("focus", lambda: driver.execute_script("window.dispatchEvent(new FocusEvent('blur'))"),
             lambda: driver.execute_script("window.dispatchEvent(new FocusEvent('focus'))")),
        ]:
            with self.subTest(name):
                pause()
                held = wait_for_state("paused")["refresh"]
                wait_for_frames(20)
                self.assertEqual(status()["refresh"], held, "no refresh runs while paused")
                self.assertTrue(overlay_text().startswith("Paused"))
                resume()
                wait_for("the game to go on", lambda: status().get("refresh", -1) > held + 5)
                self.assertEqual(status()["state"], "running")

    def test_the_game_keeps_its_rate_and_does_not_race_after_a_stall(self):
        self.load("?seed=3")
        wait_for("refreshes", lambda: status().get("refresh", -1) > 5)
        # 70.086 refreshes a second of the page's clock, over a second and a half.
        r0, t0 = driver.execute_script("return [retraceStatus().refresh, performance.now()]")
        wait_for_frames(90)
        r1, t1 = driver.execute_script("return [retraceStatus().refresh, performance.now()]")
        rate = (r1 - r0) * 1000 / (t1 - t0)
        self.assertAlmostEqual(rate, 70.086, delta=7, msg="refreshes per second")
        # Half a second without a frame (a busy page, a tab in the background):
        # the game goes on where it stood instead of running 35 refreshes at once.
        before = driver.execute_script(
            "const r = retraceStatus().refresh, t = performance.now(); while (performance.now() - t < 500) {} return r")
        wait_for_frames(2)
        self.assertLessEqual(status()["refresh"] - before, 2 * 4 + 1)

    def test_the_sound_button_mutes_and_unmutes(self):
        self.load("?seed=3")
        wait_for("refreshes", lambda: status().get("refresh", -1) > 5)
        ActionChains(driver).send_keys("a").perform()
        wait_for("the sound to start", lambda: status().get("audio") == "running")
        button = driver.find_element("id", "sound")
        button.click()
        wait_for("the sound to stop", lambda: status().get("audio") == "suspended" and status()["muted"])
        self.assertEqual(button.text, "Sound: off")
        self.assertEqual(driver.execute_script("return localStorage.getItem('retrace.muted')"), "1")
        button.click()
        wait_for("the sound to go on", lambda: status().get("audio") == "running" and not status()["muted"])
        self.assertEqual(driver.switch_to.active_element.tag_name, "body", "the button does not keep the focus")

    def test_the_first_escape_holds_the_game_and_asks_and_another_key_goes_on(self):
        self.load("?seed=3&trace=1")
        wait_for("refreshes", lambda: status().get("refresh", -1) > 5)
        ActionChains(driver).send_keys(Keys.ESCAPE).perform()
        held = wait_for_state("paused")["refresh"]
        self.assertEqual(overlay_text(), "Press Esc again to quit \u2014 any other key to go on")
        wait_for_frames(20)
        self.assertEqual(status()["refresh"], held, "the game runs on behind the question")
        ActionChains(driver).send_keys("x").perform()
        wait_for("the game to go on", lambda: status().get("refresh", -1) > held + 5)
        self.assertEqual(status()["state"], "running")
        # Two seconds later the question lapses: an Escape then asks again.
        ActionChains(driver).send_keys(Keys.ESCAPE).perform()
        wait_for_state("paused")
        time.sleep(2.5)
        ActionChains(driver).send_keys(Keys.ESCAPE).perform()
        wait_for_frames(10)
        self.assertEqual(status()["state"], "paused")
        ActionChains(driver).send_keys(Keys.ESCAPE).perform()
        wait_for_state("ended")

    def test_escape_twice_ends_the_program_and_a_key_starts_it_again_with_the_kept_high_score(self):
        driver.get(url())
        driver.execute_script("localStorage.setItem('retrace.highScore', '1230')")
        self.load("?trace=1", clear_storage=False)
        # The page shows the kept best beside the game; the game's own high
        # score starts at 0, as on the PC.
        wait_for("the kept best score", lambda: driver.find_element(By.ID, "best").text == "Best 1230")
        wait_for("the attract screen", lambda: (last_trace_line() or {}).get("refresh", 0) > 5)
        self.assertEqual(last_trace_line()["highScore"], 0)
        ActionChains(driver).send_keys(Keys.ESCAPE).send_keys(Keys.ESCAPE).perform()
        wait_for_state("ended")
        self.assertIn("play again", overlay_text())
        self.assertIn("1230", overlay_text())

        ActionChains(driver).send_keys("x").perform()
        wait_for_state("running")
        wait_for("a fresh start-up", lambda: (last_trace_line() or {}).get("refresh", 99) < 50)
        self.assertEqual(driver.find_element(By.ID, "best").text, "Best 1230")
        # A reproducible run neither shows nor keeps it.
        self.load("?seed=1&trace=1", clear_storage=False)
        wait_for("the attract screen", lambda: (last_trace_line() or {}).get("refresh", 0) > 5)
        self.assertFalse(driver.find_element(By.ID, "best").is_displayed())

    def test_the_keys_are_bound_as_the_parameters_and_the_stored_settings_say(self):
        def start(query):
            self.load(query, clear_storage=False)
            wait_for("the attract screen", lambda: (last_trace_line() or {}).get("refresh", 0) > 5)
            ActionChains(driver).send_keys("a").perform()
            wait_for("a game", lambda: (last_trace_line() or {}).get("lives") == 3)
            wait_for_frames(30)

        def moves(key):
            x0 = last_trace_line()["cannonX"]
            ActionChains(driver).key_down(key).perform()
            try:
                wait_for_frames(40)
            finally:
                ActionChains(driver).key_up(key).perform()
            return last_trace_line()["cannonX"] - x0

        driver.get(url())
        driver.execute_script("localStorage.clear()")
        start("?seed=3&trace=1&bind.right=d&bind.fire=z")
        self.assertGreater(moves("d"), 5, "bind.right=d does not move the cannon")
        self.assertEqual(moves(Keys.ARROW_RIGHT), 0, "the arrow moves beside bind.right=d")
        fired = last_trace_line()["shotsFired"]
        ActionChains(driver).key_down("z").perform()
        try:
            wait_for("a shot", lambda: last_trace_line()["shotsFired"] > fired)
        finally:
            ActionChains(driver).key_up("z").perform()
        self.assertIn("Alt/D: right", driver.find_element(By.ID, "help").text)

        driver.execute_script("localStorage.setItem('retrace.settings', 'keys = original\\n')")
        start("?seed=3&trace=1")
        self.assertEqual(moves(Keys.ARROW_RIGHT), 0, "keys = original kept by the browser: the arrow moves")
        start("?seed=3&trace=1&keys=arrows")
        self.assertGreater(moves(Keys.ARROW_RIGHT), 5, "keys=arrows in the address is not over the kept keys = original")

        driver.execute_script("localStorage.setItem('retrace.settings', 'volume = loud\\n')")
        self.load("?seed=3", clear_storage=False)
        wait_for_state("failed")
        self.assertIn("retrace.settings:1:", overlay_text())
        driver.execute_script("localStorage.clear()")

    def test_f7_and_f8_set_the_volume_and_say_so(self):
        self.load("?seed=3&volume=50")
        wait_for("refreshes", lambda: status().get("refresh", -1) > 5)
        self.assertEqual(status()["volume"], 50)
        ActionChains(driver).send_keys(Keys.F8).perform()
        wait_for("the volume message", lambda: "Volume 60 %" in driver.find_element(By.ID, "notes").text)
        self.assertEqual(status()["volume"], 60)
        wait_for("the message to go", lambda: "Volume" not in driver.find_element(By.ID, "notes").text, timeout=10)


class ParametersTest(PageTest):
    def test_a_bad_parameter_or_script_stops_the_page_with_the_reason(self):
        with open(os.path.join(server.extra_dir, "bad.txt"), "w") as f:
            f.write("seed 1\n10 type a\n5 hold\n")
        cases = [
            ("?seed=abc", "seed=abc"),
            ("?stop=0", "stop=0"),
            ("?clock=25:00:00", "clock=25:00:00"),
            ("?input=missing.txt", "missing.txt"),
            ("?input=/extra/bad.txt", "/extra/bad.txt:3:"),
            ("?input=http://example.invalid/x.txt", "origin"),
            ("?autoplay=1&input=games/clear.txt", "autoplay"),
            ("?bind.fire=Enter", "the key is called Return"),
            ("?keys=some", "keys: 'some' is not one of original, arrows"),
        ]
        for query, reason in cases:
            with self.subTest(query):
                self.load(query)
                wait_for_state("failed")
                self.assertIn(reason, overlay_text())
                self.assertEqual(status()["frames"], 0)


if __name__ == "__main__":
    unittest.main()
