// What the editor view shows (its UI state) and what it needs from the rest of
// the application (its environment).
import type { DesignDocument, DesignKind, PhotoAdjust } from '../../project';
import type { ExportResult, ImportedImage } from '../../ipc/types';
import type { ToolId, WorkingMode } from '../canvas/keys';

export interface PageSummary {
  id: string;
  name: string;
  w: number;
  h: number;
  thumbnail?: string;
}

export interface LayerRow {
  id: string;
  label: string;
  visible: boolean;
  locked: boolean;
  selected: boolean;
}

export interface SelectionInfo {
  id: string;
  type: string;
  /** More than one object is selected. */
  multiple: boolean;
  count: number;
  left: number;
  top: number;
  width: number;
  height: number;
  angle: number;
  opacity: number;
  blend: string;
  flipX: boolean;
  flipY: boolean;
  shadow: { on: boolean; blur: number };
  outline: { on: boolean; color: string; width: number };
  text?: {
    fontFamily: string;
    fill: string;
    fontSize: number;
    fontWeight: number;
    textAlign: string;
    lineHeight: number;
    charSpacing: number;
    background: string | null;
  };
  path?: { stroke: string; strokeWidth: number; fill: string | null };
}

export type InspectorTab = 'design' | 'media' | 'layers' | 'export';

export type EditorDialog = 'levels' | 'curves' | 'bulk' | 'variants' | 'overview' | null;

export interface ToolOptions {
  foreground: string;
  background: string;
  brushSize: number;
  brushOpacity: number;
  brushHardness: number;
  shapeKind: 'rect' | 'ellipse';
  shapeFill: boolean;
  shapeColor: string;
  shapeStroke: boolean;
  strokeColor: string;
  strokeWidth: number;
  arrowhead: boolean;
  toTransparent: boolean;
  font: string;
}

export interface EditorUiState {
  ready: boolean;
  sessionId: string;
  title: string;
  kind: DesignKind;
  brandProfileId: string | null;
  mode: WorkingMode;
  tool: ToolId;
  options: ToolOptions;
  recentColors: string[];
  fontList: string[];
  zoom: number;
  userZoomed: boolean;
  pointer: { x: number; y: number } | null;
  pages: PageSummary[];
  activeIndex: number;
  historyLabels: string[];
  historyIndex: number;
  selection: SelectionInfo | null;
  layers: LayerRow[];
  /** Ids of imported texts that now reach outside their original area. */
  outgrownTexts: string[];
  adjust: PhotoAdjust;
  autoOn: boolean;
  hasBase: boolean;
  hasFill: boolean;
  fillColor: string | null;
  safeZones: boolean;
  zen: boolean;
  tab: InspectorTab;
  dialog: EditorDialog;
  seriesOpen: boolean;
  exporting: boolean;
  drafting: boolean;
  exportResults: ExportResult[];
  overviewBuilding: boolean;
  contextMenu: { x: number; y: number } | null;
  penAnchors: number;
}

export interface EditorEnv {
  source: ImportedImage;
  projectJson: string | null;
  projectPath: string | null;
  hasCloudProject: boolean;
  initialMode: WorkingMode | null;
  initialTab: InspectorTab;
  platform: string;
  toast(text: string): void;
  setBusy(text: string | null): void;
  /** Hands a changed design to the store (reel and finish hand-offs). */
  replaceStoreDesign(doc: DesignDocument): void;
}

export interface RenderedPageImage {
  pageId: string;
  dataUrl: string;
  width: number;
  height: number;
  name: string;
}
