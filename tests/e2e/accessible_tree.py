#!/usr/bin/python3
"""Reads a running program's accessible tree over AT-SPI, as a screen reader would.

  accessible_tree.py tree PID           every node: depth, role, name, description
  accessible_tree.py sliders PID        each slider: name, labelled-by, value, description
  accessible_tree.py set-slider PID NAME VALUE
                                        sets a slider's value through AT-SPI, then prints
                                        its description once it has followed
  accessible_tree.py zoom PID WINDOW_ID NOTCHES
                                        turns the wheel NOTCHES notches away from the user over
                                        the Mandelbrot window; prints the picture's description
                                        before and after and the zoom read-out's descriptions
                                        in between
Each command waits (with a deadline) for the program to appear on the accessibility bus.
"""
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

MANDELBROT_PICTURE = "マンデルブロ集合の図"


def find_application(pid, deadline=30.0):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            try:
                if app is not None and app.get_process_id() == pid and app.childCount >= 3:
                    return app
            except Exception:  # an application that left the bus meanwhile
                continue
        time.sleep(0.1)
    sys.exit(f"no application of pid {pid} with three windows on the accessibility bus")


def walk(node, depth=0):
    yield depth, node
    for child in node:
        if child is not None:
            yield from walk(child, depth + 1)


def fresh(node):
    """The node with what the client library had cached of it dropped."""
    node.clear_cache()
    return node


def find(app, role, name):
    for _, node in walk(app):
        if node.getRoleName() == role and node.name == name:
            return node
    sys.exit(f"no {role} named {name!r}")


def zoom_readout(picture):
    # The zoom read-out is the first label beside the picture, in the same window.
    for sibling in picture.parent:
        if sibling.getRoleName() == "label" and sibling.name.endswith(" 倍"):
            return sibling
    sys.exit("no zoom read-out beside the picture")


def cmd_tree(app):
    for depth, node in walk(app):
        print(f"{'  ' * depth}{node.getRoleName()} | {node.name} | {node.description}")


def cmd_sliders(app):
    for _, node in walk(app):
        if node.getRoleName() != "slider":
            continue
        labels = [
            relation.getTarget(i).name
            for relation in node.getRelationSet()
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY
            for i in range(relation.getNTargets())
        ]
        value = node.queryValue()
        print(f"{node.name} | labelled by {','.join(labels)} | value {value.currentValue:g} "
              f"of {value.minimumValue:g} to {value.maximumValue:g} | {node.description}")


def cmd_set_slider(app, name, value):
    slider = find(app, "slider", name)
    before = fresh(slider).description
    slider.queryValue().currentValue = float(value)
    end = time.monotonic() + 10
    while fresh(slider).description == before and time.monotonic() < end:
        time.sleep(0.02)
    print(slider.description)


def cmd_zoom(app, window_id, notches):
    picture = find(app, "image", MANDELBROT_PICTURE)
    readout = zoom_readout(picture)
    gamma = find(app, "slider", "ガンマ補正")
    told = []  # object path of each node whose description change was announced
    readout_told = []  # the read-out's description as each of its announcements is handled

    def on_change(event):
        told.append(event.source.path)
        if event.source.path == readout.path:
            readout_told.append(fresh(readout).description)

    pyatspi.Registry.registerEventListener(on_change,
                                           "object:property-change:accessible-description")
    loop = GLib.MainLoop()
    state = {"phase": "arm", "deadline": time.monotonic() + 30, "seen": [], "before": None,
             "next_nudge": 0.0, "position": 8, "idle_since": None}

    def step():
        now = time.monotonic()
        if now > state["deadline"]:
            loop.quit()
            return False
        if state["phase"] == "arm":
            # The program learns of a new listener through the registry: nudge the gamma slider
            # until its change is announced, then the listener is known.
            if gamma.path in told:
                state["phase"] = "settle"
            elif now >= state["next_nudge"]:
                state["position"] = 17 - state["position"]  # 8, 9, 8, ...
                gamma.queryValue().currentValue = float(state["position"])
                state["next_nudge"] = now + 0.2
        elif state["phase"] == "settle":
            # From a finished picture: the read-out idle over three 100 ms ticks, so that no
            # recolouring is still due (a window out of date turns busy at its next tick).
            if fresh(readout).description != "":
                state["idle_since"] = None
            elif state["idle_since"] is None:
                state["idle_since"] = now
            elif now - state["idle_since"] >= 0.3:
                # Announcements sent before this answer are queued by now (one connection
                # keeps the program's order): they are handled before the next step.
                state["phase"] = "drained"
        elif state["phase"] == "drained":
            if fresh(readout).description != "":
                state["phase"] = "settle"
                state["idle_since"] = None
            else:
                state["before"] = fresh(picture).description
                state["seen"] = [""]
                told.clear()
                readout_told.clear()
                subprocess.run(["xdotool", "mousemove", "--window", window_id, "400", "300",
                                "click", "--repeat", notches, "--delay", "1", "4"], check=True)
                state["phase"] = "zoom"
        else:  # every change the read-out's description goes through, until the picture is done
            description = fresh(readout).description
            if description != state["seen"][-1]:
                state["seen"].append(description)
            if len(state["seen"]) > 1 and description == "":
                loop.quit()
                return False
        return True

    GLib.timeout_add(10, step)
    loop.run()
    # Announcements still under way when the picture completed.
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass
    print(f"before: {state['before']}")
    print(f"after: {fresh(picture).description}")
    print(f"read-out: {' > '.join(repr(s) for s in state['seen'])}")
    # Announcements of recolourings before the zoom can still be on their way when it starts:
    # the read-out's own are counted from the first one handled while it says it is busy.
    # On a loaded machine a tick may complete a picture between two notches (while the zoom
    # stays within the cached layer), so the read-out may turn busy more than once: every change
    # is to be announced once, busy and idle in turn, ending idle.
    busy = readout_told.index("計算中") if "計算中" in readout_told else len(readout_told)
    changes = readout_told[busy:]
    in_turn = told_in_turn(changes, polled=len(state["seen"]) - 1, most=2 * int(notches))
    print(f"announced: picture {'yes' if picture.path in told else 'no'}, "
          f"read-out {'each change once' if in_turn else changes}")


def told_in_turn(readings, polled, most):
    """Whether the read-out's announcements can be one per change, busy and idle in turn.

    An announcement carries no text: each reading is the description when the listener asked,
    which may already be that of a later change (the idle moment between two busy ones can be
    over before its announcement is handled). So what the readings tell is their number: even,
    at least the changes seen by polling, at most one busy spell per notch; and that the last,
    read once the picture is done, is idle. (A change announced twice over goes unseen where the
    count stays within that range.)
    """
    return (all(r in ("計算中", "") for r in readings) and len(readings) % 2 == 0 and
            max(2, polled) <= len(readings) <= most and readings[-1] == "")


def main(argv):
    command, pid = argv[1], int(argv[2])
    app = find_application(pid)
    if command == "tree":
        cmd_tree(app)
    elif command == "sliders":
        cmd_sliders(app)
    elif command == "set-slider":
        cmd_set_slider(app, argv[3], argv[4])
    elif command == "zoom":
        cmd_zoom(app, argv[3], argv[4])
    else:
        sys.exit(f"unknown command {command}")


if __name__ == "__main__":
    main(sys.argv)
