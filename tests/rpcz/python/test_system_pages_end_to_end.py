"""The system pages end to end: TovikSynth started as `make run` starts it
(scripts/run-dev.sh through the tests' launcher, a sandbox system root with
the test bank and the factory defaults, emulated controllers, a port pair of
its own).

Normal mode, driven over the front panel's control socket: Write, Write and
Enter save the start-up performance as a new record; a new name typed
through the text entry, Write and Enter overwrite that record; Shift-Write
and Enter save another. Each step is checked in the sound database with the
sqlite3 command line, and the stored files with `protoc --decode` of their
object and metadata frames.

Factory test mode (start-up mode 1; 61 keys with aftertouch, then 37
without), driven over the control socket through every stage: the entry
page with the start-up checks passed matches its golden picture; on the
all-LEDs page every LED the controllers wire reads full level, then off;
each switch lights and darkens its LED; the knobs, the encoder, and the
calibration's sweeps, after which the calibration file decodes with protoc
with the swept ranges; the OLED test's pattern stages match their goldens
and its contrast sweep reaches the display; the pedal is plugged, pressed
and pulled out; every key is played on the emulated key scanner and the
first one's tone is heard in the WAV file at its pitch; Enter on the end
page ends the program with the power-off recorded.

Randomize, in normal mode: Random, Random and Enter randomize the
performance; the values of the performance's tree, read over RPC by the
tests' Python client, change, and one undo from that client brings every
one of them back.

A controller number chosen for the first performance knob on the MIDI CC
assign page, then that control change sent into the serial MIDI port (an
external port), moves the knob's value, read over RPC.

On the Utility page the display brightness reaches the emulated display's
contrast, and the stats page matches its golden picture: the temperature
held in the sandbox's thermal zone, no voice sounding; the cells of the
machine's own CPU usage and free storage are left out of the comparison and
their texts checked for their forms.

Inspection mode (start-up mode 2), driven by a station on the serial MIDI
port (a pseudo-terminal at the sandbox's /dev/ttyS0): the start-up steps
and the loopback message are heard and the loopback echoed, the station's
commands select the items and query the model, every reply is checked byte
for byte, the audio item's test tone is heard in the WAV file at its
frequency, level and channel, and the last item powers the unit off.

Usage: test_system_pages_end_to_end.py <path of TovikSynth> [unittest options]
The generated schema modules and the launcher must be on PYTHONPATH.
"""

import array
import base64
import glob
import itertools
import math
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import tty
import unittest
import uuid

from API.Message import ObjectMessages_pb2 as object_pb
from API.Message import QueryResult_pb2 as result_pb
from API.Message import UndoMessages_pb2 as undo_pb
from toviksynth_launcher import REPOSITORY, TovikSynthRun, free_port_pair
from tovik_rpc_client import RpcClient
import sound_library_files as library_files
from panel_control import PanelSocket, differing_pixels, read_screen_png

PROGRAM = None
PERFORMANCE_TYPE = 5
LOADED = "Success: sound data loaded"


def keep_root(test, root):
    """The run's folder goes at the end, unless TOVIKSYNTH_KEEP_RUNS is set
    (its screens, outputs and sandbox stay to be looked at)."""
    if os.environ.get("TOVIKSYNTH_KEEP_RUNS"):
        print("run folder:", root, file=sys.stderr)
    else:
        test.addCleanup(shutil.rmtree, root, ignore_errors=True)


def tap(name):
    return "press %s\nrelease %s\n" % (name, name)


def stored_frames(path):
    """The frames of a stored file (header, object, metadata)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"Zarn":
        raise ValueError("not a stored file: " + path)
    frames, at = [], 4
    while at + 4 <= len(data):
        (length,) = struct.unpack_from("<I", data, at)
        frames.append(data[at + 4:at + 4 + length])
        at += 4 + length
    return frames


def protoc_decode(payload, message_type, proto_file):
    roots = [os.path.join(REPOSITORY, "core"), os.path.join(REPOSITORY, "Modules"), REPOSITORY]
    command = ["protoc"] + ["--proto_path=" + root for root in roots] + ["--decode=" + message_type, proto_file]
    result = subprocess.run(command, input=payload, capture_output=True, timeout=60)
    if result.returncode != 0:
        raise AssertionError("protoc failed: " + result.stderr.decode("utf-8", "replace"))
    return result.stdout.decode("utf-8", "replace")


def wait_for_object(port, path, timeout=60.0):
    """True once the running program's object tree has `path` (asked over
    RPC)."""
    with RpcClient(port) as client:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            request = object_pb.GetDigestRequest()
            request.object_path.path = path
            digest = client.call("ObjectService", "GetDigest", request, object_pb.GetDigestResponse)
            if digest.result == result_pb.RESULT_OK:
                return True
            time.sleep(0.02)
    return False


# The temperature the sandbox's first thermal zone reads, in thousandths of
# a degree, and how the stats page's log shows it (the degree sign is the
# display font's character 2, which the log writes escaped).
HELD_TEMPERATURE = 47000
HELD_TEMPERATURE_TEXT = "47.00\\x02C"

# The stats page's value cells (x, y, width, height) whose figures are the
# machine's own, left out of its golden: the CPU usage and the free storage,
# with the forms their texts take.
STATS_MACHINE_CELLS = ((81, 12, 47, 10), (81, 52, 47, 10))
CPU_USAGE_TEXT = re.compile(r"^\d+\.\d\d%$")
STORAGE_TEXT = re.compile(r"^(< 10 MB|\d+ MB|\d+\.\d GB)$")


def hold_temperature(system_root):
    """The sandbox's first thermal zone reads HELD_TEMPERATURE."""
    zone = os.path.join(system_root, "sys", "class", "thermal", "thermal_zone0")
    os.makedirs(zone, exist_ok=True)
    with open(os.path.join(zone, "temp"), "w", encoding="ascii") as f:
        f.write("%d\n" % HELD_TEMPERATURE)


def drawn_texts(log_lines):
    """The texts a screen log's commands drew, in order."""
    return [text for line in log_lines for text in re.findall(r'"([^"]*)"', line)]


