"""A desktop session of its own for one test: an X server (Xvfb), a window manager (openbox), the
accessibility bus with its registry, and the program started as a user starts it; the checks and
the reading of the tree the tests share, and run_test, which starts, ends and reports a test. Run
inside dbus-run-session, which gives the session bus. Everything waits for what it means (a window,
an object, an event), never for a fixed time."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

DEADLINE = float(os.environ.get("ORV_ATSPI_DEADLINE", "180"))


def wait_until(what, probe, timeout=DEADLINE, step=0.05):
    """probe() until it returns something true; its value, or AssertionError naming `what`."""
    end = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("gave up waiting for " + what)
        time.sleep(step)


def end_process(process, grace=10):
    """Terminates the process; killed when it has not ended after `grace` seconds."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Desktop:
    """Xvfb, openbox and the AT-SPI bus; closed by close()."""

    def __init__(self, width=1600, height=1000):
        self.processes = []
        try:
            self._start(width, height)
        except BaseException:
            # Left running, the X server would keep the test's output open and hold CTest.
            self.close()
            raise

    def _start(self, width, height):
        # A free display of the server's choosing, the one ORV_ATSPI_DISPLAY names (":67"), or the
        # first free one of the range it names (":740-749"), so that tests run side by side each
        # get one of the displays the user may take.
        for chosen in self._displays(os.environ.get("ORV_ATSPI_DISPLAY", "")):
            number = self._start_x(chosen, width, height)
            if number:
                break
        else:
            raise AssertionError("Xvfb did not start on " + (os.environ.get("ORV_ATSPI_DISPLAY") or "a free display"))
        self.display = ":" + number
        self.size = (width, height)
        os.environ["DISPLAY"] = self.display
        # Windows activated before the manager runs are not activated at all: their keys go nowhere.
        # A manager that ends before it is up is started again, twice at most, and says why.
        for attempt in range(3):
            errors = tempfile.TemporaryFile()
            manager = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=errors)
            self.processes.append(manager)
            if wait_until("the window manager", lambda: manager.poll() is not None or self._manager_is_up()) is True \
                    and manager.poll() is None:
                break
            errors.seek(0)
            sys.stderr.write(f"openbox ended with status {manager.returncode}: "
                             f"{errors.read().decode(errors='replace').strip()}\n")
        else:
            raise AssertionError("openbox did not come up")
        # The bus the desktop's accessibility lives on; its registry starts on first use.
        self.processes.append(subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_until("the accessibility bus", self._bus_is_up)
        import pyatspi  # noqa: E402 (only once the bus is there to connect to)
        self.atspi = pyatspi
        wait_until("the accessibility registry", lambda: pyatspi.Registry.getDesktop(0) is not None)

    @staticmethod
    def _displays(named):
        if "-" not in named:
            return [named or None]
        first, last = named.lstrip(":").split("-", 1)
        return [f":{n}" for n in range(int(first), int(last.lstrip(":")) + 1)]

    def _start_x(self, chosen, width, height):
        """The display's number once Xvfb runs on it; None when it ended (the display is taken)."""
        read, write = os.pipe()
        xvfb = subprocess.Popen(["Xvfb"] + ([chosen] if chosen else []) + ["-displayfd", str(write), "-screen", "0",
                                f"{width}x{height}x24", "-nolisten", "tcp"], pass_fds=[write],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        if not number.endswith(b"\n"):
            end_process(xvfb)
            return None
        self.processes.append(xvfb)
        return number.decode().strip()

    @staticmethod
    def _manager_is_up():
        result = subprocess.run(["xprop", "-root", "_NET_SUPPORTED"], capture_output=True, text=True)
        return "_NET_ACTIVE_WINDOW" in result.stdout

    @staticmethod
    def _bus_is_up():
        result = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                 "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                 "string:org.a11y.Bus"], capture_output=True, text=True)
        return "boolean true" in result.stdout

    def close(self):
        for process in reversed(self.processes):
            end_process(process)


class Program:
    """The program in a home of its own, started with `arguments`."""

    def __init__(self, desktop, executable, arguments, home, extra_env=None):
        self.desktop = desktop
        self.home = home
        for sub in ("data", "config", "run", "tmp"):
            os.makedirs(os.path.join(home, sub), mode=0o700, exist_ok=True)
        self._skip_default_app_question()
        env = dict(os.environ)
        env.update({
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_RUNTIME_DIR": os.path.join(home, "run"),
            # Its own temporary folder: a program of another test is not taken for this one's.
            "TMPDIR": os.path.join(home, "tmp"),
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        })
        env.pop("QT_SCALE_FACTOR", None)
        env.update(extra_env or {})
        self.log = open(os.path.join(home, "program.log"), "w")
        self.process = subprocess.Popen([executable] + arguments, env=env, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        pyatspi = desktop.atspi
        self.app = wait_until("the program on the accessibility bus", self._find_app)
        self.window = wait_until("the main window", lambda: self.frame("Orvendel PDF"))
        self.window_id = wait_until("the main window on the X server", self._x_window)
        subprocess.run(["xdotool", "windowactivate", "--sync", self.window_id], check=False)

    def _skip_default_app_question(self):
        config = os.path.join(self.home, "data", "orvendel", "config")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "AppCfgFile.json"), "w") as f:
            f.write('{"Custom": {"DefaultCheck": {"CheckDay": 0, "CheckEnable": false, '
                    '"LastDate": "%s"}}}' % time.strftime("%Y-%m-%dT%H:%M:%S.000"))

    def _find_app(self):
        desktop = self.desktop.atspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.name == "orvendel" and app.get_process_id() == self.process.pid:
                    return app
            except Exception:
                continue
        return None

    def _x_window(self):
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid)],
                                capture_output=True, text=True)
        ids = result.stdout.split()
        return ids[-1] if ids else None

    def frames(self):
        found = []
        try:
            for i in range(self.app.childCount):
                child = self.app.getChildAtIndex(i)
                if child is not None:
                    found.append(child)
        except Exception:
            pass
        return found

    def frame(self, name):
        for frame in self.frames():
            try:
                if frame.name == name and frame.getState().contains(self.desktop.atspi.STATE_SHOWING):
                    return frame
            except Exception:
                continue
        return None

    def keys(self, *names):
        """Presses the keys on the X server, as the user does, into the focused window."""
        for name in names:
            subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)

    def type(self, text):
        subprocess.run(["xdotool", "type", "--delay", "30", text], check=True)

    def running(self):
        return self.process.poll() is None

    def stop(self):
        if self.running():
            self.process.kill()
            self.process.wait()
        self.log.close()


