#!/usr/bin/python3
"""Runs one Kestrion session on an X display: starts the program (whose master file auto-starts a
run), takes screenshots of the window while the run's volumes arrive and after the run is stored,
then closes the program through its File menu ("Exit") and reports the program's exit status.

    kestrion_session.py --kestrion EXE --watch DIR --target DIR --project NAME --volumes N
                        --shots DIR [--at-volumes 4,16] [--timeout SECONDS]

The window is expected at the top left corner of the screen in the 1280 x 1024 size (the demo's
master file says so). Needs DISPLAY, xdotool and PIL with X support. Exit status: the program's, or
2 when the session could not be completed.
"""
import argparse
import glob
import os
import subprocess
import sys
import time

from PIL import ImageGrab

WINDOW = (0, 0, 1280, 1024)
# The "File" title in the menu bar of the 1280 x 1024 layout (menu frame at 20, 34).
FILE_MENU = (40, 47)


def wait_for(condition, timeout, what, program):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        if program.poll() is not None:
            print("kestrion ended early (status %d) while waiting for %s" % (program.returncode, what))
            return False
        time.sleep(0.1)
    print("time-out after %d s waiting for %s" % (timeout, what))
    return False


def screenshot(folder, name):
    path = os.path.join(folder, name)
    ImageGrab.grab(bbox=WINDOW, xdisplay=os.environ["DISPLAY"]).save(path)
    print("screenshot: %s" % path)


def volumes_written(watch):
    # The simulator writes one file per slice; a volume is there when its first slice is.
    return len(glob.glob(os.path.join(watch, "*-0001.dcm")))


def xdotool(*arguments):
    subprocess.run(["xdotool"] + [str(a) for a in arguments], check=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kestrion", required=True)
    parser.add_argument("--watch", required=True)
    parser.add_argument("--target", required=True)
    parser.add_argument("--project", required=True)
    parser.add_argument("--volumes", type=int, required=True)
    parser.add_argument("--shots", required=True)
    parser.add_argument("--at-volumes", default="")
    parser.add_argument("--timeout", type=float, default=240)
    args = parser.parse_args()
    os.makedirs(args.shots, exist_ok=True)

    program = subprocess.Popen([args.kestrion])
    try:
        stored = os.path.join(args.target, args.project + ".glm")
        for volume in [int(v) for v in args.at_volumes.split(",") if v]:
            if not wait_for(lambda: volumes_written(args.watch) >= volume + 1, args.timeout,
                            "volume %d" % volume, program):
                return 2
            screenshot(args.shots, "volume-%02d.png" % volume)
        if not wait_for(lambda: os.path.exists(stored), args.timeout, stored, program):
            if program.poll() is None:
                screenshot(args.shots, "time-out.png")
            return 2
        # The next tick of the state timer (once a second) shows the processed run.
        time.sleep(2.5)
        screenshot(args.shots, "end.png")

        xdotool("mousemove", *FILE_MENU)
        xdotool("click", 1)
        time.sleep(0.5)
        screenshot(args.shots, "file-menu.png")
        # "Exit" is the last entry: Up from the opened menu selects it.
        xdotool("key", "Up")
        xdotool("key", "Return")
        try:
            status = program.wait(timeout=30)
        except subprocess.TimeoutExpired:
            print("kestrion did not end after File > Exit")
            return 2
        print("kestrion exit status %d" % status)
        return status
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()


if __name__ == "__main__":
    sys.exit(main())
