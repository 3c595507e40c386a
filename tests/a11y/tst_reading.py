#!/usr/bin/python3
"""The pages read as a screen reader reads them, through AT-SPI on the real program with
R-intro.pdf: a page's text as the engine reads it, line by line; the contents page's links with
their targets; caret navigation by the keys told by caret events whose offsets walk the text; a
keyboard selection read through the Text interface equal to what Ctrl+C copies; the search field
keeping the focus while the hits come in; the print dialog, at twice the scale on a 1600 x 1000
screen, named and within the screen; and a password typed into the prompt of an encrypted
document, whose characters no event of the bus carries.

Usage (inside dbus-run-session): tst_reading.py --program <orvendel> --document <R-intro.pdf>"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_session import Session, copy_document, describe, run_test, wait_loaded, wait_until  # noqa: E402


class Reader(Session):
    """The session's checks, and the caret and selection events as they come."""

    def __init__(self, desktop):
        super().__init__(desktop)
        self.carets = []
        self.selections = []
        self.atspi.Registry.registerEventListener(self._on_caret, "object:text-caret-moved")
        self.atspi.Registry.registerEventListener(self._on_selection, "object:text-selection-changed")

    def _on_caret(self, event):
        try:
            self.carets.append((event.source.name, event.detail1))
        except Exception:
            pass

    def _on_selection(self, event):
        try:
            self.selections.append(event.source.name)
        except Exception:
            pass

    def caret_after(self, program, key, count=1):
        """Presses `key` and returns the offset of the page's caret event that follows it."""
        self.pump()
        self.carets.clear()
        program.keys(key)

        def moved():
            self.pump()
            pages = [offset for name, offset in self.carets if name.startswith("Page ")]
            return pages if len(pages) >= count else None
        return wait_until("a caret event after " + key, moved, timeout=60)[-1]


def engine_lines(document, page):
    """The page's lines as MuPDF, the engine's base, writes them out."""
    done = subprocess.run(["mutool", "draw", "-F", "txt", "-o", "-", document, str(page)], capture_output=True,
                          text=True, check=True)
    return [line.strip() for line in done.stdout.splitlines() if line.strip()]


def link_count(document, page):
    done = subprocess.run(["mutool", "show", document, f"pages/{page}/Annots/*/Subtype"], capture_output=True,
                          text=True)
    return done.stdout.split().count("/Link")


def clipboard():
    done = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True)
    return done.stdout if done.returncode == 0 else None


def read_pages(session, program, document):
    view = wait_until("the page view", lambda: session.find(program.window, "document frame", "Pages"))
    first = wait_until("the first page", lambda: view.getChildAtIndex(0) if view.childCount else None)
    session.check(first.name.startswith("Page 1") and first.getRoleName() == "paragraph",
                  f"the view's first child is its first page ({describe(first)})")
    text = first.queryText()
    wait_until("the first page's text", lambda: first.queryText().characterCount > 0, timeout=60)
    named = wait_until("the first page's label in its name", lambda: first.name if first.name != "Page 1" else None)
    session.check(named == "Page 1, T-1", f"the first page is named with its label ({named!r})")
    whole = text.getText(0, -1)
    session.check("An Introduction to R" in whole, "the first page reads 'An Introduction to R'")
    mine = [line.strip() for line in whole.split("\n") if line.strip()]
    session.check(mine == engine_lines(document, 1), "the first page's text is the engine's text of that page"
                  + ("" if mine == engine_lines(document, 1) else f": {mine[:3]} against {engine_lines(document, 1)[:3]}"))
    lines, at = [], 0
    while at < text.characterCount:
        line, start, end = text.getTextAtOffset(at, session.atspi.TEXT_BOUNDARY_LINE_START)
        if end <= at:
            break
        lines.append(line.rstrip("\n"))
        at = end
    session.check(lines == whole.split("\n"), f"its lines by getTextAtOffset come in order ({len(lines)} lines)")
    x, _, width, _ = text.getCharacterExtents(0, session.atspi.DESKTOP_COORDS)
    frame = first.queryComponent().getExtents(session.atspi.DESKTOP_COORDS)
    session.check(width > 0 and frame.x <= x < frame.x + frame.width,
                  "the first character's box lies on the page on screen")

    contents = view.getChildAtIndex(2)
    wait_until("the contents page's text", lambda: contents.queryText().characterCount > 0, timeout=60)
    session.check(contents.name == "Page 3, i", f"the contents page is named with its label ({contents.name!r})")
    contents_text = contents.queryText()
    entries, at = [], 0
    while at < contents_text.characterCount:
        line, start, end = contents_text.getTextAtOffset(at, session.atspi.TEXT_BOUNDARY_LINE_START)
        if end <= at:
            break
        entries.append(line.strip())
        at = end
    entry = next((line for line in entries if line.startswith("1.1 The R environment")), None)
    session.check(entry == "1.1 The R environment \u2026 2" and "1.1" not in entries,
                  f"a contents entry's number, title, leaders and page read as one line ({entry!r})")
    links = [c for c in session.children(contents) if c.getRoleName() == "link"]
    expected = link_count(document, 3)
    session.check(expected > 20 and len(links) == expected, f"the contents page shows its {expected} links ({len(links)})")
    targets = [link.description for link in links]
    session.check(all(t.startswith("Page ") and 3 < int(t[5:]) <= 113 for t in targets),
                  f"each link names the page it goes to ({targets[:4]} ...)")
    return view