def temporary_home(prefix):
    base = os.environ.get("ORV_ATSPI_TMP") or None
    return tempfile.mkdtemp(prefix=prefix, dir=base)


def copy_document(source, folder, name):
    target = os.path.join(folder, name)
    shutil.copyfile(source, target)
    os.chmod(target, 0o600)
    return target


def log(text):
    print(text, flush=True)
    sys.stdout.flush()


def describe(node):
    try:
        return f"{node.getRoleName()} '{node.name}'"
    except Exception:
        return "(gone)"


class Session:
    """The checks of one test and what it reads of the tree and the focus."""

    def __init__(self, desktop):
        self.desktop = desktop
        self.atspi = desktop.atspi
        self.failures = []
        self.focus_events = []
        self.atspi.Registry.registerEventListener(self._on_focus, "object:state-changed:focused")

    # ---- checks -------------------------------------------------------------------------------
    def check(self, condition, text):
        log(("ok    " if condition else "FAIL  ") + text)
        if not condition:
            self.failures.append(text)
        return condition

    # ---- the tree -----------------------------------------------------------------------------
    def children(self, node):
        try:
            return [c for c in (node.getChildAtIndex(i) for i in range(node.childCount)) if c is not None]
        except Exception:
            return []

    def walk(self, node, showing_only=False):
        """Every object under `node` (itself included), depth first; a combo box's entries are values."""
        stack = [node]
        while stack:
            current = stack.pop()
            yield current
            try:
                role = current.getRole()
                if role == self.atspi.ROLE_COMBO_BOX:
                    continue
                if showing_only and current is not node and not self.showing(current):
                    continue
            except Exception:
                continue
            stack.extend(reversed(self.children(current)))

    def showing(self, node):
        try:
            return node.getState().contains(self.atspi.STATE_SHOWING)
        except Exception:
            return False

    def state(self, node, state):
        try:
            return node.getState().contains(state)
        except Exception:
            return False

    def find(self, root, role_name, name, showing_only=False):
        for node in self.walk(root, showing_only):
            try:
                if node.getRoleName() == role_name and node.name == name:
                    return node
            except Exception:
                continue
        return None

    def actions(self, node):
        try:
            action = node.queryAction()
            return {action.getName(i): i for i in range(action.nActions)}
        except Exception:
            return {}

    def do_action(self, node, name):
        index = self.actions(node).get(name)
        if index is None:
            return False
        return node.queryAction().doAction(index)

    # ---- focus, as the events tell it ---------------------------------------------------------
    def _on_focus(self, event):
        if event.detail1 == 1:
            self.focus_events.append(event.source)

    def pump(self):
        from gi.repository import GLib
        context = GLib.MainContext.default()
        while context.pending():
            context.iteration(False)

    def press_and_wait_focus(self, program, key):
        """Presses `key` and returns the object the focus moved to."""
        self.pump()
        self.focus_events.clear()
        program.keys(key)

        def moved():
            self.pump()
            return self.focus_events[-1] if self.focus_events else None
        return wait_until("the focus to move on " + key, moved)


