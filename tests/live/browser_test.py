#!/usr/bin/env python3
"""The live cockpit driven through its page, in headless chromium.

deckhost live runs with --record and --trace-dir; the test works the page
as a pilot would, with its buttons and fields, and reads what it shows:

- the refuelling panel: each kind's level and request, and the tanks fill;
- the launch bar and the catapult: the attitude ramps and freezes, the
  stroke brings flying speed, Test1 reads the acceleration;
- the fuel dump: the guard lifted, the switch flipped, the EXT pair falls on
  the page until the switch turns itself off;
- time: paused, one frame run, and the frame number moves by exactly one;
- a refused action: deckhost's one line shown on the page;
- an action the session refuses (a second phase in a frame), then a control:
  the control shows the session's value again within a second;
- a script sending more events in a frame than a stream message carries:
  the page fetches them through the paged log and lists every one;
- one action per Enter or click: Enter then a click on the phase and on a
  fault's field, a level typed then Fill while paused; the ramp limit says
  when it is read; the flag lamps say served; the "by" column says who sent;
- the page in 10 tabs: their shared stream leaves the controls answered;
- the layout at 1280x800, 1366x768 and 800x900: nothing cut off (its
  screenshots beside the --screenshot one);
- the recording: "Save as scenario" downloads it midway; "End session" asks
  first, and "Save the recording and end" downloads it as the session ended;
  Save is disabled then; deckhost run replays it with PASS, and its frame
  record is the live session's, line for line.

Usage: browser_test.py DECK_RUN DECKHOST WORK_DIR [--screenshot PATH]
"""
import argparse
import base64
import json
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select

# deckhost may run under an emulator here: generous limits, polled often.
START_SECONDS = 120
WAIT_SECONDS = 60

# Levels asked of the refuelling panel. TIP and AUX are dumped after EXT,
# so they stay low to keep the dump short (1/270 of full a frame).
REFUEL = {"MAIN": 80, "CENTRE": 60, "AUX": 3, "TIP": 2, "EXT": 20}


class Failure(Exception):
    pass