class WritePageEndToEndTest(unittest.TestCase):
    def setUp(self):
        if shutil.which("sqlite3") is None or shutil.which("protoc") is None:
            self.skipTest("sqlite3 and protoc are needed")
        self.root = tempfile.mkdtemp(prefix="toviksynth-write-page-")
        keep_root(self, self.root)
        self.port = port = free_port_pair()
        # An external MIDI port: the serial line, a pseudo-terminal.
        self.line = SerialLine(os.path.join(self.root, "system"))
        self.addCleanup(self.line.close)
        hold_temperature(os.path.join(self.root, "system"))
        self.run_ = TovikSynthRun(PROGRAM, self.root, port, name="write", panel_socket=True)
        self.addCleanup(self.run_.kill)
        self.assertTrue(self.run_.wait_for_output(LOADED, 60), self.run_.out() + self.run_.err())
        # The panel takes inputs once the start-up performance is current.
        self.assertTrue(wait_for_object(port, "|Current Performance|Object|Name"), self.run_.err())
        self.panel = PanelSocket(self.run_.socket_path)
        self.addCleanup(self.panel.close)
        self.database = library_files.database_file(self.run_.system_root)
        # The power-on notice of automatic power-off takes the first input
        # (after a `sync`: the loading display lets inputs through again on
        # the panel's thread, after the program has said the data is loaded).
        self.write("sync\n" + tap("Enter"))

    def performances(self):
        return library_files.sqlite_rows(
            self.database, "SELECT ID, Name, UUID FROM SoundDatabase WHERE DataType = %d ORDER BY ID"
            % PERFORMANCE_TYPE)

    def stored_path(self, stored_uuid):
        """The library's file of a record, named by its identity below the
        database's data folder."""
        name = str(uuid.UUID(bytes=base64.b64decode(stored_uuid)))
        found = glob.glob(os.path.join(library_files.data_root(self.run_.system_root), "Internal", "Database", "Data",
                                       "*", name))
        self.assertEqual(len(found), 1, name)
        return found[0]

    def assert_stored(self, row, name):
        """The record's stored file: a performance whose metadata holds
        `name`, both as protoc decodes them."""
        frames = stored_frames(self.stored_path(row[2]))
        self.assertGreaterEqual(len(frames), 3)
        header = protoc_decode(frames[0], "ZarnProtocolMessage.FileInfo", "Storage/FileInfo.proto")
        self.assertIn('type: "Performance"', header)
        body = protoc_decode(frames[1], "ZarnProtocolMessage.Performance", "Bank/Performance.proto")
        # The four layers of the product, and the panel state with them.
        self.assertEqual(body.count("\ntrack {") + body.startswith("track {"), 4, body[:200])
        self.assertIn('panel_state {\n  product_id: "m52730"', body)
        info = protoc_decode(frames[-1], "ZarnProtocolMessage.ObjectInfo", "Storage/ObjectInfo.proto")
        if name:
            self.assertIn('name: "%s"' % name, info)
        else:
            self.assertNotIn("\nname:", "\n" + info)
        self.assertIn('product: "m52730"', info)

    def write(self, script):
        self.assertEqual(self.panel.failures(script + "sync\n"), [])

    def test_save_new_overwrite_with_a_new_name_and_save_new_again(self):
        self.assertEqual(self.performances(), [])
        # The start-up performance has no record: Write opens the page, Write
        # again offers a new record, Enter writes it.
        self.write(tap("Write") + "sync\nsave write-main\n" + tap("Write") + "sync\nsave write-confirm-new\n" +
                   tap("Enter"))
        rows = self.performances()
        self.assertEqual(len(rows), 1, rows)
        first_id, first_name = rows[0][0], rows[0][1]
        self.assert_stored(rows[0], first_name)

        # A new name through the text entry: the name field, Enter opens the
        # editor, the first character three up, Enter takes it.
        self.write(tap("Write") + "sync\n" + tap("Increment") + tap("Enter") + "sync\nsave write-text-entry\n" +
                   "turn \"Value Rotary\" 3\nsync\n" + tap("Enter") + "sync\nsave write-renamed\n")
        # Write offers to overwrite the record; Enter does.
        self.write(tap("Write") + "sync\nsave write-confirm-overwrite\n" + tap("Enter"))
        rows = self.performances()
        self.assertEqual(len(rows), 1, rows)
        self.assertEqual(rows[0][0], first_id, "the same record")
        renamed = rows[0][1]
        self.assertNotEqual(renamed, first_name)
        self.assertEqual(len(renamed), max(1, len(first_name)))
        self.assert_stored(rows[0], renamed)

        # Shift-Write offers a new record whatever the performance has.
        self.write(tap("Write") + "sync\npress Shift\n" + tap("Write") + "release Shift\nsync\n" + tap("Enter"))
        rows = self.performances()
        self.assertEqual(len(rows), 2, rows)
        self.assertEqual(rows[0][0], first_id)
        self.assertNotEqual(rows[1][0], first_id)
        self.assertEqual(rows[1][1], renamed)
        self.assert_stored(rows[1], renamed)

        self.assertEqual(self.run_.stop(), 0, self.run_.err())

    def tree_values(self, client, object_id):
        """Every value below the object, by its path of child places below
        it (objects a randomize or an undo makes anew get new ids), as the
        RPC client reads them."""
        values, pending = {}, [(object_id, "")]
        while pending:
            object_id, path = pending.pop()
            request = object_pb.GetDigestRequest()
            request.object_path.id = object_id
            digest = client.call("ObjectService", "GetDigest", request, object_pb.GetDigestResponse)
            if digest.result != result_pb.RESULT_OK:
                continue
            if digest.HasField("value"):
                values[path] = digest.value.SerializeToString()
            pending.extend((child, "%s|%d" % (path, place)) for place, child in enumerate(digest.child_id))
        return values

    def test_randomize_changes_values_and_an_undo_over_rpc_restores_them(self):
        with RpcClient(self.port) as client:
            request = object_pb.GetDigestRequest()
            request.object_path.path = "|Current Performance|Object"
            performance = client.call("ObjectService", "GetDigest", request, object_pb.GetDigestResponse)
            self.assertEqual(performance.result, result_pb.RESULT_OK)
            self.assertNotEqual(performance.undo_manager_id, 0)
            before = self.tree_values(client, performance.object_id)
            self.assertGreater(len(before), 100)
            # Values that move on their own (the performance's running state)
            # are left out: those that differ between two readings.
            again = self.tree_values(client, performance.object_id)
            before = {key: value for key, value in before.items() if again.get(key) == value}

            # The Randomize page, Random again for the confirmation, Enter.
            self.write(tap("Random") + "sync\n" + tap("Random") + "sync\nsave randomize-confirm\n" + tap("Enter"))
            status = undo_pb.GetStatusRequest(undo_manager_id=performance.undo_manager_id)
            deadline = time.monotonic() + 30
            while not client.call("UndoService", "GetStatus", status, undo_pb.GetStatusResponse).status.can_undo:
                self.assertLess(time.monotonic(), deadline, "nothing was randomized")
                time.sleep(0.02)
            randomized = self.tree_values(client, performance.object_id)
            changed = [key for key in before if randomized.get(key) != before[key]]
            self.assertGreater(len(changed), 0)

            undo = client.call("UndoService", "Undo", undo_pb.UndoRequest(undo_manager_id=performance.undo_manager_id),
                               undo_pb.UndoResponse)
            self.assertEqual(undo.result, result_pb.RESULT_OK)
            restored = self.tree_values(client, performance.object_id)
            self.assertEqual([key for key in before if restored.get(key) != before[key]], [])
        self.assertEqual(self.run_.stop(), 0, self.run_.err())

    def value_of(self, client, path):
        request = object_pb.GetDigestRequest()
        request.object_path.path = path
        digest = client.call("ObjectService", "GetDigest", request, object_pb.GetDigestResponse)
        self.assertEqual(digest.result, result_pb.RESULT_OK, path)
        return digest.value

    def test_a_controller_assigned_on_the_cc_page_moves_its_knob_from_the_serial_port(self):
        assigned = "|tessaloom|Midi CC Assign|Performance Mod Knobs|0"
        knob = "|Current Performance|Object|Macro Modifiers|3|Value"
        with RpcClient(self.port) as client:
            # The start-up performance has no knobs yet: the client makes the
            # four up to the first performance knob, as an editor does.
            create = object_pb.CreateChildRequest(start_index=0, num_objects=4,
                                                  change_type=object_pb.OBJECT_CHANGED_INTERNALLY)
            create.object_path.path = "|Current Performance|Object|Macro Modifiers"
            made = client.call("ObjectService", "CreateChildObject", create, object_pb.CreateChildResponse)
            self.assertEqual(made.result, result_pb.RESULT_OK)
            first = self.value_of(client, assigned).int_value
            # Utility, three pages on (MIDI CC Assign), the first performance
            # knob's field, one entry on in the controller table.
            self.show_utility()
            self.write(tap('"Page Up"') * 3 + tap("Increment") + 'turn "Value Rotary" 1\n' +
                       "sync\nsave cc-assign\n")
            deadline = time.monotonic() + 10
            while self.value_of(client, assigned).int_value == first:
                self.assertLess(time.monotonic(), deadline, "the assignment did not change")
                time.sleep(0.02)
            controller = self.value_of(client, assigned).int_value
            self.assertGreater(controller, first)
            before = self.value_of(client, knob)
            # That control change into the serial port moves the knob.
            self.line.send(bytes([0xB0, controller, 127]))
            deadline = time.monotonic() + 10
            while self.value_of(client, knob) == before:
                self.assertLess(time.monotonic(), deadline, "the knob did not move")
                time.sleep(0.02)
            # Controller value 127: the top of the knob's range, 0 to 1000.
            self.assertEqual(self.value_of(client, knob).int_value, 1000)
        self.assertEqual(self.run_.stop(), 0, self.run_.err())

    def show_utility(self):
        """Utility pressed: the page shows once the panel has settled (a page
        button right after another page change takes effect when the page
        manager's debounce ends, which `sync` waits for)."""
        self.write(tap("Utility") + "sync\nsave utility-probe\n")
        self.assertTrue(any('"System Setup"' in line for line in self.screen_log("utility-probe")),
                        "the Utility page did not show")

    def screen_log(self, name):
        with open(os.path.join(self.run_.screen_folder, name + ".log"), encoding="utf-8") as f:
            return f.read().splitlines()

    def test_brightness_reaches_the_display_and_the_stats_page_matches_its_golden(self):
        # The Shift name of Increment: Shift held around it.
        page_up = tap('"Page Up"')
        # Utility, then five pages on: System Setup, MIDI & USB, Controllers,
        # MIDI CC Assign, Global Scale, Preferences (the log holds what was
        # drawn since the page before).
        self.show_utility()
        self.write("sync\nsave utility-setup\n" + page_up * 5 + "sync\nsave utility-preferences\n")
        self.assertIn('"Display Brightness:"', " ".join(self.screen_log("utility-preferences")))
        # The second field, Display Brightness, ten down: the display's
        # contrast is the brightness plus 27.
        self.write(tap("Increment") + 'turn "Value Rotary" -10\nsync\nsave utility-dimmer\n')
        contrasts = [line for line in self.screen_log("utility-dimmer") if line.startswith("contrast ")]
        self.assertEqual(contrasts[-1:], ["contrast 117"], contrasts)
        # One page on: the statistics, from the program's meters. The
        # temperature is the sandbox's thermal zone, held; nothing sounds and
        # nothing is stolen.
        self.write(page_up + "sync\n")
        texts = self.assert_stats_golden("utility-stats")
        labels = ("System Stats", "CPU Usage:", "Temperature:", "Sounding Voices:", "Voice Stealing:",
                  "Available Storage:")
        for text in labels + ("0 voices",):
            self.assertIn(text, texts)
        # The machine's own figures, as often as the meters redrew them, in
        # their forms (the rest: the labels, the temperatures and the voices).
        machine = [text for text in texts
                   if text not in labels and text != "0 voices" and not text.endswith("\\x02C")]
        self.assertTrue(any(CPU_USAGE_TEXT.match(text) for text in machine), machine)
        self.assertTrue(any(STORAGE_TEXT.match(text) for text in machine), machine)
        self.assertEqual([text for text in machine if not CPU_USAGE_TEXT.match(text) and not STORAGE_TEXT.match(text)],
                         [])
        self.assertEqual(self.run_.stop(), 0, self.run_.err())

    def assert_stats_golden(self, name, timeout=20.0):
        """The stats page, saved as `name`, comes to match its golden outside
        the machine's own cells once the meters have shown the held
        temperature; TOVIKSYNTH_UPDATE_GOLDENS=1 writes the golden instead,
        from a screen that has stayed the same outside those cells for a
        second. The texts drawn meanwhile."""
        golden = os.path.join(GOLDENS, name + ".png")
        picture = os.path.join(self.run_.screen_folder, name + ".png")
        updating = os.environ.get("TOVIKSYNTH_UPDATE_GOLDENS")
        if not updating:
            self.assertTrue(os.path.exists(golden), "no golden %s (make goldens writes it)" % golden)
            expected = read_screen_png(golden)
        texts, previous, still_since = [], None, time.monotonic()
        deadline = time.monotonic() + timeout
        while True:
            self.write("save %s\n" % name)
            texts += drawn_texts(self.screen_log(name))
            shown = read_screen_png(picture)
            if HELD_TEMPERATURE_TEXT in texts:
                if not updating:
                    if differing_pixels(shown, expected, STATS_MACHINE_CELLS) == 0:
                        return texts
                elif previous is None or differing_pixels(shown, previous, STATS_MACHINE_CELLS) != 0:
                    previous, still_since = shown, time.monotonic()
                elif time.monotonic() - still_since > 1.0:
                    os.makedirs(GOLDENS, exist_ok=True)
                    shutil.copyfile(picture, golden)
                    return texts
            if time.monotonic() > deadline:
                self.fail("the stats page did not come to match %s (see %s; drawn: %r)" % (golden, picture, texts))
            time.sleep(0.05)

