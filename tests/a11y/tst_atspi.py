#!/usr/bin/python3
"""The program as assistive technology reads it: on R-intro.pdf, under a real X server with a
window manager and the desktop's accessibility bus, its AT-SPI tree through pyatspi (what Orca
reads), its commands through their AT-SPI actions, and a keyboard-only walk through the window.

Usage (inside dbus-run-session): tst_atspi.py --program <orvendel> --document <R-intro.pdf>
                                              [--dump <file for the ribbon's commands>]"""

import hashlib
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_session import copy_document, describe, log, run_test, wait_loaded, wait_until  # noqa: E402

# What every page of the ribbon offers, each command by the name the user reads on its button.
PAGE_COMMANDS = {
    "Home": ["Hand", "Select", "Highlight", "Edit", "Add Text", "OCR", "To Office", "To Image", "Full Screen"],
    "Edit": ["Hand", "Select", "Edit", "Add Text", "Add Image", "Crop Page"],
    "Comment": ["Hand", "Select", "Highlight", "Underline", "Strikethrough", "Tilde", "Sticker"],
    "Convert": ["Hand", "Select", "Create PDF", "To Word", "To Excel", "To Powerpoint", "To Image", "To PDF/A",
                "More", "Batch Convert"],
    "View": ["Hand", "Select", "Full Screen", "Previous View", "Next View"],
    "Page": ["Hand", "Select", "Select Page", "Anticlockwise", "Clockwise", "Delete", "Extract", "Crop Page"],
    "Protect": ["Hand", "Select", "Encrypt"],
}
QUICK_ACCESS = ["File", "Save", "Print", "Undo", "Redo"]
TOOLS = {"Hand", "Select", "Highlight", "Edit", "Add Text", "Add Image", "Crop Page", "Underline",
         "Strikethrough", "Tilde", "Sticker"}


def walk_to(session, program, key, role, name, presses, walked=None):
    """Presses `key` until the focus is on the `role` named `name` (at most `presses` times); that
    object, or None. Each stop is added to `walked` when given."""
    for _ in range(presses):
        focus = session.press_and_wait_focus(program, key)
        if walked is not None:
            walked.append(describe(focus))
        if focus.getRoleName() == role and focus.name == name and session.showing(focus):
            return focus
    return None


CONTROL_ROLES = None


def control_roles(atspi):
    return {atspi.ROLE_PUSH_BUTTON, atspi.ROLE_TOGGLE_BUTTON, atspi.ROLE_CHECK_BOX, atspi.ROLE_RADIO_BUTTON,
            atspi.ROLE_COMBO_BOX, atspi.ROLE_TEXT, atspi.ROLE_ENTRY, atspi.ROLE_PASSWORD_TEXT, atspi.ROLE_PAGE_TAB,
            atspi.ROLE_PAGE_TAB_LIST, atspi.ROLE_MENU_ITEM, atspi.ROLE_SLIDER, atspi.ROLE_SPIN_BUTTON,
            atspi.ROLE_LIST, atspi.ROLE_TREE, atspi.ROLE_TABLE}


def unnamed_controls(session, root):
    roles = control_roles(session.atspi)
    found = []
    for node in session.walk(root):
        try:
            if node.getRole() in roles and not (node.name or "").strip():
                parent = node.parent
                found.append(f"{describe(node)} in {describe(parent)}")
        except Exception:
            continue
    return found


# ---- the parts of the test -----------------------------------------------------------------------

def ribbon_of(session, window):
    return wait_until("the ribbon", lambda: session.find(window, "tool bar", "Ribbon"))


def ribbon_pages(session, ribbon):
    tabs = session.find(ribbon, "page tab list", "Ribbon tabs")
    pages = {}
    for node in session.walk(ribbon):
        try:
            if node.getRoleName() == "panel" and node.name in PAGE_COMMANDS and node.parent.getRoleName() != "panel":
                pages[node.name] = node
        except Exception:
            continue
    return tabs, pages


def commands_of(session, page):
    commands = []
    for node in session.walk(page):
        try:
            if node is not page and node.getRole() == session.atspi.ROLE_PUSH_BUTTON:
                commands.append(node)
        except Exception:
            continue
    return commands


