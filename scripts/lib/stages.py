#!/usr/bin/env python3
"""Shows a session's stages while it plays.

Reads the game's output: a line "stage <k>/<n> <what>" starts a stage. On a terminal it
keeps one progress bar line with the stage and the elapsed seconds, redrawn while a stage
waits (the plug-in's 8 s and 10 s pauses); otherwise it prints one line per stage with the
elapsed seconds. Every other line passes through."""
import os
import re
import select
import sys
import time

STAGE = re.compile(r"^stage (\d+)/(\d+) (.*)$")
start = time.monotonic()
tty = sys.stdout.isatty()
current = None
shown = False


def elapsed():
    return time.monotonic() - start


def draw():
    global shown
    if not current:
        return
    k, n, what = current
    width = 24
    done = round(width * (k - 1) / n)
    bar = "#" * done + "-" * (width - done)
    line = f"[{bar}] {elapsed():5.1f} s  {k}/{n} {what}"
    columns = os.get_terminal_size().columns
    if columns >= 20:  # a terminal that says its width: stay on one line
        line = line[: columns - 1]
    sys.stdout.write("\r\x1b[K" + line)
    sys.stdout.flush()
    shown = True


def clear():
    global shown
    if shown:
        sys.stdout.write("\r\x1b[K")
        shown = False


def handle(line):
    global current
    match = STAGE.match(line)
    if match:
        current = (int(match[1]), int(match[2]), match[3])
        if tty:
            draw()
        else:
            print(f"  {elapsed():5.1f} s  {match[1]}/{match[2]} {match[3]}", flush=True)
        return
    if tty:
        clear()
    print(line, flush=True)
    if tty:
        draw()


def main():
    fd = sys.stdin.fileno()
    pending = b""
    while True:
        ready, _, _ = select.select([fd], [], [], 0.2)
        if not ready:
            if tty:
                draw()
            continue
        chunk = os.read(fd, 65536)
        if not chunk:
            break
        pending += chunk
        *lines, pending = pending.split(b"\n")
        for raw in lines:
            handle(raw.decode("utf-8", "replace").rstrip("\r"))
    if pending:
        handle(pending.decode("utf-8", "replace").rstrip("\r"))
    if tty and current:
        clear()
        k, n, what = current
        print(f"[{'#' * 24}] {elapsed():5.1f} s  played {k} of {n} stages", flush=True)
    elif current:
        print(f"  {elapsed():5.1f} s  the session ended", flush=True)


if __name__ == "__main__":
    main()
