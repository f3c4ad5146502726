// The project page's deliveries: the list of what was delivered, and the
// builder that makes a new delivery from a spec and the project's bounces
// (its state in useDeliveryBuilder.ts, its parts in BuilderParts.tsx).
import { useState } from "react";
import { CardPlaceholders, Icon, LoadingRegion, featureApi, useEvent, useLoader } from "../shared";
import type { Delivery } from "../shared";
import { BouncesStep, BuilderFooter, SpecStep } from "./BuilderParts";
import { DeliveryCard } from "./DeliveryCard";
import { SpecEditor } from "./SpecEditor";
import { useDeliveryBuilder } from "./useDeliveryBuilder";
import "./deliveries.css";

export function DeliveriesPanel({ projectId, projectPath, unitLabel }: { projectId: string; projectPath: string; unitLabel: string }) {
  const list = useLoader(() => featureApi.deliveries(projectId), [projectId]);
  const [building, setBuilding] = useState(false);
  const [fresh, setFresh] = useState<string | null>(null);
  useEvent("deliveries-changed", list.reload);
  const deliveries = [...(list.data ?? [])].sort((a, b) => b.createdAt - a.createdAt);
  const open = () => setBuilding(true);

  return (
    <div className="dl-panel">
      <div className="dl-intro">
        <p className="page-sub">
          Make the files a client asked for from your bounces: formats, loudness, names, a delivery sheet and a zip. Each delivery is
          tracked here until it's approved.
        </p>
        {!building && (
          <button className="btn accent" data-tip="Pick a spec and the bounces; Tolvane checks loudness, converts and names every file" onClick={open}>
            <Icon name="plus" size={16} />
            New delivery
          </button>
        )}
      </div>
      {building && (
        <Builder
          projectId={projectId}
          projectPath={projectPath}
          unitLabel={unitLabel}
          onClose={() => setBuilding(false)}
          onMade={(d) => {
            setBuilding(false);
            setFresh(d.id);
            list.reload();
          }}
        />
      )}
      {list.data === null ? (
        <LoadingRegion label="Loading deliveries">
          <CardPlaceholders count={2} />
        </LoadingRegion>
      ) : deliveries.length === 0 && !building ? (
        <div className="empty-box">
          <h2 className="section-title">Nothing delivered yet</h2>
          <p>
            Bounce your mixes (or render them from REAPER or Pro Tools here), then make a delivery: a streaming release, a CD master, stems,
            broadcast loudness and more.
          </p>
          <button className="btn accent" data-tip="Pick a spec and the bounces; Tolvane checks loudness, converts and names every file" onClick={open}>
            New delivery
          </button>
        </div>
      ) : (
        <div className="dl-list">
          {deliveries.map((d) => (
            <DeliveryCard key={d.id} delivery={d} opened={d.id === fresh} fresh={d.id === fresh} />
          ))}
        </div>
      )}
    </div>
  );
}

function Builder({
  projectId,
  projectPath,
  unitLabel,
  onClose,
  onMade,
}: {
  projectId: string;
  projectPath: string;
  unitLabel: string;
  onClose: () => void;
  onMade: (d: Delivery) => void;
}) {
  const builder = useDeliveryBuilder({ projectId, projectPath, onMade });
  const { editing, setEditing, setSpecId, specs } = builder;
  return (
    <section className="dl-builder" aria-label="New delivery">
      <SpecStep builder={builder} />
      <BouncesStep builder={builder} unitLabel={unitLabel} />
      <BuilderFooter builder={builder} onClose={onClose} />
      {editing && (
        <SpecEditor
          spec={editing}
          onClose={() => setEditing(null)}
          onSaved={(saved) => {
            setEditing(null);
            setSpecId(saved.id);
            specs.reload();
          }}
          onDeleted={() => {
            setEditing(null);
            setSpecId(null);
            specs.reload();
          }}
        />
      )}
    </section>
  );
}
