// The project list the library showed last, kept for the palette: it opens
// over any view, and answers its first keystrokes from this list while its
// own fresh copy loads.
import type { ProjectSummary } from "../shared/types";

let remembered: ProjectSummary[] | null = null;

export function rememberProjects(list: ProjectSummary[] | null): void {
  remembered = list;
}

export function rememberedProjects(): ProjectSummary[] | null {
  return remembered;
}
