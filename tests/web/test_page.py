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
from selenium.webdriver.remote.file_detector import UselessFileDetector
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


def cdp(command, **params):
    """A DevTools command to the page's Chromium (through chromedriver)."""
    if "executeCdpCommand" not in driver.command_executor._commands:
        driver.command_executor._commands["executeCdpCommand"] = ("POST", "/session/$sessionId/goog/cdp/execute")
    return driver.execute("executeCdpCommand", {"cmd": command, "params": params})["value"]


def emulate(width, height, ratio=1, touch=False):
    """The page's window as a phone, a tablet or a desktop window of this size."""
    cdp("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=ratio, mobile=touch)
    cdp("Emulation.setTouchEmulationEnabled", enabled=touch, maxTouchPoints=5 if touch else 1)


def stop_emulating():
    cdp("Emulation.clearDeviceMetricsOverride")
    cdp("Emulation.setTouchEmulationEnabled", enabled=False)


def touch(kind, *points):
    """A touch event of the screen: for touchStart the fingers on it now, for touchEnd those lifted
    (none: all), each (id, x, y) in CSS pixels."""
    cdp("Input.dispatchTouchEvent", type=kind, touchPoints=[{"x": x, "y": y, "id": i} for i, x, y in points])


def centre(selector):
    r = driver.execute_script("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                              "return [r.left + r.width / 2, r.top + r.height / 2]", selector)
    return r[0], r[1]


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


class ReplayTest(PageTest):
    def test_a_replay_watched_at_speed_and_from_its_start_is_the_recordings_and_a_key_takes_it_over(self):
        path = os.path.join(scratch, "native-replay.jsonl")
        native("--input", os.path.join(GAMES, "clear.txt"), "--refreshes", "5000", "--trace", path)
        expected = {json.loads(line)["refresh"]: line for line in open(path).read().splitlines()}
        self.load("?replay=games/clear.txt&clock=12:00:00&trace=1")  # the script gives no clock
        wait_for("the replay to run", lambda: (last_trace_line() or {}).get("refresh", 0) > 30)
        ActionChains(driver).send_keys("8").perform()
        wait_for("8 times the speed", lambda: last_trace_line()["refresh"] > 1800, timeout=20)
        ActionChains(driver).send_keys(Keys.HOME).perform()
        wait_for("the start again", lambda: last_trace_line()["refresh"] < 1000)
        ActionChains(driver).send_keys("1").perform()
        for n, line in enumerate(driver.execute_script("return retraceTrace()").splitlines()[:-1]):
            refresh = json.loads(line)["refresh"]
            self.assertEqual(line, expected[refresh], "line %d (refresh %d) differs" % (n + 1, refresh))
        taken = last_trace_line()["refresh"]
        ActionChains(driver).key_down(Keys.CONTROL).perform()
        try:
            wait_for("the game to play on", lambda: last_trace_line()["refresh"] > taken + 60)
        finally:
            ActionChains(driver).key_up(Keys.CONTROL).perform()
        self.assertEqual(status().get("state"), "running")


    def test_a_recording_opened_or_dropped_on_the_page_is_watched(self):
        recording, path = os.path.join(scratch, "opened.txt"), os.path.join(scratch, "opened.jsonl")
        native("--autoplay", "--seed", "4", "--refreshes", "2000", "--record", recording, "--trace", path)
        expected = open(path).read().splitlines()
        text = open(recording).read()
        for how in ("opened", "dropped"):
            with self.subTest(how):
                self.load("?seed=3&trace=1")
                wait_for_state("running")
                if how == "opened":
                    chooser = driver.find_element(By.ID, "replay-file")
                    driver.execute_script("arguments[0].hidden = false", chooser)
                    with driver.file_detector_context(UselessFileDetector):  # a local path, not an upload
                        chooser.send_keys(recording)
                else:
                    driver.execute_script(
                        "const t = new DataTransfer(); t.items.add(new File([arguments[0]], 'game.txt'));"
                        "document.dispatchEvent(new DragEvent('drop', {dataTransfer: t, bubbles: true}));", text)
                wait_for("the page to watch it", lambda: "replay=dropped" in driver.current_url)
                wait_for("the replay to run", lambda: (last_trace_line() or {}).get("refresh", 0) > 400)
                page = driver.execute_script("return retraceTrace()").splitlines()[:-1]
                for n, line in enumerate(page):
                    self.assertEqual(line, expected[n], "line %d differs" % (n + 1))
        with self.subTest("Escape twice ends the watching"):
            for _ in range(2):
                ActionChains(driver).send_keys(Keys.ESCAPE).perform()
            wait_for_state("ended")

        with self.subTest("a dropped file that is not a recording"):
            self.load("?seed=3")
            wait_for_state("running")
            driver.execute_script(
                "const t = new DataTransfer(); t.items.add(new File(['hold sideways'], 'notes.txt'));"
                "document.dispatchEvent(new DragEvent('drop', {dataTransfer: t, bubbles: true}));")
            failed = wait_for_state("failed")
            self.assertIn("notes.txt", failed["reason"])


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
        # The game's HIGH starts from the kept best score.
        wait_for("the attract screen", lambda: (last_trace_line() or {}).get("refresh", 0) > 5)
        self.assertEqual(last_trace_line()["highScore"], 1230)
        ActionChains(driver).send_keys(Keys.ESCAPE).send_keys(Keys.ESCAPE).perform()
        wait_for_state("ended")
        self.assertIn("play again", overlay_text())
        self.assertIn("1230", overlay_text())

        ActionChains(driver).send_keys("x").perform()
        wait_for_state("running")
        wait_for("a fresh start-up", lambda: (last_trace_line() or {}).get("refresh", 99) < 50)
        self.assertEqual(last_trace_line()["highScore"], 1230)
        # A reproducible run neither shows nor keeps it.
        self.load("?seed=1&trace=1", clear_storage=False)
        wait_for("the attract screen", lambda: (last_trace_line() or {}).get("refresh", 0) > 5)
        self.assertEqual(last_trace_line()["highScore"], 0)

    def test_the_keys_are_bound_as_the_parameters_and_the_stored_settings_say(self):
        def start(query):
            self.load(query, clear_storage=False)
            wait_for("the attract screen", lambda: (last_trace_line() or {}).get("refresh", 0) > 5)
            ActionChains(driver).send_keys("a").perform()
            wait_for("a game", lambda: (last_trace_line() or {}).get("lives") == 3)
            wait_for_frames(30)

        def moves(key):
            # A key let go still counts for the refresh after (a short press
            # reaches the game): let the last key's step land first.
            wait_for_frames(5)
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


class MemoryTest(PageTest):
    def test_the_page_goes_on_after_the_memory_grows(self):
        self.load("?seed=1234&clock=12:00:00")
        wait_for("refreshes", lambda: status().get("refresh", -1) > 5)
        # A block larger than all the memory there is makes the WebAssembly
        # memory grow, and with it a new buffer under every view of it.
        before, after = driver.execute_script(
            "const before = HEAPU8.buffer.byteLength; window.grown = _malloc(before * 2);"
            "return [before, HEAPU8.buffer.byteLength]")
        self.assertGreater(after, before, "the memory did not grow")
        grown_at = status()["refresh"]
        wait_for("the game to go on after the growth", lambda: status().get("refresh", -1) > grown_at + 140)
        self.assertEqual(status()["state"], "running")
        # And the canvas shows the refreshes after it: the picture of the
        # newest refresh, held by a pause, is the native one.
        ActionChains(driver).send_keys("p").perform()
        shown = wait_for_state("paused")["refresh"]
        driver.execute_script("_free(window.grown)")
        width, height, rgba = canvas_rgba()
        png = os.path.join(scratch, "grown.png")
        native("--seed", "1234", "--clock", "12:00:00", "--refreshes", str(shown + 1), "--screenshot", "%d:%s" % (shown, png))
        palette, _, _, pixels = read_indexed_png(png)
        wrong = sum(1 for i in range(WIDTH * HEIGHT) if tuple(rgba[4 * i:4 * i + 3]) != palette[pixels[i]])
        self.assertEqual(wrong, 0, "pixels that differ from the native picture of refresh %d" % shown)


class PhoneTest(PageTest):
    def tearDown(self):
        try:
            touch("touchEnd")
        except Exception:
            pass
        stop_emulating()

    def start_by_tap(self, query="?seed=3&trace=1"):
        emulate(390, 844, 3, touch=True)
        self.load(query)
        wait_for("the attract screen", lambda: (last_trace_line() or {}).get("refresh", 0) > 5)
        x, y = centre("#picture")
        touch("touchStart", (1, x, y))
        touch("touchEnd")
        return wait_for("a game to start", lambda: (lambda t: t if t and t["lives"] == 3 else None)(last_trace_line()))

    def test_thumbs_alone_start_move_fire_and_pause(self):
        start = self.start_by_tap()
        self.assertIn("Tap", driver.find_element(By.ID, "help").text)
        wait_for("the sound to start on the first touch", lambda: status().get("audio") == "running")
        wait_for_frames(30)
        left, right, fire, pause = (centre('[data-control="%s"]' % c) for c in ("left", "right", "fire", "pause"))
        for name, (x, y), sign in [("right", right, 1), ("left", left, -1)]:
            with self.subTest(name):
                x0 = last_trace_line()["cannonX"]
                touch("touchStart", (1, x, y))
                try:
                    wait_for("the cannon to move " + name, lambda: (last_trace_line()["cannonX"] - x0) * sign >= 10)
                finally:
                    touch("touchEnd")
        with self.subTest("a tap on fire"):
            wait_for_frames(60)  # the last shot has gone
            fired = last_trace_line()["shotsFired"]
            touch("touchStart", (1, *fire))
            touch("touchEnd")
            wait_for("a shot", lambda: last_trace_line()["shotsFired"] > fired)
        with self.subTest("two fingers: hold right, tap fire"):
            wait_for_frames(60)
            line = last_trace_line()
            x0, fired = line["cannonX"], line["shotsFired"]
            touch("touchStart", (1, *right))
            try:
                wait_for_frames(5)
                touch("touchStart", (1, *right), (2, *fire))
                touch("touchEnd", (2, *fire))  # the second finger lifted, the first still down
                wait_for("a shot while moving", lambda: last_trace_line()["shotsFired"] > fired)
                x1 = last_trace_line()["cannonX"]
                self.assertGreater(x1, x0, "the cannon moved while the other finger fired")
                wait_for("the cannon to go on moving", lambda: last_trace_line()["cannonX"] - x1 >= 10)
            finally:
                touch("touchEnd")
        with self.subTest("pause and go on"):
            touch("touchStart", (1, *pause))
            touch("touchEnd")
            held = wait_for_state("paused")["refresh"]
            self.assertEqual(overlay_text(), "Paused \u2014 tap Pause to go on")
            touch("touchStart", (1, *pause))
            touch("touchEnd")
            wait_for("the game to go on", lambda: status().get("refresh", -1) > held + 5)
        with self.subTest("the sound off and on"):
            for muted in (True, False):
                touch("touchStart", (1, *centre("#sound")))
                touch("touchEnd")
                wait_for("the sound muted %s" % muted, lambda: status().get("muted") == muted)
        self.assertGreater(last_trace_line()["refresh"], start["refresh"])

    def test_rewind_held_goes_back_in_time_and_let_go_plays_on(self):
        start = self.start_by_tap()
        wait_for("some refreshes of play", lambda: last_trace_line()["refresh"] >= start["refresh"] + 300)
        before = last_trace_line()["refresh"]
        touch("touchStart", (1, *centre('[data-control="rewind"]')))
        try:
            back = wait_for("the game to go back in time",
                            lambda: (lambda r: r < before - 60 and (r,))(last_trace_line()["refresh"]))[0]
        finally:
            touch("touchEnd")
        wait_for("the game to play on from where it went back to",
                 lambda: last_trace_line()["refresh"] > back + 60)
        self.assertEqual(status().get("state"), "running")

    def test_save_and_load_save_the_state_and_go_back_to_it(self):
        start = self.start_by_tap()
        wait_for("some refreshes of play", lambda: last_trace_line()["refresh"] >= start["refresh"] + 100)
        touch("touchStart", (1, *centre('[data-control="save"]')))
        touch("touchEnd")
        wait_for("the state saved", lambda: "State saved" in driver.find_element(By.ID, "notes").text)
        saved = last_trace_line()["refresh"]
        wait_for("play after the save", lambda: last_trace_line()["refresh"] > saved + 100)
        touch("touchStart", (1, *centre('[data-control="load"]')))
        touch("touchEnd")
        wait_for("the game to go back to the state", lambda: last_trace_line()["refresh"] < saved + 50)
        self.assertEqual(status().get("state"), "running")

    def test_the_picture_and_the_controls_share_the_screen_in_every_shape(self):
        cases = [
            # name, width, height, pixel ratio, touch, the side the picture fills
            ("phone, portrait", 390, 844, 3, True, "width"),
            ("phone, landscape", 844, 390, 3, True, "height"),
            ("tablet", 768, 1024, 2, True, "width"),
            ("desktop", 1280, 800, 1, False, None),
        ]
        for name, width, height, ratio, touching, fills in cases:
            with self.subTest(name):
                emulate(width, height, ratio, touch=touching)
                self.load("?seed=3")
                wait_for("refreshes", lambda: status().get("refresh", -1) > 5)
                shape = driver.execute_script("""
                    const box = e => { const r = e.getBoundingClientRect();
                                       return [r.left, r.top, r.right, r.bottom, r.width, r.height]; };
                    const shown = e => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== "hidden";
                    const el = document.scrollingElement;
                    return { picture: box(document.getElementById("picture")),
                             controls: [...document.querySelectorAll("[data-control]")].filter(shown).map(e =>
                                 [e.dataset.control, e.getAttribute("aria-label"), box(e)]),
                             bar: box(document.getElementById("bar")),
                             view: [innerWidth, innerHeight], scroll: [el.scrollWidth, el.scrollHeight],
                             canvas: [document.getElementById("picture").width, document.getElementById("picture").height],
                             touchAction: getComputedStyle(document.body).touchAction,
                             select: getComputedStyle(document.body).userSelect };""")
                px0, py0, px1, py1, pw, ph = shape["picture"]
                vw, vh = shape["view"]
                self.assertLessEqual(shape["scroll"][0], vw, "the page scrolls sideways")
                self.assertLessEqual(shape["scroll"][1], vh, "the page scrolls")
                self.assertAlmostEqual(pw / ph, 4 / 3, delta=0.01)
                self.assertEqual(shape["canvas"], [round(pw * ratio), round(ph * ratio)],
                                 "the picture is drawn in the display's own pixels")
                self.assertTrue(0 <= px0 and px1 <= vw + 0.5 and 0 <= py0 and py1 <= vh + 0.5, shape["picture"])
                if fills == "width":
                    self.assertAlmostEqual(pw, vw, delta=1)
                    self.assertLess(py0, 1, "the picture is at the top")
                elif fills == "height":
                    self.assertAlmostEqual(ph, vh, delta=1)
                if not touching:
                    self.assertEqual(shape["controls"], [], "no touch controls without touch")
                    continue
                self.assertEqual(sorted(c[0] for c in shape["controls"]),
                                 ["fire", "left", "load", "pause", "rewind", "right", "save"])
                self.assertEqual(shape["touchAction"], "none")
                self.assertEqual(shape["select"], "none")
                for control, label, (x0, y0, x1, y1, w, h) in shape["controls"]:
                    self.assertTrue(label, control + " has no aria-label")
                    self.assertGreaterEqual(min(w, h), 44, control + " is too small for a thumb")
                    self.assertTrue(0 <= x0 and x1 <= vw + 0.5 and 0 <= y0 and y1 <= vh + 0.5, control)
                    overlaps = x0 < px1 and px0 < x1 and y0 < py1 and py0 < y1
                    self.assertFalse(overlaps, "%s covers the picture" % control)
                    # Nor the bar, nor another control.
                    others = [("the bar", shape["bar"])] + [(c, b) for c, _, b in shape["controls"] if c != control]
                    for other, (ox0, oy0, ox1, oy1, _, _) in others:
                        self.assertFalse(x0 < ox1 - 0.5 and ox0 < x1 - 0.5 and y0 < oy1 - 0.5 and oy0 < y1 - 0.5,
                                         "%s covers %s" % (control, other))

    def test_a_tap_plays_again_after_the_end(self):
        emulate(390, 844, 3, touch=True)
        self.load("?trace=1")
        wait_for("refreshes", lambda: status().get("refresh", -1) > 5)
        ActionChains(driver).send_keys(Keys.ESCAPE).send_keys(Keys.ESCAPE).perform()
        wait_for_state("ended")
        self.assertIn("Tap to play again", overlay_text())
        touch("touchStart", (1, *centre("#picture")))
        touch("touchEnd")
        wait_for_state("running")


class GamepadTest(PageTest):
    def plug_in(self):
        """A stand-in for the browser's gamepads: one pad of the standard mapping."""
        driver.execute_script("""
            window.testPad = { connected: true, mapping: "standard", index: 0, id: "test pad", axes: [0, 0, 0, 0],
                               buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })) };
            Object.defineProperty(navigator, "getGamepads", { value: () => [window.testPad], configurable: true });
            window.dispatchEvent(new Event("gamepadconnected"));""")

    def button(self, index, down):
        driver.execute_script("testPad.buttons[arguments[0]] = { pressed: arguments[1], value: arguments[1] ? 1 : 0 }",
                              index, down)

    def tap(self, index):
        self.button(index, True)
        wait_for_frames(3)
        self.button(index, False)
        wait_for_frames(3)

    def test_a_gamepad_starts_moves_fires_and_pauses(self):
        A, X, RIGHT_TRIGGER, START, DPAD_RIGHT = 0, 2, 7, 9, 15
        self.load("?seed=3&trace=1")
        wait_for("the attract screen", lambda: (last_trace_line() or {}).get("refresh", 0) > 5)
        self.plug_in()
        self.tap(START)
        wait_for("a game started by Start", lambda: (last_trace_line() or {}).get("lives") == 3)
        wait_for_frames(30)
        moves = [("the d-pad", lambda d: self.button(DPAD_RIGHT, d), 1),
                 ("the left stick", lambda d: driver.execute_script("testPad.axes[0] = arguments[0]", -0.9 if d else 0), -1)]
        for name, hold, sign in moves:
            with self.subTest(name):
                x0 = last_trace_line()["cannonX"]
                hold(True)
                try:
                    wait_for("the cannon to move by " + name, lambda: (last_trace_line()["cannonX"] - x0) * sign >= 10)
                finally:
                    hold(False)
        for name, index in [("A", A), ("the right trigger", RIGHT_TRIGGER)]:
            with self.subTest(name):
                wait_for_frames(60)
                fired = last_trace_line()["shotsFired"]
                self.tap(index)
                wait_for("a shot by " + name, lambda: last_trace_line()["shotsFired"] > fired)
        with self.subTest("Start pauses and goes on"):
            self.tap(START)
            held = wait_for_state("paused")["refresh"]
            self.tap(START)
            wait_for("the game to go on", lambda: status().get("refresh", -1) > held + 5)
        with self.subTest("bind.fire names the pad's controls"):
            self.load("?seed=3&trace=1&bind.fire=pad:x")
            wait_for("the attract screen", lambda: (last_trace_line() or {}).get("refresh", 0) > 5)
            self.plug_in()
            self.tap(START)
            wait_for("a game", lambda: (last_trace_line() or {}).get("lives") == 3)
            wait_for_frames(60)
            fired = last_trace_line()["shotsFired"]
            self.tap(A)
            wait_for_frames(30)
            self.assertEqual(last_trace_line()["shotsFired"], fired, "A fires beside bind.fire=pad:x")
            self.tap(X)
            wait_for("a shot by X", lambda: last_trace_line()["shotsFired"] > fired)


class OfflineTest(PageTest):
    def kept_versions(self):
        driver.set_script_timeout(10)
        return driver.execute_async_script(
            "const done = arguments[arguments.length - 1]; caches.keys().then(done, () => done(null))")

    def test_the_manifest_makes_the_page_installable_with_the_programs_icons(self):
        self.load("?seed=3")
        link = driver.execute_script("return document.querySelector('link[rel=manifest]').href")
        manifest = json.loads(driver.execute_script(
            "const r = new XMLHttpRequest(); r.open('GET', arguments[0], false); r.send(); return r.responseText", link))
        self.assertEqual(manifest["display"], "standalone")
        self.assertEqual(manifest["name"], "retrace")
        sizes = sorted(int(i["sizes"].split("x")[0]) for i in manifest["icons"])
        self.assertIn(512, sizes)
        for icon in manifest["icons"]:
            size = int(icon["sizes"].split("x")[0])
            path = os.path.join(scratch, "icon.png")
            subprocess.run([NATIVE, "--render-icon", "%d:%s" % (size, path)], check=True)
            with open(os.path.join(PAGE_DIR, icon["src"]), "rb") as a, open(path, "rb") as b:
                self.assertEqual(a.read(), b.read(), "%s is not the program's own icon" % icon["src"])

    def test_after_one_visit_the_page_plays_offline_and_a_new_build_is_played_next(self):
        # A server of its own, over a copy of the page, that can be changed and stopped.
        copy = os.path.join(scratch, "offline-page")
        shutil.rmtree(copy, ignore_errors=True)
        shutil.copytree(PAGE_DIR, copy)
        own = start_server(copy, os.path.join(scratch, "offline-extra"))
        address = "http://127.0.0.1:%d/index.html" % own.server_address[1]
        build = lambda: driver.execute_script(
            "return getComputedStyle(document.body).getPropertyValue('--test-build').trim()")
        try:
            driver.get(address + "?seed=3")
            wait_for("the page's files to be kept", lambda: status().get("offline") == "kept")
            first = self.kept_versions()
            self.assertEqual(len(first), 1, first)
            # A new build: a file changed, and with it the service worker's version.
            with open(os.path.join(copy, "retrace.css"), "a") as f:
                f.write("\nbody { --test-build: new; }\n")
            worker = os.path.join(copy, "service-worker.js")
            text = open(worker).read()
            start = text.index('const VERSION = "') + len('const VERSION = "')
            open(worker, "w").write(text[:start] + "0000" + text[start + 4:])
            driver.get(address + "?seed=3")
            wait_for("refreshes", lambda: status().get("refresh", -1) > 5)
            self.assertEqual(build(), "new", "the next visit runs the new build")
            wait_for("the new build to be kept in place of the old",
                     lambda: (lambda v: v and len(v) == 1 and v != first)(self.kept_versions()))
        finally:
            own.shutdown()
            own.server_close()
        cdp("Network.enable")
        cdp("Network.setCacheDisabled", cacheDisabled=True)
        try:
            driver.get(address + "?seed=3&trace=1")
            wait_for("the page to play with no server", lambda: status().get("refresh", -1) > 70)
            self.assertEqual(status()["state"], "running")
            self.assertEqual(build(), "new")
            ActionChains(driver).send_keys("a").perform()
            wait_for("a game offline", lambda: (last_trace_line() or {}).get("lives") == 3)
        finally:
            cdp("Network.setCacheDisabled", cacheDisabled=False)


class ShortPressTest(PageTest):
    def test_a_key_let_go_before_the_next_refresh_still_reaches_the_game(self):
        self.load("?seed=3&trace=1")
        wait_for("the attract screen", lambda: (last_trace_line() or {}).get("refresh", 0) > 5)
        ActionChains(driver).send_keys("a").perform()
        wait_for("a game", lambda: (last_trace_line() or {}).get("lives") == 3)
        wait_for_frames(60)
        # Down and up in one go, between two refreshes.
        press = ("for (const t of ['keydown', 'keyup'])"
                 "  window.dispatchEvent(new KeyboardEvent(t, { key: arguments[0], code: arguments[1], bubbles: true }));")
        fired = last_trace_line()["shotsFired"]
        driver.execute_script(press, " ", "Space")
        wait_for("a shot from a short press", lambda: last_trace_line()["shotsFired"] > fired, timeout=5)
        x0 = last_trace_line()["cannonX"]
        for _ in range(8):
            driver.execute_script(press, "ArrowRight", "ArrowRight")
            wait_for_frames(2)
        wait_for("the cannon to move by short presses", lambda: last_trace_line()["cannonX"] > x0, timeout=5)


class ScalingTest(PageTest):
    def tearDown(self):
        stop_emulating()

    def check_picture(self):
        _, _, screen = canvas_rgba()
        w, h, shown = driver.execute_script(
            "const c = document.getElementById('picture');"
            "const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data; let s = '';"
            "for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));"
            "return [c.width, c.height, btoa(s)];")
        shown = base64.b64decode(shown)
        expected = scaled_picture(screen, w, h)
        self.assertNotEqual(h % HEIGHT, 0, "the size is a whole multiple: no rows are blended")
        wrong = [i for i in range(0, w * h * 4, 4) if shown[i:i + 3] != expected[i:i + 3]]
        self.assertEqual(len(wrong), 0, "%d of %d x %d pixels differ, the first at (%d, %d)" % (
            len(wrong), w, h, (wrong[0] // 4) % w, (wrong[0] // 4) // w) if wrong else "")

    def test_the_picture_at_any_size_follows_the_windows_scaling_rule(self):
        for name, width, height, ratio in [("a desktop window", 1280, 800, 1), ("a phone", 390, 844, 3),
                                           ("a phone on its side", 844, 390, 3)]:
            with self.subTest(name):
                emulate(width, height, ratio)
                self.load("?seed=1234&stop=151")
                wait_for_state("stopped")
                self.check_picture()
        with self.subTest("resized once the run has stopped"):
            emulate(1280, 800)
            self.load("?seed=1234&stop=151")
            wait_for_state("stopped")
            before = driver.execute_script("return document.getElementById('picture').width")
            emulate(1000, 700)
            wait_for("the new size", lambda: driver.execute_script(
                "return document.getElementById('picture').width") != before)
            wait_for_frames(3)
            self.check_picture()


def scaled_picture(screen, width, height):
    """The 320 x 200 RGBA screen at width x height by the window's scaling rule: columns nearest;
    rows repeated by the next whole factor, then filtered down linearly, the sample in 16.16 with
    7 bits of fraction, each channel rounded to nearest, ties to even."""
    factor = max(1, -(-height // HEIGHT))
    pre = HEIGHT * factor
    rows = []
    if pre == height:
        rows = [(r // factor, r // factor, 0) for r in range(height)]
    else:
        step = (pre << 16) // height
        first = ((step * 0x8000 + 0x8000) >> 16) - 0x8000
        for r in range(height):
            at = first + r * step
            row, fraction = 0, 0
            if at >= 0:
                row = at >> 16
                if row > pre - 2:
                    row = pre - 1
                else:
                    fraction = (at >> 9) & 0x7F
            top, bottom = row // factor, (row + 1) // factor
            rows.append((top, top, 0) if fraction == 0 or top == bottom else (top, bottom, 2 * fraction))
    columns = [(2 * c + 1) * WIDTH // (2 * width) for c in range(width)]

    def blend(a, b, weight):
        total = a * (256 - weight) + b * weight
        whole, rest = total >> 8, total & 0xFF
        return whole + (1 if rest > 0x80 or (rest == 0x80 and whole & 1) else 0)

    out = bytearray(width * height * 4)
    for r, (top, bottom, weight) in enumerate(rows):
        t, b = top * WIDTH * 4, bottom * WIDTH * 4
        line = bytearray(width * 4)
        for c, x in enumerate(columns):
            for k in range(3):
                line[4 * c + k] = blend(screen[t + 4 * x + k], screen[b + 4 * x + k], weight)
            line[4 * c + 3] = 255
        out[r * width * 4:(r + 1) * width * 4] = line
    return bytes(out)



def notes_text():
    return driver.find_element(By.ID, "notes").text


def page_trace():
    return [json.loads(line) for line in driver.execute_script("return retraceTrace()").splitlines()]


def run_native_trace(recording, *args):
    """The native trace of replaying `recording` headless, as parsed lines."""
    path = os.path.join(scratch, "replayed.jsonl")
    native("--input", recording, *args, "--trace", path)
    return [json.loads(line) for line in open(path).read().splitlines()]


class StatesTest(PageTest):
    """F5's state is kept by the browser: after a reload F6 loads it."""

    def tearDown(self):
        if getattr(self, "refusing", None):
            cdp("Page.removeScriptToEvaluateOnNewDocument", identifier=self.refusing)
            self.refusing = None

    def play_and_save(self):
        """A game played a little, then F5; the trace of what follows the save (no key held)."""
        wait_for("the attract screen", lambda: (last_trace_line() or {}).get("refresh", 0) > 5)
        ActionChains(driver).send_keys("a").perform()
        wait_for("a game", lambda: (last_trace_line() or {}).get("lives") == 3)
        wait_for_frames(60)
        ActionChains(driver).send_keys(Keys.F5).perform()
        wait_for("the state saved", lambda: "State saved" in notes_text())
        saved_at = last_trace_line()["refresh"]
        wait_for("refreshes after the save", lambda: last_trace_line()["refresh"] > saved_at + 150)
        return page_trace()

    @staticmethod
    def jumps(trace):
        return [trace[i]["refresh"] for i in range(1, len(trace)) if trace[i]["refresh"] != trace[i - 1]["refresh"] + 1]

    def load_quick_state(self, refused):
        """F6 early on the attract screen; the refreshes the trace jumped to, and the trace."""
        wait_for("the attract screen", lambda: (last_trace_line() or {}).get("refresh", 0) > 5)
        ActionChains(driver).send_keys(Keys.F6).perform()
        if refused:
            wait_for("the refusal said", lambda: "The state could not be loaded" in notes_text())
        else:
            wait_for("the jump in time", lambda: self.jumps(page_trace()))
        wait_for_frames(90)
        trace = page_trace()
        return self.jumps(trace), trace

    def test_a_state_saved_is_loaded_by_f6_after_the_page_is_loaded_again(self):
        self.load("?trace=1")
        before = {line["refresh"]: line for line in self.play_and_save()}
        kept = driver.execute_script("return localStorage.getItem('retrace.state.quick')")
        self.assertTrue(kept, "the state is not kept in the browser's storage")
        self.load("?trace=1", clear_storage=False)  # another run: another seed and clock
        jumps, trace = self.load_quick_state(refused=False)
        self.assertEqual(len(jumps), 1, "the trace jumps once, to the state's refresh: %s" % jumps)
        landed = [line for line in trace if line["refresh"] >= jumps[0]]
        self.assertGreater(len(landed), 50)
        for line in landed:
            self.assertEqual(line, before[line["refresh"]], "refresh %d differs from the run saved" % line["refresh"])
        self.assertEqual(status()["state"], "running")

    def test_a_damaged_kept_state_is_refused_with_one_message_and_the_game_goes_on(self):
        self.load("?trace=1")
        self.play_and_save()
        good = driver.execute_script("return localStorage.getItem('retrace.state.quick')")
        raw = base64.b64decode(good)
        flipped = bytearray(raw)
        flipped[len(raw) // 2] ^= 0x40
        cases = [
            ("cut in half", base64.b64encode(raw[:len(raw) // 2]).decode()),
            ("a byte changed", base64.b64encode(bytes(flipped)).decode()),
            ("empty", ""),
            ("not base64", "%%% not a state %%%"),
            ("another file", base64.b64encode(b"seed 1\n10 type a\n").decode()),
        ]
        for name, text in cases:
            with self.subTest(name):
                driver.execute_script("localStorage.setItem('retrace.state.quick', arguments[0])", text)
                self.load("?trace=1", clear_storage=False)
                jumps, trace = self.load_quick_state(refused=True)
                self.assertEqual(notes_text().split("\n")[0], "The state could not be loaded")
                self.assertEqual(jumps, [], "the time line did not move")
                self.assertEqual(status()["state"], "running")
                self.assertEqual(driver.execute_script("return localStorage.getItem('retrace.state.quick')"), text,
                                 "the kept state is left as it was")

    def test_a_browser_that_refuses_to_keep_the_state_says_so_and_f6_still_loads_it(self):
        self.refusing = cdp("Page.addScriptToEvaluateOnNewDocument", source="""
            const setItem = Storage.prototype.setItem;
            Storage.prototype.setItem = function (key, value) {
              if (String(key).startsWith("retrace.state."))
                throw new DOMException("the quota has been exceeded", "QuotaExceededError");
              return setItem.call(this, key, value);
            };""")["identifier"]
        self.load("?trace=1")
        wait_for("the attract screen", lambda: (last_trace_line() or {}).get("refresh", 0) > 5)
        ActionChains(driver).send_keys("a").perform()
        wait_for("a game", lambda: (last_trace_line() or {}).get("lives") == 3)
        ActionChains(driver).send_keys(Keys.F5).perform()
        wait_for("the refusal said", lambda: "could not be kept in the browser's storage" in notes_text())
        self.assertIsNone(driver.execute_script("return localStorage.getItem('retrace.state.quick')"))
        saved_at = last_trace_line()["refresh"]
        wait_for("the game to go on", lambda: last_trace_line()["refresh"] > saved_at + 100)
        ActionChains(driver).send_keys(Keys.F6).perform()
        wait_for("F6 to go back to the state saved", lambda: last_trace_line()["refresh"] < saved_at + 100)
        self.assertEqual(status()["state"], "running")


class SaveReplayTest(PageTest):
    """Save replay downloads the recording of the game played; the native program replays it."""

    def setUp(self):
        self.downloads = tempfile.mkdtemp(dir=scratch, prefix="downloads-")
        cdp("Browser.setDownloadBehavior", behavior="allow", downloadPath=self.downloads)

    def save_replay(self):
        driver.find_element(By.ID, "replay").click()
        names = wait_for("the download", lambda: [n for n in os.listdir(self.downloads)
                                                  if not n.endswith(".crdownload")] or None)
        self.assertEqual(len(names), 1, names)
        self.assertRegex(names[0], r"^retrace-[0-9]{8}-[0-9]{6}\.txt$")
        path = os.path.join(self.downloads, names[0])
        text = open(path).read()
        self.assertTrue(text.startswith("recording 1 program "), text[:80])
        moved = os.path.join(scratch, "replay-%d.txt" % len(os.listdir(scratch)))
        os.rename(path, moved)
        return moved, text

    def verify(self, path):
        result = subprocess.run([NATIVE, "--verify", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def test_a_game_played_with_the_keys_and_a_rewind_replays_natively_during_it_and_after_its_end(self):
        self.load("?trace=1")
        wait_for("the attract screen", lambda: (last_trace_line() or {}).get("refresh", 0) > 5)
        ActionChains(driver).send_keys("a").perform()
        wait_for("a game", lambda: (last_trace_line() or {}).get("lives") == 3)
        for key, frames in [(Keys.ARROW_RIGHT, 60), (Keys.SPACE, 10), (Keys.ARROW_LEFT, 90), (Keys.SPACE, 5),
                            (Keys.ARROW_RIGHT, 40)]:
            ActionChains(driver).key_down(key).perform()
            wait_for_frames(frames)
            ActionChains(driver).key_up(key).perform()
        # Back in time over what was played: the recording leaves that branch out.
        before = last_trace_line()["refresh"]
        ActionChains(driver).key_down(Keys.BACKSPACE).perform()
        try:
            wait_for("the game to go back", lambda: last_trace_line()["refresh"] < before - 40)
        finally:
            ActionChains(driver).key_up(Keys.BACKSPACE).perform()
        ActionChains(driver).key_down(Keys.ARROW_RIGHT).perform()
        wait_for_frames(20)
        ActionChains(driver).key_up(Keys.ARROW_RIGHT).perform()

        with self.subTest("during the game"):
            path, text = self.save_replay()
            shown = page_trace()
            self.assertIn("assisted yes", text.splitlines()[0])
            last = text.splitlines()[-1].split()
            self.assertEqual(last[1], "end", "the recording ends where the page stood")
            end = int(last[0])
            replayed = {line["refresh"]: line for line in run_native_trace(path)}
            played = [line for line in shown if line["refresh"] < end]
            self.assertGreater(len(played), 200)
            self.assertEqual([line["refresh"] for line in played], list(range(end)))
            for line in played:
                self.assertEqual(line, replayed.get(line["refresh"]), "refresh %d differs" % line["refresh"])

        with self.subTest("after the end"):
            ActionChains(driver).send_keys(Keys.ESCAPE).send_keys(Keys.ESCAPE).perform()
            wait_for_state("ended")
            shown = page_trace()
            path, text = self.save_replay()
            replayed = run_native_trace(path)
            self.assertEqual(len(replayed), len(shown))
            for a, b in zip(shown, replayed):
                self.assertEqual(a, b, "refresh %d differs" % a["refresh"])
            # Escape ended it in a game: no game ended, the run replays to its end.
            self.assertIn("after %d refreshes" % len(shown), self.verify(path))

    def test_a_scripted_run_replays_to_the_same_score_and_trace(self):
        self.load("?seed=9&input=games/clear.txt&stop=6000&trace=1")
        wait_for_state("stopped", timeout=60)
        shown = page_trace()
        path, _ = self.save_replay()
        self.assertEqual(run_native_trace(path), shown)
        out = self.verify(path)
        self.assertIn("game 1: score %d, " % max(line["score"] for line in shown), out)
        self.assertIn("after %d refreshes" % len(shown), out)


class ParametersTest(PageTest):
    def test_a_bad_parameter_or_script_stops_the_page_with_the_reason(self):
        with open(os.path.join(server.extra_dir, "bad.txt"), "w") as f:
            f.write("seed 1\n10 type a\n5 hold\n")
        cases = [
            # The native program's own words for the same value.
            ("?seed=abc", "seed: 'abc' is not a seed 0..4294967295"),
            ("?seed=%00", "seed: '\\x00' is not a seed 0..4294967295"),
            ("?seed=1%002", "seed: '1\\x002' is not a seed 0..4294967295"),
            ("?stop=0", "stop: '0' is not a refresh count 1..10000000000"),
            ("?clock=25:00:00", "clock: '25:00:00' is not a time of day"),
            ("?input=", "input: the file name is empty"),
            ("?trace=maybe", "trace: 'maybe' is not 1 or 0"),
            ("?input=missing.txt", "missing.txt"),
            ("?input=/extra/bad.txt", "/extra/bad.txt:3:"),
            ("?input=http://example.invalid/x.txt", "origin"),
            ("?autoplay=1&input=games/clear.txt", "autoplay"),
            ("?replay=games/clear.txt&stop=100", "replay= watches a recording; it takes no input=, autoplay= or stop="),
            ("?replay=dropped:game.txt", "dropped:game.txt: no longer kept in this tab; open it again"),
            ("?rewind-speed=9", "rewind-speed: '9'"),
            ("?bind.fire=Enter", "the key is called Return"),
            ("?keys=some", "keys: 'some' is not one of original, arrows"),
        ]
        for query, reason in cases:
            with self.subTest(query):
                self.load(query)
                wait_for_state("failed")
                self.assertIn(reason, overlay_text())
                self.assertEqual(status()["frames"], 0)

    def test_a_script_the_native_program_refuses_is_refused_in_its_words(self):
        # The page's name for the file is the native program's path to it.
        folder = os.path.join(scratch, "native-cwd")
        os.makedirs(os.path.join(folder, "extra"), exist_ok=True)
        cases = [
            ("a NUL byte", b"seed 1\n10 type a\n20 type\x00b\n"),
            ("a NUL byte on the first line, after the mark", b"\xef\xbb\xbf\x00\n"),
            ("a line too long", b"10 type a\n" + b"#" * (64 << 10) + b"x\n"),
        ]
        for n, (name, text) in enumerate(cases):
            with self.subTest(name):
                # A file of its own for each (the server's times are whole seconds).
                path = "extra/refused%d.txt" % n
                for where in (server.extra_dir, os.path.join(folder, "extra")):
                    with open(os.path.join(where, os.path.basename(path)), "wb") as f:
                        f.write(text)
                result = subprocess.run([NATIVE, "--headless", "--input", path], cwd=folder,
                                        stderr=subprocess.PIPE, text=True)
                self.assertEqual(result.returncode, 2)
                # A script's own line is said as it is; the rest after the program's name.
                expected = result.stderr.strip().split("\n")[0]
                if expected.startswith("retrace: "):
                    expected = expected[len("retrace: "):]
                self.assertTrue(expected.startswith(path + ":"), expected)
                self.load("?input=" + path)
                wait_for_state("failed")
                self.assertEqual(overlay_text(), "The page cannot start: " + expected)
                self.assertEqual(status()["frames"], 0)


if __name__ == "__main__":
    unittest.main()
