"""Drives the wizard under Wine for the end-to-end GUI tests.

The program runs inside a Wine virtual desktop ("wine explorer /desktop=kvx<n>,1024x768 PROGRAM
ARGS", a desktop name per session) on the Xvfb display that scripts/wine-env.sh started (DISPLAY). The MinGW driver
build/tests/tools/guidriver.exe joins that desktop and answers one command per line (see
tests/tools/guidriver.cpp); every wait in it and here is bounded.

    with GuiSession(["--no-admin"], start_dir) as gui:
        gui.attach()
        assert gui.page() == 200
        gui.press("cancel"); gui.answer_mbox(6)
        code = gui.wait_exit()

A program without a sheet (a test program that shows a dialog) is driven by its dialogs:

    with GuiSession(args, exe=TOOL) as gui:
        gui.dialog("Server Authentication required")
        gui.set_text(527, "tester"); gui.click(1); gui.dialog_gone()
        code = gui.wait_exit()

Screenshots (gui.screenshot(path)) are for people to look at, not for pixel comparison.
"""

import itertools
import os
import queue
import signal
import subprocess
import tempfile
import threading
import time
from pathlib import Path
from typing import List, Optional, Sequence, Tuple

import setup_runner

DRIVER_EXE = setup_runner.BUILD_DIR / "tests" / "tools" / "guidriver.exe"
OUTPUT_DIR = setup_runner.BUILD_DIR / "test-output"
# Each session gets a desktop of its own, so sessions of tests that run at the same time in one
# prefix never see each other's windows.
_sessions = itertools.count()
# Seconds the driver waits for a session's desktop to appear.
DESKTOP_WAIT = 180


def desktop_name() -> str:
    return f"kvx{os.getpid()}x{next(_sessions)}"


class DriverError(AssertionError):
    pass