def wait_loaded(session, program):
    """The document is in once its page count shows in the status bar."""
    wait_until("the document to load", lambda: any(n.getRoleName() == "text" and n.name == "Page Number"
                                                  and "/" in n.queryText().getText(0, -1)
                                                  for n in session.walk(program.window, True)))


class TestRun:
    """What one test started in its desktop: its programs and whatever else must end with it."""

    def __init__(self, desktop, session, home):
        self.desktop = desktop
        self.session = session
        self.home = home
        self._closers = []

    def program(self, executable, arguments, name, extra_env=None):
        """The program started in the home's folder `name`; it is stopped when the test ends."""
        program = Program(self.desktop, executable, arguments, os.path.join(self.home, name), extra_env)
        self._closers.append(program.stop)
        return program

    def on_close(self, close):
        self._closers.append(close)

    def close(self):
        for close in reversed(self._closers):
            close()


def run_test(prefix, body, session_class=Session, tools=(), options=()):
    """The whole test: its arguments (--program, --document and `options`), a skip when the document
    or one of `tools` is missing, the desktop, a home under ORV_ATSPI_TMP, body(run, args), and
    everything ended whatever happened. The exit status: 0 when every check passed."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--document", required=True)
    for option in options:
        parser.add_argument(option)
    args = parser.parse_args()
    missing = ([] if os.path.exists(args.document) else [args.document]) + [t for t in tools if not shutil.which(t)]
    if missing:
        log("SKIP: " + " and ".join(missing) + " not installed")
        return 0
    desktop = Desktop()
    run = None
    try:
        home = temporary_home(prefix)
        run = TestRun(desktop, session_class(desktop), home)
        body(run, args)
    finally:
        if run:
            run.close()
        desktop.close()
    if run.session.failures:
        log(f"{len(run.session.failures)} check(s) failed; the logs are in {home}")
        return 1
    shutil.rmtree(home, ignore_errors=True)
    log("all checks passed")
    return 0