def caret_walk(session, program, view):
    session.do_action(view, "SetFocus")
    wait_until("the page view to take the focus", lambda: session.state(view, session.atspi.STATE_FOCUSED))
    focus = session.press_and_wait_focus(program, "F7")
    session.check(focus.name == "Page 1, T-1", f"F7 puts the focus on the caret's page ({describe(focus)})")
    text = focus.queryText()
    whole = text.getText(0, -1)
    walked = [session.caret_after(program, "Right") for _ in range(3)]
    session.check(walked == [1, 2, 3], f"Right moves the caret one character at a time: {walked}")
    word_end = whole.index("Introduction") + len("Introduction")
    at = session.caret_after(program, "ctrl+Right")
    session.check(at == word_end, f"Ctrl+Right goes to the word's end ({at}, {word_end})")
    second = whole.index("\n") + 1
    at = session.caret_after(program, "Home")
    at = session.caret_after(program, "Down")
    session.check(at == second, f"Home, Down: the next line's start ({at}, {second})")
    line_end = whole.index("\n", second)
    session.selections.clear()
    at = session.caret_after(program, "shift+End")
    session.pump()
    session.check(at == line_end and "Page 1, T-1" in session.selections, "Shift+End selects to the line's end, "
                  "told by a selection event")
    start, end = text.getSelection(0)
    selected = text.getText(start, end)
    session.check((start, end) == (second, line_end), f"the Text interface reads the selection ({start}, {end})")
    subprocess.run(["xclip", "-selection", "clipboard", "-i", "/dev/null"], check=False)
    program.keys("ctrl+c")
    copied = wait_until("Ctrl+C to fill the clipboard", lambda: clipboard() or None, timeout=30)
    session.check(copied == selected, f"Ctrl+C copies what the Text interface reads as selected: {copied!r}")
    program.keys("F7")


def search_field_keeps_the_focus(session, program, view):
    """Ctrl+F and a word typed while its hits fill the list: the focus stays in the field, for
    AT-SPI too (a screen reader follows its focus events), until Down takes it to the hits."""
    session.do_action(view, "SetFocus")
    wait_until("the page view to take the focus", lambda: session.state(view, session.atspi.STATE_FOCUSED))
    program.keys("ctrl+f")
    field = wait_until("the search field", lambda: session.find(program.window, "text", "Search", showing_only=True))
    wait_until("the search field to have the keys", lambda: session.state(field, session.atspi.STATE_FOCUSED))
    session.pump()
    session.focus_events.clear()
    program.type("cop")
    wait_until("the search to end", lambda: session.find(program.window, "push button", "Next", showing_only=True),
               timeout=120)
    # A key typed after the end, and the end of its search: the events of both ends are in once
    # the program has answered that the list's buttons show again.
    program.type("i")
    wait_until("the field to read the key", lambda: field.queryText().getText(0, -1) == "copi", timeout=60)
    wait_until("the second search to end",
               lambda: session.find(program.window, "push button", "Next", showing_only=True), timeout=120)
    session.pump()
    moved = [describe(node) for node in session.focus_events if node != field]
    session.check(not moved and session.state(field, session.atspi.STATE_FOCUSED),
                  f"the focus stays in the search field while hits come in ({moved[:3]})")
    focus = session.press_and_wait_focus(program, "Down")
    session.check((focus.getRoleName(), focus.name) == ("tree", "Search Results") or focus.getRoleName() == "table cell",
                  f"Down takes it to the hits ({describe(focus)})")
    program.keys("Escape")


