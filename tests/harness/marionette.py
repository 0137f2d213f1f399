"""A small client of Firefox's Marionette protocol (Debian has no geckodriver), with the part
of selenium's WebDriver interface that the page's tests use, so that they drive Firefox and
the other browsers alike.

The protocol: Firefox started with --marionette listens on 127.0.0.1 (marionette.port 0: a
free port, written to MarionetteActivePort in the profile). Every message either way is
"LENGTH:JSON"; the server first sends {"applicationType": "gecko", "marionetteProtocol": 3},
then answers each command [0, id, name, parameters] with [1, id, error, result].

    Firefox(out_dir, prefs)     Firefox ESR, headless, with a fresh profile in out_dir and a
                                session open; .driver is a Marionette (below); quit() ends it
    Marionette(address)         a session on a running Firefox:
        get(url), refresh(), title, execute_script(js, *args), execute_async_script(js, *args),
        set_script_timeout(s), set_page_load_timeout(s), find_element(by, value) ->
        Element (click(), send_keys(text)), send_keys(text) (to the focused element, as key
        actions), quit()

Every wait is bounded: a command answers within its own time limit or raises
MarionetteError.
"""

import json
import os
import shutil
import signal
import socket
import subprocess
import time

ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"

# A profile for tests: no network of its own, no first-run pages, sound without a gesture
# only where a test asks for it (the page's own gesture handling is what is tested).
PREFS = {
    "marionette.port": 0,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.startup.page": 0,
    "browser.aboutwelcome.enabled": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "datareporting.healthreport.uploadEnabled": False,
    "toolkit.telemetry.enabled": False,
    "app.update.disabledForTesting": True,
    "app.normandy.enabled": False,
    "services.settings.server": "http://127.0.0.1:9/",
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False,
    "browser.safebrowsing.downloads.enabled": False,
    "extensions.update.enabled": False,
    "extensions.getAddons.cache.enabled": False,
    "browser.newtabpage.enabled": False,
    "browser.ping-centre.telemetry": False,
    "dom.serviceWorkers.testing.enabled": True,
    # The page's console on standard output (Firefox.console() reads it from there).
    "devtools.console.stdout.content": True,
}


class MarionetteError(RuntimeError):
    pass


class Element:
    def __init__(self, session, ref):
        self.session = session
        self.ref = ref

    def _command(self, command, **parameters):
        return self.session.command(command, dict(parameters, id=self.ref)).get("value")

    def click(self):
        self._command("WebDriver:ElementClick")

    def send_keys(self, text):
        self._command("WebDriver:ElementSendKeys", text=text)

    def get_attribute(self, name):
        # As selenium's: the property where there is one, else the attribute.
        value = self._command("WebDriver:GetElementProperty", name=name)
        if value is None:
            value = self._command("WebDriver:GetElementAttribute", name=name)
        return None if value is None else str(value) if not isinstance(value, bool) else \
            ("true" if value else None)

    def get_dom_attribute(self, name):
        return self._command("WebDriver:GetElementAttribute", name=name)

    def is_displayed(self):
        return bool(self._command("WebDriver:IsElementDisplayed"))

    def is_selected(self):
        return bool(self._command("WebDriver:IsElementSelected"))

    def is_enabled(self):
        return bool(self._command("WebDriver:IsElementEnabled"))

    @property
    def text(self):
        return self._command("WebDriver:GetElementText")

    @property
    def tag_name(self):
        return self._command("WebDriver:GetElementTagName")

    def find_elements(self, by, value):
        by, value = _locator(by, value)
        found = self.session.command("WebDriver:FindElements",
                                     {"using": by, "value": value, "element": self.ref})
        return [Element(self.session, e[ELEMENT_KEY]) for e in found.get("value", [])]


def _locator(by, value):
    # selenium's By.ID and By.NAME are not among the protocol's strategies; as selenium does.
    if by == "id":
        return "css selector", '[id="%s"]' % value
    if by == "name":
        return "css selector", '[name="%s"]' % value
    return by, value


