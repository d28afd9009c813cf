#!/usr/bin/python3
"""Starts the window, runs a search through the accessibility bus alone
(the folder typed into the field, the start button pressed, the closing box
answered) and reads every cell of the results list back through the bus.
Usage, inside a display and a session bus:  read_rows.py PATH/TO/dravell FIXTURES"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi

PROGRAM, FIXTURES = sys.argv[1], sys.argv[2]


def wait_for(what, find, timeout=60.0):
    """What find() returns once it is not None; a minute at most, far more
    than any machine, however busy, takes to show what is waited for."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        found = find()
        if found is not None:
            return found
        time.sleep(0.2)
    sys.exit("not found on the accessibility bus: " + what)


def descendants(node):
    stack = [node]
    while stack:
        n = stack.pop()
        yield n
        try:
            stack.extend(n[i] for i in range(n.childCount) if n[i] is not None)
        except Exception:
            pass


def app_named(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop[i]
        if app is not None and app.name == name:
            return app
    return None


def first(root, role, name=None):
    for n in descendants(root):
        if n.getRole() == role and (name is None or n.name == name):
            return n
    return None


def click(node):
    """A real mouse click in the middle of a control, once it is on the
    screen: an action invoked over the bus would wait for the modal box that
    the click opens."""
    def placed():
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        showing = node.getState().contains(pyatspi.STATE_SHOWING)
        return box if showing and box.width > 0 and box.height > 0 else None
    box = wait_for("%s %r on the screen" % (node.getRoleName(), node.name), placed)
    subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2),
                    str(box.y + box.height // 2), "click", "1"], check=True)


def delete_from_row_menu(app, cells, row, path):
    """Deletes one listed file as a user does (a click on its row, the menu
    from the keyboard, the menu item, "OK") and reads its "Supprimé" cell
    over the bus before and after: a screen reader that had read the row
    must hear the change."""
    before = cells.getAccessibleAt(row, 4).name
    click(cells.getAccessibleAt(row, 0))
    subprocess.run(["xdotool", "key", "shift+F10"], check=True)
    item = wait_for("the row menu", lambda: first(app, pyatspi.ROLE_MENU_ITEM, "Supprimer ce fichier"))
    click(item)
    ok = wait_for("the confirmation box", lambda: first(app, pyatspi.ROLE_PUSH_BUTTON, "OK"))
    question = [n.name for n in descendants(app) if n.getRole() == pyatspi.ROLE_LABEL]
    click(ok)
    wait_for("the box to close", lambda: None if first(app, pyatspi.ROLE_PUSH_BUTTON, "OK") else True)
    after = wait_for("the cell to change",
                     lambda: None if cells.getAccessibleAt(row, 4).name == before else True)
    after = cells.getAccessibleAt(row, 4).name
    print("deleted from the row menu: %r, then %r" % (before, after))
    failures = []
    if "Supprimer le fichier " + path + " ?" not in question:
        failures.append("confirmation text not read: %r" % question)
    if (before, after) != ("Non", "Oui"):
        failures.append("Supprimé read %r, then %r: not 'Non', then 'Oui'" % (before, after))
    if os.path.exists(path):
        failures.append(path + " still exists")
    if failures:
        sys.exit("\n".join(failures))


def focus_selects_nothing(app, field, button, table):
    """After a new run, a click on the empty part of the list gives it the
    focus and selects no row."""
    click(button)
    ok = wait_for("the closing box", lambda: first(app, pyatspi.ROLE_PUSH_BUTTON, "OK"))
    click(ok)
    wait_for("the box to close", lambda: None if first(app, pyatspi.ROLE_PUSH_BUTTON, "OK") else True)
    click(field)
    box = table.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2),
                    str(box.y + box.height - 10), "click", "1"], check=True)
    wait_for("the list to get the focus",
             lambda: True if table.getState().contains(pyatspi.STATE_FOCUSED) else None)
    selected = table.queryTable().nSelectedRows
    print("rows selected once the list has the focus:", selected)
    if selected != 0:
        sys.exit("focus alone selected %d row(s)" % selected)


