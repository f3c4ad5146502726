// New files in the watched folders, matched to projects, and filed into them.
import { useCallback, useEffect, useRef, useState } from "react";
import {
  BusyMeter,
  Dialog,
  Icon,
  LoadingRegion,
  RowPlaceholders,
  chooseFile,
  coreApi,
  errorText,
  featureApi,
  quietly,
  useEvent,
  useToast,
} from "../shared";
import type { FileRequest, InboxItem, ProjectSummary } from "../shared";
import {
  addFolder,
  chooseProject,
  choosable,
  detailLines,
  fileTag,
  folderChoices,
  headerLine,
  matchLine,
  mergeChoices,
  sizeAndAge,
} from "./rules";
import type { InboxChoice } from "./rules";
import "./inbox.css";

export function InboxView() {
  const toast = useToast();
  const [items, setItems] = useState<InboxItem[] | null>(null);
  const [projects, setProjects] = useState<ProjectSummary[]>([]);
  const [folders, setFolders] = useState<string[] | null>(null);
  const [choices, setChoices] = useState<Record<string, InboxChoice>>({});
  const [projectFolders, setProjectFolders] = useState<Record<string, string[]>>({});
  const asked = useRef(new Set<string>());
  const [batch, setBatch] = useState<string | null>(null);
  const [filing, setFiling] = useState(false);
  const [editing, setEditing] = useState(false);

  const load = useCallback(
    (first: boolean) =>
      Promise.all([featureApi.inboxItems(), coreApi.listProjects(), featureApi.inboxFolders()]).then(
        ([list, all, watched]) => {
          setItems(list);
          setProjects(choosable(all));
          setFolders(watched);
          setChoices((earlier) => mergeChoices(list, earlier));
        },
        first ? (err) => toast(errorText(err), true) : quietly("reloading the inbox"),
      ),
    [toast],
  );
  useEffect(() => void load(true), [load]);
  useEvent("inbox-changed", () => void load(false));

  // The folders of every chosen project, asked once each.
  useEffect(() => {
    for (const c of Object.values(choices)) {
      if (!c.projectId || asked.current.has(c.projectId)) continue;
      asked.current.add(c.projectId);
      featureApi
        .projectFolders(c.projectId)
        .then((list) => setProjectFolders((m) => ({ ...m, [c.projectId]: list })))
        .catch(quietly("listing a project's folders"));
    }
  }, [choices]);

  const projectName = (id: string) => projects.find((p) => p.meta.id === id)?.meta.name ?? id;
  const list = items ?? [];
  const matched = list.filter((i) => choices[i.path]?.projectId);

  const file = async (requests: FileRequest[]) => {
    setFiling(true);
    try {
      const answer = await featureApi.inboxFile(requests, "move");
      setBatch(answer.batchId ?? null);
      if (answer.errors.length > 0) toast(answer.errors[0], true);
      else toast(`Filed ${answer.filed.length} file${answer.filed.length === 1 ? "" : "s"}`);
    } catch (err) {
      toast(errorText(err), true);
    } finally {
      setFiling(false);
      void load(false);
    }
  };
  const request = (item: InboxItem): FileRequest => ({ path: item.path, projectId: choices[item.path].projectId, subfolder: choices[item.path].subfolder });
  const undo = async () => {
    if (!batch) return;
    try {
      await featureApi.undoBatch(batch);
      setBatch(null);
      toast("Moved back to where they were");
    } catch (err) {
      toast(errorText(err), true);
    }
    void load(false);
  };
  const ignore = (path: string) =>
    featureApi.inboxIgnore([path]).then(
      () => load(false),
      (err) => toast(errorText(err), true),
    );

  return (
    <section className="page inbox" data-view="inbox" aria-label="Inbox">
      <header className="page-head">
        <div>
          <h1 className="page-title">Inbox</h1>
          <p className="page-sub">{headerLine(items, folders, matched.length)}</p>
        </div>
        <div className="row">
          {batch && (
            <button className="btn" data-tip="Put the files you just filed back where they were" onClick={undo}>
              Undo last filing
            </button>
          )}
          <button className="btn" data-tip="Which folders Tolvane watches for new files (Downloads by default)" onClick={() => setEditing(true)}>
            <Icon name="folder" size={16} />
            Watched folders
          </button>
          {matched.length > 0 && (
            <button
              className="btn accent"
              disabled={filing}
              data-tip="Move every file that has a project chosen into that project"
              onClick={() => file(matched.map(request))}
            >
              {filing && <BusyMeter />}
              File {matched.length} matched
            </button>
          )}
        </div>
      </header>
      {items === null || folders === null ? (
        <LoadingRegion label="Checking your watched folders">
          <RowPlaceholders />
        </LoadingRegion>
      ) : list.length === 0 ? (
        <div className="empty-box">
          <h2 className="section-title">{folders.length === 0 ? "Watch a folder" : "Nothing new"}</h2>
          <p>Audio, video, MIDI and documents that land in your watched folders show up here, matched to the right project by name.</p>
          {folders.length === 0 && (
            <button className="btn accent" onClick={() => setEditing(true)}>
              Choose folders to watch
            </button>
          )}
        </div>
      ) : (
        <ul className="plain-list ib-list" aria-label="New files">
          {list.map((item) => {
            const choice = choices[item.path];
            const [audioLine, second] = detailLines(item);
            const match = matchLine(item, choice, projectName);
            const chosen = !!choice?.projectId;
            return (
              <li key={item.path} className={chosen ? "ib-row chosen" : "ib-row"}>
                <span className="ib-tag mono">{fileTag(item.name)}</span>
                <div className="ib-file">
                  <div className="ib-name" data-tip={item.path}>
                    {item.name}
                  </div>
                  <div className="ib-meta">
                    {sizeAndAge(item)}
                    {audioLine && ` · ${audioLine}`}
                  </div>
                  <div className="ib-meta">{second}</div>
                </div>
                <div className="ib-where">
                  <div className="row">
                    <select
                      aria-label="Project"
                      data-tip="The project this file goes into"
                      value={choice?.projectId ?? ""}
                      onChange={(e) =>
                        setChoices((c) => ({
                          ...c,
                          [item.path]: e.target.value ? chooseProject(item, c[item.path], e.target.value) : { projectId: "", subfolder: c[item.path]?.subfolder ?? "" },
                        }))
                      }
                    >
                      <option value="">Choose a project…</option>
                      {projects.map((p) => (
                        <option key={p.meta.id} value={p.meta.id}>
                          {p.meta.client ? `${p.meta.name} · ${p.meta.client}` : p.meta.name}
                        </option>
                      ))}
                    </select>
                    {chosen && (
                      <select
                        aria-label="Folder"
                        data-tip="The folder inside the project"
                        value={choice.subfolder}
                        onChange={(e) => setChoices((c) => ({ ...c, [item.path]: { ...choice, subfolder: e.target.value } }))}
                      >
                        {folderChoices(choice.subfolder, projectFolders[choice.projectId]).map((f) => (
                          <option key={f} value={f}>
                            {f}
                          </option>
                        ))}
                      </select>
                    )}
                  </div>
                  <div className="ib-match">
                    <span className={`lamp ${match.lamp}`} />
                    {match.text}
                  </div>
                </div>
                <div className="ib-actions">
                  <button className="btn small ghost" data-tip="Stop suggesting this file. It stays where it is." onClick={() => ignore(item.path)}>
                    Ignore
                  </button>
                  <button
                    className="btn small"
                    disabled={!chosen || filing}
                    data-tip={chosen ? "Move this file into the chosen project and folder" : "Choose a project first"}
                    onClick={() => file([request(item)])}
                  >
                    {item.warning ? "File anyway" : "File"}
                  </button>
                </div>
              </li>
            );
          })}
        </ul>
      )}
      {editing && (
        <WatchedFolders
          initial={folders ?? []}
          onClose={() => setEditing(false)}
          onSaved={() => {
            setEditing(false);
            void load(false);
          }}
        />
      )}
    </section>
  );
}