def _encode(value):
    # Elements passed to a script go as the protocol's element references.
    if isinstance(value, Element):
        return {ELEMENT_KEY: value.ref}
    if isinstance(value, (list, tuple)):
        return [_encode(v) for v in value]
    return value


class Marionette:
    def __init__(self, port, host="127.0.0.1", connect_seconds=30):
        deadline = time.monotonic() + connect_seconds
        while True:
            try:
                self.sock = socket.create_connection((host, port), timeout=5)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise MarionetteError("no Marionette server on port %d" % port)
                time.sleep(0.1)
        self.buffer = b""
        self.next_id = 0
        self.script_seconds = 30
        self.page_seconds = 30
        hello = self._receive(10)
        if hello.get("marionetteProtocol") != 3:
            raise MarionetteError("unexpected Marionette greeting %r" % hello)
        self.capabilities = self.command("WebDriver:NewSession",
                                         {"strictFileInteractability": True}).get("capabilities")

    def _receive(self, seconds):
        deadline = time.monotonic() + seconds
        while True:
            head, colon, rest = self.buffer.partition(b":")
            if colon:
                length = int(head)
                if len(rest) >= length:
                    self.buffer = rest[length:]
                    return json.loads(rest[:length])
            left = deadline - time.monotonic()
            if left <= 0:
                raise MarionetteError("no answer from Marionette within %g s" % seconds)
            self.sock.settimeout(left)
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                continue
            if not data:
                raise MarionetteError("Marionette closed the connection")
            self.buffer += data

    def command(self, name, parameters=None, seconds=None):
        self.next_id += 1
        body = json.dumps([0, self.next_id, name, parameters or {}]).encode()
        self.sock.sendall(b"%d:%s" % (len(body), body))
        if seconds is None:
            seconds = max(self.script_seconds, self.page_seconds) + 10
        while True:
            reply = self._receive(seconds)
            if reply[0] == 1 and reply[1] == self.next_id:
                break
        error, result = reply[2], reply[3]
        if error:
            raise MarionetteError("%s: %s: %s" % (name, error.get("error"), error.get("message")))
        return result if isinstance(result, dict) else {"value": result}

    def _decode(self, value):
        if isinstance(value, dict):
            if ELEMENT_KEY in value:
                return Element(self, value[ELEMENT_KEY])
            return {k: self._decode(v) for k, v in value.items()}
        if isinstance(value, list):
            return [self._decode(v) for v in value]
        return value

    def set_script_timeout(self, seconds):
        self.script_seconds = seconds
        self.command("WebDriver:SetTimeouts", {"script": int(seconds * 1000)}, 10)

    def set_page_load_timeout(self, seconds):
        self.page_seconds = seconds
        self.command("WebDriver:SetTimeouts", {"pageLoad": int(seconds * 1000)}, 10)

    def get(self, url):
        self.command("WebDriver:Navigate", {"url": url})

    @property
    def title(self):
        return self.command("WebDriver:GetTitle").get("value")

    def refresh(self):
        self.command("WebDriver:Refresh")

    def execute_script(self, script, *args):
        return self._decode(self.command("WebDriver:ExecuteScript",
                                         {"script": script, "args": _encode(list(args))})
                            .get("value"))

    def execute_async_script(self, script, *args):
        # Marionette's async scripts end through the last argument, as selenium's do.
        return self._decode(self.command("WebDriver:ExecuteAsyncScript",
                                         {"script": script, "args": _encode(list(args))})
                            .get("value"))

    def find_element(self, by, value):
        by, value = _locator(by, value)
        found = self.command("WebDriver:FindElement", {"using": by, "value": value})
        return Element(self, found["value"][ELEMENT_KEY])

    def find_elements(self, by, value):
        by, value = _locator(by, value)
        found = self.command("WebDriver:FindElements", {"using": by, "value": value})
        return [Element(self, e[ELEMENT_KEY]) for e in found.get("value", [])]

    def execute(self, name, parameters=None):
        """selenium's own entry for the commands its ActionChains sends."""
        names = {"actions": "WebDriver:PerformActions",
                 "clearActionState": "WebDriver:ReleaseActions"}
        if name not in names:
            raise MarionetteError("no Marionette command for selenium's %r" % name)
        return self.command(names[name], parameters)

    def send_keys(self, text):
        """Types text into whatever has the focus, as the keyboard would (key actions)."""
        actions = []
        for ch in text:
            actions += [{"type": "keyDown", "value": ch}, {"type": "keyUp", "value": ch}]
        self.command("WebDriver:PerformActions",
                     {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
        self.command("WebDriver:ReleaseActions")

    def quit(self):
        try:
            self.command("Marionette:Quit", {"flags": ["eForceQuit"]}, 10)
        except (MarionetteError, OSError):
            pass
        try:
            self.sock.close()
        except OSError:
            pass


def firefox_path():
    """The Firefox program, or None: QUELLET_FIREFOX, else firefox-esr or firefox on PATH."""
    given = os.environ.get("QUELLET_FIREFOX")
    if given:
        return shutil.which(given)
    return shutil.which("firefox-esr") or shutil.which("firefox")


class Firefox:
    def __init__(self, out_dir, prefs=None, start_seconds=60):
        program = firefox_path()
        if not program:
            raise RuntimeError("no firefox-esr on PATH (package firefox-esr; or set "
                               "QUELLET_FIREFOX)")
        self.profile = os.path.join(out_dir, "firefox-profile")
        shutil.rmtree(self.profile, ignore_errors=True)
        os.makedirs(self.profile)
        with open(os.path.join(self.profile, "user.js"), "w") as f:
            for name, value in dict(PREFS, **(prefs or {})).items():
                f.write("user_pref(%s, %s);\n" % (json.dumps(name), json.dumps(value)))
        self.log = open(os.path.join(out_dir, "firefox.log"), "w", buffering=1)
        self.process = subprocess.Popen(
            [program, "--headless", "--marionette", "--no-remote", "--profile", self.profile],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT,
            start_new_session=True, env=dict(os.environ, MOZ_CRASHREPORTER_DISABLE="1"))
        port_file = os.path.join(self.profile, "MarionetteActivePort")
        deadline = time.monotonic() + start_seconds
        port = None
        while port is None:
            if self.process.poll() is not None:
                self.quit()
                raise RuntimeError("firefox exited with status %d at start (see firefox.log)"
                                   % self.process.returncode)
            if time.monotonic() > deadline:
                self.quit()
                raise RuntimeError("firefox opened no Marionette port within %d s"
                                   % start_seconds)
            try:
                with open(port_file) as f:
                    port = int(f.read().strip() or "x")
            except (OSError, ValueError):
                port = None
                time.sleep(0.1)
        try:
            self.driver = Marionette(port, connect_seconds=max(1, deadline - time.monotonic()))
        except Exception:
            self.quit()
            raise

    def root_pid(self):
        return self.process.pid

    def console(self):
        """[(level, message)] of the errors on the pages' console since the last call, as
        chromedriver's browser log gives them ("SEVERE"): the pages' console.error calls and
        their uncaught script errors, which Firefox writes to its standard output."""
        found = []
        try:
            with open(self.log.name, errors="replace") as f:
                f.seek(getattr(self, "console_at", 0))
                text = f.read()
                self.console_at = f.tell()
        except OSError:
            return found
        for line in text.splitlines():
            # A page's own console.error is quoted; Firefox's own parts name themselves.
            if line.startswith('console.error: "') or line.startswith("JavaScript error: http"):
                found.append(("SEVERE", line))
        return found

    def quit(self):
        driver = getattr(self, "driver", None)
        if driver is not None:
            driver.quit()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            pass
        # Its content processes share its session: end whatever is left of it.
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except OSError:
            pass
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            pass
        self.log.close()
