// What end-to-end tests read of the AI sheet: its state, as plain data, and the open design.
import { liveEditors } from '../appContext/liveEditors';
import { useAiSheet } from './store';

export function sheetState() {
  const s = useAiSheet.getState();
  return JSON.parse(JSON.stringify({ open: s.open, engine: s.engine, askMcp: s.askMcp, local: s.local, runId: s.runId, run: s.run, result: s.result }));
}

export function openDocument() {
  const live = liveEditors.get();
  return live ? JSON.parse(JSON.stringify(live.document())) : null;
}

export { useAiSheet };