function WatchedFolders({ initial, onClose, onSaved }: { initial: string[]; onClose: () => void; onSaved: () => void }) {
  const toast = useToast();
  const [folders, setFolders] = useState(initial);
  const add = async () => {
    const path = await chooseFile({ directory: true, multiple: false, title: "Watch a folder for incoming files" }).catch((err) => {
      toast(errorText(err), true);
      return null;
    });
    if (path) setFolders((list) => addFolder(list, path));
  };
  const save = () =>
    featureApi.setInboxFolders(folders).then(onSaved, (err) => toast(errorText(err), true));
  return (
    <Dialog label="Watched folders" onClose={onClose}>
      <h2 className="section-title">Watched folders</h2>
      <p className="page-sub ib-dialog-sub">New files here, and in folders one level down (like WeTransfer downloads), show up in the inbox.</p>
      {folders.length === 0 ? (
        <p className="muted-box">No folders.</p>
      ) : (
        <ul className="plain-list folder-rows">
          {folders.map((f) => (
            <li key={f} className="folder-row">
              <span className="mono path">{f}</span>
              <button className="btn small ghost" data-tip="Stop watching this folder" onClick={() => setFolders((list) => list.filter((x) => x !== f))}>
                Remove
              </button>
            </li>
          ))}
        </ul>
      )}
      <div className="dialog-actions">
        <button className="btn" onClick={add}>
          <Icon name="plus" size={14} />
          Add folder…
        </button>
        <span className="grow" />
        <button className="btn ghost" onClick={onClose}>
          Cancel
        </button>
        <button className="btn accent" onClick={save}>
          Save
        </button>
      </div>
    </Dialog>
  );
}