def check_ribbon(session, program, dump_path):
    ribbon = ribbon_of(session, program.window)
    tabs, pages = ribbon_pages(session, ribbon)
    session.check(tabs is not None, "the ribbon's page tabs are a page tab list")
    tab_names = [n.name for n in session.children(tabs) if n.getRoleName() == "page tab"] if tabs else []
    session.check(tab_names == list(PAGE_COMMANDS), f"its page tabs are {tab_names}")
    lines = []
    for title, expected in PAGE_COMMANDS.items():
        page = pages.get(title)
        if not session.check(page is not None, f"the {title} page is a panel named {title}"):
            continue
        found = commands_of(session, page)
        names = [c.name for c in found]
        missing = [n for n in expected if n not in names]
        session.check(not missing, f"{title} page commands present: {', '.join(expected)}"
                      + (f" (missing {missing})" if missing else ""))
        unnamed = [describe(c) for c in found if not c.name]
        session.check(not unnamed, f"{title} page: no command without a name")
        described = []
        # The page's scroll arrows show only on a narrow window; they are not commands of the page.
        for command in (c for c in found if not c.name.startswith("Scroll ")):
            states = []
            if session.state(command, session.atspi.STATE_CHECKABLE):
                states.append("checkable")
            if session.state(command, session.atspi.STATE_CHECKED):
                states.append("checked")
            acts = [a for a in session.actions(command) if a != "SetFocus"]
            menu = any(c.getRoleName() == "popup menu" for c in session.children(command))
            described.append(f"{command.name} [{command.getRoleName()}{', menu' if menu else ''}"
                             f"{', ' + ', '.join(states) if states else ''}; {'/'.join(acts)}]")
            if command.name in TOOLS:
                session.check("Toggle" in acts, f"{title}: {command.name} is a toggle with the Toggle action")
        lines.append(f"{title}: " + "; ".join(described))
    quick = session.find(ribbon, "tool bar", "Quick Access Toolbar")
    quick_names = [c.name for c in commands_of(session, quick) if session.showing(c)] if quick else []
    session.check(all(n in quick_names for n in QUICK_ACCESS), f"quick-access bar holds {QUICK_ACCESS}: {quick_names}")
    lines.append("Quick access: " + ", ".join(quick_names))
    corner = [c.name for c in session.children(session.find(ribbon, "page tab list", "Ribbon tabs").parent)
              if c.getRoleName() == "push button" and session.showing(c)]
    lines.append("Corner: " + ", ".join(corner))
    if dump_path:
        with open(dump_path, "w") as f:
            f.write("\n".join(lines) + "\n")
    for line in lines:
        log("      " + line)
    return ribbon, tabs, pages


def check_title_bar(session, program):
    strip = session.find(program.window, "page tab list", "Documents")
    session.check(strip is not None, "the title bar's tabs are a page tab list 'Documents'")
    if strip is None:
        return
    tab = session.find(strip, "page tab", "R-intro.pdf")
    session.check(tab is not None and session.state(tab, session.atspi.STATE_SELECTED),
                  "the document's tab is a selected page tab 'R-intro.pdf'")
    if tab is not None:
        session.check(session.find(tab, "push button", "Close R-intro.pdf") is not None,
                      "its close button is named 'Close R-intro.pdf'")
    session.check(session.find(strip, "push button", "New tab") is not None, "the + button is named 'New tab'")
    # A combo box reads its value as its name; its label is the one that labels it.
    zoom = next((n for n in session.walk(program.window, True) if n.getRoleName() == "combo box"
                 and n.name.endswith("%")), None)
    labels = []
    if zoom is not None:
        for relation in zoom.getRelationSet():
            if relation.getRelationType() == session.atspi.RELATION_LABELLED_BY:
                labels += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    session.check("Zoom" in labels, f"the status bar's zoom box is labelled 'Zoom' ({labels})")
    for name in ("Minimize", "Maximize", "Close"):
        session.check(any(n.name == name for n in session.walk(program.window)), f"window button '{name}' is there")
    # The start page is one of the window's pages; maximising is a button (it stays down), not a
    # box to tick.
    roles = [(n.name, n.getRoleName()) for n in session.walk(program.window) if n.name in ("Home", "Maximize")]
    session.check(("Maximize", "push button") in roles and ("Home", "check box") not in roles
                  and ("Maximize", "check box") not in roles,
                  f"the title bar's Home and Maximize are a page tab and a push button ({roles})")


