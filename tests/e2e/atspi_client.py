#!/usr/bin/python3
"""A screen reader's view of the program, through AT-SPI (python3-pyatspi): what accessibility_e2e_test
runs against the real program on a private session bus and accessibility bus.

    atspi_client.py find SECONDS                  the application appears within SECONDS
    atspi_client.py absent SECONDS                it does not appear within SECONDS
    atspi_client.py no_bus SECONDS                the accessibility bus is not started within
                                                  SECONDS (asked without activating it)
    atspi_client.py tree PHASE WINDOW SCALE X,Y,W,H
        PHASE placeholders (the download held) or rates; WINDOW the X window id; SCALE pixels
        per point; X,Y,W,H the USD amount field's rectangle in points, from the headless layout
    atspi_client.py copy | edit | refresh         a press, an edit, a download asked for
    atspi_client.py tab WINDOW                    Tab's focus events, focus asked for, a click
    atspi_client.py activation PROGRAM            the frame's activation events while another
                                                  window (PROGRAM, without a bridge) takes the
                                                  focus and gives it back

Each command prints what it saw and exits 0 when every check held, 1 otherwise."""

import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import Gio, GLib

TITLE = os.environ["QUILLMERE_TITLE"]  # the window's title, and the application's name
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)
    return ok


def pump(seconds, until=lambda: False):
    """Runs the client's main loop (events arrive there) until `until` holds or time is up."""
    end = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while time.monotonic() < end:
        while context.iteration(False):
            pass
        if until():
            return True
        time.sleep(0.02)
    return until()


def find_app(seconds):
    found = []

    def look():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == TITLE:
                found.append(app)
                return True
        return False

    pump(seconds, look)
    return found[0] if found else None


def fresh(obj):
    """What the program says now, not what the client cached."""
    obj.clearCache()
    return obj


def frame_of(app):
    return fresh(app).getChildAtIndex(0)


def nodes(frame):
    fresh(frame)
    return [fresh(frame.getChildAtIndex(i)) for i in range(frame.childCount)]


def states(obj):
    return {pyatspi.stateToString(s) for s in obj.getState().getStates()}


def node(frame, role, name_start):
    for n in nodes(frame):
        if n.getRoleName() == role and n.name.startswith(name_start):
            return n
    return None


def text_of(obj):
    t = obj.queryText()
    return t.getText(0, -1)


def eventually(seconds, read, wanted):
    last = []

    def done():
        last[:] = [read()]
        return last[0] == wanted

    pump(seconds, done)
    return last[0] if last else None


def extents(obj):
    e = obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (e.x, e.y, e.width, e.height)


def window_geometry(window):
    out = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
    values = {}
    for line in out.splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
            int(values["Width"]), int(values["Height"]))


def related(obj, relation):
    for r in obj.getRelationSet():
        if r.getRelationType() == relation:
            return [r.getTarget(i) for i in range(r.getNTargets())]
    return []


