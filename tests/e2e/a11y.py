#!/usr/bin/python3
"""Reads a running program's windows the way a screen reader does, over AT-SPI.

  a11y.py APP WINDOW_REGEX [TIMEOUT_SECONDS]
  a11y.py --tree APP WINDOW_REGEX [TIMEOUT_SECONDS]
  a11y.py --press APP WINDOW_REGEX NAME [TIMEOUT_SECONDS]

Each waits until the application named APP on the accessibility bus has a
showing top-level window whose accessible name matches WINDOW_REGEX, and prints
that window's name on the first line. Then:

  (plain)   the accessible name of every showing label and heading in it,
            one a line
  --tree    every showing object in it, one a line in the order a screen
            reader meets them (depth first, children in their given order):
            DEPTH<TAB>ROLE<TAB>NAME<TAB>ACTIONS<TAB>VALUE<TAB>DESCRIPTIONS,
            where ACTIONS are the action names, comma-separated, VALUE is
            "CURRENT/MINIMUM/MAXIMUM" for an object with a value, else "-", and
            DESCRIPTIONS are the actions' descriptions, " | "-separated
  --press   performs the first action of the showing object named NAME and
            prints the action's name

Line breaks inside a name are written as \\n. Exits 1 when no such window (or
object) turns up in time, printing what the bus offered instead.
"""
import re
import sys
import time

import pyatspi


def children(node):
    try:
        return [child for child in node if child is not None]
    except Exception:  # a node that went away while being read
        return []


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def text(value):
    return (value or "").replace("\n", "\\n")


def labels(node, found):
    for child in children(node):
        try:
            role = child.getRole()
        except Exception:
            continue
        if role in (pyatspi.ROLE_LABEL, pyatspi.ROLE_HEADING) and showing(child):
            found.append(text(child.name))
        labels(child, found)
    return found


def actions(node, described=False):
    """The names of the node's actions, or with `described` (name, description) pairs."""
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    if described:
        return [(action.getName(i), text(action.getDescription(i))) for i in range(action.nActions)]
    return [action.getName(i) for i in range(action.nActions)]


def value(node):
    try:
        v = node.queryValue()
    except NotImplementedError:
        return "-"
    return "%g/%g/%g" % (v.currentValue, v.minimumValue, v.maximumValue)


def tree(node, depth, found):
    for child in children(node):
        if not showing(child):
            continue
        done = actions(child, described=True)
        found.append("%d\t%s\t%s\t%s\t%s\t%s" % (depth, child.getRoleName(), text(child.name),
                                                 ",".join(name for name, _ in done), value(child),
                                                 " | ".join(about for _, about in done)))
        tree(child, depth + 1, found)
    return found


def named(node, name):
    for child in children(node):
        if showing(child) and child.name == name:
            return child
        found = named(child, name)
        if found is not None:
            return found
    return None


def find_window(app_name, pattern, deadline):
    """The showing window, or None with what the bus offered printed."""
    while True:
        seen = []
        for app in children(pyatspi.Registry.getDesktop(0)):
            seen.append("app %r" % app.name)
            if app.name != app_name:
                continue
            for window in children(app):
                seen.append("  window %r showing=%s" % (window.name, showing(window)))
                if showing(window) and pattern.search(window.name or ""):
                    return window
        if time.monotonic() > deadline:
            print("no showing window matching %r of %r on the accessibility bus; it offered:"
                  % (pattern.pattern, app_name), file=sys.stderr)
            for line in seen:
                print("  " + line, file=sys.stderr)
            return None
        time.sleep(0.05)


def main(argv):
    mode = "labels"
    if len(argv) > 1 and argv[1] in ("--tree", "--press"):
        mode = argv[1][2:]
        argv = argv[:1] + argv[2:]
    wanted = 4 if mode == "press" else 3
    if len(argv) not in (wanted, wanted + 1):
        print(__doc__, file=sys.stderr)
        return 2
    app_name, pattern = argv[1], re.compile(argv[2])
    timeout = float(argv[wanted]) if len(argv) == wanted + 1 else 20.0
    window = find_window(app_name, pattern, time.monotonic() + timeout)
    if window is None:
        return 1
    print(text(window.name))
    if mode == "labels":
        for name in labels(window, []):
            print(name)
    elif mode == "tree":
        for line in tree(window, 1, []):
            print(line)
    else:
        target = named(window, argv[3])
        names = actions(target) if target is not None else []
        if not names:
            print("no showing object named %r with an action" % argv[3], file=sys.stderr)
            return 1
        target.queryAction().doAction(0)
        print(names[0])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
