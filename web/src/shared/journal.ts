// Undoing a recorded run and saying how many steps it put back.
import { featureApi } from "./api";

/** Undoes the batch; resolves with its number of steps as the journal lists it (0 when it isn't listed). */
export async function undoRun(id: string): Promise<number> {
  await featureApi.undoBatch(id);
  const batches = await featureApi.journalList().catch(() => []);
  return batches.find((b) => b.id === id)?.ops ?? 0;
}
