#!/usr/bin/python3
"""Reads a running program's windows the way a screen reader does, over AT-SPI.

  a11y.py APP WINDOW_REGEX [TIMEOUT_SECONDS]

Waits until the application named APP on the accessibility bus has a showing
top-level window whose accessible name matches WINDOW_REGEX, then prints that
window's name on the first line and the accessible name of every showing label
in it, one a line (line breaks inside a name are written as \\n). Exits 1 when
no such window turns up in time, printing what the bus offered instead.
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


def labels(node, found):
    for child in children(node):
        try:
            role = child.getRole()
        except Exception:
            continue
        if role == pyatspi.ROLE_LABEL and showing(child):
            found.append(child.name or "")
        labels(child, found)
    return found


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    app_name, window_pattern = argv[1], re.compile(argv[2])
    deadline = time.monotonic() + (float(argv[3]) if len(argv) == 4 else 20.0)
    seen = []
    while True:
        desktop = pyatspi.Registry.getDesktop(0)
        seen = []
        for app in children(desktop):
            seen.append("app %r" % app.name)
            if app.name != app_name:
                continue
            for window in children(app):
                seen.append("  window %r showing=%s" % (window.name, showing(window)))
                if showing(window) and window_pattern.search(window.name or ""):
                    print(window.name)
                    for name in labels(window, []):
                        print(name.replace("\n", "\\n"))
                    return 0
        if time.monotonic() > deadline:
            print("no showing window matching %r of %r on the accessibility bus; it offered:"
                  % (argv[2], app_name), file=sys.stderr)
            for line in seen:
                print("  " + line, file=sys.stderr)
            return 1
        time.sleep(0.1)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