def check_actions(session, ribbon, tabs, pages):
    """One command through AT-SPI does what its click does."""
    view_tab = session.find(tabs, "page tab", "View")
    session.check(session.do_action(view_tab, "Press"), "the View tab's Press action runs")
    wait_until("the View page to show", lambda: session.showing(pages["View"]))
    session.check(session.state(view_tab, session.atspi.STATE_SELECTED), "the View page tab is selected after Press")
    home_tab = session.find(tabs, "page tab", "Home")
    session.do_action(home_tab, "Press")
    wait_until("the Home page to show", lambda: session.showing(pages["Home"]))
    hand = session.find(pages["Home"], "push button", "Hand")
    select = session.find(pages["Home"], "push button", "Select")
    session.check(session.state(select, session.atspi.STATE_CHECKED), "Select is checked at the start")
    session.check(session.do_action(hand, "Toggle"), "Hand's Toggle action runs")
    wait_until("Hand to be checked", lambda: session.state(hand, session.atspi.STATE_CHECKED))
    session.check(not session.state(select, session.atspi.STATE_CHECKED), "Select is unchecked once Hand is")


def new_windows(session, program, before):
    return [f for f in program.frames() if f not in before and session.showing(f)]


def check_dialog(session, program, label, open_it):
    before = program.frames()
    open_it()
    windows = wait_until(f"the {label} dialog", lambda: new_windows(session, program, before))
    dialog = windows[0]
    unnamed = unnamed_controls(session, dialog)
    session.check(not unnamed, f"{label} dialog '{dialog.name}': every control is named"
                  + (f" ({unnamed[:6]})" if unnamed else ""))
    program.keys("Escape")
    wait_until(f"the {label} dialog to close", lambda: not new_windows(session, program, before))
    session.check(True, f"Escape closes the {label} dialog")


def keyboard_walk(session, program, pages, tabs):
    """From the page: Tab to the Home page's Select, Space checks it; Alt+V; Escape in search; F11."""
    hand = session.find(pages["Home"], "push button", "Hand")
    select = session.find(pages["Home"], "push button", "Select")
    view = session.find(program.window, "document frame", "Pages")
    session.check(view is not None, "the page view is a document frame 'Pages'")
    session.do_action(view, "SetFocus")
    wait_until("the page view to take the focus", lambda: session.state(view, session.atspi.STATE_FOCUSED))
    walked = []
    reached = walk_to(session, program, "Tab", "push button", "Select", 80, walked)
    log("      Tab walk: " + " > ".join(walked))
    if not session.check(reached is not None, f"Tab reaches the Home page's Select ({len(walked)} presses)"):
        return
    session.check(session.state(hand, session.atspi.STATE_CHECKED), "Hand is still the checked tool")
    program.keys("space")
    wait_until("Select to be checked", lambda: session.state(select, session.atspi.STATE_CHECKED), timeout=30)
    session.check(not session.state(hand, session.atspi.STATE_CHECKED), "Space on Select checks it and unchecks Hand")

    # A chosen tool hands the keys to the page (the mode switch focuses the page view).
    wait_until("the page view to have the keys again", lambda: session.state(view, session.atspi.STATE_FOCUSED),
               timeout=30)
    # Shift+Tab walks back into the ribbon; the arrows move within its groups; a split button opens
    # its menu with Alt+Down, Escape closes it and the focus is back on the button.
    highlight = walk_to(session, program, "shift+Tab", "push button", "Highlight", 20)
    if session.check(highlight is not None, "Shift+Tab walks back to Highlight"):
        focus = session.press_and_wait_focus(program, "Right")
        session.check(focus.name == "Edit", f"Right moves from Highlight to Edit ({describe(focus)})")
        focus = session.press_and_wait_focus(program, "Left")
        session.check(focus.name == "Highlight", f"Left moves back to Highlight ({describe(focus)})")
        menu = next((m for m in session.children(highlight) if m.getRoleName() == "popup menu"), None)
        program.keys("alt+Down")
        wait_until("Alt+Down to open Highlight's colour menu", lambda: menu is not None and session.showing(menu),
                   timeout=30)
        session.check(True, "Alt+Down opens the split button's menu")
        back = session.press_and_wait_focus(program, "Escape")
        session.check(not session.showing(menu) and back.name == "Highlight",
                      f"Escape closes the menu and the focus is back on Highlight ({describe(back)})")

    program.keys("alt+v")
    view_tab = session.find(tabs, "page tab", "View")
    wait_until("Alt+V to show the View page", lambda: session.showing(pages["View"]), timeout=30)
    session.check(session.state(view_tab, session.atspi.STATE_SELECTED), "Alt+V opens the View page")
    program.keys("alt+h")
    wait_until("Alt+H to show the Home page", lambda: session.showing(pages["Home"]), timeout=30)

    program.keys("ctrl+f")
    search = wait_until("the search panel", lambda: session.find(program.window, "text", "Search", showing_only=True))
    session.check(session.state(search, session.atspi.STATE_FOCUSED), "Ctrl+F opens the search panel, its field focused")
    program.keys("Escape")
    wait_until("Escape to close the search panel", lambda: not session.showing(search), timeout=30)
    session.check(True, "Escape closes the search panel")

    ribbon = ribbon_of(session, program.window)
    program.keys("F11")
    width, height = program.desktop.size
    extents = lambda: program.window.queryComponent().getExtents(0)  # noqa: E731
    wait_until("F11 to fill the screen", lambda: (extents().width, extents().height) == (width, height)
               and not session.showing(ribbon), timeout=30)
    session.check(True, "F11 enters full screen (the window fills the screen, the ribbon is gone)")
    program.keys("Escape")
    wait_until("Escape to leave full screen", lambda: session.showing(ribbon) and extents().width < width, timeout=30)
    session.check(True, "Escape leaves full screen")