def cmd_tree(phase, window, scale, field_rect):
    app = find_app(20)
    if not check(app is not None, "the application is on the accessibility bus"):
        return
    check(app.getRoleName() == "application", "the root is an application")
    frame = frame_of(app)
    check(frame.getRoleName() == "frame" and frame.name == TITLE, "a frame named with the title")
    check("active" in states(frame), "the frame is active while the window has the focus")
    geometry = window_geometry(window)
    check(extents(frame) == geometry, f"frame extents {extents(frame)} are the window's {geometry}")

    loaded = phase == "rates"
    if loaded:
        eventually(10, lambda: node(frame, "label", "31.5000") is not None, True)
    rate = "31.5000" if loaded else "--"
    result = "NT$ 3,150.00" if loaded else "NT$ --"
    status = "更新時間：" if loaded else "載入中…"
    copy_states = {"enabled", "sensitive", "focusable"} if loaded else set()
    # role, name (its start), what its states include, what they exclude, its text
    table = [
        ("heading", "台灣銀行", set(), {"focusable"}, None),
        ("label", "美元  USD", {"enabled", "showing", "visible"}, {"focusable"}, "美元  USD"),
        ("label", rate, {"showing"}, set(), rate),
        ("entry", "美元 USD 金額",
         {"editable", "single line", "focusable", "enabled", "sensitive", "showing", "visible"},
         set(), "100"),
        ("label", result, {"showing"}, set(), result),
        ("push button", "複製 美元 USD 結果", copy_states | {"showing", "visible"},
         set() if loaded else {"enabled", "sensitive", "focusable"}, None),
        ("entry", "日幣 JPY 金額", {"editable"}, set(), "100"),
        ("entry", "歐元 EUR 金額", {"editable"}, set(), "100"),
        ("status bar", status, {"showing"}, set(), None),
        ("push button", "重新整理", {"showing"},
         set() if loaded else {"enabled", "sensitive"}, None),
    ]
    for role, name, has, lacks, text in table:
        n = node(frame, role, name)
        if not check(n is not None, f"{role} {name!r}"):
            continue
        s = states(n)
        check(has <= s and not (lacks & s), f"  states {sorted(s)}: with {sorted(has)}, without {sorted(lacks)}")
        if text is not None:
            check(text_of(n) == text, f"  text {text_of(n)!r}")
        x, y, w, h = extents(n)
        fx, fy, fw, fh = geometry
        check(w > 0 and h > 0 and fx <= x and x + w <= fx + fw and fy <= y and y + h <= fy + fh,
              f"  extents {(x, y, w, h)} inside the window")

    field = node(frame, "entry", "美元 USD 金額")
    if field is not None:
        want = tuple(round(v * scale) for v in field_rect)
        x, y, w, h = extents(field)
        got = (x - geometry[0], y - geometry[1], w, h)
        check(all(abs(a - b) <= 1 for a, b in zip(got, want)),
              f"the USD field stands where it is drawn: {got} against {want}")
        label = related(field, pyatspi.RELATION_LABELLED_BY)
        check([t.name for t in label] == ["美元  USD"], "the field is labelled by its row's label")
        controls = related(field, pyatspi.RELATION_CONTROLLER_FOR)
        check([t.name for t in controls] == [result], "the field controls its row's result")
        line = field.queryText().getTextAtOffset(0, pyatspi.TEXT_BOUNDARY_LINE_START)
        check((line[0], line[1], line[2]) == ("100", 0, 3), f"a line read at offset 0: {line}")
    heading = node(frame, "heading", "台灣銀行")
    if heading is not None:
        check(heading.getAttributes() and "level:1" in heading.getAttributes(), "the heading's level")


def loaded_frame():
    app = find_app(20)
    if not check(app is not None, "the application is on the accessibility bus"):
        return None
    frame = frame_of(app)
    check(eventually(10, lambda: node(frame, "label", "NT$ 3,150.00") is not None, True),
          "the rates arrived")
    return frame


def clipboard():
    return subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                          text=True).stdout


def cmd_copy():
    frame = loaded_frame()
    if frame is None:
        return
    button = node(frame, "push button", "複製 美元 USD 結果")
    action = button.queryAction()
    check(action.nActions == 1 and action.getName(0) == "click", "the button has one action, click")
    check(action.doAction(0), "the press is taken")
    check(eventually(5, clipboard, "3150.00") == "3150.00", "the result is on the clipboard")
    check(eventually(5, lambda: fresh(button).name, "已複製 美元 USD 結果") == "已複製 美元 USD 結果",
          "the button says it copied")


def cmd_edit():
    frame = loaded_frame()
    if frame is None:
        return
    field = node(frame, "entry", "美元 USD 金額")
    result = related(field, pyatspi.RELATION_CONTROLLER_FOR)[0]
    editable = field.queryEditableText()
    steps = [
        (lambda: editable.setTextContents("2"), "2", "NT$ 63.00"),
        (lambda: editable.insertText(1, "5", 1), "25", "NT$ 787.50"),
        (lambda: editable.deleteText(0, 1), "5", "NT$ 157.50"),
    ]
    for act, text, name in steps:
        act()
        check(eventually(5, lambda: text_of(fresh(field)), text) == text, f"the field holds {text!r}")
        check(eventually(5, lambda: fresh(result).name, name) == name, f"the result reads {name!r}")


