"""The modulation, lane and vector-envelope pages end to end.

Starts the built TovikSynth once, as `make run` starts it (the launcher's
sandbox system root, a free port pair, emulated controllers, the null sink),
with the panel's control socket. A performance of our own is made over RPC
(layer A's first velocity layer a wave sequence, a lane of 62 steps); a
script drives the front panel through the socket, and a Python client reads
back what the pages wrote. Pictures of the screen are compared pixel for
pixel with their goldens in tests/data/Goldens/PagesEndToEnd
(TOVIKSYNTH_UPDATE_GOLDENS=1 writes them instead); where a test checks the
texts on the screen, it reads the screen's log of drawn texts.

The serial MIDI port is a pseudo-terminal at the sandbox's /dev/ttyS0 (an
external port): a control change sent into it while the select-source popup
is open learns the source of its controller, or the performance knob the
controller is assigned to, and Enter creates the modulation with it.

Usage: test_pages_end_to_end.py <path of TovikSynth> [unittest options]
The generated schema modules and tovik_rpc_client must be on PYTHONPATH.
"""

import os
import shutil
import sys
import tempfile
import time
import unittest

from API.Message import ClientMessages_pb2 as client_pb
from API.Message import ObjectMessages_pb2 as object_pb
from API.Message import QueryResult_pb2 as result_pb
from API.Message import UndoMessages_pb2 as undo_pb
from toviksynth_launcher import REPOSITORY, TovikSynthRun, free_port_pair
from tovik_rpc_client import RpcClient
from test_system_pages_end_to_end import SerialLine
from panel_control import PanelSocket, read_screen_png

PROGRAM = None
GOLDENS = os.path.join(REPOSITORY, "tests", "data", "Goldens", "PagesEndToEnd")
UPDATE_GOLDENS = os.environ.get("TOVIKSYNTH_UPDATE_GOLDENS") == "1"
PERFORMANCE = "|Current Performance|Object"
LAYER_A = PERFORMANCE + "|Tracks|0|Object|Program|Patches|0|Object|Voice"
ZONE = LAYER_A + "|Oscillator|MultiSample Set|Velocity Layers|0"
WAVE_SEQUENCE = ZONE + "|Object|Wave Sequence"
CUTOFF = LAYER_A + "|Filter|Object|Frequency"
VECTOR_STEPS = PERFORMANCE + "|Vector EG|Value Lanes|0|Object|Step List"
MOD_WHEEL_SOURCE = 5
MOD_WHEEL_NAME = "Mod Wheel CC 1"
# The source after the mod wheel in the source page's "Controllers".
JOYSTICK_X_SOURCE = 139
JOYSTICK_X_NAME = "VectrJSX CC 16"
# The first performance mod knob: its controller by default, its source.
PERFORMANCE_KNOB_CC = 24
PERFORMANCE_KNOB_SOURCE = 259
PERFORMANCE_KNOB_NAME = "Master PrfKnob"
# A controller assigned to nothing: its source, the popup's name of it and
# the list row's.
SERIAL_CC = 20
SERIAL_CC_SOURCE = 143
SERIAL_CC_NAME = "CC 20 (+/-)"
TIMEOUT = 20.0
# The program's line once the sound data has loaded: the panel takes inputs
# from then on (the loading display holds them before).
LOADED = "Success: sound data loaded"


def tap(name):
    return 'press "%s"\nrelease "%s"\n' % (name, name)


def held(modifier, name):
    return 'press "%s"\n%srelease "%s"\n' % (modifier, tap(name), modifier)


class PagesEndToEndTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="toviksynth-pages-")
        cls.addClassCleanup(shutil.rmtree, cls.root, ignore_errors=True)
        cls.port = free_port_pair()
        # The serial MIDI line, in place before the program opens its port.
        cls.line = SerialLine(os.path.join(cls.root, "system"))
        cls.addClassCleanup(cls.line.close)
        cls.program = TovikSynthRun(PROGRAM, cls.root, cls.port, name="pages", panel_socket=True)
        cls.addClassCleanup(cls.program.kill)
        if not cls.program.wait_for_output("Panel control socket:", 60.0) or \
                not cls.program.wait_for_output(LOADED, 60.0):
            raise AssertionError("the program did not open the panel's socket and load its sound data:\n%s\n%s"
                                 % (cls.program.out(), cls.program.err()))
        cls.panel = PanelSocket(cls.program.socket_path, TIMEOUT)
        cls.addClassCleanup(cls.panel.close)
        cls.client = RpcClient(cls.port, on_timeout=cls.program.describe)
        cls.addClassCleanup(cls.client.close)
        added = cls.client.call("ClientService", "Add",
                                client_pb.ClientAddRequest(client_name="Pages Test", client_version="1"),
                                client_pb.ClientAddResponse)
        if added.result != result_pb.RESULT_OK:
            raise AssertionError("the client was not added: %s" % added.rejection_reason)
        cls.wait_for_object(PERFORMANCE)
        # Our performance: layer A plays a wave sequence.
        cls.set_value(ZONE + "|Type", 1)
        cls.wait_for_object(WAVE_SEQUENCE)
        # `sync` first: the loading display lets inputs through again on the
        # panel's thread, after the program has said the data is loaded.
        cls.panel.run("sync\n" + tap("Layer A"))

    # ---- the client ----

    @classmethod
    def digest(cls, path):
        request = object_pb.GetDigestRequest()
        request.object_path.path = path
        return cls.client.call("ObjectService", "GetDigest", request, object_pb.GetDigestResponse)

    @classmethod
    def wait_for_object(cls, path):
        deadline = time.monotonic() + TIMEOUT
        while cls.digest(path).result != result_pb.RESULT_OK:
            if time.monotonic() > deadline:
                raise AssertionError("no object at %s" % path)
            time.sleep(0.02)

    @classmethod
    def set_value(cls, path, value):
        request = object_pb.SetValueRequest()
        request.object_path.path = path
        request.value.int_value = value
        response = cls.client.call("ObjectService", "SetValue", request, object_pb.SetValueResponse)
        if response.result != result_pb.RESULT_OK:
            raise AssertionError("cannot set %s: %s" % (path, response.result))

    def value(self, path):
        digest = self.digest(path)
        self.assertEqual(digest.result, result_pb.RESULT_OK, path)
        return digest.value.int_value

    def children(self, path):
        request = object_pb.GetNumChildrenRequest()
        request.object_path.path = path
        response = self.client.call("ObjectService", "GetNumChildren", request, object_pb.GetNumChildrenResponse)
        self.assertEqual(response.result, result_pb.RESULT_OK, path)
        return response.num_children

    def resize(self, path, count):
        now = self.children(path)
        if count > now:
            request = object_pb.CreateChildRequest(start_index=now, num_objects=count - now)
            request.object_path.path = path
            response = self.client.call("ObjectService", "CreateChildObject", request,
                                        object_pb.CreateChildResponse)
        else:
            request = object_pb.DeleteChildRequest(start_index=count, num_objects=now - count)
            request.object_path.path = path
            response = self.client.call("ObjectService", "DeleteChildObject", request,
                                        object_pb.DeleteChildResponse)
        self.assertEqual(response.result, result_pb.RESULT_OK)
        self.assertEqual(self.children(path), count)

    def undo(self):
        manager = self.digest(PERFORMANCE).undo_manager_id
        self.assertNotEqual(manager, 0)
        response = self.client.call("UndoService", "Undo", undo_pb.UndoRequest(undo_manager_id=manager),
                                    undo_pb.UndoResponse)
        self.assertEqual(response.result, result_pb.RESULT_OK)

    def until(self, condition, what):
        deadline = time.monotonic() + TIMEOUT
        while not condition():
            if time.monotonic() > deadline:
                self.fail("%s did not happen within %.0f s" % (what, TIMEOUT))
            time.sleep(0.02)

    @staticmethod
    def lane(number):
        """The timing lane (1) or value lane `number` - 2."""
        return WAVE_SEQUENCE + ("|Timing Lane" if number == 1 else "|Value Lanes|%d|Object" % (number - 2))

    def lane_steps(self, number):
        return self.lane(number) + "|Step List"

    def next_undo(self):
        manager = self.digest(PERFORMANCE).undo_manager_id
        status = self.client.call("UndoService", "GetStatus", undo_pb.GetStatusRequest(undo_manager_id=manager),
                                  undo_pb.GetStatusResponse)
        return status.status.undo_description if status.status.can_undo else None

    def modulation_sources(self, path):
        sources = []
        for index in range(self.children(path)):
            digest = self.digest("%s|%d|Source" % (path, index))
            if digest.result == result_pb.RESULT_OK:
                sources.append(digest.value.int_value)
        return sources

    # ---- the screen ----

    def picture(self, name):
        """The screen once the panel has settled (`sync` waits for a page
        change that the page manager's debounce deferred, and for the timed
        redraws)."""
        self.panel.steps(["sync", "save %s" % name])
        return read_screen_png(os.path.join(self.program.screen_folder, name + ".png"))

    def screen_matches(self, name):
        """The screen as its golden shows it; the golden written instead
        while the goldens are written."""
        golden = os.path.join(GOLDENS, name + ".png")
        shown = self.picture(name)
        if UPDATE_GOLDENS:
            os.makedirs(GOLDENS, exist_ok=True)
            shutil.copyfile(os.path.join(self.program.screen_folder, name + ".png"), golden)
            return
        self.assertTrue(os.path.exists(golden), "no golden %s (make goldens writes it)" % golden)
        if shown != read_screen_png(golden):
            actual = os.path.abspath(name + ".actual.png")
            shutil.copyfile(os.path.join(self.program.screen_folder, name + ".png"), actual)
            self.fail("the screen does not match %s; it is in %s" % (golden, actual))

    def eventually_matches(self, name, write=True):
        """The screen comes to match its golden: for what `sync` does not
        wait for, a popup that hides on its own time, or what reaches the
        panel from outside its steps (the joystick's sampler ticks). While
        the goldens are written, the golden is written (unless not `write`)
        once the screen has stayed the same longer than a popup shows."""
        golden = os.path.join(GOLDENS, name + ".png")
        if UPDATE_GOLDENS:
            last, since = self.picture(name), time.monotonic()
            while time.monotonic() - since < 2.5:
                time.sleep(0.05)
                shown = self.picture(name)
                if shown != last:
                    last, since = shown, time.monotonic()
            if write:
                os.makedirs(GOLDENS, exist_ok=True)
                shutil.copyfile(os.path.join(self.program.screen_folder, name + ".png"), golden)
            return
        self.assertTrue(os.path.exists(golden), "no golden %s (make goldens writes it)" % golden)
        expected = read_screen_png(golden)
        deadline = time.monotonic() + TIMEOUT
        while self.picture(name) != expected:
            if time.monotonic() > deadline:
                self.screen_matches(name)
            time.sleep(0.02)

    def screen_texts(self, name):
        """The screen's log once the panel has settled: what it drew since
        the previous save."""
        self.panel.steps(["sync", "save %s" % name])
        with open(os.path.join(self.program.screen_folder, name + ".log"), encoding="utf-8") as f:
            return f.read()

    def shows_texts(self, name, *texts):
        """The screen has drawn every one of `texts` since the previous save."""
        log = self.screen_texts(name)
        missing = [text for text in texts if '"%s"' % text not in log]
        self.assertEqual(missing, [], "not drawn (%s)" % name)

    def until_screen_shows(self, name, *texts):
        """Waits until the screen draws every one of `texts` at once (each
        poll's log holds what was drawn since the poll before): for what
        reaches the panel from outside its steps (the serial MIDI port),
        which `sync` does not wait for."""
        def shown():
            log = self.screen_texts(name)
            return all('"%s"' % text in log for text in texts)
        self.until(shown, "%r on the screen (%s)" % (texts, name))

    def screen_changes_from(self, name, before):
        """Waits until the screen differs from `before`: for what `sync` does
        not wait for, a popup that hides on its own time, or what comes back
        to the panel through the MIDI router in the engine's sub-rate pass
        (a control's own control change that a popup learns)."""
        deadline = time.monotonic() + TIMEOUT
        while self.picture(name) == before:
            if time.monotonic() > deadline:
                self.fail("the screen did not change from %s" % name)
            time.sleep(0.02)

    # ---- the modulation page ----

    def test_10_learned_modulation_is_created_deleted_and_undone(self):
        # Mod alone shows the list (the page buttons act from a shown page).
        self.panel.run(tap("Mod"))
        self.panel.run(held("Mod", "Increment"))
        self.screen_matches("add-new-modulation")
        self.panel.run('set "Filter Cutoff" 0.3')
        self.screen_matches("select-source")
        before = self.picture("select-source")
        self.panel.run('set "Mod Wheel" 0.6')
        self.screen_changes_from("select-source-mod-wheel", before)
        self.panel.run(tap("Enter"))
        self.until(lambda: MOD_WHEEL_SOURCE in self.modulation_sources(CUTOFF), "the modulation")
        self.screen_matches("list-row")
        self.panel.run(held("Shift", "Mod"))
        self.screen_matches("confirm-delete")
        self.panel.run(tap("Enter"))
        self.until(lambda: MOD_WHEEL_SOURCE not in self.modulation_sources(CUTOFF), "the deletion")
        self.undo()
        self.until(lambda: MOD_WHEEL_SOURCE in self.modulation_sources(CUTOFF), "the undo")
        # Once the deletion's popup has hidden (750 ms).
        self.eventually_matches("list-row-after-undo")

    def test_20_show_page_opens_through_its_buttons_and_follows_a_knob(self):
        self.panel.run(tap("Mod") + held("Mod", "Decrement"))
        self.screen_matches("show-page")
        self.panel.run('set "Filter Resonance" 0.5')
        self.screen_matches("show-page-filter")
        self.panel.run(tap("Mod"))
        self.screen_matches("show-page-closed")

    def test_25_source_page_opens_from_a_source_field_and_applies_a_knob_turn(self):
        # The cutoff's modulation (made above): its stored source.
        count = self.children(CUTOFF)
        paths = ["%s|%d|Source" % (CUTOFF, index) for index in range(count)]
        source = next(path for path in paths
                      if self.digest(path).result == result_pb.RESULT_OK and self.value(path) == MOD_WHEEL_SOURCE)
        # Mod shows the list; the Show page's closing selected the first
        # row's source field.
        self.panel.run(tap("Mod"))
        self.shows_texts("list-source-field", "Filter Cutoff (1/1)", MOD_WHEEL_NAME)
        # The value knob on a source field opens the source page at the
        # stored source; opening it changes nothing.
        self.panel.run('turn "Value Rotary" 1')
        self.screen_matches("source-page")
        self.assertEqual(self.value(source), MOD_WHEEL_SOURCE)
        # The next controller is written at once, and Enter keeps it.
        self.panel.run('turn "Value Rotary" 1')
        self.screen_matches("source-page-next")
        self.until(lambda: self.value(source) == JOYSTICK_X_SOURCE, "the selected source")
        self.panel.run(tap("Enter"))
        self.shows_texts("list-source-applied", "Filter Cutoff (1/1)", JOYSTICK_X_NAME)
        self.assertEqual(self.value(source), JOYSTICK_X_SOURCE)
        # One undo brings the mod wheel back, and nothing else changes.
        self.until(lambda: self.next_undo() == "Value Change: Source", "the selection's undo step")
        self.undo()
        self.until(lambda: self.value(source) == MOD_WHEEL_SOURCE, "the undo of the selection")
        self.assertEqual(self.children(CUTOFF), count)
        self.screen_matches("list-source-after-undo")

    # ---- the lanes ----

    def test_30_every_lane_page_and_step_page(self):
        for lane in range(1, 7):
            self.resize(self.lane_steps(lane), 4 + lane)
        lanes = [("Master Lane", "master", False), ("Timing Lane", "timing", True), ("Sample Lane", "sample", True),
                 ("Pitch Lane", "pitch", True), ("Shape Lane", "shape", True), ("Gate Lane", "gate", True),
                 ("Step Seq Lane", "step-seq", True)]
        for button, name, steps in lanes:
            with self.subTest(lane=name):
                self.panel.run(tap(button))
                self.screen_matches("lane-" + name)
                if steps:
                    # The step buttons in their steps mode with bank A (Seq
                    # Steps held and the first step), then the first step.
                    steps_then_first = 'press "Seq Steps"\n' + tap("Step 1") + 'release "Seq Steps"\n' + tap("Step 1")
                    self.panel.run(steps_then_first)
                    self.screen_matches("lane-%s-step" % name)

    def test_40_a_paste_beyond_the_step_limit_stops_at_the_limit(self):
        pitch = self.lane_steps(3)
        self.resize(pitch, 62)
        self.panel.run(tap("Pitch Lane"))
        self.screen_matches("lane-pitch-62")
        self.panel.run(tap("Page Up"))
        self.screen_matches("lane-pitch-step-62")
        self.panel.run(tap("Page Up"))
        self.screen_matches("lane-utility")
        # Copy steps 1 to 10.
        self.panel.run('turn "Value Rotary" 1\n' + tap("Increment") * 3 + 'turn "Value Rotary" 9')
        self.screen_matches("lane-utility-copy")
        self.panel.run(tap("Enter"))
        self.screen_matches("lane-utility-copy-complete")
        # Paste them over steps 61 on: four fit. The page takes the steps
        # under the completion popup, which hides on its own time.
        self.panel.run(tap("Decrement") * 3 + 'turn "Value Rotary" 1\n' + tap("Increment") * 2 +
                       'turn "Value Rotary" 60')
        self.eventually_matches("lane-utility-paste")
        self.panel.run(tap("Enter"))
        self.screen_matches("lane-utility-too-many-steps")
        self.assertEqual(self.children(pitch), 64)
        self.assertEqual(self.value(self.lane(3) + "|Sequence Control|End Step"), 63)
        self.panel.run(tap("Enter"))
        self.assertEqual(self.children(pitch), 64)
        # The page as before the paste, once the completion popup (under the
        # notice that Enter closed) has hidden on its own time.
        self.eventually_matches("lane-utility-paste", write=False)

    # ---- the vector envelope ----

    def test_50_vector_envelope_sub_pages_and_the_joystick(self):
        self.panel.run(tap("Vector Env"))
        self.screen_matches("vector-levels")
        for name in ("vector-graph", "vector-time", "vector-setup"):
            self.panel.run(tap("Page Up"))
            self.screen_matches(name)
        self.panel.run(tap("Page Down") + tap("Page Down"))
        self.screen_matches("vector-graph")
        x_path, y_path = VECTOR_STEPS + "|0|X Position", VECTOR_STEPS + "|0|Y Position"
        x, y = self.value(x_path), self.value(y_path)
        self.panel.run('set "Joystick X" 1.0\nset "Joystick Y" 0.0')
        self.until(lambda: self.value(x_path) != x and self.value(y_path) != y, "the stick's positions")
        self.eventually_matches("vector-graph-moved")
        # One undo takes back the whole movement, once it has ended (a
        # sampler tick finds the stick at rest).
        self.until(lambda: self.next_undo() == "Value Change: Vector Env X-Y", "the movement's undo step")
        self.undo()
        self.until(lambda: self.value(x_path) == x and self.value(y_path) == y, "the undo of the movement")

    # ---- learning from the serial MIDI port ----

    def open_select_source(self, cutoff):
        """Mod, Mod+> and the cutoff knob turned to `cutoff` (a position it
        is not at): the select-source popup for the filter's cutoff."""
        self.panel.run(tap("Mod"))
        self.panel.run(held("Mod", "Increment"))
        self.shows_texts("add-new-modulation-open", "Add New Modulation")
        self.panel.run('set "Filter Cutoff" %.2f' % cutoff)
        self.shows_texts("select-source-open", "Select a mod source")

    def test_60_a_control_change_on_the_serial_port_is_learned(self):
        self.open_select_source(0.6)
        self.line.send(bytes([0xB0, SERIAL_CC, 0x40]))
        self.until_screen_shows("select-source-serial-cc", SERIAL_CC_NAME)
        self.assertNotIn(SERIAL_CC_SOURCE, self.modulation_sources(CUTOFF))
        self.panel.run(tap("Enter"))
        self.until(lambda: SERIAL_CC_SOURCE in self.modulation_sources(CUTOFF), "the learned modulation")
        # The list shows the new row: the cutoff's modulations, its source.
        self.shows_texts("list-row-serial-cc", "Filter Cutoff (2/2)", "Source:", SERIAL_CC_NAME)

    def test_61_a_performance_knobs_controller_on_the_serial_port_learns_the_knob(self):
        # The performance's knobs, up to the first one, as an editor makes
        # them (the start-up performance has none).
        self.resize(PERFORMANCE + "|Macro Modifiers", 4)
        self.open_select_source(0.8)
        self.line.send(bytes([0xB0, PERFORMANCE_KNOB_CC, 0x40]))
        self.until_screen_shows("select-source-serial-knob", PERFORMANCE_KNOB_NAME)
        self.panel.run(tap("Enter"))
        self.until(lambda: PERFORMANCE_KNOB_SOURCE in self.modulation_sources(CUTOFF), "the learned modulation")
        self.shows_texts("list-row-serial-knob", "Filter Cutoff (3/3)", "Source:", PERFORMANCE_KNOB_NAME)


def main():
    global PROGRAM
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    return 0 if unittest.main(exit=False).result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
