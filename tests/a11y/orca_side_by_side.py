#!/usr/bin/python3
"""What Orca says with this program and with Evince for the same steps on the same documents,
from Orca's debug log: the document opened, page 1 read by line with the caret, the contents
page's links, Tab and F6 to the controls, the question on closing a changed document, a wrong
password. Prints a Markdown table, step by step, of each viewer's spoken lines.

Not a test: a record to compare by. Each step waits for the key's own event (a focus or caret
event of the viewer) and then for Orca's log to be still for a moment.

Usage (inside dbus-run-session, ORV_ATSPI_DISPLAY to choose the X display):
  orca_side_by_side.py --program <orvendel> [--evince /usr/bin/evince]
                       [--document R-intro.pdf] [--output table.md]"""

import argparse
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_session import (Desktop, Program, Session, copy_document, log, temporary_home,  # noqa: E402
                           wait_loaded, wait_until)
from tst_atspi import modify_title  # noqa: E402
from tst_orca import Orca  # noqa: E402

QUIET_S = 1.5


class Listener(Session):
    """The session, with the caret events too: a step is over once its event came."""

    def __init__(self, desktop):
        super().__init__(desktop)
        self.events = 0
        self.atspi.Registry.registerEventListener(self._on_any, "object:text-caret-moved",
                                                  "object:state-changed:focused", "window:activate")

    def _on_any(self, event):
        self.events += 1


class Viewer:
    """A viewer's process on the bus and on the X server; started in a home of its own."""

    def __init__(self, desktop, command, home):
        self.desktop = desktop
        os.makedirs(os.path.join(home, "run"), mode=0o700, exist_ok=True)
        env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=os.path.join(home, "run"),
                   XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_DATA_HOME=os.path.join(home, "data"),
                   GTK_A11Y="atspi", NO_AT_BRIDGE="0")
        self.log = open(os.path.join(home, "viewer.log"), "w")
        self.process = subprocess.Popen(command, env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self.window_id = wait_until("the viewer's window", self._x_window)
        subprocess.run(["xdotool", "windowactivate", "--sync", self.window_id], check=False)

    def _x_window(self):
        done = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid)],
                              capture_output=True, text=True)
        ids = done.stdout.split()
        return ids[-1] if ids else None

    def keys(self, *names):
        for name in names:
            subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)

    def type(self, text):
        subprocess.run(["xdotool", "type", "--delay", "30", text], check=True)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


def settle(session, orca, events_before, timeout=12):
    """Waits for an event after `events_before`, then for Orca's log to be still for QUIET_S."""
    end = time.monotonic() + timeout
    while session.events == events_before and time.monotonic() < end:
        session.pump()
        time.sleep(0.05)
    last, still = orca.mark(), time.monotonic()
    while time.monotonic() < end:
        session.pump()
        time.sleep(0.1)
        now = orca.mark()
        if now != last:
            last, still = now, time.monotonic()
        elif time.monotonic() - still >= QUIET_S:
            break


class Recorder:
    def __init__(self, session, orca):
        self.session, self.orca = session, orca
        self.rows = {}  # step -> viewer -> [(keys, said)]

    def step(self, viewer_name, step, label, action, expect=None):
        """`action`, then what Orca says until it is still; with `expect`, first until Orca has
        said those words (a slow answer: a password tried, a question that comes after a check)."""
        self.session.pump()
        events, mark = self.session.events, self.orca.mark()
        action()
        if expect:
            self.orca.wait_said(mark, expect, f"Orca to say {expect!r}", timeout=120)
        settle(self.session, self.orca, events)
        said = [s.replace("{'established': False}", "").strip() for s in self.orca.said_since(mark)]
        log(f"[{viewer_name}] {step} / {label} => {said}")
        self.rows.setdefault(step, {}).setdefault(viewer_name, []).append((label, said))

    def until(self, viewer_name, step, viewer, key, want, presses=20):
        """`key` until the focus is on `want` (role, name); one row for all the presses."""
        session = self.session
        session.pump()
        events, mark = session.events, self.orca.mark()
        count = 0
        for count in range(1, presses + 1):
            focus = session.press_and_wait_focus(viewer, key)
            try:
                if (focus.getRoleName(), focus.name) == want:
                    break
            except Exception:
                continue
        settle(session, self.orca, events)
        said = [s.replace("{'established': False}", "").strip() for s in self.orca.said_since(mark)]
        label = f"{key} x{count}"
        log(f"[{viewer_name}] {step} / {label} => {said}")
        self.rows.setdefault(step, {}).setdefault(viewer_name, []).append((label, said))

    def keys(self, viewer_name, step, viewer, *keys):
        for key in keys:
            self.step(viewer_name, step, key, lambda key=key: viewer.keys(key))


