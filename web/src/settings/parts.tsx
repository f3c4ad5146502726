// The settings view's building blocks: a titled section and a state lamp.
import type { ReactNode } from "react";
import type { Tone } from "./rules";

export function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="set-section" aria-label={title}>
      <h2 className="section-title">{title}</h2>
      {children}
    </section>
  );
}

export function Lamp({ tone, text }: { tone: Tone; text: string }) {
  return (
    <span className="set-state">
      <span className={tone === "off" ? "lamp" : `lamp ${tone}`} />
      {text}
    </span>
  );
}

