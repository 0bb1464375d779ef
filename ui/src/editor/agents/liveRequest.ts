// The live-command language outside agents speak to the open editor: the
// request and answer records, the checks a request passes before anything
// changes, how targets choose layers, and the state record the editor
// publishes. Pure: no canvas, no timers.
import type { Box } from '../canvas/geometry';

export const MAX_COMMANDS = 60;
export const LABEL_CHARS = 120;
export const NAME_CHARS = 120;
export const TEXT_CHARS = 8000;
export const MCP_EXPIRY_MS = 120_000;

/** Update patch fields copied onto the object by name; x and y go to left and top. */
export const PATCH_FIELDS = [
  'text',
  'width',
  'height',
  'scaleX',
  'scaleY',
  'angle',
  'fill',
  'stroke',
  'strokeWidth',
  'opacity',
  'fontSize',
  'fontFamily',
  'fontWeight',
  'fontStyle',
  'textAlign',
  'lineHeight',
  'charSpacing',
  'visible',
] as const;
/** The size fields among them, which callers with their own size rule leave out. */
export const SIZE_PATCH_FIELDS: readonly string[] = ['width', 'height', 'scaleX', 'scaleY'];

export const CAPABILITIES = [
  'select',
  'update',
  'add-text',
  'add-shape',
  'add-image',
  'delete',
  'duplicate',
  'group',
  'ungroup',
  'align',
  'distribute',
  'move-layer',
  'undo',
  'redo',
  'visual-preview',
] as const;

/** The agent-facing messages, exactly as agents have always read them. */
export const MSG = {
  otherSession: 'The request belongs to another Pixmora session.',
  expired: 'The request expired and was not carried out.',
  commandCount: 'The request must contain between 1 and 60 commands.',
  idMismatch: 'The request id does not match the file name.',
  notCarriedOut: 'The live change was not carried out.',
  nothingToUndo: 'There is nothing to undo.',
  nothingToRedo: 'There is nothing to redo.',
  undone: 'The AI change was undone.',
  redone: 'The AI change was redone.',
  historyMixed: 'Undo/redo kan inte blandas med andra live-kommandon.',
  historyNotAlone: 'Undo/redo must be the only command in the transaction.',
  noSnapshot: 'Could not take a safe snapshot before the AI change.',
  selectionUpdated: 'The selection was updated.',
  layerNotFound: 'The layer was not found on the open page.',
  severalLayers: 'The command matched several layers. Use objectId for an exact match.',
  imageSource: 'The image command needs a path or a valid mediaAssetId.',
  nothingToDelete: 'Inga matchande lager att radera.',
  groupNeedsTwo: 'Grouping needs at least two layers.',
  notAGroup: 'The selected layer is not a group.',
  alignNeedsOne: 'Markera eller ange minst ett lager att justera.',
  distributeNeedsThree: 'Even distribution needs at least three layers.',
  noPages: 'The editor has no pages yet.',
} as const;

export const pageMissing = (page: unknown) => `Sida ${String(page)} finns inte.`;
export const unknownCommand = (command: unknown) => `Unknown live command: ${JSON.stringify(command)}`;
export const appliedMessage = (n: number) => (n === 0 ? MSG.selectionUpdated : `${n} commands were applied as one undo step.`);

export type Target = { selected?: boolean; objectId?: string; role?: string; name?: string; layer?: number };
export type LiveCommand = { op: string; [field: string]: unknown };

export interface LiveRequest {
  v: 1;
  id: string;
  sessionId: string;
  issuedAt?: number;
  expiresAt?: number;
  label?: string;
  page?: number;
  commands: LiveCommand[];
}

export interface LiveResponse {
  v: 1;
  id: string;
  sessionId: string;
  ok: boolean;
  applied: number;
  page: number;
  message: string;
  error?: string;
  stateUpdatedAt?: number;
}

/** A failure carrying the message the agent reads. */
export class LiveError extends Error {}

/**
 * Step 1 of running a request: the version, the session, the expiry and the
 * command count. Answers the commands.
 */
export function checkRequest(request: unknown, sessionId: string, now: number): LiveCommand[] {
  const r = (request ?? {}) as Partial<LiveRequest>;
  if (typeof request !== 'object' || request === null || r.v !== 1 || r.sessionId !== sessionId) throw new LiveError(MSG.otherSession);
  if (typeof r.expiresAt === 'number' && r.expiresAt < now) throw new LiveError(MSG.expired);
  const commands = r.commands;
  if (!Array.isArray(commands) || commands.length < 1 || commands.length > MAX_COMMANDS) throw new LiveError(MSG.commandCount);
  return commands.map((c) => (c && typeof c === 'object' ? (c as LiveCommand) : ({ op: String(c) } as LiveCommand)));
}

