#!/usr/bin/python3
"""Reads Pixmora's native window and dialogs through the accessibility bus.

usage: atspi_shell.py title          -> the main window's title
       atspi_shell.py dialog         -> JSON {texts: [...], buttons: [...]} of the open dialog (message, file chooser, About)
       atspi_shell.py press NAME     -> presses the button NAME of the open message dialog
"""
import json
import sys
import time

import pyatspi

DIALOG_ROLES = (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG, pyatspi.ROLE_FILE_CHOOSER)


def find_app(timeout=20.0):
    until = time.time() + timeout
    while time.time() < until:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and (app.name or "").lower() == "pixmora":
                return app
        time.sleep(0.2)
    raise SystemExit("pixmora is not on the accessibility bus")


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    for child in node:
        yield from walk(child, depth + 1)


def dialog(app, timeout=20.0):
    until = time.time() + timeout
    while time.time() < until:
        for window in app:
            if window is not None and window.getRole() in DIALOG_ROLES:
                return window
        time.sleep(0.2)
    raise SystemExit("no dialog is open")


def main():
    app = find_app()
    if sys.argv[1] == "title":
        for window in app:
            if window is not None and window.getRole() == pyatspi.ROLE_FRAME:
                print(window.name)
                return
        raise SystemExit("no main window")
    box = dialog(app)
    if sys.argv[1] == "dialog":
        texts = [n.name for n in walk(box) if n.getRole() == pyatspi.ROLE_LABEL and n.name]
        buttons = [n.name for n in walk(box) if n.getRole() == pyatspi.ROLE_PUSH_BUTTON]
        print(json.dumps({"texts": texts, "buttons": buttons}, ensure_ascii=False))
    elif sys.argv[1] == "press":
        for node in walk(box):
            if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.name == sys.argv[2]:
                node.queryAction().doAction(0)
                print("pressed")
                return
        raise SystemExit(f"no button named {sys.argv[2]}")


main()
