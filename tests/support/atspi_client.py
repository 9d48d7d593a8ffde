#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Reads one program's window through AT-SPI, as a screen reader does, and prints what it
# finds one line at a time for the test that runs it.
#   atspi_client.py tree PID     every object: depth, role, name, states, caret, relations
#   atspi_client.py events PID   "ready", then each event a screen reader hears, until killed;
#                                "probe|NAME" for an object renamed "probe ..."
#   atspi_client.py runs PID NAME  for each offset of the named object's text, the run of
#                                text attributes it lies in: "offset|start|end"
import sys

import pyatspi

STATES = {
    pyatspi.STATE_FOCUSED: "focused",
    pyatspi.STATE_ENABLED: "enabled",
    pyatspi.STATE_EXPANDED: "expanded",
    pyatspi.STATE_FOCUSABLE: "focusable",
    pyatspi.STATE_EXPANDABLE: "expandable",
    pyatspi.STATE_COLLAPSED: "collapsed",
}


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for n in range(desktop.childCount):
        app = desktop.getChildAtIndex(n)
        if app is not None and app.get_process_id() == pid:
            return app
    sys.exit("no application with process %d" % pid)


def states(obj):
    state = obj.getState()
    shown = [word for key, word in STATES.items() if state.contains(key)]
    if obj.getAttributes() and any(a.startswith("haspopup:") for a in obj.getAttributes()):
        shown.append("haspopup")
    return ",".join(shown)


def caret(obj):
    try:
        text = obj.queryText()
    except NotImplementedError:
        return ""
    offset = text.caretOffset
    line = text.getTextAtOffset(offset, pyatspi.TEXT_BOUNDARY_LINE_START)
    return "caret=%s" % line[0].rstrip("\n")


# An object whose parent is not the one it was reached from says so: it would be read
# detached from where it is shown.
def relations(obj, reached_from):
    shown = []
    for relation in obj.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_NODE_CHILD_OF:
            shown.append("child-of=" + relation.getTarget(0).name)
    if reached_from is not None and obj.parent != reached_from:
        shown.append("parent=" + (obj.parent.name if obj.parent is not None else ""))
    return ",".join(shown)


def tree(obj, depth, reached_from=None):
    print("%d|%s|%s|%s|%s|%s" % (depth, obj.getRoleName(), obj.name, states(obj), caret(obj),
                                 relations(obj, reached_from)), flush=True)
    for n in range(obj.childCount):
        child = obj.getChildAtIndex(n)
        if child is not None:
            tree(child, depth + 1, obj)


def find(obj, name):
    if obj.name == name:
        return obj
    for n in range(obj.childCount):
        child = obj.getChildAtIndex(n)
        found = find(child, name) if child is not None else None
        if found is not None:
            return found
    return None


def runs(obj):
    text = obj.queryText()
    for offset in range(text.characterCount):
        _, start, end = text.getAttributeRun(offset, False)
        print("%d|%d|%d" % (offset, start, end), flush=True)


def events(pid):
    def heard(event):
        try:
            if event.host_application.get_process_id() != pid:
                return
            source = event.source
            if event.type.startswith("object:announcement"):
                print("announcement|%s" % event.any_data, flush=True)
            elif event.type.startswith("object:text-changed:insert"):
                live = dict(a.split(":", 1) for a in source.getAttributes() if ":" in a).get("container-live", "")
                print("insert|%s|%s|%s" % (source.name, live, str(event.any_data).rstrip("\n")), flush=True)
            elif event.type.startswith("object:state-changed:focused") and event.detail1:
                print("focus|%s|%s" % (source.getRoleName(), source.name), flush=True)
            elif event.type.startswith("object:state-changed:showing") and event.detail1:
                if source.getRole() == pyatspi.ROLE_NOTIFICATION:
                    print("notification|%s" % source.name, flush=True)
            elif event.type.startswith("object:property-change:accessible-name"):
                if source.name.startswith("probe "):
                    print("probe|%s" % source.name, flush=True)
        except Exception as error:  # an object gone while it was read
            print("gone|%s" % error, flush=True)

    # Listening to changes of names, as screen readers do, keeps the names read up to date.
    # Registered last, a renamed probe heard tells the test that every event is listened to.
    pyatspi.Registry.registerEventListener(heard, "object:announcement", "object:text-changed:insert",
                                           "object:state-changed:focused", "object:state-changed:showing",
                                           "object:property-change:accessible-name")
    print("ready", flush=True)
    pyatspi.Registry.start()


if __name__ == "__main__":
    pid = int(sys.argv[2])
    if sys.argv[1] == "tree":
        tree(application(pid), 0)
    elif sys.argv[1] == "runs":
        runs(find(application(pid), sys.argv[3]))
    else:
        application(pid)
        events(pid)
