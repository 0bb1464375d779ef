export { handoffStore, type HandoffRequest, type HandoffState, type IncomingFilmRequest } from './store';
export {
  buildHandoffRecord,
  buildHandoffSummary,
  clipFileName,
  filmStem,
  handoffScenes,
  isClipvaneEligible,
  layerFileName,
  recordText,
  type HandoffLayer,
  type HandoffMode,
  type HandoffRecord,
  type HandoffSummary,
} from './plan';
export {
  clipvaneConnect,
  clipvaneStatus,
  handoffAbortError,
  runClipvaneHandoff,
  type ClipvaneStatus,
  type HandoffDeps,
  type HandoffOptions,
  type HandoffProgress,
  type HandoffResult,
  type OpenOutcome,
  type RenderFilm,
} from './run';
export { clipvaneErrorText, importErrorText } from './errors';
