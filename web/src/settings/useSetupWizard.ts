// The setup wizard's state and what its buttons do: the step shown, the DAWs
// chosen, the library folder, where to look for sessions and what a scan
// found, the REAPER bridge, and storing the choices at the end.
import { useEffect, useState } from "react";
import { chooseFile, coreApi, errorText, featureApi, quietly, useEvent, useToast } from "../shared";
import type { SuggestedLocation } from "../shared";
import { ALL_DAWS, finishSettings, initialDaws, initialScanPaths, stepAfter, withLocation } from "./rules";
import type { WizardStep } from "./rules";

export interface ScanProgress {
  sessions: number;
  current: string;
}

export interface ScanResult {
  total: number;
  loose: number;
}

export function useSetupWizard(onDone: () => void) {
  const toast = useToast();
  const fail = (err: unknown) => toast(errorText(err), true);
  const [step, setStep] = useState<WizardStep>("welcome");
  const [installed, setInstalled] = useState<string[]>([]);
  const [selected, setSelected] = useState<string[]>(["reaper"]);
  const [library, setLibrary] = useState<string | null>(null);
  const [locations, setLocations] = useState<SuggestedLocation[]>([]);
  const [paths, setPaths] = useState<string[]>([]);
  const [scanning, setScanning] = useState(false);
  const [progress, setProgress] = useState<ScanProgress | null>(null);
  const [result, setResult] = useState<ScanResult | null>(null);
  const [bridge, setBridge] = useState<"idle" | "done" | "failed">("idle");
  const [finishing, setFinishing] = useState(false);

  useEffect(() => {
    featureApi.detectInstalledDaws().then(
      (found) => {
        setInstalled(found);
        setSelected(initialDaws(found));
      },
      quietly("looking for installed DAWs"),
    );
    coreApi
      .listRoots()
      .then((roots) => setLibrary(roots.find((r) => r.kind === "library")?.path ?? null))
      .catch(quietly("reading the library folders"));
    featureApi
      .scanLocations()
      .then((known) => {
        setLocations(known);
        setPaths(initialScanPaths(known));
      })
      .catch(quietly("listing places to look"));
  }, []);
  useEvent("discover-progress", (p) => {
    if (p) setProgress({ sessions: p.sessions ?? 0, current: p.current ?? "" });
  });

  const next = () => setStep((s) => stepAfter(s, 1));
  const back = () => setStep((s) => stepAfter(s, -1));
  const finish = async () => {
    setFinishing(true);
    try {
      for (const [key, value] of finishSettings(selected)) await coreApi.setSetting(key, value);
    } catch (err) {
      fail(err);
    } finally {
      setFinishing(false);
      onDone();
    }
  };
  /** Adds the DAW, keeping the catalogue's order, or leaves it out. */
  const toggleDaw = (daw: string) =>
    setSelected((list) => (list.includes(daw) ? list.filter((x) => x !== daw) : ALL_DAWS.filter((x) => x === daw || list.includes(x))));
  const chooseLibrary = async () => {
    try {
      const path = await chooseFile({ directory: true, multiple: false, title: "Choose or create the folder for your projects" });
      if (!path) return;
      const root = await coreApi.addRoot(path, "library");
      setLibrary(root.path);
    } catch (err) {
      fail(err);
    }
  };
  const addLocation = async () => {
    const path = await chooseFile({ directory: true, multiple: false, title: "Choose a folder to look in" }).catch(() => null);
    if (!path) return;
    setLocations((list) => withLocation(list, path));
    setPaths((list) => (list.includes(path) ? list : [...list, path]));
  };
  const togglePath = (path: string, on: boolean) => setPaths((list) => (on ? [...list, path] : list.filter((p) => p !== path)));
  const scan = async () => {
    setScanning(true);
    setProgress(null);
    try {
      if (paths.length > 0) await featureApi.discover(paths);
      const found = await featureApi.organizeCandidates(null, selected);
      const loose = found.candidates.length;
      setResult({ total: loose + (found.organized ?? 0), loose });
    } catch (err) {
      fail(err);
    } finally {
      setScanning(false);
    }
  };
  const stopScan = () => featureApi.cancelScan().catch(fail);
  const installBridge = () =>
    coreApi.installReaperBridge(null).then(
      () => setBridge("done"),
      (err) => {
        setBridge("failed");
        fail(err);
      },
    );

  return {
    step,
    setStep,
    next,
    back,
    installed,
    selected,
    toggleDaw,
    library,
    chooseLibrary,
    locations,
    paths,
    anyIndexed: locations.some((l) => l.already),
    addLocation,
    togglePath,
    scanning,
    progress,
    result,
    clearResult: () => setResult(null),
    scan,
    stopScan,
    bridge,
    installBridge,
    finishing,
    finish,
  };
}

export type SetupWizardState = ReturnType<typeof useSetupWizard>;