def tooltip_of_a_kept_file(app, button, table, held):
    """A delete run keeps a file another process holds; its "cannot delete"
    cell's tooltip tells why and who, and a screen reader reads it over the
    bus as the cell's description (GTK draws tooltips in a window of its
    own that it does not put on the bus)."""
    holder = subprocess.Popen(["/usr/bin/python3", "-c",
                               "import sys; f = open(sys.argv[1]); print('held', flush=True); sys.stdin.read()",
                               held], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        holder.stdout.readline()
        switch = wait_for("the delete switch", lambda: first(app, pyatspi.ROLE_CHECK_BOX))
        click(switch)
        wait_for("the button's new caption",
                 lambda: first(app, pyatspi.ROLE_PUSH_BUTTON, "Démarrer la recherche / suppression !"))
        click(button)
        ok = wait_for("the closing box", lambda: first(app, pyatspi.ROLE_PUSH_BUTTON, "OK"))
        click(ok)
        wait_for("the box to close", lambda: None if first(app, pyatspi.ROLE_PUSH_BUTTON, "OK") else True)
        cells = table.queryTable()
        names = [cells.getAccessibleAt(r, 0).name for r in range(cells.nRows)]
        if held not in names:
            sys.exit("no row for the held file after the delete run: %r" % names)
        cell = cells.getAccessibleAt(names.index(held), 4)
        box = cell.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        x, y = box.x + min(box.width // 2, 60), box.y + box.height // 2
        subprocess.run(["xdotool", "mousemove", str(x - 5), str(y)], check=True)
        time.sleep(0.1)
        subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True)
        text = cell.description
        want = "utilisé par python3 (pid %d, utilisateur root)" % holder.pid
        print("kept cell %r, its tooltip: %r" % (cell.name, text))
        failures = []
        if cell.name != "Impossible de supprimer le fichier ":
            failures.append("the held file's cell reads %r" % cell.name)
        if text != want:
            failures.append("tooltip %r, not %r" % (text, want))
        if not os.path.exists(held):
            failures.append(held + " was deleted while held")
        if failures:
            sys.exit("\n".join(failures))
    finally:
        holder.stdin.close()
        holder.wait(60)


def main():
    tree = tempfile.mkdtemp(prefix="dravell-a11y-")
    os.makedirs(os.path.join(tree, "DATA"))
    lck = os.path.join(tree, "DATA", "PDOXUSRS.LCK")
    para = os.path.join(tree, "DATA", "PARADOX.LCK")
    shutil.copy(os.path.join(FIXTURES, "unc-netdir-PDOXUSRS.LCK"), lck)
    shutil.copy(os.path.join(FIXTURES, "PARADOX.LCK"), para)
    os.chmod(para, 0o644)  # the fixture is read-only, which the program refuses to delete
    env = dict(os.environ)
    env.pop("NO_AT_BRIDGE", None)
    # Now and then, on a loaded machine, the toolkit fails to open the
    # display at the program's very start while the display itself answers
    # (xdpyinfo works): that is the machine, not the program, so it gets
    # three tries. Any other early end fails the check.
    for attempt in range(3):
        errors = tempfile.TemporaryFile()
        proc = subprocess.Popen([PROGRAM], env=env, stderr=errors)
        app = wait_for("the program", lambda: app_named(os.path.basename(PROGRAM))
                       or (False if proc.poll() is not None else None))
        if app:
            break
        errors.seek(0)
        err = errors.read().decode(errors="replace")
        if "Unable to initialize GTK+" not in err or attempt == 2:
            shutil.rmtree(tree, ignore_errors=True)
            sys.exit("the program ended at once (%d): %s" % (proc.returncode, err))
        print("retrying: the toolkit could not open the display:", err.strip(), file=sys.stderr)
    try:
        field = wait_for("the folder field", lambda: first(app, pyatspi.ROLE_TEXT))
        field.queryEditableText().setTextContents(tree)
        button = wait_for("the start button",
                          lambda: first(app, pyatspi.ROLE_PUSH_BUTTON, "Démarrer la recherche !"))
        click(button)
        ok = wait_for("the closing box", lambda: first(app, pyatspi.ROLE_PUSH_BUTTON, "OK"))
        box_text = [n.name for n in descendants(app) if n.getRole() == pyatspi.ROLE_LABEL]
        click(ok)
        wait_for("the box to close", lambda: None if first(app, pyatspi.ROLE_PUSH_BUTTON, "OK") else True)

        table = first(app, pyatspi.ROLE_TABLE) or first(app, pyatspi.ROLE_TREE_TABLE)
        if table is None:
            sys.exit("the results list is not on the accessibility bus")
        cells = table.queryTable()
        rows = [[cells.getAccessibleAt(r, c).name for c in range(cells.nColumns)]
                for r in range(cells.nRows)]
        headers = [cells.getColumnHeader(c).name for c in range(cells.nColumns)]
        print("headers:", headers)
        for row in rows:
            print("row:", row)
        by_path = {row[0]: row for row in rows}
        expected = {
            lck: [lck, None, "46080", "\\\\SERVER\\CASH\\DATA\\", "Non"],
            para: [para, None, "110", "N/A", "Non"],
        }
        failures = []
        if "La recherche est terminée !" not in box_text:
            failures.append("closing box text not read: %r" % box_text)
        if headers != ["Nom du fichier", "Date", "Taille", "Chemin du fichier Net", "Supprimé"]:
            failures.append("headers %r" % headers)
        for path, want in expected.items():
            got = by_path.get(path)
            if got is None:
                failures.append("no row for " + path)
                continue
            for i, cell in enumerate(want):
                if cell is not None and got[i] != cell:
                    failures.append("%s cell %d: %r, not %r" % (path, i, got[i], cell))
        if failures:
            sys.exit("\n".join(failures))
        delete_from_row_menu(app, cells, [row[0] for row in rows].index(para), para)
        focus_selects_nothing(app, field, button, table)
        held = os.path.join(tree, "HELD", "PARADOX.LCK")
        os.makedirs(os.path.dirname(held))
        shutil.copy(os.path.join(FIXTURES, "PARADOX.LCK"), held)
        os.chmod(held, 0o644)
        tooltip_of_a_kept_file(app, button, table, held)
        # A wx assertion would have shown its English dialog.
        asserts = [n.name for n in descendants(app) if "assert" in (n.name or "").lower()]
        if asserts:
            sys.exit("a wx assertion dialog: %r" % asserts)
        print("4 passed, 0 failed")
    finally:
        proc.terminate()
        proc.wait(60)
        shutil.rmtree(tree, ignore_errors=True)


main()
