import { describe, expect, it } from "vitest";
import { byteSize, countOf, dueDate, fileName, nameColour, stageClass, timeAgo, versionLabel } from "./display";
import { captureShortcut, shortcutLabel } from "./shortcuts";
import { dawName, dawShort } from "./daws";

const NOW = new Date(2025, 5, 15, 12, 0, 0).getTime();
const ago = (s: number) => NOW / 1000 - s;

describe("display rules", () => {
  it.each([
    [0, "never"],
    [null, "never"],
    [ago(44), "just now"],
    [ago(-300), "just now"], // the future counts as now
    [ago(45), "1m ago"],
    [ago(59 * 60 + 50), "60m ago"],
    [ago(3600), "1h ago"],
    [ago(23.4 * 3600), "23h ago"],
    [ago(86400 * 2.6), "3d ago"],
    [new Date(2025, 0, 5, 9).getTime() / 1000, "Jan 5, 2025"],
  ])("time %s reads %s", (t, text) => {
    expect(timeAgo(t as number | null, NOW)).toBe(text);
  });

  it("formats due dates, versions, sizes and counts", () => {
    expect(dueDate("")).toBe("");
    expect(dueDate("2025-03-04")).toBe("Mar 4");
    expect(dueDate("soon")).toBe("soon");
    expect(versionLabel(7)).toBe("v007");
    expect(versionLabel(1234)).toBe("v1234");
    expect(versionLabel(0)).toBe("—");
    expect(versionLabel(undefined)).toBe("—");
    expect([1023, 1024, 1536 * 1024, 3 * 1024 ** 3].map(byteSize)).toEqual(["1023 B", "1 KB", "1.5 MB", "3.00 GB"]);
    expect(countOf(1, "file")).toBe("1 file");
    expect(countOf(0, "file")).toBe("0 files");
    expect(countOf(2, "match", "matches")).toBe("2 matches");
  });

  it("names files, colours names and styles stages", () => {
    expect(fileName("C:\\Music\\Song\\mix_v002.rpp")).toBe("mix_v002.rpp");
    expect(fileName("/music/song/")).toBe("song");
    expect(nameColour("Nova Lane")).toBe(nameColour("nova lane"));
    expect(nameColour("")).toBe("#c18cff");
    expect(nameColour("a")).toBe(["#c18cff", "#5bc0eb", "#3ddc97", "#f5b83d", "#ff7a59", "#7aa2ff", "#e66fa8", "#9bd15b"][97 % 8]);
    // A character outside the BMP counts once, by its first code unit:
    // h = 0xd83c * 31 + 0x61 = 1716133 (mod 8 = 5); counting both units would give 0.
    expect(nameColour("\u{1F3B5}a")).toBe("#7aa2ff");
    const stages = ["Idea", "Writing", "Tracking", "Editing", "Mixing", "Mastering"];
    expect(stageClass("Mixed", stages)).toBe("done");
    expect(stageClass("Unknown", stages)).toBe("plain");
    expect(stageClass("Writing", stages)).toBe("early");
    expect(stageClass("Tracking", stages)).toBe("mid");
  });

  it("labels DAW keys", () => {
    expect(dawName("reaper")).toBe("REAPER");
    expect(dawShort("studio-pro")).toBe("S1");
    expect(dawName("renoise")).toBe("renoise");
    expect(dawShort("renoise")).toBe("REN");
    expect(dawName("toString")).toBe("toString");
  });
});

describe("shortcut labels", () => {
  it.each([
    ["Control+Alt+Space", false, "Ctrl + Alt + Space"],
    ["Control+Alt+Space", true, "Control + Option + Space"],
    ["CommandOrControl+Shift+KeyK", false, "Ctrl + Shift + K"],
    ["CmdOrCtrl+Digit4", true, "Command + 4"],
    ["Shift+Super+Alt+Control+F5", false, "Ctrl + Alt + Shift + Win + F5"],
    ["alt++ArrowLeft", false, "Alt + Left arrow"],
    ["Control+Alt", false, "Ctrl + Alt + "],
    ["Meta+Backquote", false, "Win + `"],
  ])("%s (mac %s) reads %s", (text, mac, label) => {
    expect(shortcutLabel(text, mac)).toBe(label);
  });

  it("captures key presses, never a modifier alone", () => {
    const press = (code: string, mods: Partial<Record<"ctrlKey" | "altKey" | "shiftKey" | "metaKey", boolean>> = {}) =>
      captureShortcut({ code, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...mods });
    expect(press("KeyS", { ctrlKey: true, altKey: true })).toBe("Control+Alt+KeyS");
    expect(press("F5", { metaKey: true, shiftKey: true })).toBe("Shift+Super+F5");
    expect(press("ControlLeft", { ctrlKey: true })).toBeNull();
    expect(press("MetaRight", { metaKey: true })).toBeNull();
  });
});
