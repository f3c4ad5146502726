// Every client's deliveries, by client; by default only those not approved yet.
import { useState } from "react";
import { CardPlaceholders, LoadingRegion, Segmented, featureApi, useEvent, useLoader } from "../shared";
import { DeliveryCard } from "./DeliveryCard";
import { visibleClients } from "./rules";
import "./deliveries.css";

const WHICH = [
  { value: "pending", label: "Not approved yet", tip: "Deliveries not yet approved" },
  { value: "all", label: "Everything", tip: "Every delivery" },
];

export function DeliveriesView({ onProject }: { onProject: (id: string) => void }) {
  const list = useLoader(() => featureApi.deliveriesByClient(), []);
  useEvent("deliveries-changed", list.reload);
  const [pendingOnly, setPendingOnly] = useState(true);
  const all = list.data ?? [];
  const clients = visibleClients(all, pendingOnly);

  return (
    <section className="page deliveries" data-view="deliveries" aria-label="Deliveries">
      <header className="page-head">
        <div>
          <h1 className="page-title">Deliveries</h1>
          <p className="page-sub">What each client has received, and what's waiting on them.</p>
        </div>
        <Segmented
          label="Which deliveries"
          options={WHICH}
          value={pendingOnly ? "pending" : "all"}
          onChoose={(v) => setPendingOnly(v === "pending")}
        />
      </header>
      {list.data === null ? (
        <LoadingRegion label="Loading deliveries">
          <CardPlaceholders count={3} />
        </LoadingRegion>
      ) : clients.length === 0 ? (
        <div className="empty-box">
          <h2 className="section-title">{all.length > 0 ? "Everything's approved" : "No deliveries yet"}</h2>
          <p>Make a delivery from a project's Deliveries tab. It shows up here, by client, until the client approves it.</p>
        </div>
      ) : (
        clients.map((c) => (
          <section key={c.client} className="dl-client" aria-label={c.client || "No client"}>
            <h2 className="lib-section-head">
              {c.client || "No client"}
              <span className="count">
                {c.deliveries.length} {c.deliveries.length === 1 ? "delivery" : "deliveries"}
              </span>
            </h2>
            <div className="dl-list">
              {c.deliveries.map((d) => (
                <DeliveryCard key={d.id} delivery={d} onProject={onProject} />
              ))}
            </div>
          </section>
        ))
      )}
    </section>
  );
}