class GuiSession:
    """One run of the program in the virtual desktop and one driver attached to it."""

    def __init__(self, args: Sequence[str] = (), start_dir: Optional[os.PathLike] = None,
                 env: Optional[dict] = None, exe: Optional[os.PathLike] = None):
        if not os.environ.get("DISPLAY"):
            raise RuntimeError("no DISPLAY: run under scripts/test.sh, which starts Xvfb")
        setup_runner.ensure_prefix()
        self.start_dir = Path(start_dir) if start_dir else Path(tempfile.mkdtemp(prefix="kvx-gui-"))
        self.args = list(args)
        self.program = Path(exe) if exe else setup_runner.SETUP_EXE
        self.env = setup_runner.wine_environment(env)
        self.proc = None
        self.driver = None
        self._lines: "queue.Queue[str]" = queue.Queue()
        self.exit_code: Optional[int] = None
        self.desktop = desktop_name()

    # -- life cycle ------------------------------------------------------------------------
    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.close()

    def start(self):
        command = ["wine", "explorer", f"/desktop={self.desktop},1024x768", str(self.program), *self.args]
        self.proc = subprocess.Popen(command, cwd=self.start_dir, env=self.env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        # The driver waits for the desktop itself (the desktop's process can take long to start on
        # a loaded machine); meanwhile the desktop's process is watched, so a program that could
        # not start is reported as such instead of as a desktop that never came.
        self.driver = subprocess.Popen(["wine", str(DRIVER_EXE), self.desktop, str(DESKTOP_WAIT)], env=self.env,
                                       cwd=self.start_dir, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL, text=True, encoding="utf-8", bufsize=1,
                                       start_new_session=True)
        threading.Thread(target=self._reader, args=(self.driver,), daemon=True).start()
        deadline = time.monotonic() + DESKTOP_WAIT + 60
        first, ended = None, False
        while first is None:
            try:
                # Once the desktop's process has ended, the driver's answer gets a last moment.
                first = self._lines.get(timeout=5 if ended else 1)
            except queue.Empty:
                if ended:
                    break
                ended = self.proc.poll() is not None
                if time.monotonic() > deadline:
                    break
        if first == "ready":
            return
        self._stop_driver()
        if first is None and ended:
            _, err = self.proc.communicate()
            raise DriverError(f"the desktop's process ended ({self.proc.returncode}) before the driver joined: "
                              f"{err.decode(errors='replace')[-2000:]}")
        self.close()
        raise DriverError(f"driver could not join the desktop in {DESKTOP_WAIT} s: {first}")

    def _reader(self, driver):
        for line in driver.stdout:
            self._lines.put(line.rstrip("\r\n"))
        self._lines.put("<eof>")

    def _next_line(self, timeout: float) -> str:
        try:
            return self._lines.get(timeout=timeout)
        except queue.Empty:
            raise DriverError("driver gave no answer in time")

    def _stop_driver(self):
        if self.driver:
            try:
                if self.driver.poll() is None:
                    self.driver.stdin.write("quit\n")
                    self.driver.stdin.flush()
                self.driver.wait(timeout=10)
            except Exception:
                os.killpg(self.driver.pid, signal.SIGKILL)
                self.driver.wait()
            for stream in (self.driver.stdin, self.driver.stdout):
                try:
                    stream.close()
                except Exception:
                    pass
            self.driver = None
        self._lines = queue.Queue()

    def close(self):
        self._stop_driver()
        if self.proc:
            try:
                self.proc.communicate(timeout=15)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.communicate()

    # -- commands --------------------------------------------------------------------------
    def command(self, text: str, timeout: float = 60) -> str:
        self.driver.stdin.write(text + "\n")
        self.driver.stdin.flush()
        return self._next_line(timeout)

    def checked(self, text: str, timeout: float = 60) -> str:
        answer = self.command(text, timeout)
        if answer.startswith("error") or answer == "<eof>":
            raise DriverError(f"{text}: {answer}")
        return answer

    def attach(self, ms: int = 60000) -> int:
        return int(self.checked(f"attach {ms}", ms / 1000 + 30).split()[1])

    def page(self) -> int:
        return int(self.checked("page"))

    def wait_page(self, dialog_id: int, ms: int = 60000):
        self.checked(f"wait-page {dialog_id} {ms}", ms / 1000 + 30)

    def press(self, button: str):
        self.checked(f"press {button}")

    def close_window(self):
        self.checked("close")

    def click(self, control_id: int):
        self.checked(f"click {control_id}")

    def checked_state(self, control_id: int) -> bool:
        return self.checked(f"checked {control_id}") == "1"

    def enabled(self, control_id: int) -> bool:
        return self.checked(f"enabled {control_id}") == "1"

    def select(self, dialog_id: int):
        """Jumps to a page directly, as a page's handler returning its id would."""
        self.checked(f"select {dialog_id}")

    def set_text(self, control_id: int, text: str):
        self.checked(f"settext {control_id} {text}")

    def is_visible(self, control_id: int) -> bool:
        return self.checked(f"visible {control_id}") == "1"

    def text(self, control_id: int) -> str:
        return self.checked(f"text {control_id}")[5:]

    def rect(self, what) -> Tuple[int, int, int, int]:
        return tuple(int(v) for v in self.checked(f"rect {what}").split()[1:])

    def resize(self, dx: int, dy: int) -> Tuple[int, int, int, int]:
        return tuple(int(v) for v in self.checked(f"resize {dx} {dy}").split()[1:])

    def dialog(self, caption: str, ms: int = 60000) -> int:
        """Waits for a dialog of the program (one without a sheet, too) by its caption; click,
        text, set_text and enabled then act on its controls. Returns the process id."""
        return int(self.checked(f"dialog {ms} {caption}", ms / 1000 + 30).split()[1])

    def list_items(self, control_id: int) -> List[Tuple[str, bool]]:
        """The items of a list box as (text, selected)."""
        answer = self.checked(f"items {control_id}")
        return [(item[1:], True) if item.startswith("*") else (item, False) for item in answer.split(" |")[1:]]

    def pick(self, control_id: int, index: int, selected: bool = True):
        """Selects (or deselects) one item of a multiple-selection list box, as a click does."""
        self.checked(f"pick {control_id} {index} {1 if selected else 0}")

    def escape(self):
        """Presses Escape where the keyboard focus is (the dialog, or the page)."""
        self.checked("escape")

    def dialog_gone(self, ms: int = 60000):
        self.checked(f"dialog-gone {ms}", ms / 1000 + 30)

    def answer_mbox(self, button_id: int, ms: int = 60000) -> str:
        return self.checked(f"mbox {button_id} {ms}", ms / 1000 + 30)[5:]

    def box_text(self, ms: int = 60000) -> str:
        """Text of the message box that appears within `ms`, left open (for a screenshot)."""
        return self.checked(f"boxtext {ms}", ms / 1000 + 30)[5:]

    def no_mbox(self, ms: int = 1500):
        self.checked(f"nombox {ms}", ms / 1000 + 30)

    def wait_exit(self, ms: int = 60000) -> int:
        self.exit_code = int(self.checked(f"wait-exit {ms}", ms / 1000 + 30).split()[1])
        return self.exit_code

    def screenshot(self, name: str, settle: float = 1.5) -> Path:
        """Saves the whole display; `settle` seconds first let the window finish painting."""
        time.sleep(settle)
        OUTPUT_DIR.mkdir(parents=True, exist_ok=True)
        path = OUTPUT_DIR / name
        subprocess.run(["import", "-window", "root", "-display", os.environ["DISPLAY"], str(path)],
                       check=True, timeout=60, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return path

    def logs(self):
        return setup_runner.read_logs(self.start_dir)