def highlight_with_keys(session, program, document):
    """A word found with Ctrl+F and Return, the next one taken with Ctrl+Shift+Right, highlighted
    from the selection's pop-up (Shift+F10, Right, Return) and saved with Ctrl+S."""
    view = session.find(program.window, "document frame", "Pages")
    session.do_action(view, "SetFocus")
    wait_until("the page view to take the focus", lambda: session.state(view, session.atspi.STATE_FOCUSED))
    program.keys("ctrl+f")
    search = wait_until("the search panel", lambda: session.find(program.window, "text", "Search", showing_only=True))
    wait_until("the search field to have the keys", lambda: session.state(search, session.atspi.STATE_FOCUSED))
    program.type("copious")
    program.keys("Return")
    wait_until("the search to show its hit", lambda: any(
        n.getRoleName() == "label" and n.name == "Result 1 of 1 results" for n in session.walk(program.window, True)))
    # The count shows with the first batch; the hit becomes the selection when the search ends,
    # which shows the Previous and Next buttons.
    wait_until("the search to end", lambda: session.find(program.window, "push button", "Next", showing_only=True))
    back = session.press_and_wait_focus(program, "Escape")
    session.check(back.name == "Pages", f"Escape closes the search panel, the page has the keys ({describe(back)})")
    # Straight to the page: a stop on the way is read out by a screen reader.
    wait_until("the search panel to close", lambda: not session.showing(search), timeout=30)
    session.pump()
    passed = [describe(n) for n in session.focus_events if n.name != "Pages"]
    session.check(not passed, f"the focus went nowhere else on the way ({', '.join(passed) or 'none'})")
    program.keys("ctrl+shift+Right")
    focus = session.press_and_wait_focus(program, "shift+F10")
    session.check(focus.name == "Copy Text", f"Shift+F10 opens the selection's pop-up at Copy Text ({describe(focus)})")
    focus = session.press_and_wait_focus(program, "Right")
    session.check(focus.name == "Highlight", f"Right moves to Highlight ({describe(focus)})")
    back = session.press_and_wait_focus(program, "Return")
    session.check(back.name == "Pages", f"Return highlights, the page has the keys again ({describe(back)})")
    before = os.path.getmtime(document)
    program.keys("ctrl+s")

    def highlights():
        if os.path.getmtime(document) == before:
            return None
        done = subprocess.run(["mutool", "show", document, "pages/9/Annots/*/Subtype"], capture_output=True, text=True)
        return done.stdout.split().count("/Highlight") or None
    count = wait_until("Ctrl+S to write the highlight", highlights, timeout=60)
    session.check(count == 1, f"the saved file holds one highlight on page 9 ({count})")