def print_dialog_at_twice_the_scale(run, program_path, document):
    session, desktop = run.session, run.desktop
    program = run.program(program_path, [document], "scaled", extra_env={"QT_SCALE_FACTOR": "2"})
    try:
        wait_loaded(session, program)
        before = program.frames()
        program.keys("ctrl+p")
        dialog = wait_until("the print dialog", lambda: next(
            (f for f in program.frames() if f not in before and session.showing(f)), None), timeout=60)
        session.check(dialog.getRoleName() == "dialog" and dialog.name == "Print",
                      f"the print dialog is a dialog named Print ({describe(dialog)}: {dialog.description})")
        button = wait_until("its Print button", lambda: session.find(dialog, "push button", "Print"))
        # Qt 6.4 tells AT-SPI its own, unscaled coordinates: the screen is half as large in them.
        box = button.queryComponent().getExtents(session.atspi.DESKTOP_COORDS)
        width, height = desktop.size[0] // 2, desktop.size[1] // 2
        session.check(box.x >= 0 and box.y >= 0 and box.x + box.width <= width and box.y + box.height <= height,
                      f"its Print button lies inside the screen ({box.x}, {box.y}, {box.width} x {box.height} "
                      f"of {width} x {height})")
        # The window itself, as the X server has it.
        done = subprocess.run(["xdotool", "getactivewindow", "getwindowgeometry", "--shell"], capture_output=True,
                              text=True)
        geometry = dict(line.split("=", 1) for line in done.stdout.split() if "=" in line)
        right = int(geometry.get("X", 0)) + int(geometry.get("WIDTH", 0))
        bottom = int(geometry.get("Y", 0)) + int(geometry.get("HEIGHT", 0))
        session.check(int(geometry.get("Y", -1)) >= 0 and right <= desktop.size[0] and bottom <= desktop.size[1],
                      f"the whole dialog fits the {desktop.size[0]} x {desktop.size[1]} screen ({geometry})")
        named = {}
        for node in session.walk(dialog):
            try:
                for relation in node.getRelationSet():
                    if relation.getRelationType() == session.atspi.RELATION_LABELLED_BY:
                        named[relation.getTarget(0).name] = node.getRoleName()
            except Exception:
                continue
            if node.name:
                named.setdefault(node.name, node.getRoleName())
        wanted = ["Printer", "Pages", "Copies", "Paper size", "Scale", "Orientation: Portrait",
                  "Orientation: Landscape", "Previous page", "Next page"]
        missing = [name for name in wanted if name not in named]
        session.check(not missing, f"its fields are named {wanted}" + (f" (missing {missing})" if missing else ""))
        program.keys("Escape")
    finally:
        program.stop()


def typed_password_reaches_no_one(run, program_path, document):
    """A wrong password typed into the prompt of an encrypted R-intro: the field's text-changed
    events, which every client of the accessibility bus receives, carry no typed character."""
    session = run.session
    home = os.path.join(run.home, "password")
    locked = os.path.join(home, "locked.pdf")
    os.makedirs(home, exist_ok=True)
    subprocess.run(["qpdf", "--encrypt", "right", "owner", "256", "--", document, locked], check=True)
    inserted, removed = [], []

    def on_change(event):
        try:
            if event.source.getRole() == session.atspi.ROLE_PASSWORD_TEXT:
                (inserted if event.type.endswith("insert") else removed).append(str(event.any_data))
        except Exception:
            pass
    session.atspi.Registry.registerEventListener(on_change, "object:text-changed:insert",
                                                 "object:text-changed:delete")
    program = run.program(program_path, [locked], os.path.join("password", "locked"))
    try:
        # The prompt the program activated itself may have lost the keys to the main window the
        # harness activated: the user's click on the prompt.
        prompt = wait_until("the prompt on the X server", lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--pid", str(program.process.pid), "--name", "Encrypted File"],
            capture_output=True, text=True).stdout.split(), timeout=120)
        subprocess.run(["xdotool", "windowactivate", "--sync", prompt[-1]], check=False)
        field = wait_until("the password field to have the keys", lambda: next(
            (n for n in session.walk(program.app)
             if n.getRole() == session.atspi.ROLE_PASSWORD_TEXT and session.state(n, session.atspi.STATE_FOCUSED)),
            None), timeout=120)
        session.pump()
        inserted.clear()
        program.type("wrong")

        def told():
            session.pump()
            return len(inserted) >= len("wrong")
        wait_until("a text event per typed key", told, timeout=60)
        program.keys("BackSpace")

        def told_removal():
            session.pump()
            return removed
        wait_until("a text event for the removed key", told_removal, timeout=60)
        session.check(inserted == ["*"] * len("wrong") and removed == ["*"],
                      f"the password field's text events carry '*' for each key, not the keys "
                      f"(inserted {inserted}, removed {removed})")
        shown = field.queryText().getText(0, -1)
        session.check(not any(c in shown for c in "wrong"), f"its text reads no typed character ({shown!r})")
        program.keys("Escape")
    finally:
        session.atspi.Registry.deregisterEventListener(on_change, "object:text-changed:insert",
                                                       "object:text-changed:delete")
        program.stop()


def read_the_pages(run, args):
    document = copy_document(args.document, run.home, "R-intro.pdf")
    program = run.program(args.program, [document], "first")
    wait_loaded(run.session, program)
    view = read_pages(run.session, program, document)
    caret_walk(run.session, program, view)
    search_field_keeps_the_focus(run.session, program, view)
    program.stop()
    print_dialog_at_twice_the_scale(run, args.program, document)
    typed_password_reaches_no_one(run, args.program, args.document)


if __name__ == "__main__":
    sys.exit(run_test("orv-reading-", read_the_pages, session_class=Reader))
