#!/usr/bin/env python3
"""Checks the include arrows between the source folders against the layer rules.

Lower layers never include higher ones:
  platform  the operating system's calls; includes only platform/ and the file facade's types and lock
  link      device link, task kernel, file facade; includes no model/, sample/, program/, processor/, ui/
  model     project record, accessor, files; includes no sample/ (but sample/format/, the ground unit
            of the sample header codec and MD5), program/, processor/, ui/
  sample    sample formats, conversion, jobs; includes no program/, processor/, ui/
  program   the owner of the program's objects and the start-up; includes no processor/, ui/
Besides:
  ui/widgets, ui/panels, ui/edit and ui/wave never include the project record's header (they speak
  through the accessor, the bus and the sample task's posting calls);
  processor/capture (the device audio capture) knows no project record;
  the operating system's own headers (<unistd.h>, <sys/...>, <fcntl.h>, <termios.h>, <spawn.h>, <csignal>, <alsa/...>,
  <dirent.h>, <poll.h>, <pty.h>) are included in platform/ only;
  sample/format/ is the ground unit of the sample header codec and MD5: it includes
  only sample/format/, link/ and platform/;
  no circle between units: a unit is a header with its source (same path without the extension), and
  the arrows of all its files together never lead back to it.

Usage: check_layers.py [source folder]; prints every broken rule and exits 1 when there is one,
2 when the folder does not exist or holds no .h or .cpp file (a check of nothing never passes).
"""
import argparse
import os
import re
import sys

RECORD = "model/record/project_record.h"
FACADE_TYPES = {"link/files/file_types.h", "link/files/file_lock.h"}


def forbidden(path, target):
    """The reason why the file at path (relative to source/) may not include target, or None."""
    top = path.split("/", 1)[0]
    ttop = target.split("/", 1)[0]
    if top == "platform":
        if ttop != "platform" and target not in FACADE_TYPES:
            return "platform includes only platform/ and the file facade's types"
    if top == "link" and ttop in ("model", "sample", "program", "processor", "ui"):
        return "link includes no " + ttop + "/"
    if top == "model" and ttop in ("sample", "program", "processor", "ui"):
        if not target.startswith("sample/format/"):
            return "model includes no " + ttop + "/ (sample/format/ excepted)"
    if path.startswith("sample/format/") and ttop not in ("platform", "link") and not target.startswith("sample/format/"):
        return "sample/format/ is the ground unit: it includes only sample/format/, link/ and platform/"
    if top == "sample" and ttop in ("program", "processor", "ui"):
        return "sample includes no " + ttop + "/"
    if top == "program" and ttop in ("processor", "ui"):
        return "program includes no " + ttop + "/"
    if path.startswith(("ui/widgets/", "ui/panels/", "ui/edit/", "ui/wave/")) and target == RECORD:
        return "widgets, panels, the sample editor and the waveform never include the project record"
    if path.startswith("processor/capture/") and target == RECORD:
        return "the audio capture knows no project record"
    return None


SYSTEM_HEADER = re.compile(r'^\s*#\s*include\s*<((unistd|fcntl|termios|spawn|dirent|poll|pty|signal)\.h|csignal|alsa/[^>]+|sys/[^>]+)>')


def unit_circles(arrows):
    """The circles of the unit graph (arrows: unit -> set of units), each as a sorted list of its units
    (Tarjan's strongly connected components with more than one unit)."""
    index, low, stack, on_stack, circles = {}, {}, [], set(), []
    counter = [0]

    def visit(start):
        # Iterative, so a long chain of includes does not reach the recursion limit.
        work = [(start, iter(sorted(arrows.get(start, ()))))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            unit, rest = work[-1]
            step = next(rest, None)
            if step is not None:
                if step not in arrows and step not in index:
                    continue
                if step not in index:
                    index[step] = low[step] = counter[0]
                    counter[0] += 1
                    stack.append(step)
                    on_stack.add(step)
                    work.append((step, iter(sorted(arrows.get(step, ())))))
                elif step in on_stack:
                    low[unit] = min(low[unit], index[step])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[unit])
            if low[unit] == index[unit]:
                members = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    members.append(member)
                    if member == unit:
                        break
                if len(members) > 1:
                    circles.append(sorted(members))

    for unit in sorted(arrows):
        if unit not in index:
            visit(unit)
    return sorted(circles)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("folder", nargs="?", default=os.path.join(os.path.dirname(__file__), "..", "source"),
                    help="the source folder to check (default: source/ beside this script)")
    root = os.path.abspath(ap.parse_args().folder)
    if not os.path.isdir(root):
        print("check_layers.py: %s is not a folder" % root, file=sys.stderr)
        return 2
    include = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
    broken = []
    arrows = {}
    for folder, _, files in os.walk(root):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            full = os.path.join(folder, name)
            path = os.path.relpath(full, root).replace(os.sep, "/")
            unit = os.path.splitext(path)[0]
            arrows.setdefault(unit, set())
            with open(full, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    s = SYSTEM_HEADER.match(line)
                    if s and not path.startswith("platform/"):
                        broken.append("%s:%d: includes <%s>: operating-system calls live in platform/" % (path, number, s.group(1)))
                    m = include.match(line)
                    if m:
                        target = os.path.splitext(m.group(1))[0]
                        if target != unit:
                            arrows[unit].add(target)
                        reason = forbidden(path, m.group(1))
                        if reason:
                            broken.append("%s:%d: includes %s: %s" % (path, number, m.group(1), reason))
    if not arrows:
        print("check_layers.py: %s holds no .h or .cpp file: nothing to check" % root, file=sys.stderr)
        return 2
    circles = unit_circles(arrows)
    for b in broken:
        print(b)
    for circle in circles:
        inside = set(circle)
        print("circle of %d units: %s" % (len(circle), ", ".join(circle)))
        for unit in circle:
            for target in sorted(arrows[unit] & inside):
                print("  %s -> %s" % (unit, target))
    if broken:
        print("%d include(s) break the layer rules" % len(broken))
    if circles:
        print("%d circle(s) between units" % len(circles))
    if broken or circles:
        return 1
    print("layer rules hold: %d units under %s" % (len(arrows), root))
    return 0


if __name__ == "__main__":
    sys.exit(main())
