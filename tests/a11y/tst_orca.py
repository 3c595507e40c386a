#!/usr/bin/python3
"""What Orca itself says with the program, from Orca's debug log (its speech going to
speech-dispatcher's dummy module): a Tab walk of the start page and of a document window, where
every stop must be spoken with its name and no container read out on the way; F6 to the pages
and the caret's Down, which must read page 1's lines; the print dialog and its Tab stops; Ctrl+W
on a changed document, whose question must be spoken; a search's hit and a new highlight, which
must be spoken; a long search, whose progress must be told while it runs; a finished conversion;
and a wrong password, whose message must be spoken.

Usage (inside dbus-run-session): tst_orca.py --program <orvendel> --document <R-intro.pdf>"""

import fcntl
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_session import copy_document, describe, end_process, log, run_test, wait_loaded, wait_until  # noqa: E402
from tst_atspi import modify_title  # noqa: E402
from tst_reading import engine_lines  # noqa: E402

SPOKEN = re.compile(r" - SPEECH OUTPUT: '(.*)'(\{.*\})?\s*$")
# What Orca says of a container that only holds others: said at every move into it, it is noise.
NOISE = {"layered pane", "filler", "panel"}


class Orca:
    """Orca with a home of its own, speaking to the dummy module; what it said, from its log."""

    def __init__(self, home):
        self.home = home
        config = os.path.join(home, ".config", "speech-dispatcher")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "speechd.conf"), "w") as f:
            f.write('AddModule "dummy" "sd_dummy" ""\nDefaultModule dummy\n')
        runtime = os.path.join(home, "run")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        self.log_path = os.path.join(home, "orca-debug.txt")
        # One Orca per user: a second one will not start, and "--replace" kills every other. Test
        # runs beside each other (build folders of one user on one machine) take turns.
        self.lock = open(os.path.join(tempfile.gettempdir(), f"orv-tst-orca-{os.getuid()}.lock"), "w")
        fcntl.flock(self.lock, fcntl.LOCK_EX)
        wait_until("no other Orca to run", lambda: not other_orcas(), timeout=120)
        env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   ORV_ORCA_DEBUG_FILE=self.log_path,
                   PYTHONPATH=os.path.join(os.path.dirname(os.path.abspath(__file__)), "orca_log"))
        self.process = subprocess.Popen(["orca", "--debug-file=" + self.log_path], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_until("Orca to speak", lambda: any("Screen reader on" in s for s in self.spoken()), timeout=120)
        except AssertionError:
            self.stop()
            raise

    def spoken(self):
        try:
            with open(self.log_path, errors="replace") as f:
                return [m.group(1) for m in (SPOKEN.search(line) for line in f) if m]
        except FileNotFoundError:
            return []

    def follows(self, node):
        """Whether Orca's latest focus (its locusOfFocus) is `node`, by role and name."""
        want = f"[{node.getRoleName()} | {node.name}]"
        try:
            with open(self.log_path, errors="replace") as f:
                loci = [line for line in f if "locusOfFocus" in line]
        except FileNotFoundError:
            return False
        return bool(loci) and (f"locusOfFocus: {want}" in loci[-1] or f" to {want}." in loci[-1])

    def mark(self):
        return len(self.spoken())

    def said_since(self, mark):
        return self.spoken()[mark:]

    def wait_said(self, mark, words, what, timeout=60):
        """Waits until Orca has said `words` (case-insensitive) since `mark`; what it said, or None."""
        want = words.lower()
        try:
            return wait_until(what, lambda: [s for s in self.said_since(mark) if want in s.lower()] or None,
                              timeout=timeout)
        except AssertionError:
            return None

    def stop(self):
        end_process(self.process)
        self.lock.close()


def other_orcas():
    """Orca processes of this user (Orca's own test for another instance)."""
    done = subprocess.run(["pgrep", "-u", str(os.getuid()), "-x", "orca"], capture_output=True, text=True)
    return done.stdout.split()


def spoken_name(session, node):
    """What Orca names a focused object by: a combo box by its label (its own name is its value,
    which Orca says once it changes), anything else by its name."""
    name = (node.name or "").strip()
    try:
        if node.getRole() == session.atspi.ROLE_COMBO_BOX:
            for relation in node.getRelationSet():
                if relation.getRelationType() == session.atspi.RELATION_LABELLED_BY:
                    return (relation.getTarget(0).name or "").strip() or name
    except Exception:
        pass
    return name


def tab_walk(session, orca, program, label, presses):
    """Tab through `presses` stops; each must be spoken with its name."""
    # A first stop while Orca still takes in the window that just came: a focus the program gave
    # before Orca handled the key is taken silently. The walk starts once Orca follows the focus.
    focus = session.press_and_wait_focus(program, "Tab")
    wait_until("Orca to follow the focus", lambda: orca.follows(focus), timeout=60)
    silent = []
    start = orca.mark()
    for _ in range(presses):
        mark = orca.mark()
        focus = session.press_and_wait_focus(program, "Tab")
        name = spoken_name(session, focus)
        if not name:
            silent.append(describe(focus) + " (no name)")
            continue
        said = orca.wait_said(mark, name, f"Orca to say {name!r}", timeout=15)
        log(f"      {label}: {describe(focus)} => {orca.said_since(mark)}")
        if not said:
            silent.append(f"{describe(focus)}: said {orca.said_since(mark)}")
    session.check(not silent, f"{label}: every Tab stop is spoken with its name"
                  + (f" ({len(silent)} of {presses} not: {silent[:6]})" if silent else f" ({presses} stops)"))
    # Containers that only hold others are not read out on the way.
    noise = [s for s in orca.said_since(start) if s.strip(". ") in NOISE]
    session.check(not noise, f"{label}: no container is read out on the way ({noise[:4]})")


def lines_are_read(session, orca, program, document):
    """F6 from part to part to the pages, each part's stop spoken; then F7 and Down, as with
    Evince's caret: Orca reads each line the caret comes to, the engine's lines of page 1."""
    view = session.find(program.window, "document frame", "Pages")
    stops = []
    for _ in range(8):
        mark = orca.mark()
        focus = session.press_and_wait_focus(program, "F6")
        name = (focus.name or "").strip()
        said = orca.wait_said(mark, name, f"Orca to say {name!r}", timeout=15) if name else None
        stops.append((describe(focus), bool(said)))
        if focus == view:
            break
    session.check(stops[-1][0] == "document frame 'Pages'" and all(said for _, said in stops),
                  f"F6 reaches the pages, every part's stop spoken ({stops})")
    mark = orca.mark()
    program.keys("F7")
    said = orca.wait_said(mark, "Caret navigation on", "Orca to say the caret is on")
    session.check(bool(said) and any("An Introduction to R" in s for s in orca.said_since(mark)),
                  f"F7 is told, with the caret's line ({orca.said_since(mark)[:4]})")
    lines = engine_lines(document, 1)
    heard = []
    for line in lines[1:4]:
        mark = orca.mark()
        program.keys("Down")
        heard.append(orca.wait_said(mark, line, f"Orca to read {line!r}", timeout=30))
    session.check(all(heard), f"Down reads the page's next lines as the engine has them ({lines[1:4]}: {heard})")
    program.keys("F7")
    # Without the caret, Ctrl+Right turns the page and + zooms: both are told.
    for key, words in (("ctrl+Right", "Page 2 of 113"), ("plus", "Zoom ")):
        mark = orca.mark()
        program.keys(key)
        said = orca.wait_said(mark, words, f"Orca to say {words!r}", timeout=30)
        session.check(bool(said), f"{key} is told ({said or orca.said_since(mark)[:4]})")


def print_dialog_is_spoken(session, orca, program):
    """Ctrl+P: the dialog is read by its title and nothing of its preview, and every Tab stop of
    its fields is spoken."""
    mark = orca.mark()
    program.keys("ctrl+p")
    said = orca.wait_said(mark, "Print dialog", "Orca to read the print dialog", timeout=120)
    session.check(bool(said), f"Ctrl+P: the print dialog is read as 'Print dialog' ({orca.said_since(mark)[:3]})")
    # Said with it: the document it prints at most, no line of the preview's.
    rest = said[0].replace("Print dialog", "", 1).strip(" .") if said else ""
    session.check(rest in ("", "R-intro.pdf"), f"the print dialog is read with no stray text ({said})")
    tab_walk(session, orca, program, "the print dialog", 10)
    program.keys("Escape")


def close_question_is_spoken(session, orca, program):
    if not modify_title(session, program):
        return
    mark = orca.mark()
    program.keys("ctrl+w")
    said = orca.wait_said(mark, "Do you want to save changes to", "Orca to read the close question")
    session.check(bool(said), f"Ctrl+W with a change: the question is spoken ({orca.said_since(mark)[:6]})")
    # Escape keeps the tab, as the title-bar close does; Ctrl+S then saves, and says so. Each key
    # goes to the window that has the keys by then: the question, then the main window again.
    active = session.atspi.STATE_ACTIVE
    wait_until("the question to have the keys", lambda: not session.state(program.window, active), timeout=60)
    program.keys("Escape")
    wait_until("the main window to have the keys again", lambda: session.state(program.window, active), timeout=60)
    mark = orca.mark()
    program.keys("ctrl+s")
    said = orca.wait_said(mark, '"R-intro.pdf" saved', "Orca to say the document was saved", timeout=120)
    session.check(bool(said), f"Ctrl+S: the save is spoken ({orca.said_since(mark)[:6]})")


def search_and_highlight_are_spoken(session, orca, program):
    """A word found from the search field and highlighted from the selection's pop-up, by keys:
    the hit's count and the new comment are spoken."""
    view = session.find(program.window, "document frame", "Pages")
    session.do_action(view, "SetFocus")
    wait_until("the page view to take the focus", lambda: session.state(view, session.atspi.STATE_FOCUSED))
    program.keys("ctrl+f")
    search = wait_until("the search panel", lambda: session.find(program.window, "text", "Search", showing_only=True))
    wait_until("the search field to have the keys", lambda: session.state(search, session.atspi.STATE_FOCUSED))
    program.type("copious")
    mark = orca.mark()
    program.keys("Return")
    said = orca.wait_said(mark, "Result 1 of 1 results", "Orca to say which hit it is")
    session.check(bool(said), f"a search's hit and count are spoken ({orca.said_since(mark)[:6]})")
    wait_until("the search to end", lambda: session.find(program.window, "push button", "Next", showing_only=True))
    session.press_and_wait_focus(program, "Escape")
    wait_until("the search panel to close", lambda: not session.showing(search), timeout=30)
    program.keys("ctrl+shift+Right")
    session.press_and_wait_focus(program, "shift+F10")
    session.press_and_wait_focus(program, "Right")
    mark = orca.mark()
    program.keys("Return")
    said = orca.wait_said(mark, "Highlight added", "Orca to say the highlight was made")
    session.check(bool(said), f"a new highlight is spoken ({orca.said_since(mark)[:6]})")


def long_search_is_told(run, orca, program_path):
    """A search of R's whole reference manual six times over (14490 pages: about 10 s on a busy
    machine, well over the 2 s before the first word of progress on a quick one), typed into the
    search field: Orca says how far it has come while it runs, then the hit it shows."""
    manual = "/usr/share/R/doc/manual/fullrefman.pdf"
    if not os.path.exists(manual):
        log("SKIP: " + manual + " is not installed")
        return
    session = run.session
    long_one = os.path.join(run.home, "refman-6.pdf")
    subprocess.run(["qpdf", "--empty", "--pages"] + [manual] * 6 + ["--", long_one], check=True)
    program = run.program(program_path, [long_one], "manual")
    try:
        wait_loaded(session, program)
        view = session.find(program.window, "document frame", "Pages")
        session.do_action(view, "SetFocus")
        wait_until("the page view to take the focus", lambda: session.state(view, session.atspi.STATE_FOCUSED))
        program.keys("ctrl+f")
        search = wait_until("the search panel",
                            lambda: session.find(program.window, "text", "Search", showing_only=True))
        wait_until("the search field to have the keys", lambda: session.state(search, session.atspi.STATE_FOCUSED))
        mark = orca.mark()
        program.type("Kolmogorov")
        said = orca.wait_said(mark, "Searching page", "Orca to say how far the search is", timeout=120)
        session.check(bool(said) and re.search(r"Searching page \d+ of 14490, \d+ results so far", said[0]) is not None,
                      f"a long search tells how far it is while it runs ({said or orca.said_since(mark)[-6:]})")
        orca.wait_said(mark, "Result 1 of", "Orca to say the hit the search ends on", timeout=600)
        spoken = orca.said_since(mark)
        told = [i for i, s in enumerate(spoken) if "Searching page" in s]
        ended = [i for i, s in enumerate(spoken) if "Result 1 of" in s]
        session.check(bool(told) and bool(ended) and told[0] < ended[0],
                      f"then the hit it ends on, with the count ({[spoken[i] for i in ended[:1]]})")
    finally:
        program.stop()


def conversion_end_is_told(run, orca, program_path, document):
    """Three pages of R-intro converted to pictures from the Home page's To Image and the dialog's
    Convert button: Orca says the file was converted."""
    session, home = run.session, run.home
    small = os.path.join(home, "three.pdf")
    subprocess.run(["qpdf", "--empty", "--pages", document, "1-3", "--", small], check=True)
    # Nothing to show the finished folder in: a browser must not start.
    program = run.program(program_path, [small], "convert", extra_env={"BROWSER": "true"})
    try:
        wait_loaded(session, program)
        before = program.frames()
        button = wait_until("the To Image button",
                            lambda: session.find(program.window, "push button", "To Image", showing_only=True))
        mark = orca.mark()
        session.do_action(button, "Press")
        dialog = wait_until("the Convert dialog", lambda: next(
            (f for f in program.frames() if f not in before and session.showing(f)), None), timeout=60)
        convert = wait_until("its Convert button to be ready", lambda: next(
            (n for n in session.walk(dialog) if n.getRoleName() == "push button" and n.name == "Convert"
             and session.state(n, session.atspi.STATE_ENABLED)), None), timeout=120)
        # As a user presses Convert once the dialog is read: Orca drops the events of the burst
        # a new window brings.
        orca.wait_said(mark, "Convert dialog", "Orca to read the dialog", timeout=120)
        mark = orca.mark()
        session.do_action(convert, "Press")
        said = orca.wait_said(mark, '"three.pdf" converted', "Orca to say the conversion ended", timeout=300)
        session.check(bool(said), f"a finished conversion is spoken ({orca.said_since(mark)[-6:]})")
        pictures = sorted(f for _, _, files in os.walk(home) for f in files
                          if f.startswith("three") and f.lower().endswith(".jpg"))
        session.check(len(pictures) == 3, f"its three pictures are written ({pictures})")
    finally:
        program.stop()


def wrong_password_is_spoken(run, orca, program_path, document):
    session = run.session
    locked = os.path.join(run.home, "locked.pdf")
    subprocess.run(["qpdf", "--encrypt", "right", "owner", "256", "--", document, locked], check=True)
    # Marked before the start: the prompt may be read before the harness has found the window.
    mark = orca.mark()
    program = run.program(program_path, [locked], "locked")
    try:
        said = orca.wait_said(mark, "is an encrypted file", "Orca to read the password prompt")
        session.check(bool(said), f"the password prompt is spoken as it opens ({orca.said_since(mark)[:6]})")
        # The window builds its start page's lists after the first page meanwhile; the names of
        # their rows and buttons come in a burst that makes Orca drop the events of that moment
        # ("flood"): the password is typed after it.
        wait_until("the start page's lists to be built", lambda: session.find(program.window, "list", "Recent Files"),
                   timeout=120)
        # The harness activated the main window as the program started; the prompt the program
        # activated itself may have lost the keys to it: the user's click on the prompt.
        prompt = wait_until("the prompt on the X server", lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--pid", str(program.process.pid), "--name", "Encrypted File"],
            capture_output=True, text=True).stdout.split(), timeout=60)
        subprocess.run(["xdotool", "windowactivate", "--sync", prompt[-1]], check=False)
        # The keys go where the focus is: into the password field, once it has it.
        field = wait_until("the password field to have the keys", lambda: next(
            (n for n in session.walk(program.app)
             if n.getRole() == session.atspi.ROLE_PASSWORD_TEXT and session.state(n, session.atspi.STATE_FOCUSED)),
            None), timeout=120)
        program.type("wrong")
        wait_until("the field to hold the typed password",
                   lambda: field.queryText().characterCount == len("wrong"), timeout=60)
        mark = orca.mark()
        program.keys("Return")
        said = orca.wait_said(mark, "Incorrect password. Please try again.", "Orca to say the password was wrong",
                              timeout=120)
        session.check(bool(said), f"a wrong password is spoken ({orca.said_since(mark)[:6]})")
    finally:
        program.stop()


def hear_the_program(run, args):
    session = run.session
    orca = Orca(os.path.join(run.home, "orca"))
    run.on_close(orca.stop)
    start = run.program(args.program, [], "start")
    wait_until("the start page", lambda: session.find(start.window, "list", "Recent Files"))
    tab_walk(session, orca, start, "the start page", 12)
    start.stop()

    document = copy_document(args.document, run.home, "R-intro.pdf")
    program = run.program(args.program, [document], "document")
    wait_loaded(session, program)
    tab_walk(session, orca, program, "a document window", 30)
    lines_are_read(session, orca, program, document)
    print_dialog_is_spoken(session, orca, program)
    close_question_is_spoken(session, orca, program)
    search_and_highlight_are_spoken(session, orca, program)
    program.stop()
    long_search_is_told(run, orca, args.program)
    conversion_end_is_told(run, orca, args.program, args.document)
    wrong_password_is_spoken(run, orca, args.program, args.document)


if __name__ == "__main__":
    sys.exit(run_test("orv-orca-", hear_the_program, tools=["orca"]))
