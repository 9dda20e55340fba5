#!/usr/bin/python3
"""Listens on the accessibility bus as a screen reader does and writes one
line per event it hears: the event type, its two details, the source's role,
name and description, and what the event carries (a name, or the role and
name of an object).

Usage: listener.py <log> <ready-file>
"""

import re
import signal
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

LOG_PATH, READY_PATH = sys.argv[1], sys.argv[2]
log = open(LOG_PATH, "a", buffering=1, encoding="utf-8")


reasons = set()


def clean(text):
    return (text or "").replace("\t", " ").replace("\n", " ")


def describe(obj):
    """Role, name and description, asked afresh: a cached value may be older
    than the event."""
    if obj is None:
        return ["", "", ""]
    try:
        obj.clear_cache()
        return [clean(obj.get_role_name()), clean(obj.get_name()), clean(obj.get_description())]
    except GLib.Error as e:
        # Why, once per reason: an object that went and an application that
        # did not answer look alike in the log.
        reason = re.sub(r"'/[^']*'", "'…'", e.message)
        if reason not in reasons:
            reasons.add(reason)
            print("listener: an object taken for gone: %s" % reason, file=sys.stderr, flush=True)
        return ["gone", "", ""]


def carried(value):
    if isinstance(value, Atspi.Accessible):
        role, name, _ = describe(value)
        return "%s:%s" % (role, name)
    if value is None:
        return ""
    return clean(str(value))


def heard(event):
    fields = [event.type, str(event.detail1), str(event.detail2)]
    fields += describe(event.source)
    fields.append(carried(event.any_data))
    log.write("\t".join(fields) + "\n")


# libatspi gives up on an answer after 800 ms, and the source would be logged
# as gone: an application slowed by a sanitizer or a busy machine is still
# there, and is waited for.
Atspi.set_timeout(120_000, 120_000)

listener = Atspi.EventListener.new(heard)
for kind in ("object:", "focus:", "window:"):
    listener.register(kind)

with open(READY_PATH, "w", encoding="utf-8") as ready:
    ready.write("ready\n")


def stop():
    Atspi.event_quit()
    return GLib.SOURCE_REMOVE


# Ended by the test with SIGTERM: the main loop would hold a Python handler
# back until the next event.
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, stop)
Atspi.event_main()
