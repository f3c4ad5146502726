// Generated libraries for the browser tests: project folders with their
// .tolvane/project.json and small REAPER session files, written to disk.
import { mkdirSync, utimesSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const CLIENTS = ["Ana Lima", "Northbound", "Studio B", "Kite Audio", "Mara Vell", "Oslo Tapes", "Pine Radio", "Vesper"];
const KINDS = [
  ["Music", "Album", "Song", ["Writing", "Tracking", "Mixing", "Mastered"]],
  ["Film/TV", "Feature", "Cue", ["Spotting", "Writing", "Mixing", "Approved"]],
  ["Podcast", "Season", "Episode", ["Recording", "Editing", "Published"]],
];
const STATUSES = ["Active", "Active", "Active", "On hold", "Delivered", "Archived"];
const DAY = 86_400;

export const projectId = (n) => `00000000-0000-4000-8000-${String(n).padStart(12, "0")}`;

export function reaperText({ tempo = 120, tracks = 2, media = [] } = {}) {
  let text = `<REAPER_PROJECT 0.1 "7.0/linux-x86_64" 1700000000\n  TEMPO ${tempo} 4 4\n  SAMPLERATE 48000 0 0\n`;
  text += `  MARKER 1 0 "Intro" 0 0 1\n`;
  for (let t = 0; t < tracks; t++) {
    text += `  <TRACK\n    NAME "Track ${t + 1}"\n`;
    if (media[t]) text += `    <ITEM\n      POSITION 0\n      LENGTH 4\n      <SOURCE WAVE\n        FILE "${media[t]}"\n      >\n    >\n`;
    text += "  >\n";
  }
  return `${text}>\n`;
}

function write(path, text, mtimeSeconds) {
  mkdirSync(join(path, ".."), { recursive: true });
  writeFileSync(path, text);
  if (mtimeSeconds) utimesSync(path, mtimeSeconds, mtimeSeconds);
}

/**
 * One project folder at root/client/name: `units` is a list of
 * {name, stage, versions} with versions a number of REAPER saves.
 */
export function writeProject(root, { n, name, client, kind = KINDS[0], status = "Active", due = null, units, other = 0, nowSeconds }) {
  const [category, projectKind, unitLabel, stages] = kind;
  const dir = join(root, client, name);
  const metaUnits = units.map((u, i) => {
    const number = String(i + 1).padStart(2, "0");
    return { number, name: u.name, stage: u.stage ?? stages[0], folder: `${number} ${u.name}` };
  });
  const meta = {
    schema: 1, id: projectId(n), name, client, category, kind: projectKind, status, due,
    sampleRate: 48000, bitDepth: 24, frameRate: null, loudness: null, template: "music-album",
    unitLabel, sessionsFolder: "Sessions", stages, units: metaUnits, daw: "reaper",
    createdAt: "2026-01-05T10:00:00Z", notes: "",
  };
  write(join(dir, ".tolvane", "project.json"), JSON.stringify(meta, null, 2));
  units.forEach((u, i) => {
    for (let v = 1; v <= (u.versions ?? 0); v++) {
      const file = join(dir, "Sessions", metaUnits[i].folder, `${u.name}_v${String(v).padStart(3, "0")}.rpp`);
      write(file, reaperText({ tempo: 90 + i, tracks: 2 + v, media: u.media ?? [] }), nowSeconds - (n % 40) * DAY - (u.versions - v) * 3600 - i * 60);
    }
  });
  for (let o = 0; o < other; o++) {
    write(join(dir, "Sessions", `Sketch ${o + 1}.rpp`), reaperText(), nowSeconds - DAY * (o + 1));
  }
  return { id: meta.id, dir, meta };
}

/** `count` ordinary projects spread over clients, kinds and statuses. */
export function writeLibrary(root, count, nowSeconds) {
  for (let n = 0; n < count; n++) {
    const kind = KINDS[n % KINDS.length];
    const dueDay = n % 5 === 0 ? null : new Date((nowSeconds + ((n % 60) - 10) * DAY) * 1000).toISOString().slice(0, 10);
    writeProject(root, {
      n,
      name: `${kind[1]} ${String(n).padStart(4, "0")}`,
      client: CLIENTS[n % CLIENTS.length],
      kind,
      status: STATUSES[n % STATUSES.length],
      due: dueDay,
      units: [
        { name: "One", versions: 1, stage: kind[3][n % kind[3].length] },
        { name: "Two", versions: n % 3 === 0 ? 0 : 1 },
      ],
      nowSeconds,
    });
  }
}
