#!/usr/bin/python3
"""Reads and activates Pixmora's menu bar through the accessibility bus.

usage: atspi_menu.py labels          -> JSON {menu: [item, ...]} of the menu bar
       atspi_menu.py activate NAME   -> activates the menu item named NAME
"""
import json
import sys
import time

import pyatspi


def find_app(timeout=20.0):
    until = time.time() + timeout
    while time.time() < until:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and (app.name or "").lower() == "pixmora":
                return app
        time.sleep(0.2)
    raise SystemExit("pixmora is not on the accessibility bus")


def walk(node, role, depth=0):
    if node is None or depth > 40:
        return
    if node.getRole() == role:
        yield node
    for child in node:
        yield from walk(child, role, depth + 1)


def menu_bar(app):
    until = time.time() + 20
    while time.time() < until:
        for bar in walk(app, pyatspi.ROLE_MENU_BAR):
            if bar.childCount:
                return bar
        time.sleep(0.2)
    raise SystemExit("no menu bar")


def main():
    app = find_app()
    bar = menu_bar(app)
    if sys.argv[1] == "labels":
        out = {}
        for menu in bar:
            out[menu.name] = [item.name for item in walk(menu, pyatspi.ROLE_MENU_ITEM) if item.name]
        print(json.dumps(out, ensure_ascii=False))
    elif sys.argv[1] == "activate":
        for item in walk(bar, pyatspi.ROLE_MENU_ITEM):
            if item.name == sys.argv[2]:
                item.queryAction().doAction(0)
                print("activated")
                return
        raise SystemExit(f"no item named {sys.argv[2]}")


main()
