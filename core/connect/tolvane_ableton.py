# Tolvane bridge for Ableton Live
#
# Installed and managed by the Tolvane app; a new install replaces this file.
# In Live, open Settings > Link, Tempo & MIDI and pick "Tolvane" as a Control
# Surface, with Input and Output set to None.
#
# The bridge is three things in one folder on this computer:
#   status.json  written about twice a second: the song's tempo, transport,
#                track and locator names
#   commands/    where the Tolvane app drops <id>.cmd files
#   results/     where this script answers each with <id>.json
# Nothing leaves your computer.

import json
import os
import time

try:
    from ableton.v2.control_surface import ControlSurface
except ImportError:  # Live 10 and older
    from _Framework.ControlSurface import ControlSurface

BRIDGE_DIR = "{{BRIDGE_DIR}}"
BRIDGE_VERSION = "1"

SCAN_EVERY = 0.25
STATUS_EVERY = 0.5
SAME_PLACE = 1e-6


def create_instance(c_instance):
    return Tolvane(c_instance)


def _write_atomic(path, text):
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="utf-8") as out:
        out.write(text)
    try:
        os.replace(temporary, path)
    except OSError:
        pass


def _read_fields(path):
    fields = {}
    with open(path, "r", encoding="utf-8") as source:
        for line in source:
            line = line.rstrip("\r\n")
            if "=" not in line:
                continue
            name, value = line.split("=", 1)
            fields[name] = _unescape(value)
    return fields


def _unescape(value):
    out = []
    i = 0
    while i < len(value):
        c = value[i]
        if c == "\\" and i + 1 < len(value):
            following = value[i + 1]
            out.append("\n" if following == "n" else following)
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


def _can_import():
    try:
        import Live
        return hasattr(Live.Track.Track, "create_audio_clip")
    except Exception:
        return False


def _live_version():
    try:
        import Live
        app = Live.Application.get_application()
        return "%d.%d.%d" % (app.get_major_version(), app.get_minor_version(), app.get_bugfix_version())
    except Exception:
        return ""


class Tolvane(ControlSurface):
    def __init__(self, c_instance):
        ControlSurface.__init__(self, c_instance)
        self._status_path = os.path.join(BRIDGE_DIR, "status.json")
        self._commands = os.path.join(BRIDGE_DIR, "commands")
        self._results = os.path.join(BRIDGE_DIR, "results")
        for folder in (self._commands, self._results):
            try:
                os.makedirs(folder)
            except OSError:
                pass
        self._last_status = 0
        self._last_scan = 0
        self._can_import = _can_import()
        self._actions = {
            "ping": self._ping,
            "add_marker": self._add_marker,
            "insert_media": self._insert_media,
        }

    def _song(self):
        return self.song()

    def update_display(self):
        ControlSurface.update_display(self)
        now = time.time()
        try:
            if now - self._last_scan >= SCAN_EVERY:
                self._last_scan = now
                self._scan_commands()
            if now - self._last_status >= STATUS_EVERY:
                self._last_status = now
                self._write_status()
        except Exception as error:
            self.log_message("Tolvane bridge: %s" % error)

    def disconnect(self):
        try:
            status = {"bridge": BRIDGE_VERSION, "time": int(time.time()), "stopped": True}
            _write_atomic(self._status_path, json.dumps(status))
        except Exception:
            pass
        ControlSurface.disconnect(self)

    def _recording(self, song):
        if song.record_mode and song.is_playing:
            return True
        return bool(hasattr(song, "session_record") and song.session_record and song.is_playing)

    def _write_status(self):
        song = self._song()
        status = {
            "bridge": BRIDGE_VERSION,
            "time": int(time.time()),
            "live": _live_version(),
            "tempo": song.tempo,
            "playing": bool(song.is_playing),
            "recording": self._recording(song),
            "songTime": song.current_song_time,
            "tracks": [track.name for track in song.tracks],
            "returns": len(song.return_tracks),
            "locators": [{"name": cue.name, "time": cue.time} for cue in song.cue_points],
            "canImport": self._can_import,
        }
        _write_atomic(self._status_path, json.dumps(status))

    def _scan_commands(self):
        try:
            names = os.listdir(self._commands)
        except OSError:
            return
        for name in names:
            if not name.endswith(".cmd"):
                continue
            request = name[: -len(".cmd")]
            path = os.path.join(self._commands, name)
            try:
                fields = _read_fields(path)
            except Exception:
                continue
            try:
                os.remove(path)
            except OSError:
                pass
            self._answer(request, *self._run(fields))

    def _run(self, fields):
        action = fields.get("action")
        handler = self._actions.get(action if action is not None else "")
        if handler is None:
            return False, "Unknown action %s" % action
        try:
            return handler(fields)
        except Exception as error:
            return False, "Error: %s" % error

    def _answer(self, request, ok, message):
        result = {"id": request, "ok": ok, "message": message}
        _write_atomic(os.path.join(self._results, request + ".json"), json.dumps(result))

    def _ping(self, fields):
        return True, "pong"

    def _locator_at(self, song, pos):
        for cue in song.cue_points:
            if abs(cue.time - pos) <= SAME_PLACE:
                return cue
        return None

    def _add_marker(self, fields):
        song = self._song()
        pos = song.current_song_time
        name = fields.get("name") or ""
        existing = self._locator_at(song, pos)
        if existing is not None:
            # set_or_delete_cue would delete a locator standing here.
            if name:
                existing.name = name
            return True, "Locator renamed."
        song.set_or_delete_cue()
        added = self._locator_at(song, pos)
        if added is not None:
            added.name = name or "Note"
        return True, "Locator added."

    def _insert_media(self, fields):
        path = fields.get("path") or ""
        if not path or not os.path.exists(path):
            return False, "File not found."
        if not self._can_import:
            return False, "Putting files on tracks needs Live 12.0.5 or newer."
        song = self._song()
        song.create_audio_track(-1)
        track = song.tracks[-1]
        track.name = os.path.splitext(os.path.basename(path))[0]
        track.create_audio_clip(path, song.current_song_time)
        return True, "On a new audio track."