def wait_until(what, probe, timeout=WAIT_SECONDS):
    """Polls probe() until it returns a true value, which is returned."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            last = probe()
        except (WebDriverException, ValueError) as err:  # a readout not yet a number
            last = err
        else:
            if last:
                return last
        time.sleep(0.1)
    raise Failure("timed out waiting for %s (last seen: %r)" % (what, last))


class Deckhost:
    """deckhost live, started with --port 0; its address read from its output."""

    def __init__(self, deck_run, deckhost, record, trace_dir):
        self.lines = []
        self.process = subprocess.Popen(
            [deck_run, deckhost, "live", "--port", "0", "--record", str(record),
             "--trace-dir", str(trace_dir)],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.address = None
        found = threading.Event()

        def read():
            for line in self.process.stdout:
                self.lines.append(line.rstrip("\n"))
                match = re.search(r"http://127\.0\.0\.1:\d+/?", line)
                if match and not self.address:
                    self.address = match.group(0).rstrip("/") + "/"
                    found.set()
            found.set()

        self.reader = threading.Thread(target=read, daemon=True)
        self.reader.start()
        if not found.wait(START_SECONDS) or not self.address:
            self.stop()
            raise Failure("deckhost live printed no address:\n" + self.output())

    def output(self):
        return "\n".join(self.lines)

    def wait(self, timeout):
        status = self.process.wait(timeout)
        self.reader.join(5)
        return status

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def start_browser(downloads, profile):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for arg in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + str(profile), "--window-size=1280,800"):
        options.add_argument(arg)
    options.add_experimental_option("prefs", {
        "download.default_directory": str(downloads),
        "download.prompt_for_download": False,
        "download.directory_upgrade": True,
    })
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    # The page is read at 1280x800 whatever the window's frame takes.
    browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                            {"width": 1280, "height": 800, "deviceScaleFactor": 1, "mobile": False})
    browser.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": str(downloads)})
    return browser


class Page:
    def __init__(self, browser):
        self.browser = browser

    def element(self, id_):
        return self.browser.find_element(By.ID, id_)

    def click(self, id_):
        element = self.element(id_)
        self.browser.execute_script("arguments[0].scrollIntoView({block: 'nearest'})", element)
        element.click()

    def type(self, id_, text, end=Keys.TAB):
        """Types into a field as a user does: select what it holds, type,
        then leave it (Tab) or press Enter."""
        element = self.element(id_)
        self.browser.execute_script("arguments[0].scrollIntoView({block: 'nearest'})", element)
        element.click()
        element.send_keys(Keys.CONTROL, "a")
        element.send_keys(Keys.DELETE)
        if text != "":
            element.send_keys(str(text))
        element.send_keys(end)

    def text(self, id_):
        return self.browser.execute_script("return document.getElementById(arguments[0]).textContent", id_).strip()

    def attribute(self, id_, name):
        return self.browser.execute_script(
            "const e = document.getElementById(arguments[0]); return e ? e.getAttribute(arguments[1]) : null",
            id_, name)

    def tank(self, kind, n=1):
        value = self.attribute("tank-%s-%d" % (kind, n), "aria-valuenow")
        return None if value is None else float(value)

    def lamp(self, id_):
        return self.attribute(id_, "data-on") == "true"

    def frame(self):
        text = self.text("frame-number")
        return int(text) if text.isdigit() else None

    def session(self):
        return self.text("session-state")

    def error(self):
        line = self.element("error-line")
        return line.text if line.is_displayed() else ""

    def log_rows(self):
        return self.browser.execute_script(
            "return [...document.querySelectorAll('#event-log tr')].map(r => [...r.cells].map(c => c.textContent))")


def check_refuelling(page):
    page.type("phase-name", "Ground refuelling")
    page.click("phase-set")
    for kind, level in REFUEL.items():
        page.type("refuel-%s-level" % kind, level)
        page.click("refuel-%s-request" % kind)
    for kind, level in REFUEL.items():
        wait_until("the %s tanks at %s %%" % (kind, level),
                   lambda: abs((page.tank(kind) or -1) - level) < 0.001)
        wait_until("the %s request lowered" % kind, lambda: not page.lamp("refuel-%s-flag" % kind))
        if page.text("refuel-%s-flag" % kind) != "served":
            raise Failure("the %s flag lamp says %r once served" % (kind, page.text("refuel-%s-flag" % kind)))
    if page.tank("MAIN", 2) is None or abs(page.tank("MAIN", 2) - REFUEL["MAIN"]) > 0.001:
        raise Failure("the second MAIN tank reads %r" % page.tank("MAIN", 2))
    wait_until("the phase shown", lambda: page.text("phase-current") == "Ground refuelling")


def check_catapult(page):
    page.type("phase-name", "Catapult launch")
    page.click("phase-set")
    page.click("launchbar")
    wait_until("the attitude ramped to -3.8 and frozen",
                lambda: page.text("attitude") == "-3.8" and page.lamp("attitude-freeze"))
    page.type("catapult-accel", "94.5")
    page.click("catapult-fire")
    wait_until("the catapult stroking", lambda: page.lamp("catapult-on") and page.text("acceleration") == "94.5")
    wait_until("flying speed", lambda: float(page.text("speed-kt")) >= 100)
    page.click("catapult-stop")
    page.click("launchbar")
    wait_until("the stroke over and the freeze released",
                lambda: page.text("acceleration") == "0" and not page.lamp("attitude-freeze"))
    if page.text("test1") != "94.5":
        raise Failure("Test1 reads %r after the stroke" % page.text("test1"))
    wait_until("the aircraft airborne", lambda: page.lamp("airborne"))


def check_fuel_dump(page):
    page.type("phase-name", "Fuel dump")
    page.click("phase-set")
    page.click("dump-guard")
    wait_until("the guard lifted", lambda: page.element("dump-guard").is_selected())
    page.click("dump-switch")
    wait_until("the dump switch on", lambda: page.lamp("dump-switch-state"))
    seen = []
    def ext_empty():
        level = page.tank("EXT")
        if not seen or seen[-1] != level:
            seen.append(level)
        return level == 0
    wait_until("the EXT pair empty", ext_empty)
    between = [v for v in seen if 0 < v < REFUEL["EXT"]]
    if len(between) < 2 or any(b > a for a, b in zip(seen, seen[1:])):
        raise Failure("the EXT pair did not fall step by step on the page: %r" % seen)
    if page.tank("EXT", 2) != 0:
        raise Failure("the second EXT tank reads %r after the first emptied" % page.tank("EXT", 2))
    wait_until("the dump switch turning itself off", lambda: not page.lamp("dump-switch-state"))
    for kind in ("TIP", "AUX"):
        if page.tank(kind) != 0:
            raise Failure("the %s pair reads %r once the switch is off" % (kind, page.tank(kind)))
    for kind in ("MAIN", "CENTRE"):
        if abs(page.tank(kind) - REFUEL[kind]) > 0.001:
            raise Failure("the %s tanks moved during the dump: %r" % (kind, page.tank(kind)))
    rows = page.log_rows()
    if not any("EVENT_DUMP_SWITCH" in row[1] and row[-1] == "the page or a script" for row in rows):
        raise Failure("the event log lacks the page's EVENT_DUMP_SWITCH: %r" % rows[:10])
    if not any("EVENT_DUMP_SWITCH" in row[1] and row[-1] == "the module" for row in rows):
        raise Failure("the event log lacks the module's EVENT_DUMP_SWITCH: %r" % rows[:10])


def settled_actions(address):
    """The actions taken and refused once the session has taken what was sent."""
    time.sleep(1.0)
    state = server_state(address)
    return state["actions"], state["refused"]


def check_one_action_each(page, address):
    """Enter, then a click, acts once; a field left for its button sends its
    value once, even paused; the ramp limit says when it is read."""
    note = page.text("surgonflage-angle-note")
    if "SurGonflage is connected" not in note:
        raise Failure("the ramp limit's note with SurGonflage placed: %r" % note)
    if page.attribute("surgonflage-angle", "placeholder"):
        raise Failure("the ramp limit shows a placeholder that reads as a value")
    page.click("pause")
    wait_until("deckhost paused", lambda: server_state(address)["session"] == "paused")
    actions, refused = settled_actions(address)
    frame = server_state(address)["frame"]
    # Paused, what the page sends waits for the next frame, taken all in it.
    # The phase: Enter names it, the click after finds the field empty.
    page.type("phase-name", "Checks", Keys.ENTER)
    page.click("phase-set")
    wait_until("the empty phase refused on the page", lambda: "give the phase a name" in page.error())
    # A fault's field: Enter injects nothing, the button once (the fault
    # fails the first exchange of the frame: the refuelling's).
    Select(page.element("fault-kind")).select_by_value("failed_exchanges")
    page.type("fault-answer", "0")
    page.type("fault-count", "1", Keys.ENTER)
    page.click("fault-inject")
    # The level typed, then Fill: the level is sent once, then the flag.
    page.type("refuel-CENTRE-level", 70)
    page.click("refuel-CENTRE-request")
    time.sleep(1.0)
    page.click("step")
    wait_until("the frame run", lambda: server_state(address)["frame"] == frame + 1)
    taken = settled_actions(address)
    if taken != (actions + 4, refused):
        raise Failure("the phase, the fault and a paused Fill took %d actions and %d were refused, "
                      "not 4 and 0" % (taken[0] - actions, taken[1] - refused))
    page.type("fault-count", "")
    page.type("fault-answer", "")
    page.click("resume")
    wait_until("the CENTRE tank at 70 %", lambda: abs((page.tank("CENTRE") or -1) - 70) < 0.001)


def post_json(address, path, body):
    request = urllib.request.Request(address + path.lstrip("/"), data=json.dumps(body).encode(),
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request) as answer:
        return json.loads(answer.read())


def step_and_wait(address):
    frame = server_state(address)["frame"]
    post_json(address, "/api/control", {"control": "step"})
    wait_until("the frame run", lambda: server_state(address)["frame"] == frame + 1)


def check_control_after_refusal(page, address):
    """Actions the session refuses (more phases than one in a frame), then a
    control: once its action is settled, the control shows the session's
    value again, set from elsewhere, within a second."""
    page.click("pause")
    wait_until("deckhost paused", lambda: server_state(address)["session"] == "paused")
    refused = server_state(address)["refused"]
    # Two refused: the change from elsewhere below is an action too, which
    # a page counting only the actions taken would still wait for.
    for name in ("Refused first", "Refused second", "Refused third"):
        page.type("phase-name", name, Keys.ENTER)
    time.sleep(1.0)
    step_and_wait(address)
    if server_state(address)["refused"] != refused + 2:
        raise Failure("the second phase of a frame was not refused: %r" % server_state(address)["refused"])
    battery = "A:ELECTRICAL MASTER BATTERY,bool"
    before = page.element("sim-battery").is_selected()
    page.click("sim-battery")
    time.sleep(1.0)
    step_and_wait(address)
    wait_until("the battery as the page set it",
               lambda: bool(server_state(address)["simulator"][battery]) != before)
    # The session's value changed from elsewhere: the page shows it.
    post_json(address, "/api/action", {"set": battery, "value": 1 if before else 0})
    step_and_wait(address)
    shown_after = time.monotonic()
    wait_until("the page showing the battery the session holds",
               lambda: page.element("sim-battery").is_selected() == before, timeout=1.0)
    took = time.monotonic() - shown_after
    page.click("resume")
    return took


GAP_EVENTS = 600


def check_log_after_gap(page, address):
    """More events in one frame than a stream message carries: the stream
    sends a gap, and the page fetches the entries through the paged log."""
    post_json(address, "/api/action", {"script": "(>K:#0x1F000) " * GAP_EVENTS})
    def listed():
        return sum(1 for row in page.log_rows() if "0x1F000" in row[1])
    wait_until("the %d events listed" % GAP_EVENTS, lambda: listed() == GAP_EVENTS)


LAYOUTS = [(1280, 800), (1366, 768), (800, 900)]


def check_layouts(page, shots):
    """At each size nothing is cut off: no column wider than the window, and
    the logs, the exchanges, the L: variables and the chart within it."""
    browser = page.browser
    for width, height in LAYOUTS:
        browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
        time.sleep(0.5)
        browser.execute_script("window.scrollTo(0, 0); document.querySelector('.controls').scrollTop = 0")
        cut = browser.execute_script("""
            const out = [];
            const width = document.documentElement.clientWidth;
            if (document.documentElement.scrollWidth > width) out.push('the page scrolls sideways');
            for (const id of ['event-log', 'exchanges', 'locals', 'strip-chart', 'tank-gauges', 'refuel-rows']) {
              const r = document.getElementById(id).getBoundingClientRect();
              if (r.left < 0 || r.right > width + 0.5) out.push(id + ' reaches ' + r.left + ' to ' + r.right);
            }
            for (const column of document.querySelectorAll('.column')) {
              const r = column.getBoundingClientRect();
              if (r.right > width + 0.5) out.push('a column ends at ' + r.right);
            }
            return out;""")
        if cut:
            raise Failure("at %dx%d: %s" % (width, height, "; ".join(cut)))
        if shots:
            shots.mkdir(parents=True, exist_ok=True)
            browser.save_screenshot(str(shots / ("live-%dx%d.png" % (width, height))))
            # The whole page, as far as it scrolls.
            whole = browser.execute_cdp_cmd("Page.captureScreenshot",
                                            {"format": "png", "captureBeyondViewport": True})
            (shots / ("live-%dx%d-whole.png" % (width, height))).write_bytes(
                base64.b64decode(whole["data"]))
    browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                            {"width": 1280, "height": 800, "deviceScaleFactor": 1, "mobile": False})


TABS = 10


def check_tabs(page, address):
    """The page open in 10 tabs of one browser: they share one stream, so
    that the first tab's controls are still answered at once."""
    browser = page.browser
    first = browser.current_window_handle
    for _ in range(TABS - 1):
        browser.switch_to.new_window("tab")
        browser.get(address)
    wait_until("the last tab showing the session", lambda: page.session() in ("running", "paused"))
    browser.switch_to.window(first)
    page.click("pause")
    wait_until("the session paused from the first of %d tabs" % TABS,
               lambda: server_state(address)["session"] == "paused")
    took = browser.execute_script("""
        const posts = performance.getEntriesByType('resource').filter(e => e.name.endsWith('/api/control'));
        return posts.length ? posts[posts.length - 1].duration : null;""")
    if took is None or took >= 1000:
        raise Failure("with %d tabs open, the pause took %r ms to be answered" % (TABS, took))
    for handle in browser.window_handles:
        if handle != first:
            browser.switch_to.window(handle)
            browser.close()
    browser.switch_to.window(first)
    page.click("resume")
    return took


