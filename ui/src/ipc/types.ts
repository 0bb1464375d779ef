// Records that cross the command boundary. The owning subsystem's module may
// narrow the open ones (`Record<string, unknown>`) when it is built.

export type Json = unknown;

// Modification time in nanoseconds, a colon, the size in bytes.
export type FileStamp = string;

export interface LocalSave {
  path: string;
  stamp: FileStamp;
}

export interface LocalCloudState {
  workspaceId: string;
  revision: number;
  updatedAt: string;
}

export interface LocalProjectState {
  path: string | null;
  stamp: FileStamp | null;
  unsynced: boolean;
  cloud: LocalCloudState | null;
}

export interface RecoveryMeta {
  savedAt: number;
  projectPath?: string | null;
  baseStamp?: FileStamp | null;
  reason?: string | null;
}

export interface LocalProjectSummary {
  id: string;
  title: string;
  kind: string;
  pageCount: number;
  width: number;
  height: number;
  path: string;
  updatedAt: number;
  [field: string]: unknown;
}

export interface RecoveryInfo {
  id: string;
  title: string;
  savedAt: number;
  docW: number;
  docH: number;
  pageCount: number;
  projectPath: string | null;
  baseStamp: FileStamp | null;
  reason: string | null;
  legacy: boolean;
}

export interface ImportedImage {
  originalPath: string;
  previewPath: string;
  width: number;
  height: number;
  previewWidth: number;
  previewHeight: number;
  sizeBytes: number;
  hasAlpha: boolean;
  cacheDoc: boolean;
}

export type PresetFit = 'width' | 'height' | 'cover' | 'contain';
export type PresetFormat = 'jpeg' | 'png' | 'webp';

export interface ExportPreset {
  id: string;
  name: string;
  width: number | null;
  height: number | null;
  fit: PresetFit;
  format: PresetFormat;
  quality: number;
  suffix?: string;
}

export interface ExportResult {
  presetId: string;
  presetName: string;
  srcPath: string;
  outPath: string;
  width: number;
  height: number;
  bytesIn: number;
  bytesOut: number;
  ok: boolean;
  error: string | null;
}

export interface RemoveBgResult {
  pngBase64: string;
  offsetX: number;
  offsetY: number;
  width: number;
  height: number;
}

export interface SubjectInfo {
  width: number;
  height: number;
}

export type SubjectAction = 'preview' | 'bbox' | 'keep' | 'fill' | 'erase';

export interface SubjectCutout {
  /** Null for the action "bbox". */
  pngBase64: string | null;
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface PhotosPng {
  name: string;
  pngBase64: string;
}

/** A user template or a template of an installed pack, as `template_list` lists it. */
export interface UserTemplateSummary {
  /** "template-<ms>" for user templates, "pack:<packId>:<templateId>" for pack templates. */
  id: string;
  name: string;
  width: number;
  height: number;
  pageCount: number;
  imageSlots: number;
  thumbnail: string | null;
  /** Milliseconds since 1970. */
  updatedAt: number;
  /** The pack's name; null for user templates. */
  packName: string | null;
}

/** A font of an installed template pack, ready to register as a font face. */
export interface PrivateTemplateFont {
  family: string;
  /** A weight from "100" to "900". */
  weight: string;
  style: 'normal' | 'italic';
  /** "data:font/ttf|otf|woff2;base64,…" */
  src: string;
}

export interface KsWorkspace {
  id: string;
  slug: string;
  name: string;
  role: string;
  locale: string;
}

export interface AccountStatus {
  signedIn: boolean;
  offline: boolean;
  name: string;
  email: string;
  workspace: string;
  activeWorkspaceId: string | null;
  workspaces: KsWorkspace[];
  build: string;
  needsRelogin: boolean;
  sessionExpired: boolean;
  checkedAt: number;
}

export type KsProjectSummary = Record<string, unknown>;

// `ks_project_get`: the summary fields at the top level and the design's JSON text.
export interface KsCloudProject {
  id: string;
  title?: string;
  revision: number;
  updatedAt: string;
  document: string;
  [field: string]: unknown;
}
export type KsTemplateSummary = Record<string, unknown>;

export interface KsProjectSyncResult {
  status: 'synced' | 'conflict';
  project: Record<string, unknown>;
}

export interface KsTemplatePush {
  remoteId: string;
  project: Record<string, unknown> & { revision: number };
}

export interface KitWrite {
  status: 'synced' | 'conflict' | 'missing' | 'deleted';
  kit: Json;
}

export interface FontFaceRef {
  family: string;
  weight: string;
  style: string;
}

export interface WorkspaceFont extends FontFaceRef {
  src: string;
}

export interface KsUploadResult {
  url: string;
  mediaId?: string;
}

// The members the media list view sends beside the workspace.
export interface MediaQuery {
  kind?: string;
  q?: string;
  tag?: string;
  folder?: string;
  page?: number;
  limit?: number;
}

export type KsDraftResult = Record<string, unknown>;

export interface DeliveryFile {
  name: string;
  dataBase64: string;
}

export interface StagedVideo {
  path: string;
  bytes: number;
  sha256: string;
}

export interface ClaimedAgentRequest {
  id: string;
  json: string;
}

// An item of the share sheet's PNG payload.
export interface ShareItem {
  name: string;
  pngBase64: string;
}

/** A design's text in pieces with its images' bytes beside it, as a save sends them. */
export interface DesignParts {
  layout: {
    /** Byte lengths of the text's pieces, one more than `order`. */
    text: number[];
    /** Bytes sent beside the text, or an image the native side holds ("<design>/<name>"). */
    images: ({ type: string; size: number } | { held: string })[];
    /** The image standing between text piece i and piece i + 1. */
    order: number[];
  };
  /** The pieces' bytes, then the images', cut into chunks. */
  chunks: ArrayBuffer[];
}
