// Interim save flush registry; the project save controller of the local projects subsystem replaces it.

export type FlushParticipant = () => Promise<boolean> | boolean;

export const FLUSH_SERIES_TEXT_EVENT = 'pixmora:flush-series-text';

const participants = new Set<FlushParticipant>();

export function registerFlush(participant: FlushParticipant): () => void {
  // A wrapper per registration, so one function registered twice is removed once at a time.
  const entry: FlushParticipant = () => participant();
  participants.add(entry);
  return () => void participants.delete(entry);
}

export async function flushAll(): Promise<boolean> {
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(FLUSH_SERIES_TEXT_EVENT));
  const answers = await Promise.all(
    [...participants].map(async (participant) => {
      try {
        return (await participant()) === true;
      } catch {
        return false;
      }
    }),
  );
  return answers.every(Boolean);
}