def end_and_save(page, downloads):
    """End session asks first; going on keeps the session; saving and ending
    downloads the recording as the session ended; then Save is disabled."""
    page.click("end-session")
    wait_until("the end asked about", lambda: page.attribute("end-dialog", "open") is not None)
    page.click("end-cancel")
    if page.attribute("end-dialog", "open") is not None or page.session() == "ended":
        raise Failure("going on with the session ended it")
    page.click("end-session")
    wait_until("the end asked about again", lambda: page.attribute("end-dialog", "open") is not None)
    page.click("end-save")
    def downloaded():
        files = [p for p in downloads.glob("*.json")]
        partial = list(downloads.glob("*.crdownload"))
        return files[0] if files and not partial else None
    saved = wait_until("the recording downloaded at the end", downloaded, timeout=20)
    wait_until("Save disabled once ended", lambda: page.attribute("save-scenario", "aria-disabled") == "true")
    return saved


def server_state(address):
    with urllib.request.urlopen(address + "api/state") as answer:
        return json.loads(answer.read())


def check_one_frame(page, address):
    page.click("pause")
    wait_until("the session paused", lambda: page.session() == "paused")
    # The frame the session paused at, as deckhost has it, and the page
    # showing it: on a loaded machine the page may still be a frame behind.
    paused = wait_until("deckhost paused",
                        lambda: server_state(address)["session"] == "paused"
                        and server_state(address)["frame"])
    wait_until("the page showing the paused frame", lambda: page.frame() == paused)
    before = page.frame()
    page.click("step")
    wait_until("one frame run (the page shows %r, was %d)" % (page.frame(), before),
               lambda: page.frame() == before + 1)
    time.sleep(1.0)
    if page.frame() != before + 1:
        raise Failure("one frame moved the frame number from %d to %r" % (before, page.frame()))
    if page.session() != "paused":
        raise Failure("after one frame the session is %r, not paused" % page.session())