GOLDENS = os.path.join(REPOSITORY, "tests", "data", "Goldens", "SystemPagesEndToEnd")


# The switches and LEDs test, row by row: the switch the page asks for (a
# name of the panel's input-name table) and the LED it lights with it (its
# index; None: every LED).
SWITCH_LED_ROWS = (
    [("Octave Down", 15)] + [("Octave Up", led) for led in (16, 48, 49, 50, 51, 22)] +
    [("Layer A", 44), ("Layer B", 45), ("Layer C", 46), ("Layer D", 47), ("Wave Sequence Select", 52),
     ("Master Lane", 53), ("Timing Lane", 54), ("Sample Lane", 55), ("Pitch Lane", 56), ("Shape Lane", 57),
     ("Gate Lane", 58), ("Step Seq Lane", 59), ("Lane Preset", 60), ("Lane Preset", 21), ("Lane Note Advance", 23),
     ("Lane Note Advance", 61), ("Lane Loop Mode", 62), ("Lane Loop Mode", 63), ("Lane Loop Mode", 64),
     ("Performance Mod Knobs", 79), ("Arpeggiator On", 17), ("Tap Tempo", 18)] +
    [("Filter Type", led) for led in (70, 71, 72, 73)] +
    [("Perform", 0), ("Utility", 1), ("Mod", 2), ("Write", 3), ("Decrement", None), ("Increment", None),
     ("Shift", 4), ("Enter", None), ("Random", 5), ("Pre FX", 6), ("Mod FX", 7), ("Delay", 8), ("Reverb", 9)] +
    [("Effect Type", led) for led in (10, 11, 12, 13)] +
    [("Filter LFO", 74), ("Amp LFO", 75), ("Pitch LFO", 76), ("Pan LFO", 77), ("LFO Tempo Sync", 78),
     ("LFO Sync Notes", 14), ("Filter Env", 65), ("Amp Env", 66), ("Pitch Env", 67), ("Vector Env", 68),
     ("Vector Env", 69), ("Set List", 19)] +
    [("Seq Steps", led) for led in (20, 24, 25, 26, 27)] +
    [("Step %d" % step, 27 + step) for step in range(1, 17)])

