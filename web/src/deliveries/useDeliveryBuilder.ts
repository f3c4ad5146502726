// The delivery builder's state and doings: the specs, the project's bounces
// and the choice per unit, rendering from the open DAW, and making the
// delivery with its progress.
import { useEffect, useState } from "react";
import { errorText, featureApi, fileName, useEvent, useLiveStatus, useLoader, useToast } from "../shared";
import type { DeliverSpec, Delivery, DeliverySources } from "../shared";
import { isUnder, protoolsSession, reaperProject } from "../shared/live";
import { chosenSources, defaultChoices, progressView, specUse } from "./rules";
import type { Progress, UnitChoice } from "./rules";

export function useDeliveryBuilder({
  projectId,
  projectPath,
  onMade,
}: {
  projectId: string;
  projectPath: string;
  onMade: (d: Delivery) => void;
}) {
  const toast = useToast();
  const live = useLiveStatus();
  const specs = useLoader(() => featureApi.deliverSpecs(), []);
  const info = useLoader(() => featureApi.deliverInfo(), []);
  const [sources, setSources] = useState<DeliverySources | null>(null);
  const [choices, setChoices] = useState<Record<string, UnitChoice>>({});
  const [specId, setSpecId] = useState<string | null>(null);
  const [busy, setBusy] = useState<"render" | "run" | null>(null);
  const [progress, setProgress] = useState<Progress | null>(null);
  const [editing, setEditing] = useState<DeliverSpec | null>(null);

  const loadSources = () =>
    featureApi.deliverSources(projectId).then(
      (answer) => {
        setSources(answer);
        setChoices((earlier) => defaultChoices(answer.units, earlier));
      },
      (err) => toast(errorText(err), true),
    );
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useEffect(() => void loadSources(), [projectId]);
  useEvent("deliver-progress", setProgress);

  const specList = specs.data ?? [];
  const spec = specList.find((sp) => sp.id === specId) ?? null;
  const use = specUse(spec);
  const units = sources?.units ?? [];
  const chosen = chosenSources(units, choices, spec);
  const anyBounce = units.some((u) => u.found.length > 0);

  const reaperPath = reaperProject(live)?.path ?? null;
  const ptPath = protoolsSession(live)?.path ?? null;
  const renderFrom = isUnder(reaperPath, projectPath)
    ? { daw: "REAPER", path: reaperPath ?? "", stems: true }
    : isUnder(ptPath, projectPath)
      ? { daw: "Pro Tools", path: ptPath ?? "", stems: false }
      : null;

  const render = async (stems: boolean) => {
    setBusy("render");
    try {
      const made = await featureApi.deliverRender(projectId, stems);
      const n = made.length;
      toast(`Rendered ${n} file${n === 1 ? "" : "s"} into ${(sources?.bouncesDir && fileName(sources.bouncesDir)) || "Bounces"}`);
      await loadSources();
    } catch (err) {
      toast(errorText(err), true);
    } finally {
      setBusy(null);
    }
  };
  const run = async () => {
    if (!spec) return;
    setBusy("run");
    setProgress(null);
    try {
      const made = await featureApi.deliverRun(projectId, spec.id, chosen);
      toast(
        made.problems > 0
          ? `Delivery made with ${made.problems} problem${made.problems === 1 ? "" : "s"} to look at`
          : "Delivery made; every check passed",
        made.problems > 0,
      );
      onMade(made);
    } catch (err) {
      toast(errorText(err), true);
    } finally {
      setBusy(null);
    }
  };
  const stop = () => featureApi.deliverCancel().catch((err) => toast(errorText(err), true));
  const makeTip = !spec
    ? "Choose a spec first"
    : chosen.length === 0
      ? "Choose at least one bounce"
      : "Make the files, a delivery sheet and (if the spec asks) a zip, in Deliverables";
  const made = progressView(progress);
  return {
    specs,
    info,
    sources,
    choices,
    setChoices,
    specId,
    setSpecId,
    busy,
    editing,
    setEditing,
    specList,
    spec,
    use,
    units,
    chosen,
    anyBounce,
    renderFrom,
    render,
    run,
    stop,
    makeTip,
    made,
  };
}

export type DeliveryBuilder = ReturnType<typeof useDeliveryBuilder>;
