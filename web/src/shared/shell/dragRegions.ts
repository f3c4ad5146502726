// Elements marked `data-drag-region` move the window: a single press of the
// left button starts dragging, a double press toggles maximised.
import { shellHost } from "./index";

export function installDragRegions(doc: Document = document): () => void {
  const onDown = (e: MouseEvent) => {
    if (e.button !== 0) return;
    const target = e.target as Element | null;
    const region = target?.closest?.("[data-drag-region]");
    if (!region || target?.closest("button, a, input, textarea, select")) return;
    if (e.detail === 2) shellHost().toggleMaximize();
    else if (e.detail === 1) shellHost().startDragging();
  };
  doc.addEventListener("mousedown", onDown);
  return () => doc.removeEventListener("mousedown", onDown);
}
