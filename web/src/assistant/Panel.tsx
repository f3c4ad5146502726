// The full assistant: the session's head, its note and actions, the project's
// new files, a drop area, recent notes and what the assistant is live with.
import { BusyMeter, Icon, coreApi, errorText, quietly, timeAgo, versionLabel } from "../shared";
import type { InboxItem } from "../shared";
import { dropText, footOf, inboxLine, sessionLine } from "./live";
import type { ShapeProps } from "./session";
import type { Actions } from "./useActions";

export function Panel({
  session,
  leaving,
  onMode,
  actions,
  projectInbox,
  dragging,
}: ShapeProps & { actions: Actions; projectInbox: InboxItem[]; dragging: boolean }) {
  const { ctx, name, lamp, live, capable } = session;
  const { note, setNote, message, setMessage, busy, liveAction, addNote, fileInbox } = actions;
  const active = ctx?.active ?? null;
  const project = active?.project ?? null;
  const notes = ctx?.notes ?? [];
  const foot = footOf(ctx);
  const them = projectInbox.length === 1 ? "it" : "them";
  const openMain = () =>
    coreApi.showMain(project ? `project:${project.id}` : "library").catch(quietly("bringing the main window forward"));
  return (
    <section className={`as-panel${leaving ? " leaving" : ""}`} aria-label="Tolvane assistant">
      <header className="as-head">
        <span className={lamp} />
        <div className="as-title">
          {name === null ? (
            <BusyMeter label="Checking your DAW" />
          ) : (
            <b>
              {name}
              {active?.version ? <span className="as-version mono"> {versionLabel(active.version)}</span> : null}
            </b>
          )}
          <div className="as-sub">
            {!ctx ? "Checking what's open…" : !active ? "Save a session in any DAW and it shows up here" : sessionLine(ctx)}
          </div>
        </div>
        <button
          className="btn small ghost icon-btn"
          aria-label="Collapse"
          data-tip="Back to the small bar"
          onClick={() => onMode("pill")}
        >
          <Icon name="up" size={16} />
        </button>
        <button
          className="btn small ghost icon-btn"
          aria-label="Hide to the screen edge"
          data-tip="Tuck away to a dot at the screen edge"
          onClick={() => onMode("dot")}
        >
          <Icon name="arrow" size={16} />
        </button>
      </header>
      <div className="as-body">
        {active && (
          <div className="as-note">
            <label htmlFor="as-note">Note</label>
            <textarea
              id="as-note"
              rows={2}
              placeholder={capable("live.save_version") ? "What changed? Saved with the next version." : "Add a note to this session"}
              value={note}
              onChange={(e) => setNote(e.target.value)}
            />
            <div className="as-row">
              {capable("live.save_version") && (
                <button
                  className="btn accent small"
                  disabled={busy}
                  data-tip="Save as the next version (_v002, _v003…) with this note"
                  onClick={() => liveAction("save_version", { note }, () => setNote(""))}
                >
                  Save version
                </button>
              )}
              <button className="btn small" disabled={!note.trim()} data-tip="Pin the note to this version without saving" onClick={addNote}>
                Add note
              </button>
            </div>
          </div>
        )}
        {message && (
          <p className={message.bad ? "as-message bad" : "as-message"} role={message.bad ? "alert" : "status"}>
            {message.text}
          </p>
        )}
        {project && projectInbox.length > 0 && (
          <div className="as-inbox">
            <p>
              {inboxLine(
                projectInbox.map((i) => i.name),
                project.name,
              )}
            </p>
            <div className="as-row">
              {live && capable("live.import") && (
                <button className="btn small" disabled={busy} data-tip="File them into the project and put each on a new track" onClick={() => fileInbox(true)}>
                  Import to new tracks
                </button>
              )}
              <button className="btn small" disabled={busy} data-tip="Move them into the project's folders only" onClick={() => fileInbox(false)}>
                Just file {them}
              </button>
            </div>
          </div>
        )}
        <div className="as-actions">
          {capable("live.marker") && (
            <button
              className="btn"
              disabled={busy}
              data-tip="A marker at the playhead, named after the note if you typed one"
              onClick={() => liveAction("add_marker", { name: note.trim() || "Note" })}
            >
              <Icon name="marker" size={16} />
              Add marker
            </button>
          )}
          {(capable("live.save") || capable("live.save_version")) && (
            <button className="btn" disabled={busy} data-tip="Save the session in your DAW" onClick={() => liveAction("save", {})}>
              <Icon name="check" size={16} />
              Save
            </button>
          )}
          {active && (
            <button
              className="btn"
              data-tip="Show the session file in Finder or Explorer"
              onClick={() => coreApi.revealPath(active.path).catch((err) => setMessage({ text: errorText(err), bad: true }))}
            >
              <Icon name="folder" size={16} />
              Show in folder
            </button>
          )}
          <button className="btn" data-tip="Bring back the main window" onClick={openMain}>
            <Icon name="arrow" size={16} />
            {project ? "Open project" : "Open Tolvane"}
          </button>
        </div>
        <div className={dragging ? "as-drop on" : "as-drop"}>
          <Icon name="drop" size={18} />
          {dropText(ctx)}
        </div>
        {notes.length > 0 && (
          <div className="as-notes">
            <h3 className="label">Recent notes</h3>
            <ul>
              {notes.map((n) => (
                <li key={n.id}>
                  <span className="muted">{timeAgo(Date.parse(n.createdAt) / 1000)}</span> {n.body || n.tag}
                </li>
              ))}
            </ul>
          </div>
        )}
      </div>
      <footer className="as-foot" data-tip={foot.tip}>
        {foot.lamp === "ok" ? <span className="lamp ok" /> : <span className="lamp" />}
        {foot.text.trim()}
      </footer>
    </section>
  );
}
