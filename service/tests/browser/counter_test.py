#!/usr/bin/python3
"""The counter page in headless Chromium against cardscan-service on the scanner simulator.

    counter_test.py BIN_FOLDER CASE        CASE: scan | session | origins | restart
    counter_test.py BIN_FOLDER --screenshots FOLDER

Each case starts its own service on a free loopback port over a copy of the simulator with its
own scenario, in a temporary folder, and ends with a non-zero status when anything is not as the
page should have it. In a cross build the service runs through the emulator that CARDSCAN_EMULATOR
names (a command line).
"""
import contextlib
import os
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service as DriverService
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

SIMULATOR_FILES = ["libKV27DLL.so", "libCardTrim.so", "libPermitScan.so", "libGlyphSort.so", "libQrPeek.so",
                   "SegRecog.dat", "card-design.json"]
READER_FILES = ["libQF305DLL.so", "libsdtapi.so", "libTraceSink.so", "libWltRS.so", "config.ini"]

# The values the scenarios give their cards, looked for in the page. The simulator starts its
# feeder afresh at each opening of a closed device, so each scan takes the first card of the
# scenario of that moment.
PERMIT_NUMBER = "31415926"
RESIDENT_NAME = "林小明"
RESIDENT_NUMBER = "11010519491231002X"
DEVICES = "[scanner]\ndevices = 1, 2\nscanMs = 0\n"
PERMIT = DEVICES + f"[feeder]\ncards = -1\ndocuments = tw-permit\n[card1]\ndocNumber = {PERMIT_NUMBER}\n"
RESIDENT = DEVICES + (f"[feeder]\ncards = -1\ndocuments = resident\n[card1]\nname = {RESIDENT_NAME}\n"
                      f"idNumber = {RESIDENT_NUMBER}\n")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class CardService:
    """cardscan-service on a copy of the simulators, in `folder`, on `port`."""

    def __init__(self, bin_folder, folder, scenario, port=None, origins="", presence_ms=300, sdk_merges=False):
        self.bin_folder, self.folder, self.port = bin_folder, folder, port or free_port()
        self.presence_ms = presence_ms
        lib, reader = os.path.join(folder, "lib"), os.path.join(folder, "reader")
        for target, names in ((lib, SIMULATOR_FILES), (reader, READER_FILES)):
            os.makedirs(target, exist_ok=True)
            for name in names:
                shutil.copy(os.path.join(bin_folder, name), target)
        self.write_scenario(scenario)
        with open(os.path.join(lib, "Configure.ini"), "w") as f:
            merge = 1 if sdk_merges else 0
            f.write(f"[Device1]\nDPI=0\nScanLight=4\nMergeImage={merge}\n[Device2]\nDPI=0\nScanLight=4\nMergeImage={merge}\n")
        self.set_origins(origins)
        self.log_path = os.path.join(folder, "service.log")
        self.process = None

    def write_scenario(self, scenario):
        with open(os.path.join(self.folder, "lib", "kv27-sim.ini"), "w", encoding="utf-8") as f:
            f.write(scenario)

    def set_origins(self, origins):
        with open(os.path.join(self.folder, "service.ini"), "w") as f:
            f.write(f"[listen]\naddresses = 127.0.0.1:{self.port}\n[scanner]\nfolder = {self.folder}/lib\n"
                    f"[reader]\nfolder = {self.folder}/reader\n[origins]\nallowed = {origins}\n"
                    f"[events]\npresenceMs = {self.presence_ms}\n")

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}"

    def start(self):
        env = dict(os.environ)
        env.pop("KV27_SIM_CONFIG", None)
        emulator = shlex.split(os.environ.get("CARDSCAN_EMULATOR", ""))
        self.process = subprocess.Popen(emulator + [os.path.join(self.bin_folder, "cardscan-service"), "--config",
                                                    os.path.join(self.folder, "service.ini")],
                                        stdout=subprocess.DEVNULL, stderr=open(self.log_path, "a"), env=env)
        deadline = time.time() + 30
        while time.time() < deadline:
            try:
                with urllib.request.urlopen(self.url + "/v1/status", timeout=2):
                    return
            except OSError:
                if self.process.poll() is not None:
                    raise RuntimeError("the service ended at start-up:\n" + self.log())
                time.sleep(0.1)
        raise RuntimeError("the service did not answer")

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
                raise AssertionError("the service did not end on SIGTERM") from None
        self.process = None

    def log(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()


def browser(scale=1.0, language="zh-CN"):
    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     # a 1280 x 900 screen at the zoom of `scale`
                     f"--window-size={round(1280 / scale)},{round(900 / scale)}", f"--force-device-scale-factor={scale}",
                     f"--lang={language}",
                     "--no-first-run", "--disable-extensions"):
        options.add_argument(argument)
    options.add_experimental_option("prefs", {"intl.accept_languages": language})
    options.binary_location = "/usr/bin/chromium"
    return webdriver.Chrome(service=DriverService("/usr/bin/chromedriver"), options=options)


