"""The one way the Python tests start the instrument program.

TovikSynth runs through scripts/run-dev.sh, as `make run` starts it, on a
sandbox system root of the test's own (with the test bank and the factory
defaults when asked), emulated micro-controllers, the null sink or a WAV
file, a free loopback port pair and, when asked, the panel's control socket
in the sandbox. Its standard output and error go to files beside the
sandbox; the launcher stops it and gives its exit status and output.
"""

import ctypes
import os
import random
import signal
import socket
import subprocess
import time

REPOSITORY = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
RUN_DEV = os.path.join(REPOSITORY, "scripts", "run-dev.sh")


def port_is_free(port):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        try:
            probe.bind(("0.0.0.0", port))
        except OSError:
            return False
    return True


def free_port_pair():
    """A port whose successor is free too."""
    rng = random.Random(os.getpid() ^ int(time.time() * 1000))
    for _ in range(200):
        port = rng.randrange(20000, 32000)
        if port_is_free(port) and port_is_free(port + 1):
            return port
    raise RuntimeError("no free port pair")


def _die_with_parent():
    # The program must not outlive a test that is killed (ctest's time-out).
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


class TovikSynthRun:
    """One run of the program in `folder` (the sandbox is `folder`/system)."""

    def __init__(self, program, folder, port, name="run", test_data=True, panel_socket=False, audio="null",
                 environment=None):
        self.folder = folder
        self.system_root = os.path.join(folder, "system")
        self.socket_path = os.path.join(folder, "panel.socket")
        self.screen_folder = os.path.join(folder, "screens")
        self.out_path = os.path.join(folder, name + ".out")
        self.err_path = os.path.join(folder, name + ".err")
        os.makedirs(self.system_root, exist_ok=True)
        os.makedirs(self.screen_folder, exist_ok=True)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("TOVIKSYNTH_") and k != "QUORVANE_SYSTEM_ROOT"}
        env.update(QUORVANE_SYSTEM_ROOT=self.system_root, TOVIKSYNTH_MCU="emulated")
        if audio == "null":
            env["TOVIKSYNTH_AUDIO"] = "null"
        elif audio:
            env.update(TOVIKSYNTH_AUDIO="wav", TOVIKSYNTH_WAV_FILE=audio)
        if not test_data:
            env["TOVIKSYNTH_RUN_TEST_DATA"] = "no"
        # run-dev.sh serves a socket in the sandbox unless told none.
        env["TOVIKSYNTH_PANEL_SOCKET"] = self.socket_path if panel_socket else ""
        if panel_socket:
            env["TOVIKSYNTH_PANEL_SCREENS"] = self.screen_folder
        env.update(environment or {})
        command = ["/bin/bash", RUN_DEV, os.path.dirname(os.path.abspath(program)), "omni", str(port)]
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.process = subprocess.Popen(command, stdout=out, stderr=err, env=env,
                                            preexec_fn=_die_with_parent)

    def out(self):
        with open(self.out_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def err(self):
        with open(self.err_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_for_output(self, text, timeout=20.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.out():
                return True
            if self.process.poll() is not None:
                return text in self.out()
            time.sleep(0.01)
        return False

    def wait_for_exit(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self, timeout=10.0):
        """SIGTERM, then the exit status (None when it did not end)."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        return self.wait_for_exit(timeout)

    def stacks(self):
        """Every thread's stack of the running program (gdb's), or why there
        are none: for a test's failure message."""
        if self.process.poll() is not None:
            return "(no stacks: the program ended with %s)" % self.process.returncode
        if not os.access("/usr/bin/gdb", os.X_OK):
            return "(no stacks: no gdb)"
        run = subprocess.run(["timeout", "30", "/usr/bin/gdb", "-batch", "-nx", "-p", str(self.process.pid),
                              "-ex", "thread apply all bt 30"], capture_output=True, text=True, errors="replace")
        return run.stdout if run.returncode == 0 else "(no stacks: gdb could not attach)\n" + run.stderr

    def describe(self):
        """What the program printed on its standard error, and its threads'
        stacks."""
        return "the program's standard error:\n%s\nits threads:\n%s" % (self.err(), self.stacks())

    def kill(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()
