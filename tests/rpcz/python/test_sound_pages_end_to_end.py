"""The sound pages end to end: the instrument program as `make run` starts
it, driven through the front panel's control socket and seen through the
screen's pictures and a Python RPC client.

One run of TovikSynth serves every test of this file, in name order: the
home screen, the Perform page's sub-pages through Page Up, the layer, effects
and wave sequence pages opened through their buttons and knobs (each screen
against its golden under tests/data/Goldens/SoundPagesEndToEnd), the filter
cutoff from its knob and over RPC, the wave sequence page's mode switch
loading a wave sequence of our own and undone through the undo service, the
same switch loading the write-protected "Init Wave Sequence" (not a user's
record of that name), which the write page then refuses to overwrite and
saves only as a new, unprotected record (checked with sqlite3), an
effect type chosen on the effects page loading its preset of our own while a
note is held (the recorded WAV, read with sox, changes), note
learn of layer A's bottom key on the key zones sub-page (a note through the
event service while Enter is held), and the sound browser's scroll and cancel
on performances of our own imported through the sound-library service. With TOVIKSYNTH_UPDATE_GOLDENS=1 (`make goldens`)
the screens are written as the goldens instead.

Usage: test_sound_pages_end_to_end.py <path of TovikSynth> [unittest options]
The generated schema modules and tovik_rpc_client must be on PYTHONPATH.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import uuid as uuid_module

from API.Message import ClientMessages_pb2 as client_pb
from API.Message import EventMessages_pb2 as event_pb
from API.Message import FileSystemMessages_pb2 as fs_pb
from API.Message import ObjectMessages_pb2 as object_pb
from API.Message import QueryResult_pb2 as result_pb
from API.Message import SoundLibraryMessages_pb2 as library_pb
from API.Message import UndoMessages_pb2 as undo_pb
from Storage import ObjectInfo_pb2
from toviksynth_launcher import REPOSITORY, TovikSynthRun, free_port_pair
from tovik_rpc_client import RpcClient
from test_system_pages_end_to_end import channel_samples, recorded_frames, wait_for_frames
import sound_library_files as library_files
from panel_control import PanelSocket, differing_pixels, read_screen_png

PROGRAM = None
# The program's line once the sound data has loaded: the panel takes inputs
# from then on (the loading display holds them before).
LOADED = "Success: sound data loaded"
GOLDENS = os.path.join(REPOSITORY, "tests", "data", "Goldens", "SoundPagesEndToEnd")
UPDATING = os.environ.get("TOVIKSYNTH_UPDATE_GOLDENS", "") not in ("", "0")
TRANSPOSE = "|Current Performance|Object|Transpose"
SELECT = "|Current Performance|Select"
VOICE_A = "|Current Performance|Object|Tracks|0|Object|Program|Patches|0|Object|Voice"
CUTOFF_A = VOICE_A + "|Filter|Object|Frequency"
OSCILLATOR_A = VOICE_A + "|Oscillator|MultiSample Set|Velocity Layers|0"
OSCILLATOR_TYPE = OSCILLATOR_A + "|Type"
MULTISAMPLE = OSCILLATOR_A + "|Object|MultiSample"
WAVE_SEQUENCE = OSCILLATOR_A + "|Object|Wave Sequence"
WAVE_SEQUENCE_NAME = "Sound Pages Wave Sequence"
INIT_WAVE_SEQUENCE = "Init Wave Sequence"
# What the wave sequence page loads into a layer that a user's edit of its
# "Type" (a client's too) switches back to a multisample.
DEFAULT_MULTISAMPLE = uuid_module.UUID("5a61726e-0000-0000-0002-001000000000").bytes
EFFECT_A = "|Current Performance|Object|Tracks|0|Object|Program|Effect Rack|Insert Effects|0"
DECIMATOR_TYPE = 4
DECIMATOR_PRESET = "bcfe7316-2f0d-4cb7-950f-7b9ef438138a"
DECIMATOR_NAME = "Sound Pages Decimator"
BOTTOM_KEY_A = "|Current Performance|Object|Tracks|0|Object|Key Zone|Bottom Key"


def stored_frames(data):
    """The length-prefixed frames of a stored file after its "Zarn" mark."""
    frames, offset = [], 4
    while offset < len(data):
        (length,) = struct.unpack("<I", data[offset:offset + 4])
        frames.append(data[offset + 4:offset + 4 + length])
        offset += 4 + length
    return frames


def renamed_stored_file(data, name, uuid_bytes):
    """The stored file `data` with another name and UUID in its object
    information (the last frame)."""
    frames = stored_frames(data)
    info = ObjectInfo_pb2.ObjectInfo()
    info.ParseFromString(frames[-1])
    info.name, info.uuid = name, uuid_bytes
    frames[-1] = info.SerializeToString()
    return data[:4] + b"".join(struct.pack("<I", len(frame)) + frame for frame in frames)


class SoundPagesEndToEndGoldenTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="toviksynth-soundpages-")
        cls.addClassCleanup(shutil.rmtree, cls.root, ignore_errors=True)
        cls.port = free_port_pair()
        cls.wav = os.path.join(cls.root, "sound-pages.wav")
        cls.program = TovikSynthRun(PROGRAM, cls.root, cls.port, test_data=True, panel_socket=True, audio=cls.wav)
        cls.addClassCleanup(cls.program.kill)
        if not cls.program.wait_for_output(LOADED, 60.0):
            raise AssertionError("the program did not start:\n%s\n%s" % (cls.program.out(), cls.program.err()))
        cls.client = RpcClient(cls.port, on_timeout=cls.program.describe)
        cls.addClassCleanup(cls.client.close)
        added = cls.client.call("ClientService", "Add",
                                client_pb.ClientAddRequest(client_name="Sound Pages", client_version="1"),
                                client_pb.ClientAddResponse, timeout=30.0)
        if added.result != result_pb.RESULT_OK:
            raise AssertionError("the client was not added: %s" % added.rejection_reason)
        cls.panel = PanelSocket(cls.program.socket_path)
        cls.addClassCleanup(cls.panel.close)
        # The first performance is there once its values can be read.
        cls.wait_until(lambda: cls.value_of(TRANSPOSE) is not None, "current performance")
        # A fresh system root has automatic power-off on: its notice covers
        # the first screen until an input; Enter takes it away.
        cls.panel.steps(["sync", "press Enter", "release Enter", "sync"])

    # ---- RPC ----

    @classmethod
    def call(cls, method, request, response_type):
        return cls.client.call("ObjectService", method, request, response_type)

    @classmethod
    def value_of(cls, path):
        request = object_pb.GetValueRequest()
        request.object_path.path = path
        response = cls.call("GetValue", request, object_pb.GetValueResponse)
        if response.result != result_pb.RESULT_OK:
            return None
        kind = response.value.WhichOneof("value_type")
        return None if kind in (None, "null_value") else getattr(response.value, kind)

    @classmethod
    def object_id(cls, path):
        request = object_pb.GetDigestRequest()
        request.object_path.path = path
        return cls.call("GetDigest", request, object_pb.GetDigestResponse).object_id

    @classmethod
    def digest(cls, path):
        request = object_pb.GetDigestRequest()
        request.object_path.path = path
        return cls.call("GetDigest", request, object_pb.GetDigestResponse)

    @classmethod
    def undo_once(cls):
        manager = cls.digest("|Current Performance|Object").undo_manager_id
        status = cls.client.call("UndoService", "GetStatus", undo_pb.GetStatusRequest(undo_manager_id=manager),
                                 undo_pb.GetStatusResponse).status
        undone = cls.client.call("UndoService", "Undo", undo_pb.UndoRequest(undo_manager_id=manager),
                                 undo_pb.UndoResponse)
        if undone.result != result_pb.RESULT_OK:
            raise AssertionError("undo (%s) failed" % status.undo_description)
        return status.undo_description

    @classmethod
    def set_value(cls, path, **value):
        request = object_pb.SetValueRequest()
        request.object_path.path = path
        for kind, item in value.items():
            setattr(request.value, kind, item)
        return cls.call("SetValue", request, object_pb.SetValueResponse).result

    @classmethod
    def wait_until(cls, condition, what, timeout=20.0):
        """Waits on the condition (polled), failing with `what` when it never holds."""
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline or cls.program.process.poll() is not None:
                raise AssertionError("no %s in %.0f s:\n%s" % (what, timeout, cls.program.err()[-3000:]))
            time.sleep(0.02)

    # ---- screens ----

    def screen(self, name):
        """The screen's lit pixels once the panel has handled every step."""
        self.panel.steps(["sync", "save " + name])
        return read_screen_png(os.path.join(self.program.screen_folder, name + ".png"))

    def shows(self, name, steps=()):
        """After `steps`, the screen against its golden (the `sync` before
        the picture waits for a page change that the page manager's debounce
        deferred, and for the redraws); the golden written instead when the
        goldens are written."""
        golden = os.path.join(GOLDENS, name + ".png")
        picture = os.path.join(self.program.screen_folder, name + ".png")
        self.panel.steps(list(steps))
        actual = self.screen(name)
        if UPDATING:
            os.makedirs(GOLDENS, exist_ok=True)
            shutil.copyfile(picture, golden)
            self.passes_pngcheck(golden)
            return
        self.assertTrue(os.path.exists(golden), "no golden %s (make goldens)" % golden)
        expected = read_screen_png(golden)
        differing = differing_pixels(actual, expected)
        self.assertEqual(differing, 0, "%d pixels differ from %s; the screen is %s" % (differing, golden, picture))
        self.passes_pngcheck(golden)

    def passes_pngcheck(self, path):
        """The picture is a valid PNG by pngcheck."""
        check = subprocess.run(["pngcheck", path], capture_output=True, text=True, timeout=30)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)

    def until_changed(self, steps):
        """`steps`; the screen differs from before them once the panel has
        settled."""
        before = self.screen("before-steps")
        self.panel.steps(list(steps))
        self.assertNotEqual(self.screen("after-steps"), before, "the screen did not change after %s" % steps)

    def unshift(self):
        """Shift not latched: two Shift taps in a row latch it (its LED
        lit); one more tap lets it go."""
        for _ in range(3):
            if self.panel.step("led Shift").startswith("level 0 "):
                return
            self.panel.steps(["press Shift", "release Shift", "sync"])
        self.fail("Shift stays latched")

    def home(self, popup_left=False):
        """Back to the Perform page's first sub-page, Shift not latched. With
        `popup_left`, a timed popup that the steps before left over the page
        hides on its own time, which `sync` does not wait for: the screen is
        read until it is home."""
        self.panel.step("sync")
        self.unshift()
        if self.screen("home-check") == self.home_screen:
            return
        self.panel.steps(["press Perform", "release Perform"])
        deadline = time.monotonic() + 15.0
        while popup_left and self.screen("home-check") != self.home_screen and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertEqual(self.screen("home-check"), self.home_screen,
                         "the Perform button does not come back to the home screen")

    # ---- tests ----

    def test_10_the_home_screen_is_the_perform_page(self):
        self.shows("perform-home")
        type(self).home_screen = self.screen("perform-home")

    def test_15_sync_waits_for_a_page_button_within_the_debounce(self):
        # The knob opens the filter page; Perform right after it comes within
        # the page manager's debounce and opens its page when the debounce
        # ends: the picture saved after `sync` shows it.
        self.home()
        self.panel.steps(['set "Filter Cutoff" 0.3', "press Perform", "release Perform", "sync",
                          "save sync-after-debounce"])
        shown = read_screen_png(os.path.join(self.program.screen_folder, "sync-after-debounce.png"))
        self.assertEqual(shown, self.home_screen, "the screen after sync is not the Perform page")

    def test_20_page_up_steps_through_the_perform_sub_pages(self):
        for sub in range(1, 8):
            self.shows("perform-%d" % sub, ['press "Page Up"', 'release "Page Up"'])
        self.home()

    def test_30_each_page_through_its_button_or_knob(self):
        pages = [
            ("filter-cutoff", ['set "Filter Cutoff" 0.5']),
            ("lfo", ['press "Filter LFO"', 'release "Filter LFO"']),
            ("amp", ['set "Amp Level" 0.75']),
            ("effects-wet-dry", ['set "Effect Wet/Dry" 0.5']),
            ("wave-sequence", ['press "Wave Sequence Select"', 'release "Wave Sequence Select"']),
        ]
        for name, steps in pages:
            with self.subTest(page=name):
                self.home()
                self.shows(name, steps)
        # Shift's pages: Shift stays down until the panel has settled (a page
        # button within the debounce opens its page when the debounce ends,
        # and Shift chooses the alternate page then).
        shifted = [
            ("pitch", ['press Shift', 'set "Filter Resonance" 0.5'], ['release Shift']),
            ("help", ['press Shift', 'press Random'], ['release Random', 'release Shift']),
        ]
        for name, down, up in shifted:
            with self.subTest(page=name):
                self.home()
                self.until_changed(down)
                self.shows(name, up)
        self.home()

    def test_40_the_cutoff_from_its_knob_and_over_rpc(self):
        self.home()
        # A sweep first: in the pick-up knob mode the knob takes the value
        # over only once it has passed it.
        self.panel.steps(['set "Filter Cutoff" 0.0', "sync", 'set "Filter Cutoff" 1.0', "sync",
                          'set "Filter Cutoff" 0.25', "sync"])
        self.wait_until(lambda: self.value_of(CUTOFF_A) is not None, "cutoff")
        low = self.value_of(CUTOFF_A)
        self.panel.steps(['set "Filter Cutoff" 0.75', "sync"])
        self.wait_until(lambda: self.value_of(CUTOFF_A) > low, "cutoff raised by the knob (from %r)" % low)
        # Set over RPC: the filter page, which the knob opened, shows the new
        # text.
        self.assertEqual(self.set_value(CUTOFF_A, int_value=low // 2), result_pb.RESULT_OK)
        self.wait_until(lambda: self.value_of(CUTOFF_A) == low // 2, "cutoff set over RPC")
        self.shows("filter-cutoff-from-rpc")
        self.home()

    def note(self, on, note):
        if on:
            request, method, response = event_pb.NoteOnRequest(channel=1, note=note, velocity=100), "NoteOn", \
                event_pb.NoteOnResponse
        else:
            request, method, response = event_pb.NoteOffRequest(channel=1, note=note, velocity=64), "NoteOff", \
                event_pb.NoteOffResponse
        self.assertEqual(self.client.call("EventService", method, request, response).result, result_pb.RESULT_OK)

    def test_47_note_learn_sets_the_bottom_key_on_the_key_zones_sub_page(self):
        self.home()
        # Page Up to the key zones sub-page, each page change seen on the
        # screen before the next step.
        for sub in range(1, 4):
            self.shows("perform-%d" % sub, ['press "Page Up"', 'release "Page Up"'])
        # Increment: layer A's bottom key ("Low"), then a note while Enter
        # is held learns it.
        self.until_changed(["press Increment", "release Increment"])
        learned = 62 if self.value_of(BOTTOM_KEY_A) != 62 else 63
        self.panel.steps(["press Enter", "sync"])
        self.note(True, learned)
        try:
            self.wait_until(lambda: self.value_of(BOTTOM_KEY_A) == learned, "bottom key %d learned" % learned)
        finally:
            self.note(False, learned)
            self.panel.steps(["release Enter", "sync"])
        self.home()

    def import_decimator_preset(self):
        """An effect preset of our own under the Decimator entry's preset
        UUID: layer A's first effect made a Decimator over RPC, written as a
        stored file and imported; then the change undone."""
        self.assertEqual(self.set_value(EFFECT_A + "|Type", int_value=DECIMATOR_TYPE), result_pb.RESULT_OK)
        self.wait_until(lambda: self.digest(EFFECT_A + "|Type").value_as_text == "Decimator", "a Decimator")
        # A harsh one: 4 bits, no low-pass before the sampling.
        self.assertEqual(self.set_value(EFFECT_A + "|Object|Resolution", int_value=4), result_pb.RESULT_OK)
        self.assertEqual(self.set_value(EFFECT_A + "|Object|Pre LPF", int_value=0), result_pb.RESULT_OK)
        self.wait_until(lambda: self.digest(EFFECT_A + "|Object|Resolution").value_as_text == "4", "4 bits")
        request = object_pb.WriteToBufferRequest()
        request.object_path.path = EFFECT_A
        written = self.call("WriteToBuffer", request, object_pb.WriteToBufferResponse)
        self.assertEqual(written.result, result_pb.RESULT_OK)
        digest = self.digest(EFFECT_A)
        root = self.client.call("FileSystemService", "GetRootPath", fs_pb.GetRootPathRequest(),
                                fs_pb.GetRootPathResponse).root_path
        folder = root + "/External/Sound Pages Effects"
        library_files.write_import_folder(folder, [
            ("Sound_Pages.Effect", digest.storage_type_name, uuid_module.UUID(DECIMATOR_PRESET).bytes, DECIMATOR_NAME,
             written.buffer, digest.storage_version)])
        imported = self.client.call("SoundLibraryService", "ImportFolder", library_pb.ImportFolderRequest(path=folder),
                                    library_pb.ImportFolderResponse)
        self.assertEqual(imported.result, result_pb.RESULT_OK, self.program.err()[-2000:])
        self.assertEqual(imported.num_records_imported, 1)
        self.undo_once()
        self.wait_until(lambda: self.digest(EFFECT_A + "|Type").value_as_text == "Off", "the effect off again")

    def recorded_window(self, frames=24000):
        """The left channel of the next `frames` recorded from now."""
        start = recorded_frames(self.wav)
        self.assertTrue(wait_for_frames(self.wav, start + frames), "the WAV sink did not record")
        return channel_samples(self.wav, 1, self.root)[start:start + frames]

    @staticmethod
    def roughness(samples):
        """Energy of the sample-to-sample steps against the signal's."""
        energy = sum(x * x for x in samples)
        steps = sum((b - a) * (b - a) for a, b in zip(samples, samples[1:]))
        return steps / energy if energy > 0 else 0.0

    def test_48_an_effect_type_chosen_on_the_effects_page_loads_its_preset_and_changes_the_sound(self):
        self.home()
        self.import_decimator_preset()
        self.note(True, 60)
        try:
            self.recorded_window()  # the note's attack
            before = self.recorded_window()
            self.assertGreater(max(abs(x) for x in before), 0.001, "the held note is not heard")
            self.shows("effects-wet-dry", ['set "Effect Wet/Dry" 0.5'])
            # From the wet/dry field back to the Type field, then down its
            # list until the Decimator's preset has loaded.
            self.panel.steps(["press Decrement", "release Decrement", "press Decrement", "release Decrement", "sync"])
            for _ in range(12):
                if self.digest(EFFECT_A + "|Type").value_as_text == "Decimator":
                    break
                self.until_changed(['turn "Value Rotary" 1'])
            self.wait_until(lambda: self.digest(EFFECT_A + "|Type").value_as_text == "Decimator", "the Decimator chosen")
            self.wait_until(lambda: self.digest(EFFECT_A).object_info.name == DECIMATOR_NAME, "the preset loaded")
            self.assertEqual(self.digest(EFFECT_A + "|Object|Resolution").value_as_text, "4")
            # Enter takes the type list away.
            self.until_changed(["press Enter", "release Enter"])
            after = self.recorded_window()
        finally:
            self.note(False, 60)
        rough_before, rough_after = self.roughness(before), self.roughness(after)
        # 4-bit steps: far more energy from sample to sample (two windows of
        # the dry note differ by well under 1 %).
        self.assertGreater(rough_after, 1.5 * rough_before, "the sound did not change (%g, %g)"
                           % (rough_before, rough_after))
        self.home()

    def import_performances(self, names):
        """The current performance written to the sound database, exported
        as its stored file, and imported again under each of `names`
        through the sound-library service; the rows in the order of names."""
        request = object_pb.WriteToDatabaseRequest(new_uuid=library_files.new_uuid())
        request.object_path.path = "|Current Performance|Object"
        written = self.call("WriteToDatabase", request, object_pb.WriteToDatabaseResponse)
        self.assertEqual(written.result, result_pb.RESULT_OK, self.program.err()[-2000:])
        exported = self.client.call("SoundLibraryService", "ExportToBuffer",
                                    library_pb.ExportToBufferRequest(row_id=[written.database_row_id]),
                                    library_pb.ExportToBufferResponse)
        self.assertEqual(exported.result, result_pb.RESULT_OK)
        root = self.client.call("FileSystemService", "GetRootPath", fs_pb.GetRootPathRequest(),
                                fs_pb.GetRootPathResponse).root_path
        folder = root + "/External/Sound Pages"
        os.makedirs(folder, exist_ok=True)
        for name in names:
            with open(os.path.join(folder, name.replace(" ", "_") + ".Performance"), "wb") as f:
                f.write(renamed_stored_file(exported.buffer[0], name, library_files.new_uuid()))
        imported = self.client.call("SoundLibraryService", "ImportFolder", library_pb.ImportFolderRequest(path=folder),
                                    library_pb.ImportFolderResponse)
        self.assertEqual(imported.result, result_pb.RESULT_OK, self.program.err()[-2000:])
        self.assertEqual(imported.num_records_imported, len(names))
        database = library_files.database_file(self.program.system_root)
        rows = dict(library_files.sqlite_rows(database, "SELECT Name, ID FROM %s WHERE Name LIKE 'Sound Pages %%'"
                                              % library_files.TABLE))
        return [int(rows[name]) for name in names]

    def test_50_the_browser_scrolls_loads_and_cancels_back_to_the_edited_performance(self):
        rows = self.import_performances(["Sound Pages A", "Sound Pages B", "Sound Pages C"])
        before = self.object_id(TRANSPOSE)
        self.assertEqual(self.set_value(SELECT, int_64_value=rows[0]), result_pb.RESULT_OK)
        # Loaded once the current performance's objects are others.
        self.wait_until(lambda: self.value_of(SELECT) == rows[0] and self.object_id(TRANSPOSE) != before,
                        "performance A loaded")
        # An edit not saved.
        start = self.value_of(TRANSPOSE)
        self.assertEqual(self.set_value(TRANSPOSE, int_value=start + 5), result_pb.RESULT_OK)
        self.wait_until(lambda: self.value_of(TRANSPOSE) == start + 5, "the transpose edit")

        # Shift + Perform: the browser on its category list; Enter takes
        # "All", the list of performances follows; one step down loads B.
        self.until_changed(["press Shift", "press Perform", "release Perform", "release Shift"])
        self.until_changed(["press Enter", "release Enter"])
        self.panel.steps(['turn "Value Rotary" 1', "sync"])
        self.wait_until(lambda: self.value_of(SELECT) == rows[1], "performance B loaded (rows %s)" % rows)
        self.wait_until(lambda: self.value_of(TRANSPOSE) == start, "B's own transposition")

        # Shift + Enter: A again, with its unsaved edit.
        self.panel.steps(["press Shift", "press Enter", "release Enter", "release Shift", "sync"])
        self.wait_until(lambda: self.value_of(SELECT) == rows[0], "performance A selected again")
        self.wait_until(lambda: self.value_of(TRANSPOSE) == start + 5, "performance A back with its unsaved edit")

    def import_wave_sequence(self):
        """A wave sequence record of our own, the only one in the sound
        database: layer A's oscillator switched over RPC to a wave sequence,
        that wave sequence's stored message written as a stored file under
        WAVE_SEQUENCE_NAME and imported; then the switch undone."""
        self.switch_layer_a(1)
        request = object_pb.WriteToBufferRequest()
        request.object_path.path = WAVE_SEQUENCE
        written = self.call("WriteToBuffer", request, object_pb.WriteToBufferResponse)
        self.assertEqual(written.result, result_pb.RESULT_OK)
        digest = self.digest(WAVE_SEQUENCE)
        root = self.client.call("FileSystemService", "GetRootPath", fs_pb.GetRootPathRequest(),
                                fs_pb.GetRootPathResponse).root_path
        folder = root + "/External/Sound Pages Wave Sequences"
        library_files.write_import_folder(folder, [
            ("Sound_Pages.WaveSequence", digest.storage_type_name, library_files.new_uuid(), WAVE_SEQUENCE_NAME,
             written.buffer, digest.storage_version)])
        imported = self.client.call("SoundLibraryService", "ImportFolder", library_pb.ImportFolderRequest(path=folder),
                                    library_pb.ImportFolderResponse)
        self.assertEqual(imported.result, result_pb.RESULT_OK, self.program.err()[-2000:])
        self.assertEqual(imported.num_records_imported, 1)
        self.undo_once()
        self.wait_until(lambda: self.value_of(OSCILLATOR_TYPE) == 0, "the multisample layer back")

    def test_45_the_wave_sequence_mode_switch_loads_a_default_and_undo_restores_the_multisample(self):
        self.home()
        self.import_wave_sequence()
        multisample = self.value_of(MULTISAMPLE)
        self.assertIsNotNone(multisample)
        # The page opens on its multisample field; Decrement goes to the
        # Mode field, one step of the Value Rotary (down the list from
        # "Single Multisample") switches the oscillator to a wave sequence, which loads the
        # default: the only wave sequence of the database, ours.
        self.shows("wave-sequence", ['press "Wave Sequence Select"', 'release "Wave Sequence Select"'])
        self.panel.steps(["press Decrement", "release Decrement", 'turn "Value Rotary" -1', "sync"])
        self.wait_until(lambda: self.value_of(OSCILLATOR_TYPE) == 1, "the switch to a wave sequence")
        self.wait_until(lambda: self.value_of(WAVE_SEQUENCE + "|Name") == WAVE_SEQUENCE_NAME,
                        "the default wave sequence loaded")
        # One undo through the undo service: the layer plays the multisample
        # from before again.
        self.undo_once()
        self.wait_until(lambda: self.value_of(OSCILLATOR_TYPE) == 0, "the switch undone")
        self.wait_until(lambda: self.value_of(MULTISAMPLE) == multisample, "the multisample from before")
        self.home()

    def import_init_wave_sequences(self):
        """Two records named "Init Wave Sequence" made from layer A's wave
        sequence (switched to over RPC, then undone): one write-protected,
        as factory content is, and one of a user; their UUIDs."""
        self.switch_layer_a(1)
        self.assertEqual(self.set_value(WAVE_SEQUENCE + "|Name", string_value=INIT_WAVE_SEQUENCE), result_pb.RESULT_OK)
        self.wait_until(lambda: self.value_of(WAVE_SEQUENCE + "|Name") == INIT_WAVE_SEQUENCE, "the name")
        request = object_pb.WriteToBufferRequest()
        request.object_path.path = WAVE_SEQUENCE
        written = self.call("WriteToBuffer", request, object_pb.WriteToBufferResponse)
        self.assertEqual(written.result, result_pb.RESULT_OK)
        digest = self.digest(WAVE_SEQUENCE)
        root = self.client.call("FileSystemService", "GetRootPath", fs_pb.GetRootPathRequest(),
                                fs_pb.GetRootPathResponse).root_path
        folder = root + "/External/Sound Pages Init Wave Sequences"
        protected, users = library_files.new_uuid(), library_files.new_uuid()
        library_files.write_import_folder(folder, [
            ("Init_Factory.WaveSequence", digest.storage_type_name, protected, INIT_WAVE_SEQUENCE,
             written.buffer, digest.storage_version, True),
            ("Init_User.WaveSequence", digest.storage_type_name, users, INIT_WAVE_SEQUENCE,
             written.buffer, digest.storage_version, False)])
        imported = self.client.call("SoundLibraryService", "ImportFolder", library_pb.ImportFolderRequest(path=folder),
                                    library_pb.ImportFolderResponse)
        self.assertEqual(imported.result, result_pb.RESULT_OK, self.program.err()[-2000:])
        self.assertEqual(imported.num_records_imported, 2)
        # The name and the switch undone (one step or two: edits in quick
        # succession may join).
        self.undo_once()
        self.wait_until(lambda: self.value_of(WAVE_SEQUENCE + "|Name") != INIT_WAVE_SEQUENCE, "the name undone")
        if self.value_of(OSCILLATOR_TYPE) != 0:
            self.undo_once()
        self.wait_until(lambda: self.value_of(OSCILLATOR_TYPE) == 0, "the multisample layer back")
        return protected, users

    def init_wave_sequence_rows(self):
        """The "Init Wave Sequence" records: (ID, WriteProtected, LastModifiedDateTime, FilePath) by ID."""
        return library_files.sqlite_rows(
            library_files.database_file(self.program.system_root),
            "SELECT ID, WriteProtected, LastModifiedDateTime, FilePath FROM %s WHERE DataType = 9 AND Name = '%s' "
            "ORDER BY ID" % (library_files.TABLE, INIT_WAVE_SEQUENCE))

    def switch_layer_a(self, mode):
        """Layer A's oscillator switched over RPC (0: a multisample, 1: a
        wave sequence). A client's edit of "Type" is a user's edit, so the
        wave sequence page, bound to layer A, loads a default into the layer
        on the panel's thread: this waits for that load, so that no value
        the test sets afterwards is overwritten by it."""
        self.assertEqual(self.set_value(OSCILLATOR_TYPE, int_value=mode), result_pb.RESULT_OK)
        self.wait_until(lambda: self.value_of(OSCILLATOR_TYPE) == mode, "layer A switched to %d" % mode)
        if mode == 0:
            self.wait_until(lambda: self.value_of(MULTISAMPLE) == DEFAULT_MULTISAMPLE, "the default multisample")
            return
        self.wait_until(lambda: self.digest(WAVE_SEQUENCE).result == result_pb.RESULT_OK, "a wave sequence layer")
        # The page's default: the write-protected "Init Wave Sequence", else
        # the first wave sequence by name; none while the database has none.
        database = library_files.database_file(self.program.system_root)
        chosen = library_files.sqlite_rows(
            database, "SELECT ID FROM %s WHERE DataType = 9 AND Name IN ('%s', ' %s') AND WriteProtected = 1 "
            "LIMIT 1" % (library_files.TABLE, INIT_WAVE_SEQUENCE, INIT_WAVE_SEQUENCE)) or library_files.sqlite_rows(
            database, "SELECT ID FROM %s WHERE DataType = 9 ORDER BY Name LIMIT 1" % library_files.TABLE)
        if chosen:
            self.wait_until(lambda: self.digest(WAVE_SEQUENCE).copied_from_database_row_id == int(chosen[0][0]),
                            "the default wave sequence loaded")

    def test_46_the_write_protected_init_wave_sequence_loads_and_is_saved_only_as_a_new_record(self):
        self.home()
        protected, _ = self.import_init_wave_sequences()
        multisample = self.value_of(MULTISAMPLE)
        self.assertIsInstance(multisample, bytes)
        rows = self.init_wave_sequence_rows()
        self.assertEqual(sorted(row[1] for row in rows), ["0", "1"], rows)
        factory = next(row for row in rows if row[1] == "1")
        # The mode switch on the wave sequence page loads the write-protected
        # one of the two (and not the user's, nor the first by name).
        self.shows("wave-sequence", ['press "Wave Sequence Select"', 'release "Wave Sequence Select"'])
        self.panel.steps(["press Decrement", "release Decrement", 'turn "Value Rotary" -1', "sync"])
        self.wait_until(lambda: self.value_of(OSCILLATOR_TYPE) == 1, "the switch to a wave sequence")
        self.wait_until(lambda: self.digest(WAVE_SEQUENCE).copied_from_database_uuid == protected,
                        "the write-protected Init Wave Sequence loaded")
        self.assertTrue(self.digest(WAVE_SEQUENCE).object_info.write_protected)
        self.shows("wave-sequence-init")
        # An edit of the loaded sound is the layer's own: "Sync Notes" from
        # the page changes the layer, not the protected record.
        sync_notes = self.value_of(WAVE_SEQUENCE + "|Sync All Notes")
        self.panel.steps(["press Increment", "release Increment", "press Increment", "release Increment",
                          'turn "Value Rotary" 1', "sync"])
        self.wait_until(lambda: self.value_of(WAVE_SEQUENCE + "|Sync All Notes") != sync_notes, "the Sync Notes edit")
        # Write held and the wave sequence's button (each switch change
        # handled before the next): the write page for layer A's wave
        # sequence, which cannot be overwritten.
        self.shows("write-wave-sequence-protected", ["press Write", "sync", 'press "Wave Sequence Select"', "sync",
                                                     'release "Wave Sequence Select"', "sync", "release Write"])
        protected_page = self.screen("write-wave-sequence-protected")
        # Write alone does nothing: no confirmation, the record untouched.
        self.panel.steps(["press Write", "sync", "release Write", "sync"])
        self.assertEqual(self.screen("write-alone"), protected_page)
        self.assertEqual(self.init_wave_sequence_rows(), rows)
        # Shift-Write offers a new record; Enter writes it, unprotected, and
        # the protected record stays as it was.
        self.shows("write-wave-sequence-save-as-new", ["press Shift", "sync", "press Write", "sync", "release Write",
                                                       "sync", "release Shift"])
        self.panel.steps(["press Enter", "sync", "release Enter", "sync"])
        self.wait_until(lambda: len(self.init_wave_sequence_rows()) == 3, "the new record")
        after = self.init_wave_sequence_rows()
        self.assertIn(factory, after)
        added = [row for row in after if row not in rows]
        self.assertEqual(len(added), 1, after)
        self.assertEqual(added[0][1], "0")
        # The layer's wave sequence is the new record's now, unprotected.
        self.wait_until(lambda: self.digest(WAVE_SEQUENCE).copied_from_database_row_id == int(added[0][0]),
                        "the layer's wave sequence from the new record")
        self.assertFalse(self.digest(WAVE_SEQUENCE).object_info.write_protected)
        # The layer back to its multisample for the tests after this one.
        self.switch_layer_a(0)
        self.assertEqual(self.set_value(MULTISAMPLE, uuid_value=multisample), result_pb.RESULT_OK)
        self.wait_until(lambda: self.value_of(MULTISAMPLE) == multisample, "the multisample from before")
        # The write's "Save New Complete" hides on its own time.
        self.home(popup_left=True)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main()
