// Shortcut texts such as "Control+Alt+Space", shown as labels and captured
// from key presses.

export const DEFAULT_SHORTCUT = "Control+Alt+Space";

export function isMac(userAgent: string = typeof navigator === "undefined" ? "" : navigator.userAgent): boolean {
  return /Mac/i.test(userAgent);
}

type Modifier = "control" | "alt" | "shift" | "super";
const ORDER: Modifier[] = ["control", "alt", "shift", "super"];
const NAMES: Record<Modifier, [string, string]> = {
  control: ["Ctrl", "Control"],
  alt: ["Alt", "Option"],
  shift: ["Shift", "Shift"],
  super: ["Win", "Command"],
};

function modifierOf(piece: string, mac: boolean): Modifier | null {
  switch (piece.toLowerCase()) {
    case "ctrl":
    case "control":
      return "control";
    case "alt":
    case "option":
      return "alt";
    case "shift":
      return "shift";
    case "super":
    case "cmd":
    case "command":
    case "meta":
      return "super";
    case "commandorcontrol":
    case "cmdorctrl":
      return mac ? "super" : "control";
    default:
      return null;
  }
}

const KEY_NAMES: Record<string, string> = {
  Space: "Space",
  Backquote: "`",
  Minus: "-",
  Equal: "=",
  BracketLeft: "[",
  BracketRight: "]",
  Backslash: "\\",
  Semicolon: ";",
  Quote: "'",
  Comma: ",",
  Period: ".",
  Slash: "/",
  ArrowUp: "Up arrow",
  ArrowDown: "Down arrow",
  ArrowLeft: "Left arrow",
  ArrowRight: "Right arrow",
};

export function keyLabel(code: string): string {
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return letter[1];
  const digit = /^Digit([0-9])$/.exec(code);
  if (digit) return digit[1];
  return Object.prototype.hasOwnProperty.call(KEY_NAMES, code) ? KEY_NAMES[code] : code;
}

export function shortcutLabel(text: string, mac: boolean = isMac()): string {
  const held = new Set<Modifier>();
  let key: string | null = null;
  for (const piece of text.split("+").filter((p) => p !== "")) {
    const m = modifierOf(piece, mac);
    if (m) held.add(m);
    else if (key === null) key = piece;
  }
  const parts = ORDER.filter((m) => held.has(m)).map((m) => NAMES[m][mac ? 1 : 0]);
  parts.push(key === null ? "" : keyLabel(key));
  return parts.join(" + ");
}

const MODIFIER_CODES = new Set([
  "ControlLeft", "ControlRight", "AltLeft", "AltRight", "ShiftLeft", "ShiftRight", "MetaLeft", "MetaRight",
]);

/** The shortcut text of a key press, or null for a modifier key alone. */
export function captureShortcut(e: Pick<KeyboardEvent, "code" | "ctrlKey" | "altKey" | "shiftKey" | "metaKey">): string | null {
  if (MODIFIER_CODES.has(e.code)) return null;
  const parts: string[] = [];
  if (e.ctrlKey) parts.push("Control");
  if (e.altKey) parts.push("Alt");
  if (e.shiftKey) parts.push("Shift");
  if (e.metaKey) parts.push("Super");
  parts.push(e.code);
  return parts.join("+");
}
