// Every indexed session, searchable, with a DAW filter.
import { useEffect, useRef, useState } from "react";
import {
  Icon,
  LoadingRegion,
  MiddleEllipsis,
  RowPlaceholders,
  coreApi,
  dawName,
  dawShort,
  errorText,
  timeAgo,
  useIndexCounter,
  useLoader,
  useOpenSession,
  useToast,
  versionLabel,
} from "../shared";
import { catalogueSummary, SEARCH_DELAY_MS, SESSION_LIMIT } from "./rules";
import "./sessions.css";

export function SessionsView() {
  const toast = useToast();
  const index = useIndexCounter();
  const openSession = useOpenSession();
  const [text, setText] = useState("");
  const [query, setQuery] = useState("");
  const [daw, setDaw] = useState<string | null>(null);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), []);
  useEffect(() => {
    const timer = window.setTimeout(() => setQuery(text), SEARCH_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [text]);
  const catalogue = useLoader(() => coreApi.dawCatalog(), [index]);
  const rows = useLoader(() => coreApi.searchSessions(query, daw, SESSION_LIMIT), [query, daw, index]);
  const withSessions = (catalogue.data ?? []).filter((e) => e.sessions > 0);
  const summary = catalogueSummary(catalogue.data ?? []);

  return (
    <section className="page sessions" data-view="sessions" aria-label="All sessions">
      <header className="page-head">
        <div>
          <h1 className="page-title">All sessions</h1>
          <p className="page-sub">{summary}</p>
        </div>
        <button
          className="btn"
          data-tip="Look through every indexed folder again"
          onClick={() =>
            coreApi.rescan().then(
              () => toast("Rescanning…"),
              (err) => toast(errorText(err), true),
            )
          }
        >
          <Icon name="refresh" size={16} />
          Rescan
        </button>
      </header>
      <div className="ss-tools">
        <input
          ref={field}
          type="search"
          aria-label="Search sessions"
          placeholder="Search by name, folder or project"
          value={text}
          onChange={(e) => setText(e.target.value)}
        />
        <div className="pills" role="group" aria-label="Filter by DAW">
          <button className={daw === null ? "pill on" : "pill"} aria-pressed={daw === null} data-tip="Sessions from every DAW" onClick={() => setDaw(null)}>
            All
          </button>
          {withSessions.map((e) => (
            <button
              key={e.info.key}
              className={daw === e.info.key ? "pill on" : "pill"}
              aria-pressed={daw === e.info.key}
              data-tip={`Only ${e.info.name} sessions`}
              onClick={() => setDaw(e.info.key)}
            >
              {e.info.name} <span className="pill-count">{e.sessions}</span>
            </button>
          ))}
        </div>
      </div>
      {rows.data === null ? (
        <LoadingRegion label="Loading sessions">
          <RowPlaceholders rows={8} />
        </LoadingRegion>
      ) : rows.data.length === 0 ? (
        <p className="ss-empty">
          {query || daw ? "Nothing matches." : "No sessions indexed yet. Add a library or an existing folder in Settings."}
        </p>
      ) : (
        <table className="ss-table" aria-label="Sessions">
          <thead>
            <tr>
              <th>DAW</th>
              <th>Session</th>
              <th>Folder</th>
              <th>Saved</th>
              <th>
                <span className="visually-hidden">Actions</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {rows.data.map((r) => (
              <tr key={r.path} onDoubleClick={() => openSession(r.path)}>
                <td>
                  <span className="daw-tag" data-tip={dawName(r.daw)}>
                    {dawShort(r.daw)}
                  </span>
                </td>
                <td className="ss-name">
                  {r.name}
                  {r.version ? <span className="ss-version">{versionLabel(r.version)}</span> : null}
                </td>
                <td className="ss-dir" data-tip={r.dir}>
                  <MiddleEllipsis text={r.dir ?? ""} />
                </td>
                <td className="ss-when">{timeAgo(r.modified)}</td>
                <td className="ss-actions">
                  <button
                    className="btn small ghost icon-btn"
                    aria-label={`Show ${r.name} in folder`}
                    data-tip="Show it in Finder or Explorer"
                    onClick={() => coreApi.revealPath(r.path).catch((err) => toast(errorText(err), true))}
                  >
                    <Icon name="folder" size={15} />
                  </button>
                  <button className="btn small" data-tip={`Open in ${dawName(r.daw)}`} onClick={() => openSession(r.path)}>
                    Open
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
}