# The knobs test in its order: the knob's input name and the name the page
# shows for it.
KNOBS = (
    [("Volume", "VOLUME"), ("Lane Loop Start", "LOOP START"), ("Lane Loop End", "LOOP END")] +
    [("Mod %d" % knob, "MOD KNOB %d" % knob) for knob in range(1, 9)] +
    [("Filter Cutoff", "CUTOFF"), ("Filter Resonance", "RESONANCE"), ("Filter Env Intensity", "ENV INTENSITY"),
     ("Amp Level", "AMP LEVEL"), ("Env Attack / Vec 0-1", "ATTACK"), ("Env Decay / Vec 1-2", "DECAY"),
     ("Env Sustain / Vec 2-3", "SUSTAIN"), ("Env Release / Vec 3-Loop", "RELEASE"),
     ("Env Velocity / Vec Release", "VELOCITY"), ("Effect Edit 1", "EFFECT EDIT 1"),
     ("Effect Wet/Dry", "EFFECT WET/DRY"), ("LFO Frequency", "LFO FREQUENCY"), ("LFO Intensity", "LFO INTENSITY")])

# A knob's sweep: up to the end in steps the page takes as one turn (no jump
# above 20 of its 100), then down to the start.
KNOB_SWEEP = [step / 10.0 for step in range(1, 11)] + [step / 10.0 for step in range(9, -1, -1)]

NOTE_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]