/** The 0-based page a request acts on, or null when it names none. */
export function requestedPage(page: unknown, pageCount: number): number | null {
  if (page === undefined || page === null) return null;
  if (typeof page !== 'number' || !Number.isInteger(page) || page < 1 || page > pageCount) throw new LiveError(pageMissing(page));
  return page - 1;
}

export type HistoryMove = { kind: 'undo' | 'redo'; index: number };

/**
 * The history move of a request whose only command is "history", or null when
 * it has none; mixing it with other commands fails. `index` is where the live
 * history moves to; an action may also be an index into the history.
 */
export function historyMove(commands: readonly LiveCommand[], history: { index: number; length: number }): HistoryMove | null {
  const at = commands.findIndex((c) => c.op === 'history');
  if (at < 0) return null;
  if (commands.length > 1) throw new LiveError(MSG.historyMixed);
  const action = commands[0].action;
  if (typeof action === 'number') {
    const kind = action < history.index ? 'undo' : 'redo';
    if (!Number.isInteger(action) || action < 0 || action >= history.length || action === history.index)
      throw new LiveError(kind === 'undo' ? MSG.nothingToUndo : MSG.nothingToRedo);
    return { kind, index: action };
  }
  if (action === 'undo') {
    if (history.index <= 0) throw new LiveError(MSG.nothingToUndo);
    return { kind: 'undo', index: history.index - 1 };
  }
  if (action === 'redo') {
    if (history.index >= history.length - 1) throw new LiveError(MSG.nothingToRedo);
    return { kind: 'redo', index: history.index + 1 };
  }
  throw new LiveError(unknownCommand(commands[0]));
}

/** The undo label of a request: trimmed, at most 120 characters, else the editor's own. */
export function requestLabel(label: unknown): string {
  const text = typeof label === 'string' ? label.trim().slice(0, LABEL_CHARS) : '';
  return text || 'editor.history.aiChange';
}

export function mcpRequestId(now: number, random: () => number = Math.random): string {
  let tail = '';
  while (tail.length < 6) tail += Math.floor(random() * 36).toString(36);
  return `mcp-${now}-${tail}`;
}

// ---------------------------------------------------------------- targets

/** What target resolution needs to know of a user object. */
export interface TargetSubject {
  pxmId?: string;
  pxmRole?: string;
  pxmName?: string;
}

/**
 * The user objects (in stacking order from the back) a target chooses; the
 * first key present decides. An empty target means the selection.
 */
export function matchTarget<T extends TargetSubject>(objects: readonly T[], selected: readonly T[], target: unknown): T[] {
  const t = (target && typeof target === 'object' ? target : {}) as Target;
  if (t.objectId !== undefined) return objects.filter((o) => o.pxmId === t.objectId);
  if (t.role !== undefined) return objects.filter((o) => o.pxmRole === t.role);
  if (t.name !== undefined) return objects.filter((o) => o.pxmName === t.name);
  if (t.layer !== undefined) {
    const o = objects[Number(t.layer) - 1];
    return Number.isInteger(t.layer) && o ? [o] : [];
  }
  return objects.filter((o) => selected.includes(o));
}

/** The union of the targets' matches, each object once, in stacking order; no targets: the selection. */
export function matchTargets<T extends TargetSubject>(objects: readonly T[], selected: readonly T[], targets: unknown): T[] {
  const list = Array.isArray(targets) ? targets : [];
  if (list.length === 0) return objects.filter((o) => selected.includes(o));
  const chosen = new Set<T>();
  for (const target of list) for (const o of matchTarget(objects, selected, target)) chosen.add(o);
  return objects.filter((o) => chosen.has(o));
}

/** A single-target command's one object. */
export function singleTarget<T extends TargetSubject>(objects: readonly T[], selected: readonly T[], target: unknown): T {
  const found = matchTarget(objects, selected, target);
  if (found.length === 0) throw new LiveError(MSG.layerNotFound);
  if (found.length > 1) throw new LiveError(MSG.severalLayers);
  return found[0];
}

// ---------------------------------------------------------------- geometry

export type AlignEdge = 'left' | 'center' | 'right' | 'top' | 'middle' | 'bottom';
const EDGES: readonly AlignEdge[] = ['left', 'center', 'right', 'top', 'middle', 'bottom'];

export function unionBox(boxes: readonly Box[]): Box {
  const left = Math.min(...boxes.map((b) => b.left));
  const top = Math.min(...boxes.map((b) => b.top));
  const right = Math.max(...boxes.map((b) => b.left + b.width));
  const bottom = Math.max(...boxes.map((b) => b.top + b.height));
  return { left, top, width: right - left, height: bottom - top };
}