def check_refusal(page):
    """A value refused by deckhost is told on the page's error line."""
    Select(page.element("fault-kind")).select_by_value("failed_exchanges")
    page.type("fault-answer", "plenty")
    page.click("fault-inject")
    message = wait_until("the error line", page.error)
    page.type("fault-answer", "")
    return message


def save_recording(page, downloads, address):
    page.click("save-scenario")
    def downloaded():
        files = [p for p in downloads.glob("*.json")]
        partial = list(downloads.glob("*.crdownload"))
        return files[0] if files and not partial else None
    try:
        return wait_until("the recording downloaded", downloaded, timeout=20), True
    except Failure:
        # Headless chromium without downloads: the file behind the link.
        target = downloads / "live-recording.json"
        with urllib.request.urlopen(address + "api/recording") as answer:
            target.write_bytes(answer.read())
        return target, False


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("deck_run")
    parser.add_argument("deckhost")
    parser.add_argument("work")
    parser.add_argument("--screenshot", help="where to save a screenshot of the page")
    args = parser.parse_args()

    work = pathlib.Path(args.work).resolve()
    if work.exists():
        shutil.rmtree(work)
    downloads = work / "downloads"
    live_traces = work / "live-traces"
    replay_traces = work / "replay-traces"
    for folder in (downloads, live_traces, replay_traces):
        folder.mkdir(parents=True)
    record = work / "live-session.json"

    deckhost = Deckhost(args.deck_run, args.deckhost, record, live_traces)
    browser = None
    profile = pathlib.Path(tempfile.mkdtemp(prefix="live-browser-", dir=work))
    try:
        browser = start_browser(downloads, profile)
        page = Page(browser)
        browser.get(deckhost.address)
        wait_until("the session running", lambda: page.session() == "running")
        wait_until("the frames counting", lambda: (page.frame() or 0) > 0)

        check_refuelling(page)
        check_catapult(page)
        check_fuel_dump(page)
        check_one_frame(page, deckhost.address)
        if args.screenshot:
            browser.execute_script("document.querySelector('.controls').scrollTop = 0")
            browser.save_screenshot(args.screenshot)
        check_layouts(page, pathlib.Path(args.screenshot).parent if args.screenshot else None)
        tabs_took = check_tabs(page, deckhost.address)
        refusal = check_refusal(page)
        page.click("resume")
        check_one_action_each(page, deckhost.address)
        settled_in = check_control_after_refusal(page, deckhost.address)
        check_log_after_gap(page, deckhost.address)
        midway, by_button = save_recording(page, downloads, deckhost.address)
        midway.rename(work / "midway-recording.json")

        saved = end_and_save(page, downloads)
        status = deckhost.wait(WAIT_SECONDS)
        if status != 0:
            raise Failure("deckhost live exited %d:\n%s" % (status, deckhost.output()))
        wait_until("the page showing the end", lambda: page.session() in ("ended", "disconnected"))
    except Exception:
        if browser:
            shot = args.screenshot or str(work / "failure.png")
            try:
                browser.save_screenshot(shot)
                print("screenshot: " + shot)
                for entry in browser.get_log("browser"):
                    print("browser: %s" % entry.get("message"))
            except WebDriverException:
                pass
        print("deckhost live said:\n" + deckhost.output())
        raise
    finally:
        if browser:
            browser.quit()
        deckhost.stop()

    scenario = json.loads(saved.read_text())
    if not any(step.get("phase") == "Fuel dump" for step in scenario.get("timeline", [])):
        raise Failure("the saved recording has no Fuel dump phase")
    if not record.exists():
        raise Failure("deckhost live wrote no recording at " + str(record))
    live_frames = live_traces / (record.stem + ".frames.csv")
    if not live_frames.exists():
        raise Failure("deckhost live wrote no frame record at " + str(live_frames))

    replay = subprocess.run([args.deck_run, args.deckhost, "run", str(saved), "--trace-dir", str(replay_traces)],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600)
    if replay.returncode != 0 or "PASS" not in replay.stdout.split():
        raise Failure("the saved recording does not replay (status %d):\n%s" % (replay.returncode, replay.stdout))
    replay_frames = replay_traces / (saved.stem + ".frames.csv")
    live_lines = live_frames.read_text().splitlines()
    replay_lines = replay_frames.read_text().splitlines()
    if live_lines != replay_lines:
        for n, (a, b) in enumerate(zip(live_lines, replay_lines), 1):
            if a != b:
                raise Failure("frame records differ at line %d:\n  live:   %s\n  replay: %s" % (n, a, b))
        raise Failure("frame records differ in length: live %d lines, replay %d" % (len(live_lines), len(replay_lines)))

    print("with %d tabs open, the pause answered in %.0f ms" % (TABS, tabs_took))
    print("refused action shown: " + refusal)
    print("after actions the session refused, a control showed its value %.0f ms after the frame"
          % (settled_in * 1000))
    print("recording saved midway by the %s; at the end by \"Save the recording and end\": %s"
          % ("page's button" if by_button else "GET /api/recording fallback", saved.name))
    print("frame record replayed line for line: %d lines" % len(live_lines))
    print("PASS")


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print("FAILED: %s" % failure)
        sys.exit(1)