STEPS = ["open", "page 1 by line", "contents page links", "Tab / F6 to the controls", "close question",
         "wrong password"]


def click(session, node):
    box = node.queryComponent().getExtents(session.atspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", "--sync", str(box.x + box.width // 2), str(box.y + box.height // 2),
                    "click", "1"], check=True)


def add_note_by_mouse(session, viewer):
    app = wait_until("Evince on the bus", lambda: next(
        (a for a in session.children(session.atspi.Registry.getDesktop(0))
         if a.get_process_id() == viewer.process.pid), None))
    click(session, wait_until("the Annotate button", lambda: session.find(app, "toggle button", "Annotate document",
                                                                         showing_only=True)))
    click(session, wait_until("the note button", lambda: next(
        (n for n in session.walk(app, True) if n.getRoleName() == "toggle button" and "ext" in (n.name or "")
         and n.name != "Annotate document"), None)))
    page = wait_until("a page", lambda: next(
        (n for n in session.walk(app, True) if n.getRoleName() == "page"), None))
    click(session, page)
    viewer.keys("Escape")


def run_evince(rec, desktop, evince, document, locked, home, contents):
    name = "Evince"
    holder = {}
    try:
        rec.step(name, "open", "evince " + os.path.basename(document),
                 lambda: holder.__setitem__("v", Viewer(desktop, [evince, document], os.path.join(home, "e1"))))
        viewer = holder["v"]
        # Caret navigation: F7 asks once whether to turn it on, in a bar the keys reach by Tab.
        rec.keys(name, "page 1 by line", viewer, "F7")
        rec.until(name, "page 1 by line", viewer, "Tab", ("push button", "Enable"))
        rec.keys(name, "page 1 by line", viewer, "Return", "ctrl+Home", "Down", "Down", "Down", "Down")
        rec.keys(name, "contents page links", viewer, "ctrl+l")
        rec.step(name, "contents page links", f"{contents} Return",
                 lambda: (viewer.type(str(contents)), viewer.keys("Return")))
        rec.keys(name, "contents page links", viewer, "Down", "Down", "Down")
        # Orca's structural navigation of Evince's pages: K is the next link.
        rec.keys(name, "contents page links", viewer, "k", "k")
        rec.keys(name, "Tab / F6 to the controls", viewer, "Tab", "Tab", "Tab", "Tab", "F6", "F6")
        # Evince makes no change by the keys alone: a note added with the mouse, then Ctrl+W.
        rec.step(name, "close question", "(mouse: a note added)", lambda: add_note_by_mouse(rec.session, viewer))
        rec.step(name, "close question", "ctrl+w", lambda: viewer.keys("ctrl+w"), expect="before closing")
        holder.pop("v").stop()
        rec.step(name, "wrong password", "evince locked.pdf",
                 lambda: holder.__setitem__("v", Viewer(desktop, [evince, locked], os.path.join(home, "e2"))))
        viewer = holder["v"]
        rec.step(name, "wrong password", "wrong Return", lambda: (viewer.type("wrong"), viewer.keys("Return")),
                 expect="locked and requires a password")
    finally:
        if "v" in holder:
            holder["v"].stop()


