"""The browser engines the page is tested in, each behind the same small interface:

    open_browser(engine, out_dir, size, chromium_args, firefox_prefs, webkit_settings)
        a started browser with a fresh profile in out_dir (Chromium with the extra command
        line arguments, Firefox with the extra preferences, WebKitGTK with MiniBrowser's
        options for its settings): .driver (selenium's WebDriver
        interface, as far as the tests use it), .root_pid() (the process whose descendants
        are the browser), .console() (errors on the page's console since the last call, as
        [(level, message)]; WebKitGTK's driver has none to give), .quit() (ends it and
        whatever it left)
    ENGINES   the engine names: chromium, firefox, webkit
    problem(engine)
        why the engine cannot run here (a missing program or display), or None

chromium  headless Chromium through chromedriver (browser.Browser)
firefox   headless Firefox ESR through its Marionette protocol (marionette.Firefox)
webkit    WebKitGTK's MiniBrowser through WebKitWebDriver, on the X display in DISPLAY (it
          has no headless mode); it plays through GStreamer's pulsesink
"""

import os
import shutil
import signal

import browser
import marionette

ENGINES = ["chromium", "firefox", "webkit"]

WEBKIT_DRIVER = "/usr/bin/WebKitWebDriver"
WEBKIT_BROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"


def webkit_paths():
    driver = os.environ.get("QUELLET_WEBKITDRIVER") or WEBKIT_DRIVER
    program = os.environ.get("QUELLET_MINIBROWSER") or WEBKIT_BROWSER
    return shutil.which(driver), program if os.access(program, os.X_OK) else None


def problem(engine):
    if engine == "chromium":
        return browser.chromium_paths()[1]
    if engine == "firefox":
        if not marionette.firefox_path():
            return "no firefox-esr on PATH (package firefox-esr; or set QUELLET_FIREFOX)"
        return None
    if engine == "webkit":
        driver, program = webkit_paths()
        if not driver or not program:
            return "no WebKitWebDriver or MiniBrowser (package webkit2gtk-driver)"
        if not os.environ.get("DISPLAY"):
            return "WebKitGTK needs an X display (DISPLAY is not set)"
        return None
    return "unknown browser engine %r (one of %s)" % (engine, ", ".join(ENGINES))


class WebKit:
    def __init__(self, out_dir, size=(800, 600), settings=()):
        # Imported here: only this engine needs selenium's WebKitGTK part.
        from selenium import webdriver
        from selenium.webdriver.webkitgtk.options import Options

        driver, program = webkit_paths()
        o = Options()
        o.binary_location = program
        o.add_argument("--automation")
        # MiniBrowser's own options, one for each of WebKit's settings (--enable-javascript=false).
        for setting in settings:
            o.add_argument(setting)
        # Its caches and storage go to a profile of this run, not to the user's home.
        self.profile = os.path.join(out_dir, "webkit-profile")
        shutil.rmtree(self.profile, ignore_errors=True)
        os.makedirs(self.profile)
        self.env = {"XDG_CACHE_HOME": os.path.join(self.profile, "cache"),
                    "XDG_DATA_HOME": os.path.join(self.profile, "data")}
        saved = {k: os.environ.get(k) for k in self.env}
        os.environ.update(self.env)
        try:
            self.driver = webdriver.WebKitGTK(
                executable_path=driver, options=o,
                service_log_path=os.path.join(out_dir, "webkitwebdriver.log"))
        finally:
            for k, v in saved.items():
                if v is None:
                    os.environ.pop(k, None)
                else:
                    os.environ[k] = v
        self.pid = self.driver.service.process.pid
        self.driver.set_page_load_timeout(20)
        self.driver.set_script_timeout(20)
        try:
            self.driver.set_window_size(*size)
        except Exception:  # noqa: BLE001 - MiniBrowser keeps its own size then
            pass

    def root_pid(self):
        return self.pid

    def console(self):
        """WebKitWebDriver keeps no log of the page's console: nothing to tell."""
        return []

    def quit(self):
        left = browser.descendants(self.pid)
        try:
            self.driver.quit()
        except Exception:  # noqa: BLE001 - what is left is ended below
            pass
        for pid, _ in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass


def open_browser(engine, out_dir, size=(800, 600), chromium_args=(), firefox_prefs=None,
                 webkit_settings=()):
    why = problem(engine)
    if why:
        raise RuntimeError(why)
    if engine == "chromium":
        return browser.Browser(out_dir, size, chromium_args)
    if engine == "firefox":
        b = marionette.Firefox(out_dir, firefox_prefs)
        try:
            b.driver.command("WebDriver:SetWindowRect", {"width": size[0], "height": size[1]})
        except marionette.MarionetteError:
            pass
        return b
    return WebKit(out_dir, size, webkit_settings)