def cmd_refresh():
    frame = loaded_frame()
    if frame is None:
        return
    status = node(frame, "status bar", "更新時間：")
    check(status is not None and "live:polite" in status.getAttributes(), "the status line is polite live")
    events = []

    def heard(event):
        if event.source is not None and event.source.getRoleName() in ("status bar", "push button"):
            events.append((event.type, event.source.getRoleName(), event.source.name,
                           event.any_data if isinstance(event.any_data, str) else "", event.detail1))

    for kind in ("object:property-change:accessible-name", "object:text-changed",
                 "object:state-changed:sensitive"):
        pyatspi.Registry.registerEventListener(heard, kind)
    refresh = node(frame, "push button", "重新整理")
    check(refresh.queryAction().doAction(0), "the press is taken")

    def names(wanted):
        return [e for e in events if e[0].startswith("object:property-change") and e[1] == "status bar"
                and e[2].startswith(wanted)]

    pump(10, lambda: names("載入中") and names("更新時間："))
    for e in events:
        print("     heard", e)
    check(names("載入中"), "the status line's name changed to loading")
    check(names("更新時間："), "and back to the update time")
    check(any(e[0] == "object:text-changed:insert" and e[1] == "status bar" and e[3].startswith("載入中")
              for e in events), "its text change was announced")
    check(any(e[0] == "object:state-changed:sensitive" and e[1] == "push button" and e[4] == 0
              for e in events), "refresh went insensitive while the download ran")


def cmd_tab(window):
    frame = loaded_frame()
    if frame is None:
        return
    focused = []

    def heard(event):
        if event.detail1 == 1 and event.source is not None:
            focused.append(event.source.name)

    pyatspi.Registry.registerEventListener(heard, "object:state-changed:focused")
    pump(0.5)
    wanted = ["美元 USD 金額", "複製 美元 USD 結果", "日幣 JPY 金額"]
    for _ in wanted:
        subprocess.run(["xdotool", "key", "--window", window, "Tab"], check=False)
        pump(0.5)
    pump(5, lambda: len(focused) >= len(wanted))
    check(focused[:len(wanted)] == wanted, f"Tab's focus events: {focused}")
    button = node(frame, "push button", "複製 歐元 EUR 結果")
    check(button.queryComponent().grabFocus(), "focus asked for is taken")
    check(pump(5, lambda: "複製 歐元 EUR 結果" in focused), "and moves the keyboard focus there")
    check("focused" in states(fresh(button)), "the button is focused")
    field = node(frame, "entry", "日幣 JPY 金額")
    x, y, w, h = extents(field)
    subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1"],
                   check=False)
    check(pump(5, lambda: focused[-1:] == ["日幣 JPY 金額"]), "a click moves the focus too")


def cmd_no_bus(seconds):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def owned():
        reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "NameHasOwner", GLib.Variant("(s)", ("org.a11y.Bus",)), None,
                              Gio.DBusCallFlags.NO_AUTO_START, -1, None)
        return reply.unpack()[0]

    check(not pump(seconds, owned), "nothing started the accessibility bus")


def cmd_activation(program):
    frame = loaded_frame()
    if frame is None:
        return
    heard = []

    def listen(event):
        if event.source is not None and event.source.name == TITLE:
            heard.append((event.type, event.detail1))

    for kind in ("window:activate", "window:deactivate", "object:state-changed:active"):
        pyatspi.Registry.registerEventListener(listen, kind)
    pump(0.5)
    other = subprocess.Popen([program], env=dict(os.environ, NO_AT_BRIDGE="1"),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    pump(10, lambda: ("window:deactivate", 0) in heard)
    check(("window:deactivate", 0) in heard and ("object:state-changed:active", 0) in heard,
          f"deactivated when another window took the focus: {heard}")
    check("active" not in states(fresh(frame)), "and no longer active")
    other.kill()
    other.wait()
    pump(10, lambda: ("window:activate", 0) in heard)
    check(("window:activate", 0) in heard and ("object:state-changed:active", 1) in heard,
          f"activated when it came back: {heard}")


def main(argv):
    command = argv[1]
    if command == "find":
        check(find_app(float(argv[2])) is not None, "the application appeared")
    elif command == "absent":
        check(find_app(float(argv[2])) is None, "the application stayed away")
    elif command == "no_bus":
        cmd_no_bus(float(argv[2]))
    elif command == "tree":
        cmd_tree(argv[2], argv[3], float(argv[4]), [float(v) for v in argv[5].split(",")])
    elif command == "copy":
        cmd_copy()
    elif command == "edit":
        cmd_edit()
    elif command == "refresh":
        cmd_refresh()
    elif command == "activation":
        cmd_activation(argv[2])
    elif command == "tab":
        cmd_tab(argv[2])
    else:
        check(False, f"unknown command {command}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