def note_name(note):
    return "%s%d" % (NOTE_NAMES[note % 12], note // 12 - 1)


def quoted(name):
    return '"%s"' % name


def calibration_values(decoded):
    """{(section, field): value} of a decoded calibration file."""
    values, section = {}, None
    for line in decoded.splitlines():
        line = line.strip()
        if line.endswith("{"):
            section = line[:-1].strip()
        elif line == "}":
            section = None
        elif ":" in line and section is not None:
            field, value = line.split(":", 1)
            values[(section, field.strip())] = float(value)
    return values


class FactoryTestModeEndToEndTest(unittest.TestCase):
    """Factory test mode (start-up mode 1), every stage in its order over the
    control socket, once for each keyboard: the entry page against its
    golden, the LEDs read from the emulated controllers, the switches with
    their LEDs, the knobs, the encoder, the calibration (analog sweeps, then
    the calibration file decoded by protoc), the OLED test's pattern stages
    against their goldens, the pedal, the keyboard on the emulated key
    scanner with the first key's tone heard in the WAV file at its pitch,
    and the end page, whose Enter ends the program with the power-off
    recorded."""

    # Keys, aftertouch, the entry page's golden.
    KEYBOARDS = [(61, True, "factory-entry"), (37, False, "factory-entry-37")]

    def start(self, keys, aftertouch):
        self.root = tempfile.mkdtemp(prefix="toviksynth-factory-test-")
        keep_root(self, self.root)
        self.wav = os.path.join(self.root, "factory.wav")
        environment = {"TOVIKSYNTH_MCU_STARTUP_MODE": "1", "TOVIKSYNTH_MCU_KEYBOARD": str(keys),
                       "TOVIKSYNTH_MCU_AFTERTOUCH": "1" if aftertouch else "0"}
        self.run_ = TovikSynthRun(PROGRAM, self.root, free_port_pair(), name="factory", panel_socket=True,
                                  audio=self.wav, environment=environment)
        self.addCleanup(self.run_.kill)
        self.assertTrue(self.run_.wait_for_output("Start-up checks: RAM OK, storage OK", 60),
                        self.run_.out() + self.run_.err())
        self.panel = PanelSocket(self.run_.socket_path)
        self.addCleanup(self.panel.close)
        self.seen = ""

    def run_script(self, script):
        self.assertEqual(self.panel.failures(script + "sync\n"), [])

    def screen_picture(self, name):
        self.run_script("save %s\n" % name)
        with open(os.path.join(self.run_.screen_folder, name + ".png"), "rb") as f:
            picture = f.read()
        with open(os.path.join(self.run_.screen_folder, name + ".log"), encoding="utf-8") as f:
            self.seen += f.read()
        return picture

    def assert_golden(self, name, timeout=20.0):
        """The screen, saved as `name`, comes to be the golden picture byte for
        byte within `timeout` (the page draws over the link at its own pace);
        TOVIKSYNTH_UPDATE_GOLDENS=1 writes the golden from the screen once it
        has been still for a second instead."""
        golden = os.path.join(GOLDENS, name + ".png")
        deadline = time.monotonic() + timeout
        previous, still_since = None, time.monotonic()
        while True:
            picture = self.screen_picture(name)
            if os.environ.get("TOVIKSYNTH_UPDATE_GOLDENS"):
                if picture != previous:
                    previous, still_since = picture, time.monotonic()
                elif time.monotonic() - still_since > 1.0:
                    os.makedirs(GOLDENS, exist_ok=True)
                    with open(golden, "wb") as f:
                        f.write(picture)
                    return
            else:
                with open(golden, "rb") as f:
                    if picture == f.read():
                        return
            if time.monotonic() > deadline:
                self.fail("the screen did not come to be %s (see %s)" %
                          (golden, os.path.join(self.run_.screen_folder, name + ".png")))
            time.sleep(0.05)

    def assert_alternating_goldens(self, names, timeout=20.0):
        """The screen alternates between pictures (an animation's phases): it
        comes to be each golden of `names` in turn within `timeout`.
        TOVIKSYNTH_UPDATE_GOLDENS=1 writes them from the screen instead: the
        first from the picture shown now, each next from the next picture
        that differs from it and is seen twice in a row."""
        deadline = time.monotonic() + timeout
        if os.environ.get("TOVIKSYNTH_UPDATE_GOLDENS"):
            taken, previous = [], None
            while len(taken) < len(names):
                picture = self.screen_picture(names[len(taken)])
                if picture == previous and picture not in taken:
                    taken.append(picture)
                previous = picture
                self.assertLess(time.monotonic(), deadline, "the screen did not alternate")
                time.sleep(0.02)
            os.makedirs(GOLDENS, exist_ok=True)
            for name, picture in zip(names, taken):
                with open(os.path.join(GOLDENS, name + ".png"), "wb") as f:
                    f.write(picture)
            return
        for name in names:
            self.assert_golden(name, max(0.0, deadline - time.monotonic()))

    def wait_for_texts(self, *texts, timeout=20.0):
        """Waits until the screen has drawn every text of `texts` since the
        last forget_texts()."""
        deadline = time.monotonic() + timeout
        while True:
            self.screen_picture("look")
            missing = [text for text in texts if quoted(text) not in self.seen]
            if not missing:
                return
            if time.monotonic() > deadline:
                self.fail("not drawn: %s (drawn since: %s)" % (missing, self.keep_seen()))
            time.sleep(0.02)

    def assert_drawn(self, *texts):
        """The screen has drawn every text of `texts` since the last
        forget_texts(), once the panel has settled (what a step sets off on
        the page, its posted work and its redraw delays, `sync` waits
        for)."""
        self.screen_picture("look")
        missing = [text for text in texts if quoted(text) not in self.seen]
        self.assertEqual(missing, [], "not drawn (drawn since: %s)" % self.keep_seen())

    def wait_for_any_text(self, *texts, timeout=20.0):
        """The first text of `texts` that the screen draws (or has drawn since
        the last forget_texts())."""
        deadline = time.monotonic() + timeout
        while True:
            self.screen_picture("look")
            found = [text for text in texts if quoted(text) in self.seen]
            if found:
                return found[0]
            if time.monotonic() > deadline:
                self.fail("none drawn of %s (drawn since: %s)" % (list(texts), self.keep_seen()))
            time.sleep(0.02)

    def keep_seen(self):
        """Where the screen commands since the last forget_texts() are kept."""
        path = os.path.join(self.root, "drawn.log")
        with open(path, "w", encoding="utf-8") as f:
            f.write(self.seen)
        return path

    def wait_for_command_after(self, command, text, timeout=20.0):
        """Waits until the screen has taken a `command` line after drawing
        `text` (both since the last forget_texts())."""
        deadline = time.monotonic() + timeout
        while True:
            self.screen_picture("look")
            drawn = self.seen.rfind(text)
            if drawn >= 0 and ("\n" + command + "\n") in self.seen[drawn:]:
                return
            if time.monotonic() > deadline:
                self.fail("no %r after %s (drawn since: %s)" % (command, text, self.keep_seen()))
            time.sleep(0.02)

    def send_until_drawn(self, steps, command, timeout=20.0):
        """Sends the steps of `steps` in turn, round again, until the screen
        draws a `command` line in answer to one."""
        deadline = time.monotonic() + timeout
        for step in itertools.cycle(steps):
            self.forget_texts()
            self.run_script(step)
            answered = time.monotonic() + 0.5
            while time.monotonic() < answered:
                self.screen_picture("look")
                if ("\n" + command) in ("\n" + self.seen):
                    return
                time.sleep(0.02)
            self.assertLess(time.monotonic(), deadline, "no %r drawn for %s" % (command, steps))

    def forget_texts(self):
        self.screen_picture("look")
        self.seen = ""

    def led(self, index):
        answer = self.panel.answer("led %d" % index)
        self.assertTrue(answer.startswith("ok "), answer)
        return answer[3:]

    def led_readings(self):
        """What every wired LED's controller last received, by index."""
        readings = []
        for index in range(256):
            answer = self.panel.answer("led %d" % index)
            if not answer.startswith("ok "):
                break
            readings.append(answer[3:])
        return readings

    def screen_texts(self, name):
        self.screen_picture(name)
        with open(os.path.join(self.run_.screen_folder, name + ".log"), encoding="utf-8") as f:
            return f.read()

    def wait_for_lit_led(self, index, timeout=20.0):
        deadline = time.monotonic() + timeout
        while not self.led(index).startswith("level 127"):
            self.assertLess(time.monotonic(), deadline, "LED %d did not light" % index)
            time.sleep(0.02)

    def open_page(self, title, position, *texts, settled=True):
        """The test page `title` has opened as page `position` of ten, with
        `texts` drawn: once the panel has settled after the step that opened
        it, or (not `settled`) waited for, where the page opens on its own
        (at the start, after a key scanner's event)."""
        if settled:
            self.assert_drawn(title, "%d/10" % position, *texts)
        else:
            self.wait_for_texts(title, "%d/10" % position, *texts)

    def test_every_stage_from_the_entry_page_to_the_power_off(self):
        if shutil.which("sox") is None or shutil.which("protoc") is None:
            self.skipTest("sox and protoc are needed")
        for keys, aftertouch, entry_golden in self.KEYBOARDS:
            with self.subTest(keys=keys, aftertouch=aftertouch):
                self.start(keys, aftertouch)
                self.walk(keys, aftertouch, entry_golden)

    def walk(self, keys, aftertouch, entry_golden):
        # The entry page with the start-up checks passed.
        self.open_page("Factory Test", 1, "RAM: OK", "EMMC: OK", "KBD: BA%d%s" % (keys, " + AT" if aftertouch else ""),
                       "MCUs: OK", "Press ENTER to proceed", settled=False)
        self.assert_golden(entry_golden)

        self.all_leds()
        self.switches_and_leds()
        self.knobs()
        self.rotary_encoder()
        self.calibration(aftertouch)
        self.oled_screen()
        self.pedal()
        tone_start, top = self.keyboard(keys)

        # The end page: Enter powers off, which ends the program with the
        # power-off recorded. The program may be gone before it answers.
        self.open_page("Factory Test", 10, "Press ENTER to power off", settled=False)
        self.panel.answer("press Enter")
        status = self.run_.wait_for_exit(30)
        if status is None:
            status = self.run_.stop()
        self.assertEqual(status, 0, self.run_.err())
        self.assertIn('"poweroff" not carried out', self.run_.out())

        # The first key's tone, on both channels: from 0.25 s after the key
        # went down, for half a second, at the key's pitch and the test's
        # level (-24 dBFS peak, an RMS of -27 dBFS).
        for channel in (1, 2):
            samples = channel_samples(self.wav, channel, self.root)
            steady = samples[tone_start + 12000:tone_start + 36000]
            self.assertEqual(len(steady), 24000)
            self.assertAlmostEqual(frequency_of(steady), 440.0 * 2.0 ** ((top - 69) / 12.0), delta=1.0)
            self.assertAlmostEqual(rms_db(steady), -27.0, delta=1.0)

    def all_leds(self):
        self.run_script(tap("Enter"))
        self.assertIn('"All LEDs max brightness"', self.screen_texts("all-leds-on"))
        readings = self.led_readings()
        self.assertGreater(len(readings), 40)
        self.assertEqual([r for r in readings if not r.startswith("level 127")], [])

        self.run_script(tap('"Step 16"'))
        self.assertIn('"All LEDs off"', self.screen_texts("all-leds-off"))
        self.assertEqual([r for r in self.led_readings() if not r.startswith("level 0")], [])

    def switches_and_leds(self):
        # The tessaloom has no green and blue cycle: the switches and LEDs
        # page follows, asking for its first switch.
        self.forget_texts()
        self.run_script(tap('"Step 16"'))
        self.open_page("Switches/LEDs", 3, "Press switch: ", "OCTAVE DOWN", "Observe LED: ")
        # Each row: its LED (or every LED) lit until its switch goes down,
        # dark while it is held; the release moves on.
        for row, (switch, led) in enumerate(SWITCH_LED_ROWS):
            lit = self.led_readings() if led is None else [self.led(led)]
            self.assertEqual([r for r in lit if not r.startswith("level 127")], [], (row, switch, led))
            self.run_script("press %s\n" % quoted(switch))
            dark = self.led_readings() if led is None else [self.led(led)]
            self.assertEqual([r for r in dark if not r.startswith("level 0")], [], (row, switch, led))
            self.run_script("release %s\n" % quoted(switch))
        self.assertNotIn('"ERROR: Incorrect input"', self.seen)

    def knobs(self):
        self.open_page("Knobs", 4, "Turn knob clockwise:")
        for name, label in KNOBS:
            self.assert_drawn(label)
            self.assertNotIn("ERROR", self.seen)
            self.forget_texts()
            self.run_script("".join("set %s %.1f\n" % (quoted(name), position) for position in KNOB_SWEEP))
        self.assertNotIn("ERROR", self.seen)

    def rotary_encoder(self):
        self.open_page("Rotary Encoder", 5, "Turn 24 steps", "clockwise")
        self.run_script('turn "Value Rotary" 24\n')
        self.assert_drawn("+24 *", "Press ENTER to proceed")
        self.forget_texts()
        self.run_script(tap("Enter"))
        self.assert_drawn("counterclockwise")
        self.run_script('turn "Value Rotary" -24\n')
        self.assert_drawn("-24 *", "Press ENTER to proceed")
        self.forget_texts()
        self.run_script(tap("Enter"))

    def calibration(self, aftertouch):
        self.open_page("Calibration", 6, "VECTOR JOYSTICK", "Circle through", "A-B-C-D-A")
        # The joystick round both axes, then to its middle.
        self.run_script('set "Joystick X" 0.1\nset "Joystick X" 0.9\nset "Joystick Y" 0.1\nset "Joystick Y" 0.9\n'
                        'set "Joystick X" 0.5\nset "Joystick Y" 0.5\n')
        self.assert_drawn("Press ENTER to", "commit")
        self.forget_texts()
        self.run_script(tap("Enter"))
        self.assert_drawn("Calibration OK", "PITCH WHEEL", "Sweep through full range")
        # The pitch wheel both ways and back to its centre.
        self.run_script('set "Pitch Wheel" 0.35\nset "Pitch Wheel" 0.65\n')
        self.assert_drawn("Return to center")
        self.run_script('set "Pitch Wheel" 0.5\n')
        self.assert_drawn("Press ENTER to commit")
        self.forget_texts()
        self.run_script(tap("Enter"))
        self.assert_drawn("Calibration OK", "MOD WHEEL", "Sweep through full range")
        # The mod wheel both ways and back to its minimum.
        self.run_script('set "Mod Wheel" 0.05\nset "Mod Wheel" 0.95\n')
        self.assert_drawn("Return to minimum")
        self.run_script('set "Mod Wheel" 0.1\n')
        self.assert_drawn("Press ENTER to commit")
        self.forget_texts()
        self.run_script(tap("Enter"))
        if aftertouch:
            # Pressure on C4 only, full and back, with the key released.
            self.wait_for_texts("Calibration OK", "AFTERTOUCH", "Apply max pressure to C4")
            # The key goes to the page on another path than the pressure,
            # and the panel takes the newest pressure only: each pressure is
            # sent until the page's bar draws it (again with one more when
            # the key had not reached the page yet).
            self.run_script("key-press 60 90\n")
            self.send_until_drawn(["aftertouch 121\n", "aftertouch 122\n"], "rectangle ")
            self.send_until_drawn(["aftertouch 1\n"], "rectangle ")
            self.forget_texts()
            self.run_script("key-release 60\n")
            self.wait_for_texts("Release keys")
            self.run_script("aftertouch 2\n")
            self.wait_for_texts("Press ENTER to commit")
            self.forget_texts()
            self.run_script(tap("Enter"))
        self.wait_for_texts("Calibration complete")

        # The calibration file, as protoc decodes it: every calibrated
        # controller's range as swept (the pitch wheel with its centre), the
        # aftertouch only on a keyboard that has it.
        found = glob.glob(os.path.join(self.run_.system_root, "**", "tessaloom.calibration"), recursive=True)
        self.assertEqual(len(found), 1, found)
        frames = stored_frames(found[0])
        self.assertGreaterEqual(len(frames), 2)
        decoded = protoc_decode(frames[1], "ZarnProtocolMessage.Tessal8.FrontPanelCalibration",
                                "Products/Tessal8/MainLib/Panel/Tessal8PanelCalibration.proto")
        values = calibration_values(decoded)
        expected = {
            ("pitch_wheel", "min"): 0.35, ("pitch_wheel", "max"): 0.65, ("pitch_wheel", "center"): 0.5,
            ("mod_wheel", "min"): 0.05, ("mod_wheel", "max"): 0.95,
            ("joystick_x", "min"): 0.1, ("joystick_x", "max"): 0.9,
            ("joystick_y", "min"): 0.1, ("joystick_y", "max"): 0.9,
        }
        if aftertouch:
            expected.update({("aftertouch", "min"): 1 / 127.0, ("aftertouch", "max"): 121.5 / 127.0})
        for key, value in expected.items():
            self.assertIn(key, values, decoded)
            self.assertAlmostEqual(values[key], value, delta=0.5 / 127.0 if key == ("aftertouch", "max") else 0.001,
                                   msg=key)
        self.assertEqual(any(section == "aftertouch" for section, _ in values), aftertouch, decoded)

    def oled_screen(self):
        shift_led = 4
        self.open_page("OLED Screen", 7, "Press SHIFT to start")
        # The calibration's last message goes first.
        self.wait_for_command_after("hide layer 1", quoted("Calibration complete"))
        self.assert_golden("factory-oled-start")
        # Each stage takes Shift once its busy time is over, when the Shift
        # LED blinks again.
        stages = [("factory-oled-frame",), ("factory-oled-blank",),
                  ("factory-oled-lines", "factory-oled-lines-inverted"), None, ("factory-oled-ruler",)]
        for stage in stages:
            self.wait_for_lit_led(shift_led)
            self.forget_texts()
            self.run_script(tap("Shift"))
            if stage is None:
                # The contrast sweep: 100 down to 10 in steps of 10, and
                # round again.
                contrasts = []
                deadline = time.monotonic() + 20
                while contrasts[:11] != [127 - 10 * k for k in range(10)] + [127]:
                    self.assertLess(time.monotonic(), deadline, contrasts)
                    self.screen_picture("look")
                    contrasts = [int(line.split()[1]) for line in self.seen.splitlines()
                                 if line.startswith("contrast ")]
                self.assertIn('"Contrast:"', self.seen)
                for percent in range(10, 101, 10):
                    self.assertIn('"%d"' % percent, self.seen)
            elif len(stage) == 1:
                self.assert_golden(stage[0])
            else:
                self.assert_alternating_goldens(stage)
        self.assertIn("contrast 57", self.seen)
        self.wait_for_lit_led(shift_led)
        self.forget_texts()
        self.run_script(tap("Shift"))

    def pedal(self):
        self.open_page("Pedal", 8, "Plug in pedal", settled=False)
        # The emulated pedal is plugged in, then pulled out and plugged in
        # again with the other polarity. A detection reported within 100 ms
        # of the page's start needs no Enter; a later one asks for it.
        for plug, polarity in ((None, "(+)"), ("pedal unplug\npedal plug negative\n", "(-) ZARN Standard")):
            if plug:
                self.forget_texts()
                self.run_script(plug)
                self.wait_for_texts("Plug in pedal")
            if self.wait_for_any_text("Release pedal", "Press ENTER to test pedal") != "Release pedal":
                self.run_script(tap("Enter"))
                self.wait_for_texts("Release pedal")
            self.assertIn(quoted("Polarity: " + polarity), self.seen)
        self.run_script("damper 0\n")
        self.wait_for_texts("Press pedal")
        self.forget_texts()
        self.run_script("damper 1\n")
        self.wait_for_texts("Release pedal", "127 - On")
        self.run_script("damper 0\n")
        self.wait_for_texts("Unplug pedal")
        self.run_script("pedal unplug\n")

    def keyboard(self, keys):
        """Every key from the top down; the first one held for a second of
        the recording. The frame where it went down, and its note."""
        top, bottom = (96, 36) if keys == 61 else (84, 48)
        self.open_page("Keyboard", 9, "Press " + note_name(top), settled=False)
        start = recorded_frames(self.wav)
        self.run_script("key-press %d 100\n" % top)
        self.wait_for_texts("Release %s; Press %s" % (note_name(top), note_name(top - 1)))
        self.assertTrue(wait_for_frames(self.wav, start + 48000))
        self.run_script("key-release %d\n" % top)
        for note in range(top - 1, bottom - 1, -1):
            self.run_script("key-press %d 64\nkey-release %d\n" % (note, note))
        self.assertNotIn("ERROR", self.seen)
        return start, top


class ServiceModeKeyboardEndToEndTest(unittest.TestCase):
    """Service mode (start-up mode 3): the pages step on with Page Up; the
    keyboard test asks for the top key first, and the key, played on the
    emulated key scanner, is heard in the WAV file at its pitch."""

    def setUp(self):
        if shutil.which("sox") is None:
            self.skipTest("sox is needed")
        self.root = tempfile.mkdtemp(prefix="toviksynth-service-")
        keep_root(self, self.root)
        self.wav = os.path.join(self.root, "keyboard.wav")
        environment = {"TOVIKSYNTH_MCU_STARTUP_MODE": "3", "TOVIKSYNTH_MCU_KEYBOARD": "61",
                       "TOVIKSYNTH_MCU_AFTERTOUCH": "1"}
        self.run_ = TovikSynthRun(PROGRAM, self.root, free_port_pair(), name="service", panel_socket=True,
                                  audio=self.wav, environment=environment)
        self.addCleanup(self.run_.kill)
        self.assertTrue(self.run_.wait_for_output("Start-up checks: RAM OK, storage OK", 60),
                        self.run_.out() + self.run_.err())
        self.panel = PanelSocket(self.run_.socket_path)
        self.addCleanup(self.panel.close)

    def test_the_keyboard_test_plays_the_key_it_asks_for(self):
        # The entry page, then nine pages on: the keyboard test (11 of 14).
        script = tap("Enter") + tap('"Page Up"') * 9 + "sync\nsave keyboard\n"
        self.assertEqual(self.panel.failures(script), [])
        with open(os.path.join(self.run_.screen_folder, "keyboard.log"), encoding="utf-8") as f:
            texts = f.read()
        self.assertIn('"11/14"', texts)
        self.assertIn('"Press C7"', texts)
        start = recorded_frames(self.wav)
        self.assertEqual(self.panel.failures("key-press 96 100\nsync\n"), [])
        self.assertTrue(wait_for_frames(self.wav, start + 48000))
        self.assertEqual(self.panel.failures("key-release 96\nsync\n"), [])
        self.assertEqual(self.run_.stop(), 0, self.run_.err())
        left = channel_samples(self.wav, 1, self.root)
        begin = start + 12000
        steady = left[begin:begin + 24000]
        # C7: 2093.0 Hz.
        self.assertAlmostEqual(frequency_of(steady), 2093.0, delta=2.0)
        self.assertGreater(rms_db(steady), -40.0)


MANUFACTURER = 0x7D
MODEL = 219
LOOPBACK_SIZE = 136


def reply(command, data):
    """The instrument's message with `command` and `data`."""
    return bytes([0xF0, MANUFACTURER, 0x22, MODEL >> 14, (MODEL >> 7) & 0x7F, MODEL & 0x7F, command] + list(data) +
                 [0xF7])


def station(data):
    """A command of the inspection station."""
    return bytes([0xF0, MANUFACTURER, 0x22, 0x22] + list(data) + [0xF7])


class SerialLine:
    """The station's end of the serial MIDI line: a pseudo-terminal whose
    other end the program opens as its /dev/ttyS0 (kept open here too, so
    that the station's end reads nothing but waits until the program has
    opened it)."""

    def __init__(self, system_root):
        self.master, self.slave = os.openpty()
        tty.setraw(self.master)
        tty.setraw(self.slave)
        name = os.ttyname(self.slave)
        os.makedirs(os.path.join(system_root, "dev"), exist_ok=True)
        os.symlink(name, os.path.join(system_root, "dev", "ttyS0"))
        self.pending = b""

    def close(self):
        os.close(self.master)
        os.close(self.slave)

    def send(self, data):
        os.write(self.master, data)

    def messages(self, count, timeout=20.0):
        """The next `count` messages the program sends (a system-exclusive
        message each, or a lone end byte)."""
        found = []
        deadline = time.monotonic() + timeout
        while len(found) < count:
            while self.pending and len(found) < count:
                if self.pending[0] == 0xF0:
                    end = self.pending.find(b"\xf7")
                    if end < 0:
                        break
                    found.append(self.pending[:end + 1])
                    self.pending = self.pending[end + 1:]
                elif self.pending[0] == 0xF7:
                    found.append(self.pending[:1])
                    self.pending = self.pending[1:]
                else:
                    self.pending = self.pending[1:]
            if len(found) >= count:
                break
            left = deadline - time.monotonic()
            if left <= 0:
                break
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                self.pending += os.read(self.master, 4096)
        return found


def recorded_frames(wav):
    """The frames the WAV sink has put in its file so far, as its header
    says (the sink rewrites the header after every append)."""
    try:
        with open(wav, "rb") as f:
            head = f.read(256)
    except FileNotFoundError:
        return 0
    block_align, at = 0, 12
    while at + 8 <= len(head):
        chunk, size = head[at:at + 4], struct.unpack_from("<I", head, at + 4)[0]
        if chunk == b"fmt " and at + 22 <= len(head):
            block_align = struct.unpack_from("<H", head, at + 20)[0]
        if chunk == b"data":
            return size // block_align if block_align else 0
        at += 8 + size + (size & 1)
    return 0


def wait_for_frames(wav, frames, timeout=60.0):
    deadline = time.monotonic() + timeout
    while recorded_frames(wav) < frames:
        if time.monotonic() > deadline:
            return False
        time.sleep(0.005)
    return True


def channel_samples(wav, channel, folder):
    """One channel of the recording as floats, through sox."""
    raw = os.path.join(folder, "channel-%d.f32" % channel)
    subprocess.run(["sox", wav, "-t", "f32", "-c", "1", raw, "remix", str(channel)], check=True, timeout=120)
    samples = array.array("f")
    with open(raw, "rb") as f:
        samples.frombytes(f.read())
    return samples


def frequency_of(samples):
    """Hz by the rising zero crossings at 48 kHz."""
    crossings = [i for i in range(1, len(samples)) if samples[i - 1] < 0.0 <= samples[i]]
    if len(crossings) < 2:
        return 0.0
    return (len(crossings) - 1) * 48000.0 / (crossings[-1] - crossings[0])


def rms_db(samples):
    if not samples:
        return -math.inf
    mean = sum(x * x for x in samples) / len(samples)
    return 10.0 * math.log10(mean) if mean > 0 else -math.inf


class InspectionModeEndToEndTest(unittest.TestCase):
    def setUp(self):
        if shutil.which("sox") is None:
            self.skipTest("sox is needed")
        self.root = tempfile.mkdtemp(prefix="toviksynth-inspection-")
        keep_root(self, self.root)
        system_root = os.path.join(self.root, "system")
        os.makedirs(system_root)
        self.line = SerialLine(system_root)
        self.addCleanup(self.line.close)
        self.wav = os.path.join(self.root, "inspection.wav")
        self.run_ = TovikSynthRun(PROGRAM, self.root, free_port_pair(), name="inspection", audio=self.wav,
                                  environment={"TOVIKSYNTH_MCU_STARTUP_MODE": "2"})
        self.addCleanup(self.run_.kill)

    def test_the_station_hears_the_steps_selects_items_queries_and_powers_off(self):
        line = self.line
        # The internal test at start: its steps, the controllers' result and
        # a second later the loopback message, which the station echoes. The
        # steps go out as the page shows, which can be before the program
        # has opened its serial port: those that were sent are in order.
        heard = []
        while not heard or heard[-1][:7] != bytes([0xF0, MANUFACTURER, 0x22, 0, MODEL >> 7, MODEL & 0x7F, 0x06]):
            message = line.messages(1, 60)
            self.assertEqual(len(message), 1, (heard, self.run_.err()))
            heard.extend(message)
        steps = [reply(0x6E, [0x01]), reply(0x6C, [0x01, 0x00]), reply(0x6E, [0x02])]
        self.assertEqual(heard[:-1], steps[len(steps) - len(heard[:-1]):])
        loopback = heard[-1:]
        self.assertEqual(len(loopback[0]), LOOPBACK_SIZE)
        self.assertEqual(loopback[0][:7], bytes([0xF0, MANUFACTURER, 0x22, 0, MODEL >> 7, MODEL & 0x7F, 0x06]))
        line.send(loopback[0])
        self.assertEqual(line.messages(1), [reply(0x6C, [0x01, 0x00])])

        # Item 1 (model and version) with 0; its queries.
        line.send(station([0x03, 0x11, 0x01, 0x00]))
        self.assertEqual(line.messages(2), [reply(0x6F, [0x01]), reply(0x6D, [0x01])])
        line.send(station([0x07, 0x00, 0x00, 0x00, 0x7F]))
        self.assertEqual(line.messages(1), [reply(0x08, [0x00, 0x00] + list(b"tessaloom") + [0x00])])
        line.send(station([0x07, 0x00, 0x03, 0x00, 0x00]))
        self.assertEqual(line.messages(1), [reply(0x08, [0x00, 0x03, ord("0"), 0x00])])

        # Item 2 (audio) with 6: "Crosstalk (L)", 997 Hz at -6 dBFS on the
        # left channel only, heard for a second of the recording.
        line.send(station([0x03, 0x11, 0x02, 0x06]))
        self.assertEqual(line.messages(2), [reply(0x6F, [0x02]), reply(0x6D, [0x06])])
        start = recorded_frames(self.wav)
        self.assertTrue(wait_for_frames(self.wav, start + 48000))
        # Item 2 with 0: the page empties and the tone stops, without a
        # reply (the next replies are item 3's).
        line.send(station([0x03, 0x11, 0x02, 0x00]))

        # Item 3 with 2: the report, then the power-off, which ends the
        # program with the power-off recorded.
        line.send(station([0x03, 0x11, 0x03, 0x02]))
        self.assertEqual(line.messages(2), [reply(0x6F, [0x03]), reply(0x6D, [0x02])])
        status = self.run_.wait_for_exit(30)
        if status is None:
            status = self.run_.stop()
        self.assertEqual(status, 0, self.run_.err())
        self.assertIn('"poweroff" not carried out', self.run_.out())

        # The tone: from 0.25 s after the item was chosen, for half a second.
        left = channel_samples(self.wav, 1, self.root)
        right = channel_samples(self.wav, 2, self.root)
        begin = start + 12000
        steady_left = left[begin:begin + 24000]
        self.assertAlmostEqual(frequency_of(steady_left), 997.0, delta=1.0)
        # A sine at -6 dBFS peak has an RMS of -9 dBFS.
        self.assertAlmostEqual(rms_db(steady_left), -9.0, delta=0.5)
        self.assertLess(rms_db(right[begin:begin + 24000]), -80.0)


if __name__ == "__main__":
    PROGRAM = sys.argv.pop(1)
    unittest.main()