def quit_with_ctrl_q(session, program, modified):
    if not modified:
        program.keys("ctrl+q")
        wait_until("Ctrl+Q to end the program", lambda: not program.running(), timeout=60)
        session.check(program.process.returncode == 0, f"Ctrl+Q ends the program (exit {program.process.returncode})")
        return
    before = program.frames()
    program.keys("ctrl+q")
    question = wait_until("the question about the unsaved document", lambda: new_windows(session, program, before))[0]
    texts = [n.name for n in session.walk(question) if n.getRoleName() == "label"]
    session.check(any("save changes" in t for t in texts), f"Ctrl+Q asks first: {texts}")
    unnamed = unnamed_controls(session, question)
    session.check(not unnamed, "every control of the question is named" + (f" ({unnamed})" if unnamed else ""))
    session.check(program.running(), "the program waits for the answer")
    no = session.find(question, "push button", "No")
    session.check(no is not None and session.do_action(no, "Press"), "the question's No is pressed")
    wait_until("the program to end after No", lambda: not program.running(), timeout=60)
    session.check(program.process.returncode == 0, f"the program ends (exit {program.process.returncode})")


def modify_title(session, program):
    """Changes the document's title in File > Properties with the keys alone: Ctrl+D, Tab to the
    Title field, type, Tab to Apply, Space."""
    before = program.frames()
    program.keys("ctrl+d")
    wait_until("the properties dialog", lambda: new_windows(session, program, before))
    title = walk_to(session, program, "Tab", "text", "Title", 30)
    if not session.check(title is not None, "Tab reaches the Title field of the properties dialog"):
        program.keys("Escape")
        return False
    program.keys("ctrl+a")
    program.type("Read by a screen reader")
    session.check(walk_to(session, program, "Tab", "push button", "Apply", 30) is not None, "Tab reaches Apply")
    program.keys("space")
    wait_until("the properties dialog to close", lambda: not new_windows(session, program, before))
    return True


def check_window(run, args):
    session = run.session
    log("      the programs write their logs under " + run.home)
    document = copy_document(args.document, run.home, "R-intro.pdf")
    program = run.program(args.program, [document], "first")
    wait_loaded(session, program)
    ribbon, tabs, pages = check_ribbon(session, program, args.dump)
    check_title_bar(session, program)
    unnamed = unnamed_controls(session, program.window)
    session.check(not unnamed, "no control of the main window without a name" + (f": {unnamed[:8]}" if unnamed else ""))
    check_actions(session, ribbon, tabs, pages)
    check_dialog(session, program, "Properties", lambda: program.keys("ctrl+d"))
    check_dialog(session, program, "Preferences", lambda: program.keys("ctrl+k"))
    session.do_action(session.find(tabs, "page tab", "Protect"), "Press")
    wait_until("the Protect page", lambda: session.showing(pages["Protect"]))
    check_dialog(session, program, "Encrypt",
                 lambda: session.do_action(session.find(pages["Protect"], "push button", "Encrypt"), "Press"))
    session.do_action(session.find(tabs, "page tab", "Home"), "Press")
    wait_until("the Home page", lambda: session.showing(pages["Home"]))
    check_dialog(session, program, "To Image",
                 lambda: session.do_action(session.find(pages["Home"], "push button", "To Image"), "Press"))
    keyboard_walk(session, program, pages, tabs)
    highlight_with_keys(session, program, document)
    quit_with_ctrl_q(session, program, modified=False)

    # Again with an unsaved change: Ctrl+Q asks first, No leaves the file as it was.
    digest = hashlib.md5(open(document, "rb").read()).hexdigest()
    program = run.program(args.program, [document], "second")
    wait_loaded(session, program)
    if modify_title(session, program):
        quit_with_ctrl_q(session, program, modified=True)
    session.check(hashlib.md5(open(document, "rb").read()).hexdigest() == digest,
                  "answered No, the document's file is as it was")


if __name__ == "__main__":
    sys.exit(run_test("orv-atspi-", check_window, options=["--dump"]))