/** How far each box moves so that its edge or centre meets that of `to`. */
export function alignShift(box: Box, to: Box, edge: AlignEdge): { dx: number; dy: number } {
  switch (edge) {
    case 'left':
      return { dx: to.left - box.left, dy: 0 };
    case 'center':
      return { dx: to.left + to.width / 2 - (box.left + box.width / 2), dy: 0 };
    case 'right':
      return { dx: to.left + to.width - (box.left + box.width), dy: 0 };
    case 'top':
      return { dx: 0, dy: to.top - box.top };
    case 'middle':
      return { dx: 0, dy: to.top + to.height / 2 - (box.top + box.height / 2) };
    case 'bottom':
      return { dx: 0, dy: to.top + to.height - (box.top + box.height) };
  }
}

export function alignEdge(value: unknown): AlignEdge {
  if (EDGES.includes(value as AlignEdge)) return value as AlignEdge;
  throw new LiveError(unknownCommand({ op: 'align', align: value }));
}

// ---------------------------------------------------------------- state record

export interface ObjectRecord {
  layer: number;
  objectId: string | null;
  name: string | null;
  role: string | null;
  type: string;
  text?: string;
  x: number;
  y: number;
  width: number;
  height: number;
  scaleX: number;
  scaleY: number;
  angle: number;
  fill: string | null;
  stroke: string | null;
  opacity: number;
  visible: boolean;
  locked: boolean;
  selected: boolean;
}

/** The properties of a canvas object the record reads. */
export interface RecordSource extends TargetSubject {
  type?: string;
  text?: string;
  left?: number;
  top?: number;
  width?: number;
  height?: number;
  scaleX?: number;
  scaleY?: number;
  angle?: number;
  fill?: unknown;
  stroke?: unknown;
  opacity?: number;
  visible?: boolean;
  pxmLocked?: boolean;
}

const TEXT_TYPES = ['textbox', 'i-text', 'text'];
const num = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
const colour = (v: unknown) => (typeof v === 'string' && v ? v : null);

export function objectRecord(o: RecordSource, layer: number, selected: boolean): ObjectRecord {
  const type = (o.type ?? '').toLowerCase() || 'object';
  return {
    layer,
    objectId: o.pxmId ?? null,
    name: o.pxmName ?? null,
    role: o.pxmRole ?? null,
    type,
    ...(TEXT_TYPES.includes(type) ? { text: String(o.text ?? '').slice(0, TEXT_CHARS) } : {}),
    x: num(o.left, 0),
    y: num(o.top, 0),
    width: num(o.width, 0),
    height: num(o.height, 0),
    scaleX: num(o.scaleX, 1),
    scaleY: num(o.scaleY, 1),
    angle: num(o.angle, 0),
    fill: colour(o.fill),
    stroke: colour(o.stroke),
    opacity: num(o.opacity, 1),
    visible: o.visible !== false,
    locked: !!o.pxmLocked,
    selected,
  };
}

export interface AgentState {
  v: 1;
  sessionId: string;
  updatedAt: number;
  app: 'Pixmora';
  title: string;
  kind: string;
  projectPath: string | null;
  inMemory: true;
  activePage: number;
  pageCount: number;
  pages: { page: number; id: string; name: string; width: number; height: number }[];
  selectedObjectIds: string[];
  objects: ObjectRecord[];
  canUndo: boolean;
  canRedo: boolean;
  capabilities: string[];
}

export interface StateInput<T extends RecordSource> {
  sessionId: string;
  now: number;
  title: string;
  kind: string;
  projectPath: string | null;
  activeIndex: number;
  pages: readonly { id: string; name: string; w: number; h: number }[];
  objects: readonly T[];
  selected: readonly T[];
  history: { index: number; length: number };
}

export function agentState<T extends RecordSource>(input: StateInput<T>): AgentState {
  const { objects, selected } = input;
  return {
    v: 1,
    sessionId: input.sessionId,
    updatedAt: input.now,
    app: 'Pixmora',
    title: input.title,
    kind: input.kind,
    projectPath: input.projectPath,
    inMemory: true,
    activePage: input.activeIndex + 1,
    pageCount: input.pages.length,
    pages: input.pages.map((p, i) => ({ page: i + 1, id: p.id, name: p.name, width: p.w, height: p.h })),
    selectedObjectIds: objects.filter((o) => selected.includes(o) && o.pxmId).map((o) => o.pxmId!),
    objects: objects.map((o, i) => objectRecord(o, i + 1, selected.includes(o))),
    canUndo: input.history.index > 0,
    canRedo: input.history.index < input.history.length - 1,
    capabilities: [...CAPABILITIES],
  };
}

export function failureResponse(id: string, sessionId: string, page: number, error: unknown): LiveResponse {
  return {
    v: 1,
    id,
    sessionId,
    ok: false,
    applied: 0,
    page,
    message: MSG.notCarriedOut,
    error: error instanceof Error ? error.message : String(error),
  };
}
