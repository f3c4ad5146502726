# A stand-in for Ableton Live's control-surface host, for tests: it provides
# the modules a Remote Script imports (Live, ableton.v2.control_surface),
# loads the installed script package, and calls update_display() on a timer
# the way Live does, until the file "quit" appears in the work folder; then
# it calls disconnect() and ends. After each tick it writes the song as the
# script left it to song.json; every scripting call is logged to calls.log.
#
# Run as: python3 live_stub.py <Remote Scripts folder> <package> <work folder>
# The scene (work/scene.json) gives: tempo, playing, record_mode,
# song_time, tracks, returns, cues [[name, time]], can_import, version.

import importlib
import json
import os
import sys
import time
import types

remote_scripts, package, work = sys.argv[1], sys.argv[2], sys.argv[3]
with open(os.path.join(work, "scene.json"), encoding="utf-8") as source:
    scene = json.load(source)


def log(fn, *args):
    with open(os.path.join(work, "calls.log"), "a", encoding="utf-8") as out:
        out.write(json.dumps({"fn": fn, "args": list(args)}) + "\n")


class Cue:
    def __init__(self, name, time_):
        self.name = name
        self.time = time_


class Track:
    def __init__(self, name):
        self.name = name

    def create_audio_clip(self, path, position):
        log("create_audio_clip", self.name, path, position)


class NoClipTrack:
    def __init__(self, name):
        self.name = name


TrackClass = Track if scene.get("can_import", True) else NoClipTrack


class Song:
    def __init__(self):
        self.tempo = scene.get("tempo", 120.0)
        self.is_playing = scene.get("playing", False)
        self.record_mode = scene.get("record_mode", False)
        self.current_song_time = scene.get("song_time", 0.0)
        self.tracks = [TrackClass(name) for name in scene.get("tracks", [])]
        self.return_tracks = [TrackClass("Return %d" % i) for i in range(scene.get("returns", 0))]
        self.cue_points = [Cue(name, t) for name, t in scene.get("cues", [])]

    def set_or_delete_cue(self):
        log("set_or_delete_cue", self.current_song_time)
        for cue in self.cue_points:
            if abs(cue.time - self.current_song_time) < 1e-9:
                self.cue_points.remove(cue)
                return
        self.cue_points.append(Cue("", self.current_song_time))
        self.cue_points.sort(key=lambda cue: cue.time)

    def create_audio_track(self, index):
        log("create_audio_track", index)
        track = TrackClass("Audio")
        if index == -1:
            self.tracks.append(track)
        else:
            self.tracks.insert(index, track)


the_song = Song()


class Application:
    def get_major_version(self):
        return scene.get("version", [12, 1, 5])[0]

    def get_minor_version(self):
        return scene.get("version", [12, 1, 5])[1]

    def get_bugfix_version(self):
        return scene.get("version", [12, 1, 5])[2]


class ControlSurface:
    def __init__(self, c_instance):
        self._c_instance = c_instance

    def song(self):
        return the_song

    def update_display(self):
        pass

    def disconnect(self):
        log("base_disconnect")

    def log_message(self, message):
        log("log_message", message)


live = types.ModuleType("Live")
live.Track = types.ModuleType("Live.Track")
live.Track.Track = TrackClass
live.Application = types.ModuleType("Live.Application")
live.Application.get_application = Application
sys.modules["Live"] = live
sys.modules["Live.Track"] = live.Track
sys.modules["Live.Application"] = live.Application
for name in ("ableton", "ableton.v2"):
    sys.modules[name] = types.ModuleType(name)
surface = types.ModuleType("ableton.v2.control_surface")
surface.ControlSurface = ControlSurface
sys.modules["ableton.v2.control_surface"] = surface

sys.path.insert(0, remote_scripts)
script = importlib.import_module(package).create_instance(object())


def dump_song():
    state = {
        "tracks": [track.name for track in the_song.tracks],
        "cues": [[cue.name, cue.time] for cue in the_song.cue_points],
    }
    temporary = os.path.join(work, "song.json.tmp")
    with open(temporary, "w", encoding="utf-8") as out:
        json.dump(state, out)
    os.replace(temporary, os.path.join(work, "song.json"))


while not os.path.exists(os.path.join(work, "quit")):
    script.update_display()
    dump_song()
    time.sleep(0.02)
script.disconnect()
dump_song()
