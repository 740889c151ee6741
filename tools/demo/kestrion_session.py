#!/usr/bin/python3
"""Runs one Kestrion session on an X display: starts the program (whose master file auto-starts a
run), takes screenshots of the screen while the run's volumes arrive and after the run is stored,
then closes the program through its File menu ("Exit") and reports the program's exit status.

    kestrion_session.py --kestrion EXE --watch DIR --target DIR --project NAME --volumes N
                        --shots DIR [--at-volumes 4,16] [--timeout SECONDS]
                        [--roi FILE] [--neurofeedback]
                        [--dravelle EXE --feedback DIR --prefix NAME] [--interactive]

Once the run's first volumes are in, the session does what an operator does with the mouse and the
keyboard: --roi loads the ROI file through Analysis > "Load ROI Definition File...", and
--neurofeedback opens BCI > "Neurofeedback..." (the thermometer on ROI 1). --dravelle starts the
presentation program beside Kestrion, types the feedback folder and the prefix into its form,
unchecks "Run in fullscreen mode" and presses GO. On a screen wide enough, the neurofeedback window
and Dravelle's windows are put right of Kestrion's. --interactive is for a person's display: no
screenshots; the session waits until the person closes Kestrion, then closes Dravelle.

The window is expected at the top left corner of the screen in the 1280 x 1024 size (the demo's
master file says so). Needs DISPLAY, xdotool and PIL with X support. Exit status: the program's, or
2 when the session could not be completed.
"""
import argparse
import glob
import os
import re
import subprocess
import sys
import time

from PIL import ImageGrab

WINDOW_WIDTH = 1280
# The "File" title in the menu bar of the 1280 x 1024 layout (menu frame at 20, 34).
FILE_MENU = (40, 47)
# Menu titles and entries in the same layout, with the menus as they are during a run.
ANALYSIS_MENU = (91, 42)
LOAD_ROI_ENTRY = (165, 225)
BCI_MENU = (205, 42)
NEUROFEEDBACK_ENTRY = (270, 65)
# Dravelle's form, relative to its window: the two line edits, the full-screen box and GO.
DRAVELLE_FOLDER = (280, 75)
DRAVELLE_PREFIX = (280, 109)
DRAVELLE_FULL_SCREEN = (206, 258)
DRAVELLE_GO = (407, 258)
DRAVELLE_FILE_MENU = (20, 8)
# Right of Kestrion's window, from the top: the neurofeedback window, Dravelle's display and
# Dravelle's form, 10 pixels apart.
WINDOWS_LEFT = WINDOW_WIDTH + 10
WINDOWS_GAP = 10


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
    ImageGrab.grab(xdisplay=os.environ["DISPLAY"]).save(path)
    print("screenshot: %s" % path)


def volumes_written(watch):
    # The simulator writes one file per slice; a volume is there when its first slice is.
    return len(glob.glob(os.path.join(watch, "*-0001.dcm")))


def volume_shown(args, volume):
    """Whether the 0-based volume has been processed: with the neurofeedback window open, the program
    has written its picture of that volume or of a later one (a window opened late has none of the
    earlier volumes); otherwise the volume's files are there (the program may still be behind them)."""
    if args.neurofeedback and args.feedback and args.prefix:
        pattern = re.compile(re.escape(args.prefix) + r"-(\d+)\.png$")
        numbers = [int(m.group(1)) for m in map(pattern.match, os.listdir(args.feedback)) if m] \
            if os.path.isdir(args.feedback) else []
        return max(numbers, default=0) >= volume + 1
    return volumes_written(args.watch) >= volume + 1


def xdotool(*arguments):
    subprocess.run(["xdotool"] + [str(a) for a in arguments], check=True)


def click(window, position):
    """A click at a position in the window (on a desktop with a window manager the frame moves the
    window's contents away from the screen's corner)."""
    xdotool("mousemove", "--window", window, *position)
    xdotool("click", 1)
    time.sleep(0.5)


def look_at(window, position):
    """The pixels around a position in the window."""
    x, y, _, _ = window_geometry(window)
    x, y = x + position[0], y + position[1]
    return ImageGrab.grab(bbox=(x - 20, y - 4, x + 20, y + 4), xdisplay=os.environ["DISPLAY"]).tobytes()


def choose(window, menu, entry, program):
    """A menu title clicked, then its entry once the menu is drawn over the entry's place: on a loaded
    machine the menu may open seconds after the click, and a click before that would miss it."""
    for _ in range(3):
        before = look_at(window, entry)
        click(window, menu)
        if wait_for(lambda: look_at(window, entry) != before, 15, "the menu", program):
            click(window, entry)
            return True
        xdotool("key", "Escape")
    return False


def find_window(title, timeout, program):
    """The X window whose title is exactly `title`, once it is shown; None at the time-out."""
    pattern = "^%s$" % title.replace("[", "\\[").replace("]", "\\]")
    found = []

    def shown():
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", pattern], capture_output=True,
                                text=True)
        found[:] = result.stdout.split()
        return bool(found)

    return found[-1] if wait_for(shown, timeout, "the window \"%s\"" % title, program) else None


def window_geometry(window):
    """x, y, width and height of a window."""
    result = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True,
                            check=True)
    values = dict(line.split("=", 1) for line in result.stdout.split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def main_window(program, timeout):
    """The program's main window (its largest, at least 1000 pixels wide), once it is shown; None at
    the time-out. A loaded machine may show it some volumes into the run."""
    found = []

    def shown():
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(program.pid)],
                                capture_output=True, text=True)
        try:
            found[:] = [w for w in result.stdout.split() if window_geometry(w)[2] >= 1000]
        except subprocess.CalledProcessError:  # a window (the splash screen) closed meanwhile
            return False
        return bool(found)

    if not wait_for(shown, timeout, "the main window", program):
        return None
    return max(found, key=lambda w: window_geometry(w)[2] * window_geometry(w)[3])


