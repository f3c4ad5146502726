# Tolvane helper for DaVinci Resolve (Studio).
# The Tolvane app starts this script while Resolve is open and stops it again.
# It uses Resolve's own scripting API (Preferences > System > General >
# External scripting using: Local), answering one JSON request per line on
# stdin with one JSON line on stdout. Nothing leaves your computer.
import json
import sys

NOT_REACHED = ("Resolve didn't answer. In Resolve: Preferences > System > General > "
               "External scripting using: Local (Resolve Studio).")


class Failure(Exception):
    """A failure told to the user as it is."""


_resolve = None


def resolve():
    global _resolve
    if _resolve is not None:
        try:
            if _resolve.GetProductName():
                return _resolve
        except Exception:
            pass
        _resolve = None
    try:
        import DaVinciResolveScript as script
    except Exception as e:
        raise Failure("Resolve's scripting module wasn't found (%s). Is DaVinci Resolve installed?" % e)
    app = script.scriptapp("Resolve")
    if app is None:
        raise Failure(NOT_REACHED)
    _resolve = app
    return app


def manager():
    pm = resolve().GetProjectManager()
    if pm is None:
        raise Failure(NOT_REACHED)
    return pm


def current_project():
    project = manager().GetCurrentProject()
    if project is None:
        raise Failure("No project is open in Resolve.")
    return project


def argument(request, key):
    value = request.get(key)
    if not isinstance(value, str):
        raise Failure("The request has no %s." % key)
    return value


def text(value):
    return value if isinstance(value, str) else ""


def frame_rate(timeline):
    try:
        return float(timeline.GetSetting("timelineFrameRate"))
    except Exception:
        return None


def timecode_frame(timecode, fps):
    # Drop-frame timecode (";" before the frames) skips two frame numbers a
    # minute at 29.97 (four at 59.94), except every tenth minute.
    drop = ";" in timecode
    parts = timecode.replace(";", ":").split(":")
    if len(parts) != 4:
        raise Failure("Resolve gave a timecode Tolvane can't read: %s" % timecode)
    h, m, s, f = (int(p) for p in parts)
    rate = round(fps)
    frame = ((h * 60 + m) * 60 + s) * rate + f
    if drop and rate % 30 == 0:
        minutes = h * 60 + m
        frame -= (rate // 15) * (minutes - minutes // 10)
    return frame


def status(request):
    app = resolve()
    project = current_project()
    answer = {
        "ok": True,
        "product": text(app.GetProductName()),
        "version": text(app.GetVersionString()),
        "page": text(app.GetCurrentPage()),
        "project": text(project.GetName()),
        "timeline": "",
        "audioTracks": None,
        "fps": None,
    }
    timeline = project.GetCurrentTimeline()
    if timeline is not None:
        answer["timeline"] = text(timeline.GetName())
        answer["audioTracks"] = int(timeline.GetTrackCount("audio"))
        answer["fps"] = frame_rate(timeline)
    return answer


def save(request):
    if manager().SaveProject():
        return {"ok": True, "message": "Saved."}
    return {"ok": False, "message": "Resolve couldn't save the project."}


def export(request):
    path = argument(request, "path")
    project = current_project()
    pm = manager()
    # An export of an unsaved project would leave out the latest changes.
    if not pm.SaveProject():
        return {"ok": False, "message": "Resolve couldn't save the project."}
    if pm.ExportProject(project.GetName(), path, False):
        return {"ok": True, "message": "Exported."}
    return {"ok": False, "message": "Resolve couldn't export the project file."}


def create(request):
    name = argument(request, "name")
    path = argument(request, "path")
    pm = manager()
    if pm.CreateProject(name) is None:
        return {"ok": False, "message": "Resolve couldn't create a project called %s (is the name taken?)." % name}
    if pm.ExportProject(name, path, False):
        return {"ok": True, "message": "Created in Resolve."}
    return {"ok": False, "message": "Created in Resolve, but the .drp couldn't be saved."}


def marker(request):
    timeline = current_project().GetCurrentTimeline()
    if timeline is None:
        return {"ok": False, "message": "Open a timeline first."}
    setting = timeline.GetSetting("timelineFrameRate")
    fps = float(setting) if setting not in (None, "") else 24.0
    frame = max(timecode_frame(text(timeline.GetCurrentTimecode()), fps) - int(timeline.GetStartFrame()), 0)
    name = request.get("name")
    if not isinstance(name, str) or name == "":
        name = "Note"
    if timeline.AddMarker(frame, "Blue", name, "Added from Tolvane", 1):
        return {"ok": True, "message": "Marker added."}
    return {"ok": False, "message": "Resolve couldn't add a marker there (is one already at the playhead?)."}


def import_media(request):
    path = argument(request, "path")
    items = current_project().GetMediaPool().ImportMedia([path])
    if items:
        return {"ok": True, "message": "Imported to the media pool."}
    return {"ok": False, "message": "Resolve couldn't import that file."}


COMMANDS = {
    "status": status,
    "save": save,
    "export": export,
    "create": create,
    "marker": marker,
    "import": import_media,
}


def answer(line):
    request_id = None
    try:
        request = json.loads(line)
        if not isinstance(request, dict):
            raise Failure("A request must be a JSON object.")
        request_id = request.get("id")
        command = request.get("cmd")
        handler = COMMANDS.get(command) if isinstance(command, str) else None
        reply = handler(request) if handler else {"ok": False, "message": "Unknown command"}
    except Exception as e:
        reply = {"ok": False, "message": str(e), "error": True}
    reply["id"] = request_id
    return reply


def main():
    for stream in (sys.stdin, sys.stdout):
        try:
            stream.reconfigure(encoding="utf-8", errors="replace")
        except Exception:
            pass
    while True:
        line = sys.stdin.readline()
        if not line:
            break
        if not line.strip():
            continue
        sys.stdout.write(json.dumps(answer(line)) + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
