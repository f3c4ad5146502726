// One tooltip at a time for any element with a tip text (`data-tip`, or a
// `title` that becomes one on first hover). `data-tip-side="right"` places it
// to the element's right (the rail); otherwise above, or below near the top.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";

export const TIP_DELAY_MS = 550;
export const TIP_QUICK_DELAY_MS = 80;
export const TIP_QUICK_WINDOW_MS = 600;
export const TIP_FOCUS_DELAY_MS = 300;
const TIP_ID = "tolvane-tooltip";

interface Shown {
  el: Element;
  text: string;
  right: boolean;
}

function tipTarget(el: Element | null): Element | null {
  const found = el?.closest?.("[data-tip],[title]") ?? null;
  if (found && found.hasAttribute("title")) {
    // The browser's own tooltip would double ours.
    found.setAttribute("data-tip", found.getAttribute("title") ?? "");
    found.removeAttribute("title");
  }
  return found;
}

export function TooltipHost() {
  const [shown, setShown] = useState<Shown | null>(null);
  const [place, setPlace] = useState<{ left: number; top: number; side: string; arrow: number } | null>(null);
  // Raised when the window changes size, so a shown tooltip is placed again beside its element.
  const [resized, setResized] = useState(0);
  const tipRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let pointer: { x: number; y: number } | null = null;
    let frame = 0;
    let timer: number | undefined;
    let pending: Element | null = null;
    let current: Element | null = null;
    let hiddenAt = 0;
    // Focus a page gives by itself (a dialog's first control) shows a ring
    // but is not the user's keyboard: only focus after a key opens a tip.
    let byKeyboard = false;

    const hide = () => {
      window.clearTimeout(timer);
      pending = null;
      if (current) {
        current.removeAttribute("aria-describedby");
        hiddenAt = Date.now();
      }
      current = null;
      setShown(null);
    };
    const open = (el: Element) => {
      const text = el.getAttribute("data-tip") ?? "";
      if (current && current !== el) current.removeAttribute("aria-describedby");
      current = el;
      if (text === "") {
        setShown(null);
        return;
      }
      el.setAttribute("aria-describedby", TIP_ID);
      setShown({ el, text, right: el.getAttribute("data-tip-side") === "right" });
    };
    const schedule = (el: Element, delay: number) => {
      window.clearTimeout(timer);
      pending = el;
      timer = window.setTimeout(() => {
        pending = null;
        if (el.isConnected) open(el);
      }, delay);
    };

    const test = () => {
      frame = 0;
      if (!pointer) return;
      const el = tipTarget(document.elementFromPoint(pointer.x, pointer.y));
      if (el === current || el === pending) return;
      const quick = current !== null || Date.now() - hiddenAt < TIP_QUICK_WINDOW_MS;
      if (current) {
        current.removeAttribute("aria-describedby");
        current = null;
        hiddenAt = Date.now();
        setShown(null);
      }
      window.clearTimeout(timer);
      pending = null;
      if (el) schedule(el, quick ? TIP_QUICK_DELAY_MS : TIP_DELAY_MS);
    };
    const onMove = (e: PointerEvent) => {
      if (e.pointerType === "touch") return;
      pointer = { x: e.clientX, y: e.clientY };
      if (!frame) frame = requestAnimationFrame(test);
    };
    const onFocusIn = (e: FocusEvent) => {
      const target = e.target as Element | null;
      let ring = false;
      try {
        ring = !!target?.matches(":focus-visible");
      } catch {
        ring = false;
      }
      const el = ring && byKeyboard ? tipTarget(target) : null;
      if (el) schedule(el, TIP_FOCUS_DELAY_MS);
    };
    const onKey = (e: KeyboardEvent) => {
      byKeyboard = true;
      if (e.key === "Escape") hide();
    };
    const onPress = () => {
      byKeyboard = false;
      hide();
    };
    const onResize = () => setResized((n) => n + 1);
    const onOut = (e: PointerEvent) => {
      if (!e.relatedTarget) {
        pointer = null;
        hide();
      }
    };

    document.addEventListener("pointermove", onMove, { passive: true });
    document.addEventListener("pointerdown", onPress, true);
    window.addEventListener("resize", onResize);
    document.addEventListener("wheel", hide, { passive: true, capture: true });
    document.addEventListener("keydown", onKey, true);
    document.addEventListener("focusin", onFocusIn);
    document.addEventListener("focusout", hide);
    document.documentElement.addEventListener("pointerout", onOut);
    window.addEventListener("blur", hide);
    return () => {
      cancelAnimationFrame(frame);
      window.clearTimeout(timer);
      document.removeEventListener("pointermove", onMove);
      document.removeEventListener("pointerdown", onPress, true);
      window.removeEventListener("resize", onResize);
      document.removeEventListener("wheel", hide, true);
      document.removeEventListener("keydown", onKey, true);
      document.removeEventListener("focusin", onFocusIn);
      document.removeEventListener("focusout", hide);
      document.documentElement.removeEventListener("pointerout", onOut);
      window.removeEventListener("blur", hide);
    };
  }, []);

  useLayoutEffect(() => {
    if (!shown || !tipRef.current) {
      setPlace(null);
      return;
    }
    const r = shown.el.getBoundingClientRect();
    const tip = tipRef.current.getBoundingClientRect();
    if (shown.right) {
      setPlace({ left: r.right + 10, top: r.top + r.height / 2 - tip.height / 2, side: "right", arrow: 0 });
      return;
    }
    const below = r.top < 64;
    const top = below ? r.bottom + 8 : r.top - 8 - tip.height;
    const centred = r.left + r.width / 2 - tip.width / 2;
    const left = Math.min(Math.max(centred, 8), window.innerWidth - 8 - tip.width);
    setPlace({ left, top, side: below ? "below" : "above", arrow: centred - left });
  }, [shown, resized]);

  if (!shown) return null;
  return createPortal(
    <div
      ref={tipRef}
      id={TIP_ID}
      role="tooltip"
      className={`tooltip tooltip-${place?.side ?? "above"}`}
      style={{
        left: place?.left ?? -9999,
        top: place?.top ?? -9999,
        ["--arrow-shift" as string]: `${place?.arrow ?? 0}px`,
      }}
    >
      {shown.text}
    </div>,
    document.body,
  );
}