def run_orvendel(rec, desktop, program_path, document, locked, home, contents):
    name = "Orvendel PDF"
    session = rec.session
    holder = {}
    try:
        rec.step(name, "open", "orvendel " + os.path.basename(document), lambda: holder.__setitem__(
            "p", Program(desktop, program_path, [document], os.path.join(home, "o1"))))
        program = holder["p"]
        wait_loaded(session, program)
        view = session.find(program.window, "document frame", "Pages")
        # The user's road to the pages: F6 until the page view has the keys.
        for _ in range(6):
            rec.keys(name, "page 1 by line", program, "F6")
            if session.state(view, session.atspi.STATE_FOCUSED):
                break
        rec.keys(name, "page 1 by line", program, "F7", "ctrl+Home", "Down", "Down", "Down", "Down")
        # Ctrl+Right turns the page while the caret is off; F7 puts it at the page's start.
        rec.keys(name, "contents page links", program, "F7", *["ctrl+Right"] * (contents - 1), "F7", "Down", "Down",
                 "Down")
        rec.keys(name, "Tab / F6 to the controls", program, "Escape", "Tab", "Tab", "Tab", "Tab", "F6", "F6")
        rec.step(name, "close question", "Ctrl+D, title typed, Apply",
                 lambda: modify_title(session, program))
        rec.step(name, "close question", "ctrl+w", lambda: program.keys("ctrl+w"), expect="Do you want to save")
        program.keys("Escape")
        program.stop()
        holder.clear()
        rec.step(name, "wrong password", "orvendel locked.pdf", lambda: holder.__setitem__(
            "p", Program(desktop, program_path, [locked], os.path.join(home, "o2"))))
        program = holder["p"]
        prompt = wait_until("the prompt on the X server", lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--pid", str(program.process.pid), "--name", "Encrypted File"],
            capture_output=True, text=True).stdout.split(), timeout=60)
        subprocess.run(["xdotool", "windowactivate", "--sync", prompt[-1]], check=False)
        wait_until("the password field to have the keys", lambda: any(
            n.getRole() == session.atspi.ROLE_PASSWORD_TEXT and session.state(n, session.atspi.STATE_FOCUSED)
            for n in session.walk(program.app)), timeout=120)
        rec.step(name, "wrong password", "wrong Return", lambda: (program.type("wrong"), program.keys("Return")),
                 expect="Incorrect password")
    finally:
        if "p" in holder:
            holder["p"].stop()


def table(rows, viewers):
    out = ["| Step | Keys | " + " | ".join(viewers) + " |", "|---|---|" + "---|" * len(viewers)]
    for step in STEPS:
        per = rows.get(step, {})
        depth = max((len(per.get(v, [])) for v in viewers), default=0)
        for i in range(depth):
            cells = []
            keys = []
            for v in viewers:
                entries = per.get(v, [])
                if i < len(entries):
                    keys.append(entries[i][0])
                    cells.append(" / ".join(entries[i][1]).replace("|", "\\|") or "(nothing)")
                else:
                    cells.append("")
            out.append(f"| {step if i == 0 else ''} | {' ; '.join(dict.fromkeys(keys))} | " + " | ".join(cells) + " |")
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--evince", default=shutil.which("evince"))
    parser.add_argument("--document", default="/usr/share/R/doc/manual/R-intro.pdf")
    parser.add_argument("--contents-page", type=int, default=3, help="a page of links (R-intro: 3, cplusplus: 4)")
    parser.add_argument("--output")
    parser.add_argument("--only", choices=["evince", "orvendel"])
    args = parser.parse_args()
    if not shutil.which("orca") or not args.evince:
        log("Orca and Evince are needed")
        return 2
    desktop = Desktop()
    home = temporary_home("orv-side-")
    orca = None
    try:
        session = Listener(desktop)
        orca = Orca(os.path.join(home, "orca"))
        document = copy_document(args.document, home, os.path.basename(args.document))
        locked = os.path.join(home, "locked.pdf")
        subprocess.run(["qpdf", "--encrypt", "right", "owner", "256", "--", document, locked], check=True)
        rec = Recorder(session, orca)
        if args.only != "orvendel":
            run_evince(rec, desktop, args.evince, document, locked, home, args.contents_page)
        if args.only != "evince":
            run_orvendel(rec, desktop, args.program, document, locked, home, args.contents_page)
        text = table(rec.rows, ["Evince", "Orvendel PDF"])
        print(text)
        if args.output:
            with open(args.output, "w") as f:
                f.write(text + "\n")
    finally:
        if orca:
            orca.stop()
        desktop.close()
    log("Orca's log: " + os.path.join(home, "orca", "orca-debug.txt"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
