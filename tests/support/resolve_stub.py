# A stand-in for DaVinci Resolve's scripting module, DaVinciResolveScript,
# for tests of the Resolve helper. It is copied into a Modules folder of the
# test's as DaVinciResolveScript.py; the scene it plays comes from
# scene.json beside it, read afresh at every call, and every call it
# answers is appended to calls.jsonl there.
import json
import os
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def scene():
    with open(os.path.join(HERE, "scene.json"), encoding="utf-8") as f:
        return json.load(f)


def call(name, *args):
    s = scene()
    with open(os.path.join(HERE, "calls.jsonl"), "a", encoding="utf-8") as f:
        f.write(json.dumps({"fn": name, "args": list(args), "pid": os.getpid()}) + "\n")
    if s.get("die"):
        os._exit(3)
    if s.get("hang"):
        time.sleep(3600)
    return s


def project_scene():
    return scene().get("project")


def timeline_scene():
    p = project_scene()
    return p.get("timeline") if p else None


class Timeline:
    def GetName(self):
        return call("GetName")["project"]["timeline"]["name"]

    def GetTrackCount(self, kind):
        return call("GetTrackCount", kind)["project"]["timeline"]["audioTracks"] if kind == "audio" else 0

    def GetSetting(self, key):
        return call("GetSetting", key)["project"]["timeline"].get("fps", "") if key == "timelineFrameRate" else ""

    def GetCurrentTimecode(self):
        return call("GetCurrentTimecode")["project"]["timeline"]["timecode"]

    def GetStartFrame(self):
        return call("GetStartFrame")["project"]["timeline"]["start"]

    def AddMarker(self, frame, color, name, note, duration, custom=""):
        return call("AddMarker", frame, color, name, note, duration)["project"]["timeline"].get("markerOk", True)


class MediaPool:
    def ImportMedia(self, paths):
        ok = call("ImportMedia", paths).get("importOk", True)
        return [object() for _ in paths] if ok else []


class Project:
    def GetName(self):
        return call("GetName")["project"]["name"]

    def GetCurrentTimeline(self):
        call("GetCurrentTimeline")
        return Timeline() if timeline_scene() else None

    def GetMediaPool(self):
        return MediaPool()


class ProjectManager:
    def GetCurrentProject(self):
        call("GetCurrentProject")
        return Project() if project_scene() else None

    def SaveProject(self):
        return call("SaveProject").get("saveOk", True)

    def ExportProject(self, name, path, stills=True):
        ok = call("ExportProject", name, path, stills).get("exportOk", True)
        if ok:
            with open(path, "w", encoding="utf-8") as f:
                f.write("drp of " + name)
        return ok

    def CreateProject(self, name):
        return Project() if call("CreateProject", name).get("createOk", True) else None


class Resolve:
    def GetProductName(self):
        s = call("GetProductName")
        return s.get("product", "DaVinci Resolve Studio") if s.get("reachable", True) else None

    def GetVersionString(self):
        return call("GetVersionString").get("version", "19.0.1")

    def GetCurrentPage(self):
        return call("GetCurrentPage").get("page", "edit")

    def GetProjectManager(self):
        call("GetProjectManager")
        return ProjectManager()


def scriptapp(name):
    s = call("scriptapp", name)
    return Resolve() if name == "Resolve" and s.get("reachable", True) else None
