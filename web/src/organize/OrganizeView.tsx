// The organize view: the organize panel for one folder, or for every folder.
import { OrganizePanel } from "./OrganizePanel";

export function OrganizeView({ under, onEverything }: { under: string | null; onEverything: () => void }) {
  return (
    <section className="page organize" data-view="organize" aria-label="Organize">
      <header className="page-head">
        <div>
          <h1 className="page-title">Organize</h1>
          <p className="page-sub">
            Sessions that aren't in a project yet
            {under ? ` in ${under}` : ""}. Nothing changes until you review and confirm, and every run can be undone.
          </p>
        </div>
        {under && (
          <button className="btn" data-tip="Show suggestions for every folder, not just this one" onClick={onEverything}>
            Show everything
          </button>
        )}
      </header>
      <OrganizePanel under={under} daws={null} />
    </section>
  );
}
