#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The page on a slow phone: headless Chromium in phone emulation (390 x 844,
touch) with its CPU slowed down by DevTools' Emulation.setCPUThrottlingRate,
playing for a while with the autopilot and the sound on. For each rate:

  first frame   ms from the start of the page's load to its first picture
  refreshes/s   the game's refreshes over the page's clock (the goal: 70.086)
  lost          refreshes the game fell behind the clock by (a stall makes
                the pacer go on from where it stood rather than race)
  late frames   animation frames at which the game was more than two
                refreshes behind the clock it kept until then
  underruns     gaps in the sound

    bench/web_throttle.py [RATE ...]        (default: 1 4 6)

Environment: RETRACE_PAGE_DIR (build-web, built by scripts/web.sh),
RETRACE_NATIVE (build/retrace), SECONDS_PLAYED (30), RUNS (1 per rate).
"""
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))
os.environ.setdefault("RETRACE_PAGE_DIR", os.path.join(ROOT, "build-web"))
os.environ.setdefault("RETRACE_NATIVE", os.path.join(ROOT, "build", "retrace"))

import test_page as page  # noqa: E402  (the tests' server and Chromium)

# Samples the refresh at every animation frame for `seconds`.
SAMPLE = """
const done = arguments[arguments.length - 1], seconds = arguments[0], samples = [];
const t0 = performance.now();
function step(t) {
  samples.push([t, retraceStatus().refresh]);
  if (t - t0 < seconds * 1000) requestAnimationFrame(step); else done(samples);
}
requestAnimationFrame(step);
"""


def measure(rate, seconds):
    page.cdp("Emulation.setCPUThrottlingRate", rate=rate)
    try:
        page.driver.get(page.url("?autoplay=1"))
        page.wait_for("the first picture", lambda: page.status().get("frames", 0) > 0, timeout=60)
        first = page.driver.execute_script(
            "const n = performance.getEntriesByType('navigation')[0];"
            "return retraceStatus().shownAt - (n ? n.startTime : 0)")
        # A key for the sound (browsers start it on the user's first key); the autopilot plays.
        page.ActionChains(page.driver).send_keys("x").perform()
        page.wait_for("the sound", lambda: page.status().get("audio") == "running", timeout=30)
        time.sleep(1)
        page.driver.set_script_timeout(seconds + 60)
        samples = page.driver.execute_async_script(SAMPLE, seconds)
        end = page.status()
    finally:
        page.cdp("Emulation.setCPUThrottlingRate", rate=1)
    (t0, r0), (t1, r1) = samples[0], samples[-1]
    per_ms = 25175000 / 359200 / 1000
    lag0 = 0.0
    late = 0
    for t, r in samples:
        lag = (t - t0) * per_ms - (r - r0)
        if lag > lag0 + 2:
            late += 1
            lag0 = lag  # counted once: the pacer goes on from here
    lost = (t1 - t0) * per_ms - (r1 - r0)
    return {
        "rate": rate, "first": first, "per_second": (r1 - r0) * 1000 / (t1 - t0),
        "lost": max(0.0, lost), "late": late, "frames": len(samples), "underruns": end.get("underruns"),
        "seconds": (t1 - t0) / 1000,
    }


def main():
    rates = [float(a) for a in sys.argv[1:]] or [1, 4, 6]
    seconds = float(os.environ.get("SECONDS_PLAYED", "30"))
    runs = int(os.environ.get("RUNS", "1"))
    page.setUpModule()
    try:
        page.emulate(390, 844, 3, touch=True)
        for rate in rates:
            for _ in range(runs):
                m = measure(rate, seconds)
                print("web_throttle: CPU %gx: first frame %.0f ms, %.3f refreshes/s over %.1f s, %.0f lost, "
                      "%d late frames of %d, %s sound underruns" % (
                          m["rate"], m["first"], m["per_second"], m["seconds"], m["lost"], m["late"],
                          m["frames"], m["underruns"]), flush=True)
    finally:
        page.tearDownModule()


if __name__ == "__main__":
    main()
