// The photo mode state of one editor session: the active selection, the crop
// frame, the clone source, the subject overlay and the panel settings.
import type { FabricImage, FabricObject, Rect as FabricRect } from 'fabric';
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { EditorController } from '../controller/EditorController';
import type { CropRatio, Point, Rect } from './rules';

export type PhotoSelection =
  | { kind: 'marquee'; rect: Rect }
  | { kind: 'lasso'; points: Point[] }
  | { kind: 'subject'; point: Point; w: number; h: number };

export type PhotoDialog = 'imageSize' | 'canvasSize' | null;

export interface PhotoUi {
  selection: PhotoSelection | null;
  feather: number;
  dodgeMode: 'dodge' | 'burn';
  cropOpen: boolean;
  cropRatio: CropRatio;
  straighten: number;
  hasCloneSource: boolean;
  trim: boolean;
  dialog: PhotoDialog;
}

export class PhotoSession {
  readonly ui: StoreApi<PhotoUi>;
  /** Outline of the marquee or lasso, the subject overlay, the clone cross. */
  outline: FabricObject | null = null;
  overlay: FabricImage | null = null;
  cloneMark: FabricObject[] = [];
  cloneSource: Point | null = null;
  /** The subject map was built for the base image's current pixels. */
  subjectPrepared = false;
  marqueeDrag: { from: Point } | null = null;
  lassoDrag: Point[] | null = null;
  frame: FabricRect | null = null;
  /** The frame as set by its ratio or the person, before straightening shrank it. */
  frameBase: Rect | null = null;
  cropShade: FabricObject[] = [];
  /** Base image angle before straightening. */
  straightenFrom = 0;

  constructor(readonly editor: EditorController) {
    this.ui = createStore<PhotoUi>(() => ({
      selection: null,
      feather: 0,
      dodgeMode: 'dodge',
      cropOpen: false,
      cropRatio: 'free',
      straighten: 0,
      hasCloneSource: false,
      trim: true,
      dialog: null,
    }));
  }
}

const sessions = new WeakMap<EditorController, PhotoSession>();
const starters: ((session: PhotoSession) => void)[] = [];

/** Parts of photo mode that set up per session (interactions, canvas listeners). */
export function onPhotoSession(start: (session: PhotoSession) => void): void {
  starters.push(start);
}

export function photoOf(editor: EditorController): PhotoSession {
  let session = sessions.get(editor);
  if (!session) {
    session = new PhotoSession(editor);
    sessions.set(editor, session);
    for (const start of starters) start(session);
  }
  return session;
}