def screen_width():
    result = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, text=True, check=True)
    return int(result.stdout.split()[0])


def window_bottom(window):
    _, y, _, height = window_geometry(window)
    return y + height


def place(window, below):
    """Moves a window right of Kestrion's, below the window `below` (or at the top), when the screen
    has room for it there."""
    if screen_width() >= WINDOWS_LEFT + 600:
        xdotool("windowmove", "--sync", window, WINDOWS_LEFT, window_bottom(below) + WINDOWS_GAP if below else 0)


def type_into(window, position, text):
    xdotool("mousemove", "--window", window, *position)
    xdotool("click", 1)
    xdotool("key", "--window", window, "ctrl+a")
    xdotool("type", "--delay", 20, text)


def load_roi_file(main, path, timeout, program):
    """Analysis > Load ROI Definition File..., then the file's path typed into the file dialog."""
    dialog = opened_from_menu(main, ANALYSIS_MENU, LOAD_ROI_ENTRY, "Open ROI File", timeout, program)
    if not dialog:
        return False
    xdotool("type", "--delay", 20, path)
    xdotool("key", "Return")
    time.sleep(1.0)
    return True


def open_neurofeedback(main, timeout, program):
    window = opened_from_menu(main, BCI_MENU, NEUROFEEDBACK_ENTRY, " Neurofeedback [Display for Subject]", timeout,
                              program)
    if window:
        place(window, None)
    return window


def opened_from_menu(main, menu, entry, title, timeout, program):
    """The window that a menu entry opens; the entry is chosen again when the window does not come."""
    for _ in range(3):
        if choose(main, menu, entry, program):
            window = find_window(title, timeout, program)
            if window:
                return window
        xdotool("key", "Escape")
    return None


def start_dravelle(args, above, timeout):
    """Dravelle on the feedback folder: its form filled as a person fills it, then GO. Its display
    goes below the window `above`, its form below the display."""
    dravelle = subprocess.Popen([args.dravelle])
    form = find_window(" Dravelle", timeout, dravelle)
    if not form:
        return dravelle, False
    time.sleep(0.5)
    type_into(form, DRAVELLE_FOLDER, args.feedback)
    type_into(form, DRAVELLE_PREFIX, args.prefix)
    xdotool("mousemove", "--window", form, *DRAVELLE_FULL_SCREEN)
    xdotool("click", 1)
    xdotool("mousemove", "--window", form, *DRAVELLE_GO)
    xdotool("click", 1)
    display = find_window(" Feedback Display", timeout, dravelle)
    if display:
        place(display, above)
        place(form, display)
    return dravelle, bool(display)


def close_dravelle(dravelle):
    """Q closes the display window, File > Exit the program."""
    if dravelle.poll() is None:
        for window in subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^ Feedback Display$"],
                                     capture_output=True, text=True).stdout.split():
            xdotool("key", "--window", window, "q")
        time.sleep(0.5)
        for form in subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^ Dravelle$"],
                                   capture_output=True, text=True).stdout.split():
            xdotool("mousemove", "--window", form, *DRAVELLE_FILE_MENU)
            xdotool("click", 1)
            time.sleep(0.5)
            xdotool("key", "x")
    try:
        status = dravelle.wait(timeout=15)
        print("dravelle exit status %d" % status)
    except subprocess.TimeoutExpired:
        print("dravelle did not end after File > Exit")
        dravelle.kill()
        dravelle.wait()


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
    parser.add_argument("--roi", help="ROI file loaded once the run has its first volumes")
    parser.add_argument("--neurofeedback", action="store_true", help="opens the neurofeedback window")
    parser.add_argument("--dravelle", help="Dravelle's executable, started on --feedback and --prefix")
    parser.add_argument("--feedback", help="the run's feedback folder")
    parser.add_argument("--prefix", help="the feedback files' prefix (the project's base name)")
    parser.add_argument("--interactive", action="store_true", help="a person's display: no screenshots")
    parser.add_argument("--resume-file", help="created once the windows are open: a scanner simulator started "
                                              "with --hold-after waits for it")
    args = parser.parse_args()
    if args.dravelle and not (args.feedback and args.prefix):
        parser.error("--dravelle needs --feedback and --prefix")
    os.makedirs(args.shots, exist_ok=True)

    program = subprocess.Popen([args.kestrion])
    dravelle = None
    try:
        if args.roi or args.neurofeedback or args.dravelle:
            # The run has its document once the first volume is read and prepared.
            if not wait_for(lambda: volumes_written(args.watch) >= 3, args.timeout, "volume 2", program):
                return 2
            main = main_window(program, args.timeout)
            if not main:
                return 2
            time.sleep(1.0)
            if args.roi and not load_roi_file(main, args.roi, 30, program):
                return 2
            neurofeedback = open_neurofeedback(main, 30, program) if args.neurofeedback else None
            if args.neurofeedback and not neurofeedback:
                return 2
            if args.dravelle:
                dravelle, shown = start_dravelle(args, neurofeedback, 30)
                if not shown:
                    return 2
        if args.resume_file:
            open(args.resume_file, "w").close()
        if args.interactive:
            status = program.wait()
            print("kestrion exit status %d" % status)
            return status
        stored = os.path.join(args.target, args.project + ".glm")
        for volume in [int(v) for v in args.at_volumes.split(",") if v]:
            if not wait_for(lambda: volume_shown(args, volume), args.timeout, "volume %d" % volume, program):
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
        if dravelle:
            close_dravelle(dravelle)


if __name__ == "__main__":
    sys.exit(main())
