import { dialogState } from "./api";
import { quietly } from "./errors";
import { shellHost } from "./shell";
import type { DialogOptions } from "./shell";

/**
 * The system open dialog, bracketed by the dialog flag so the assistant does
 * not come forward over it. Resolves with the chosen path, or null when the
 * user cancels.
 */
export async function chooseFile(options: DialogOptions): Promise<string | null> {
  try {
    await dialogState(true);
  } catch {
    // The flag only keeps the assistant back; the dialog opens either way.
  }
  try {
    const result = await shellHost().openDialog(Object.freeze({ ...options }));
    return typeof result === "string" ? result : null;
  } finally {
    dialogState(false).catch(quietly("clearing the dialog flag"));
  }
}