@contextlib.contextmanager
def in_browser(service, **options):
    """A browser on the started `service`; both end with the case, however it ends."""
    driver = browser(**options)
    try:
        yield driver
    finally:
        driver.quit()
        service.stop()


@contextlib.contextmanager
def second_origin(folder):
    """Python's http.server on another loopback port: a local origin that is not the service's."""
    port = free_port()
    server = subprocess.Popen([sys.executable, "-m", "http.server", str(port), "--bind", "127.0.0.1"], cwd=folder,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        yield f"http://127.0.0.1:{port}"
    finally:
        server.terminate()
        server.wait()


def wait(driver, condition, what, seconds=30):
    try:
        return WebDriverWait(driver, seconds, poll_frequency=0.1).until(lambda d: condition(d))
    except TimeoutException:
        status = driver.find_element(By.ID, "status").text if driver.find_elements(By.ID, "status") else "-"
        raise AssertionError(f"waited in vain for {what} (status line: {status!r})") from None


def text(driver, element_id):
    return driver.find_element(By.ID, element_id).text


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def image_loaded(driver, element_id):
    return driver.execute_script(
        "const i = document.getElementById(arguments[0]); return !i.hidden && i.complete && i.naturalWidth > 0;",
        element_id)


def layout(driver):
    """Where the boxes a card fills are: they must not move when a card arrives."""
    return driver.execute_script("""
        return ['#status', '#chip-fields', '.photo-frame', '#permit-fields', '#front-button', '#back-button', '.log h2']
            .map((selector) => document.querySelector(selector).getBoundingClientRect())
            .map((r) => [r.x, r.y, r.width, r.height].map(Math.round));
    """)


def open_page(driver, service):
    driver.get(service.url + "/")
    wait(driver, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#device option")) > 0, "the device list")


def scan_and_wait(driver, field, value):
    driver.find_element(By.ID, "scan").click()
    wait(driver, lambda d: text(d, f"field-{field}") == value, f"{field} = {value}")
    wait(driver, lambda d: not d.find_element(By.ID, "scan").get_property("disabled"), "the end of the scan")


def case_scan(bin_folder, folder):
    # Without the presence watch, which would keep the device open with the first scenario's card
    # in it: each scan opens the device afresh and takes the card of the scenario of that moment.
    # The SDK's own setting merges the sides, as it does by default: the page still gets both.
    service = CardService(bin_folder, folder, PERMIT, presence_ms=0, sdk_merges=True)
    service.start()
    # The page's headers: nothing inline, connections to the service only, no referrer, no sniffing.
    for path in ("/", "/cardscan.js", "/counter.js", "/counter.css"):
        with urllib.request.urlopen(service.url + path) as answer:
            headers = answer.headers
        policy = headers.get("Content-Security-Policy", "")
        check("script-src 'self';" in policy and "style-src 'self';" in policy and "default-src 'none'" in policy
              and "connect-src 'self';" in policy and "unsafe-inline" not in policy,
              f"{path}: Content-Security-Policy {policy!r}")
        check(headers.get("X-Content-Type-Options") == "nosniff", f"{path}: nosniff")
        check(headers.get("Referrer-Policy") == "no-referrer", f"{path}: Referrer-Policy")
        check(headers.get("Content-Type").startswith("text/html" if path == "/" else
                                                      "text/css" if path.endswith(".css") else "text/javascript"),
              f"{path}: Content-Type {headers.get('Content-Type')}")

    # At 125 % the page fits a 1280-pixel window without scrolling sideways.
    with in_browser(service, scale=1.25) as driver:
        open_page(driver, service)
        options = [o.text for o in driver.find_elements(By.CSS_SELECTOR, "#device option")]
        check(options == ["1", "2"], f"devices {options}")
        check(text(driver, "status") == "获取成功", f"status after the device list: {text(driver, 'status')!r}")
        check(driver.find_element(By.CSS_SELECTOR, 'dt[data-row="name"]').text == "中文姓名：", "Chinese labels")
        before = layout(driver)

        # The Taiwan permit: no chip, so no photo; its fields and both images.
        scan_and_wait(driver, "docNumber", PERMIT_NUMBER)
        check(text(driver, "field-permitType") == "台湾居民来往大陆通行证", "the permit's type")
        check(len(text(driver, "field-machineReadable")) > 20, "the permit's machine-readable lines")
        wait(driver, lambda d: image_loaded(d, "front") and image_loaded(d, "back"), "the permit's images")
        check(not image_loaded(driver, "photo"), "a permit has no chip photo")
        # Each box shows its side: a card, wider than high (the SDK's merged image would be higher).
        for side in ("front", "back"):
            size = driver.execute_script(
                "const i = document.getElementById(arguments[0]); return [i.naturalWidth, i.naturalHeight];", side)
            check(size[0] > 1.3 * size[1], f"{side}: {size[0]} x {size[1]} is no card side")
        check(layout(driver) == before, f"the page moved when a card came: {before} -> {layout(driver)}")

        # The resident card, scanned from the keyboard: Tab reaches the button, Space presses it.
        service.write_scenario(RESIDENT)
        driver.find_element(By.ID, "device").click()
        driver.find_element(By.ID, "device").send_keys(Keys.ESCAPE)
        for _ in range(10):
            if driver.switch_to.active_element.get_attribute("id") == "scan":
                break
            driver.switch_to.active_element.send_keys(Keys.TAB)
        check(driver.switch_to.active_element.get_attribute("id") == "scan", "Tab reaches the scan button")
        outline = driver.execute_script("return getComputedStyle(document.activeElement).outlineStyle")
        check(outline != "none", "the focused button shows its focus")
        driver.switch_to.active_element.send_keys(Keys.SPACE)
        wait(driver, lambda d: text(d, "field-name") == RESIDENT_NAME, "the resident's name")
        check(text(driver, "field-idNumber") == RESIDENT_NUMBER, "the resident's number")
        check(text(driver, "field-docNumber") == "", "the permit's fields are cleared")
        wait(driver, lambda d: image_loaded(d, "photo") and image_loaded(d, "front") and image_loaded(d, "back"),
             "the resident card's photo and images")
        check(layout(driver) == before, "the page moved when the second card came")
        width = driver.execute_script("return [document.documentElement.scrollWidth, innerWidth]")
        check(width[0] <= width[1], f"no sideways scrolling at 125 %: {width}")

        # The larger view: opened with Enter on the image, closed with Escape.
        driver.find_element(By.ID, "front-button").send_keys(Keys.ENTER)
        wait(driver, lambda d: d.find_element(By.ID, "viewer").get_attribute("open") is not None, "the larger view")
        check(driver.execute_script("return document.getElementById('viewer-image').naturalWidth")
              > driver.execute_script("return document.getElementById('front').clientWidth"), "the view is larger")
        driver.switch_to.active_element.send_keys(Keys.ESCAPE)
        wait(driver, lambda d: d.find_element(By.ID, "viewer").get_attribute("open") is None, "the view closed")

        # English on the switch; the card's values stay, the labels change.
        driver.find_element(By.ID, "language").click()
        check(driver.find_element(By.CSS_SELECTOR, 'dt[data-row="name"]').text == "Name:", "English labels")
        check(text(driver, "status") == "Scan done", f"status in English: {text(driver, 'status')!r}")
        check(text(driver, "field-name") == RESIDENT_NAME, "the name stays")
        log = driver.find_elements(By.CSS_SELECTOR, "#log li")
        check(len(log) == 2, f"two cards in the log, not {len(log)}")
        check(text(driver, "log-title") == "Cards scanned on this page", f"the log's title {text(driver, 'log-title')!r}")

        # Nothing of the card kept by the browser.
        stored = driver.execute_script("return [localStorage.length, sessionStorage.length, document.cookie]")
        check(stored == [0, 0, ""], f"browser storage {stored}")
        errors = [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]
        check(not errors, f"browser errors: {errors}")


def case_session(bin_folder, folder):
    service = CardService(bin_folder, folder, "[scanner]\ndevices = 1\nscanMs = 0\n[feeder]\ncards = 3\n"
                          "documents = resident, foreign, residence\n")
    service.start()
    with in_browser(service) as driver:
        open_page(driver, service)
        # The presence watch finds the operator's first card in the idle device.
        wait(driver, lambda d: d.find_element(By.ID, "presence").get_attribute("data-state") == "present",
             "the card in the slot")
        check(text(driver, "presence") == "有卡", f"presence shown as {text(driver, 'presence')!r}")
        # Whenever a card's fields change, no image box may show a picture other than that card's: an
        # image still loading is hidden (the browser would show the previous one meanwhile).
        driver.execute_script("""
            window.shownWithFields = [];
            new MutationObserver(() => {
                for (const id of ["photo", "front", "back"]) {
                    const image = document.getElementById(id);
                    if (!image.hidden && !image.complete) window.shownWithFields.push(id + " " + image.src);
                }
                window.fieldChanges = (window.fieldChanges || 0) + 1;
            }).observe(document.getElementById("field-name"), {childList: true, characterData: true, subtree: true});
        """)
        switch = driver.find_element(By.ID, "session")
        wait(driver, lambda d: not switch.get_property("disabled"), "the session switch")
        switch.click()
        check(switch.get_attribute("aria-checked") == "true", "the switch is on")
        wait(driver, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#log li")) == 3, "three cards in the log")
        check(driver.find_element(By.ID, "scan").get_property("disabled"), "no single scan during a session")
        time.sleep(0.5)  # the session waits for a fourth card that does not come
        check(len(driver.find_elements(By.CSS_SELECTOR, "#log li")) == 3, "still three cards")
        driver.find_element(By.ID, "stop").click()
        wait(driver, lambda d: text(d, "status") == "连续扫描已停止，共 3 张", "the session's end")
        check(switch.get_attribute("aria-checked") == "false", "the switch is off")
        check(driver.find_element(By.ID, "stop").get_property("disabled"), "stop is disabled again")
        check(not driver.find_element(By.ID, "scan").get_property("disabled"), "scan is enabled again")
        changes, stale = driver.execute_script("return [window.fieldChanges, window.shownWithFields]")
        check(changes >= 3, f"the fields changed {changes} times")
        check(not stale, f"images not yet loaded shown beside a new card's fields: {stale}")

    # A session still running when the page closes its client: its `done` settles (the service ends
    # the session when the socket goes).
    service.write_scenario("[scanner]\ndevices = 1\nscanMs = 0\n[feeder]\ncards = -1\ndocuments = resident\n")
    service.start()
    with in_browser(service) as driver:
        open_page(driver, service)
        outcome = driver.execute_async_script("""
            const finished = arguments[arguments.length - 1];
            const CardScan = (await import("/cardscan.js")).default;
            const scanner = await CardScan.connect({});
            let first;
            const card = new Promise((resolve) => (first = resolve));
            const session = scanner.session("1", {format: "bmp", onCard: first});
            await card;
            scanner.close();
            const timeout = new Promise((resolve) => setTimeout(() => resolve("still pending after 5 s"), 5000));
            finished(await Promise.race([session.done.then((r) => "resolved with " + r.cards + " card(s)",
                                                            (e) => "rejected " + e.code), timeout]));
        """)
        check(outcome.startswith("resolved with "), f"session.done after close(): {outcome}")


FOREIGN_PAGE = """<!doctype html><meta charset="utf-8"><title>foreign</title>
<p id="fetch">-</p><p id="socket">-</p><p id="client">-</p><p id="hosted">-</p>
<script type="module" src="foreign.js"></script>
"""
FOREIGN_SCRIPT = """
const service = new URLSearchParams(location.search).get("service");
const show = (id, value) => { document.getElementById(id).textContent = value; };
fetch(service + "/v1/status").then((r) => r.json()).then((s) => show("fetch", "read " + s.service),
                                                        (e) => show("fetch", "failed " + e.name));
const socket = new WebSocket(service.replace("http", "ws") + "/v1/events");
socket.onopen = () => { show("socket", "open"); socket.close(); };
socket.onerror = () => show("socket", "failed");
import(service + "/cardscan.js")
  .then((m) => m.default.connect({ url: service }))
  .then((scanner) => scanner.devices())
  .then((devices) => show("client", "devices " + devices.join(",")), (e) => show("client", "failed " + (e.code ?? e.name)));
// The client hosted by the page itself (the package's copy) can tell a refusal from a service that is not there.
import("./cardscan.js")
  .then((m) => m.default.connect({ url: service }))
  .then((scanner) => scanner.devices())
  .then((devices) => show("hosted", "devices " + devices.join(",")), (e) => show("hosted", "failed " + (e.code ?? e.name)));
"""


def case_origins(bin_folder, folder):
    service = CardService(bin_folder, folder, "[scanner]\ndevices = 1, 2\n[feeder]\ncards = 0\n")
    service.start()
    site = os.path.join(folder, "site")
    os.makedirs(site)
    with open(os.path.join(site, "foreign.html"), "w") as f:
        f.write(FOREIGN_PAGE)
    with open(os.path.join(site, "foreign.js"), "w") as f:
        f.write(FOREIGN_SCRIPT)
    shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web", "cardscan.js"), site)
    with second_origin(site) as origin, in_browser(service) as driver:
        deadline = time.time() + 10
        while True:
            try:
                urllib.request.urlopen(origin + "/foreign.html", timeout=2).close()
                break
            except OSError:
                if time.time() > deadline:
                    raise
                time.sleep(0.1)
        page = f"{origin}/foreign.html?service={service.url}"

        def results():
            return [text(driver, "fetch"), text(driver, "socket"), text(driver, "client"), text(driver, "hosted")]

        driver.get(page)
        wait(driver, lambda d: "-" not in results(), "the foreign page's attempts")
        # The hosted client says the origin was refused (1103), not that the service is away.
        check(results() == ["failed TypeError", "failed", "failed TypeError", "failed 1103"],
              f"a foreign origin read something, or was not told why: {results()}")
        # Refused before routing: the fetch, the socket's upgrade and the client's module; the log
        # names the origin.
        log = service.log()
        refused = [line for line in log.splitlines() if line.startswith("GET ") and "status=403" in line]
        check(len(refused) >= 3, f"the service's log lacks the 403s:\n{log}")
        check(all(f'refused="origin {origin}"' in line for line in refused), f"the 403s do not name the origin:\n{log}")

        # With the service away, the same client says so instead (1100).
        service.stop()
        driver.get(page)
        wait(driver, lambda d: text(d, "hosted") != "-", "the hosted client's attempt")
        check(text(driver, "hosted") == "failed 1100", f"the service away: {text(driver, 'hosted')}")

        # Listed, the same page reads the service, over fetch, the socket and the client.
        service.set_origins(origin)
        service.start()
        driver.get(page)
        wait(driver, lambda d: "-" not in results(), "the listed page's attempts")
        check(results() == ["read cardscan-service", "open", "devices 1,2", "devices 1,2"], f"the listed origin: {results()}")


def case_restart(bin_folder, folder):
    service = CardService(bin_folder, folder, "[scanner]\ndevices = 1\nscanMs = 0\n[feeder]\ncards = -1\n"
                          "documents = resident\ngapMs = 400\n")
    service.start()
    with in_browser(service, language="en-GB") as driver:
        open_page(driver, service)
        check(driver.find_element(By.CSS_SELECTOR, 'dt[data-row="name"]').text == "Name:", "English by the browser")
        driver.find_element(By.ID, "session").click()
        wait(driver, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#log li")) >= 1, "a card of the session")
        service.stop()
        wait(driver, lambda d: text(d, "status").startswith("Connection to the card service lost, reconnecting"),
             "the page saying that the service is gone")
        wait(driver, lambda d: d.find_element(By.ID, "session").get_attribute("aria-checked") == "false",
             "the session switched off")
        service.start()
        wait(driver, lambda d: text(d, "status") == "Reconnected to the card service", "the reconnection", seconds=40)
        cards = len(driver.find_elements(By.CSS_SELECTOR, "#log li"))
        wait(driver, lambda d: not d.find_element(By.ID, "scan").get_property("disabled"), "the scan button")
        driver.find_element(By.ID, "scan").click()
        wait(driver, lambda d: text(d, "status") == "Scan done", "a scan after the restart")
        check(len(driver.find_elements(By.CSS_SELECTOR, "#log li")) == cards + 1, "the scan's card in the log")


def screenshots(bin_folder, folder, target):
    """The page after a scan, in Chinese and in English, as the README shows it."""
    service = CardService(bin_folder, folder, RESIDENT)
    service.start()
    with in_browser(service, language="zh-CN") as driver:
        driver.set_window_size(1280, 1040)
        open_page(driver, service)
        scan_and_wait(driver, "name", RESIDENT_NAME)
        wait(driver, lambda d: d.find_element(By.ID, "presence").get_attribute("data-state") == "present",
             "the card in the slot")
        wait(driver, lambda d: image_loaded(d, "photo") and image_loaded(d, "front") and image_loaded(d, "back"),
             "the images")
        driver.find_element(By.TAG_NAME, "h1").click()  # no focus ring in the picture
        driver.save_screenshot(os.path.join(target, "counter-page-zh.png"))
        driver.find_element(By.ID, "language").click()
        driver.find_element(By.TAG_NAME, "h1").click()
        driver.save_screenshot(os.path.join(target, "counter-page-en.png"))


CASES = {"scan": case_scan, "session": case_session, "origins": case_origins, "restart": case_restart}


def main():
    if len(sys.argv) == 4 and sys.argv[2] == "--screenshots":
        with tempfile.TemporaryDirectory() as folder:
            screenshots(sys.argv[1], folder, sys.argv[3])
        return 0
    if len(sys.argv) != 3 or sys.argv[2] not in CASES:
        print(__doc__, file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory() as folder:
        try:
            CASES[sys.argv[2]](sys.argv[1], folder)
        except AssertionError as failure:
            print(f"FAILED: {failure}", file=sys.stderr)
            return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
