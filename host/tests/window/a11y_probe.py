#!/usr/bin/python3
# Reads the program's accessibility tree from the desktop's accessibility bus
# (AT-SPI), as a screen reader does, and prints what it found as JSON.
#   a11y_probe.py tree            the grid, its rows and cells, the focused object, the live region
#   a11y_probe.py listen SECONDS  "ready", then one line per focus, name or text change, for SECONDS
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

def text_of(o):
    try:
        if "Text" in o.get_interfaces():
            return Atspi.Text.get_text(o, 0, Atspi.Text.get_character_count(o))
    except GLib.Error:
        pass
    return ""


def deep_text(o, depth=0):
    s = text_of(o)
    if s.strip() or depth > 4:
        return s
    return "".join(deep_text(o.get_child_at_index(i), depth + 1) for i in range(o.get_child_count()))


def walk(o, visit, depth=0):
    if o is None or depth > 40:
        return
    visit(o)
    for i in range(o.get_child_count()):
        walk(o.get_child_at_index(i), visit, depth + 1)


def apps():
    # The program, or the test that drives its window (which has its own name).
    desk = Atspi.get_desktop(0)
    return [a for a in (desk.get_child_at_index(i) for i in range(desk.get_child_count())) if a is not None]


def tree():
    out = {"grids": [], "rows": 0, "cells": [], "focused": [], "status": []}

    def visit(o):
        role = o.get_role()
        if role == Atspi.Role.TABLE:
            out["grids"].append(o.get_name())
        elif role == Atspi.Role.TABLE_ROW:
            out["rows"] += 1
        elif role == Atspi.Role.TABLE_CELL and len(out["cells"]) < 12:
            out["cells"].append(deep_text(o))
        elif role == Atspi.Role.STATUS_BAR:
            out["status"].append(deep_text(o))
        if o.get_state_set().contains(Atspi.StateType.FOCUSED):
            out["focused"].append([o.get_role_name(), o.get_name()])

    for a in apps():
        walk(a, visit)
    print(json.dumps(out, ensure_ascii=False), flush=True)


def listen(seconds):
    def on_event(e):
        src = e.source
        try:
            # What the object says now, not what this probe heard before.
            src.clear_cache()
            role, name = src.get_role_name(), src.get_name()
        except GLib.Error:
            role, name = "", ""
        if e.type.startswith("object:state-changed:focused") and not e.detail1:
            return
        text = deep_text(src) if e.type.startswith("object:text-changed") else ""
        print(json.dumps({"type": e.type, "role": role, "name": name, "text": text}, ensure_ascii=False), flush=True)

    listener = Atspi.EventListener.new(on_event)
    for kind in ("object:property-change:accessible-name", "object:text-changed:insert", "object:children-changed:add", "object:state-changed:focused"):
        listener.register(kind)
    GLib.timeout_add(int(seconds * 1000), lambda: Atspi.event_quit() or False)
    print("ready", flush=True)
    Atspi.event_main()


if __name__ == "__main__":
    if sys.argv[1] == "tree":
        tree()
    else:
        listen(float(sys.argv[2]))
