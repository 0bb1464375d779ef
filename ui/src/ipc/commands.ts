// One named function per wrapped command: positional parameters in the order of
// the command's argument keys, the invoke promise returned unchanged. Callers
// decide what a rejection means and show it with `errText`.
import { invoke, partsBody, partsBodyWithBytes } from './client';
import type {
  AccountStatus,
  ClaimedAgentRequest,
  DeliveryFile,
  DesignParts,
  ExportPreset,
  ExportResult,
  FileStamp,
  FontFaceRef,
  ImportedImage,
  Json,
  KitWrite,
  KsDraftResult,
  KsProjectSummary,
  KsProjectSyncResult,
  KsTemplatePush,
  KsTemplateSummary,
  KsUploadResult,
  LocalCloudState,
  LocalProjectState,
  LocalProjectSummary,
  LocalSave,
  MediaQuery,
  PhotosPng,
  PrivateTemplateFont,
  RecoveryInfo,
  RecoveryMeta,
  RemoveBgResult,
  ShareItem,
  StagedVideo,
  SubjectAction,
  SubjectCutout,
  SubjectInfo,
  UserTemplateSummary,
  WorkspaceFont,
} from './types';

export { errText } from '../errors';

type Optional<T> = T | null | undefined;

// Application core
export const appPlatform = () => invoke<string>('app_platform');
export const downloadDir = () => invoke<string>('download_dir');
export const takePendingOpen = () => invoke<string[]>('take_pending_open');
export const sandboxKeepAccess = (paths: string[]) => invoke<null>('sandbox_keep_access', { paths });
export const quitGuardReady = () => invoke<null>('quit_guard_ready');
export const quitProgress = () => invoke<null>('quit_progress');
export const quitReady = () => invoke<null>('quit_ready');
export const quitCancel = () => invoke<null>('quit_cancel');

// Local projects
export const openProjectFile = (path: string) => invoke<string>('open_project', { path });
// The same design as bytes: its text with the images' references, then the images.
// The design in parts, its large images left in the file for the page to load by URL.
export const openProjectHeld = (path: string) =>
  invoke<Blob>('open_project', { path }, { headers: { 'x-pixmora-answer': 'held' }, blob: true });
export const saveProjectFile = (json: string, path: string) => invoke<null>('save_project', { json, path });
export const saveProjectChecked = (json: string, path: string, expectedStamp: Optional<FileStamp>) =>
  invoke<FileStamp>('save_project_checked', { json, path, expectedStamp });
export const saveProjectLocal = (json: string, id: string, preserveExisting?: boolean) =>
  invoke<string>('save_project_local', { json, id, preserveExisting: preserveExisting ?? false });
export const saveProjectLocalChecked = (json: string, id: string, expectedStamp: Optional<FileStamp>) =>
  invoke<LocalSave>('save_project_local_checked', { json, id, expectedStamp });
// The same saves with the design's text in pieces and its images as bytes beside it.
export const saveProjectCheckedParts = (design: DesignParts, path: string, expectedStamp: Optional<FileStamp>) => {
  const { body, headers } = partsBody({ args: { path, expectedStamp }, ...design.layout }, design.chunks);
  return invoke<FileStamp>('save_project_checked', body, { headers });
};
export const saveProjectLocalCheckedParts = (design: DesignParts, id: string, expectedStamp: Optional<FileStamp>) => {
  const { body, headers } = partsBody({ args: { id, expectedStamp }, ...design.layout }, design.chunks);
  return invoke<LocalSave>('save_project_local_checked', body, { headers });
};
export const projectFileStamp = (path: string) => invoke<FileStamp | null>('project_file_stamp', { path });
export const localProjectState = (id: string) => invoke<LocalProjectState>('local_project_state', { id });
export const listLocalProjects = () => invoke<LocalProjectSummary[]>('list_local_projects');
export const appProjectsDir = () => invoke<string>('app_projects_dir');
export const retireLocalProject = (id: string) => invoke<null>('retire_local_project', { id });
export const backupProjectFile = (path: string, id: string) => invoke<null>('backup_project_file', { path, id });
export const recoveryWrite = (id: string, json: string, meta: RecoveryMeta) =>
  invoke<null>('recovery_write', { id, json, meta });
export const recoveryList = () => invoke<RecoveryInfo[]>('recovery_list');
export const recoveryRead = (id: string) => invoke<string>('recovery_read', { id });
export const recoveryClear = (id: string) => invoke<null>('recovery_clear', { id });
export const workDocWrite = (json: string) => invoke<null>('work_doc_write', { json });
export const workDocRead = () => invoke<string | null>('work_doc_read');
export const workDocSetAside = () => invoke<null>('work_doc_set_aside');
export const getProjectSyncState = (id: string) => invoke<LocalCloudState | null>('get_project_sync_state', { id });
export const saveProjectSyncState = (id: string, state: LocalCloudState) =>
  invoke<null>('save_project_sync_state', { id, state });

// Canvas editor and imaging
export const importImage = (path: string) => invoke<ImportedImage>('import_image', { path });
// The bytes are the whole body; the answer is raw bytes too.
export const imageToWeb = (bytes: Uint8Array | ArrayBuffer) => invoke<ArrayBuffer>('image_to_web', bytes);
export const makeThumb = (path: string) => invoke<string>('make_thumb', { path });
export const createDocFromPng = (pngBase64: string, name: string) =>
  invoke<ImportedImage>('create_doc_from_png', { pngBase64, name });
export const savePng = (pngBase64: string, baseName: string, outDir: string) =>
  invoke<string>('save_png', { pngBase64, baseName, outDir });
export const savePngAtPath = (path: string, pngBase64: string) => invoke<string>('save_png_at_path', { path, pngBase64 });
export const saveDocumentExport = (path: string, dataBase64: string) =>
  invoke<string>('save_document_export', { path, dataBase64 });
export const exportCanvas = (pngBase64: string, baseName: string, outDir: string, presets: ExportPreset[]) =>
  invoke<ExportResult[]>('export_canvas', { pngBase64, baseName, outDir, presets });
export const exportFiles = (paths: string[], presets: ExportPreset[], outDir: Optional<string>, removeBg?: boolean) =>
  invoke<ExportResult[]>('export_files', { paths, presets, outDir, removeBg: removeBg ?? false });
export const cancelBatch = () => invoke<null>('cancel_batch');
export const removeBg = (pngBase64: string, trim: boolean) => invoke<RemoveBgResult>('remove_bg', { pngBase64, trim });
export const selectSubject = (pngBase64: string) => invoke<SubjectInfo>('select_subject', { pngBase64 });
export const subjectPick = (x: number, y: number, action: SubjectAction, color: Optional<string>) =>
  invoke<SubjectCutout>('subject_pick', { x, y, action, color });
export const fontFamilies = () => invoke<string[]>('font_families');
export const photosImportPngs = (items: PhotosPng[]) => invoke<number>('photos_import_pngs', { items });
export const photosImportVideo = (path: string) => invoke<number>('photos_import_video', { path });

// Home, templates and library
export const templateList = () => invoke<UserTemplateSummary[]>('template_list');
export const templateRead = (id: string) => invoke<string>('template_read', { id });
export const templateSave = (name: string, json: string) => invoke<UserTemplateSummary>('template_save', { name, json });
export const templateDelete = (id: string) => invoke<null>('template_delete', { id });
export const templateImportPack = (path: string) => invoke<UserTemplateSummary[]>('template_import_pack', { path });
export const privateTemplateFonts = () => invoke<PrivateTemplateFont[]>('private_template_fonts');
export const brandProfilesRead = () => invoke<string | null>('brand_profiles_read');
export const brandProfilesWrite = (json: string) => invoke<null>('brand_profiles_write', { json });
export const mediaLibraryRead = () => invoke<string | null>('media_library_read');
export const mediaLibraryWrite = (json: string) => invoke<null>('media_library_write', { json });
export const mediaLibraryImport = (paths: string[]) => invoke<string[]>('media_library_import', { paths });

// Kestro account
export const ksLogin = (locale: Optional<string>) => invoke<AccountStatus>('ks_login', { locale });
export const ksLoginComplete = (callbackUrl: string) => invoke<AccountStatus>('ks_login_complete', { callbackUrl });
export const ksCancelLogin = () => invoke<null>('ks_cancel_login');
export const ksLogout = () => invoke<AccountStatus>('ks_logout');
export const ksAccount = (refresh: boolean) => invoke<AccountStatus>('ks_account', { refresh });
export const ksRecheck = () => invoke<AccountStatus>('ks_recheck');
export const ksForgetOldSignIn = () => invoke<AccountStatus>('ks_forget_old_sign_in');

// Kestro workspace sync
export const ksProjectList = (workspace: Optional<string>) => invoke<KsProjectSummary[]>('ks_project_list', { workspace });
export const ksProjectGet = <T = Json>(id: string, workspace: Optional<string>) =>
  invoke<T>('ks_project_get', { id, workspace });
export const ksProjectCreate = (id: string, document: string, deviceId: string, workspace: Optional<string>) =>
  invoke<KsProjectSyncResult>('ks_project_create', { id, document, deviceId, workspace });
export const ksProjectUpdate = (
  id: string,
  baseRevision: number,
  document: string,
  deviceId: string,
  workspace: Optional<string>,
) => invoke<KsProjectSyncResult>('ks_project_update', { id, baseRevision, document, deviceId, workspace });
export const ksTemplates = (workspace: Optional<string>) => invoke<KsTemplateSummary[]>('ks_templates', { workspace });
export const ksTemplateGet = <T = Json>(id: string, workspace: Optional<string>) =>
  invoke<T>('ks_template_get', { id, workspace });
export const ksTemplatePush = (localId: string, document: string, deviceId: string, workspace: string, isPrivate: boolean) =>
  invoke<KsTemplatePush>('ks_template_push', { localId, document, deviceId, workspace, private: isPrivate });
export const ksBrandKits = <T = Json>(workspace: Optional<string>) => invoke<T>('ks_brand_kits', { workspace });
export const ksBrandKitCreate = (workspace: Optional<string>, kit: Json) =>
  invoke<KitWrite>('ks_brand_kit_create', { workspace, kit });
export const ksBrandKitUpdate = (workspace: Optional<string>, id: string, kit: Json, expectedRevision: number) =>
  invoke<KitWrite>('ks_brand_kit_update', { workspace, id, kit, expectedRevision });
export const ksBrandKitDelete = (workspace: Optional<string>, id: string, expectedRevision: Optional<number>) =>
  invoke<KitWrite>('ks_brand_kit_delete', { workspace, id, expectedRevision });
export const ksFontUpload = <T = Json>(font: FontFaceRef, workspace: string, consent: boolean) =>
  invoke<T>('ks_font_upload', { family: font.family, weight: font.weight, style: font.style, workspace, consent });
export const ksFontDownload = (id: string, font: FontFaceRef, workspace: Optional<string>) =>
  invoke<WorkspaceFont>('ks_font_download', { id, family: font.family, weight: font.weight, style: font.style, workspace });
export const workspaceFonts = () => invoke<WorkspaceFont[]>('workspace_fonts');
export const ksMediaList = <T = Json>(workspace: Optional<string>, query: MediaQuery = {}) =>
  invoke<T>('ks_media_list', {
    workspace,
    kind: query.kind,
    q: query.q,
    tag: query.tag,
    folder: query.folder,
    page: query.page,
    limit: query.limit,
  });
export const ksMediaDownload = (url: string, mediaId: string) => invoke<string>('ks_media_download', { url, mediaId });
export const ksUpload = (path: string, workspace: Optional<string>, role: Optional<string>) =>
  invoke<KsUploadResult>('ks_upload', { path, workspace, role });

// Publishing and delivery
export const ksSocialAccounts = <T = Json>(workspace: string) => invoke<T>('ks_social_accounts', { workspace });
export const ksSocialCapabilities = <T = Json>(id: string, workspace: string) =>
  invoke<T>('ks_social_capabilities', { id, workspace });
export const ksBestTimes = <T = Json>(workspace: string, accountId: string) =>
  invoke<T>('ks_best_times', { workspace, accountId });
// A null cursor is left out rather than sent.
export const ksSocialDrafts = <T = Json>(workspace: string, limit: Optional<number>, cursor: Optional<string>) =>
  invoke<T>('ks_social_drafts', { workspace, limit, cursor: cursor ?? undefined });
export const ksSocialHandoff = (clientId: string, workspace: string) =>
  invoke<KsDraftResult | null>('ks_social_handoff', { clientId, workspace });
export const ksCreateSocialDraft = (
  paths: string[],
  title: string,
  caption: string,
  format: Optional<string>,
  projectId: Optional<string>,
  projectRevision: Optional<number>,
  clientHandoffId: Optional<string>,
  workspace: Optional<string>,
  accountId: Optional<string>,
  extras: Optional<Json>,
  forApproval: Optional<boolean>,
) =>
  invoke<KsDraftResult>('ks_create_social_draft', {
    paths,
    title,
    caption,
    format,
    projectId,
    projectRevision,
    clientHandoffId,
    workspace,
    accountId,
    extras,
    forApproval,
  });
export const ksUpdateSocialDraft = <T = Json>(id: string, workspace: string, patch: Json, coverPath: Optional<string>) =>
  invoke<T>('ks_update_social_draft', { id, workspace, patch, coverPath });
export const ksApproveSocialDraft = <T = Json>(id: string, workspace: string, expectedContent: Json) =>
  invoke<T>('ks_approve_social_draft', { id, workspace, expectedContent });
export const ksReturnSocialDraft = <T = Json>(id: string, workspace: string, note: string, expectedContent: Json) =>
  invoke<T>('ks_return_social_draft', { id, workspace, note, expectedContent });
export const ksSocialDelivery = <T = Json>(id: string, workspace: string, payload: Optional<Json>) =>
  invoke<T>('ks_social_delivery', { id, workspace, payload });
export const ksSocialDeliveryChange = <T = Json>(id: string, workspace: string, action: string, payload: Json) =>
  invoke<T>('ks_social_delivery_change', { id, workspace, action, payload });
export const ksCaptionSuggestion = <T = Json>(workspace: string, request: Json) =>
  invoke<T>('ks_caption_suggestion', { workspace, request });
export const ksPostInsights = <T = Json>(workspace: string, id: string) =>
  invoke<T>('ks_post_insights', { workspace, id });
export const ksRecentMedia = <T = Json>(workspace: string, accountId: string, limit: Optional<number>) =>
  invoke<T>('ks_recent_media', { workspace, accountId, limit });
export const deliveryWriteMedia = (key: string, files: DeliveryFile[]) =>
  invoke<string[]>('delivery_write_media', { key, files });
export const deliveryStageVideo = (path: string) => invoke<StagedVideo>('delivery_stage_video', { path });
export const deliveryPrune = (keep: string[]) => invoke<number>('delivery_prune', { keep });
export const finishCachePrune = () => invoke<number>('finish_cache_prune');
export const notifyPublication = (title: string, body: string) => invoke<null>('notify_publication', { title, body });
// The copy's JSON text goes as bytes: a large list is not escaped again into an argument.
export const publicationJobsWrite = (text: string) => invoke<null>('publication_jobs_write', new TextEncoder().encode(text));
export const publicationJobsRead = () => invoke<string | null>('publication_jobs_read');

// AI tools and engines: the agent bridge
// The preview's PNG goes as its bytes after the state: as base64 inside JSON it cost the page's
// thread tens of milliseconds to write and encode.
export const agentBridgePublishState = (stateJson: string, previewPng: Optional<Uint8Array>) => {
  if (!previewPng) return invoke<null>('agent_bridge_publish_state', { stateJson });
  const { body, headers } = partsBodyWithBytes({ args: { stateJson } }, previewPng);
  return invoke<null>('agent_bridge_publish_state', body, { headers });
};
export const agentBridgeTakeRequests = () => invoke<ClaimedAgentRequest[]>('agent_bridge_take_requests');
export const agentBridgeCompleteRequest = (id: string, responseJson: string) =>
  invoke<null>('agent_bridge_complete_request', { id, responseJson });
export const agentBridgeClearState = (sessionId: string) => invoke<null>('agent_bridge_clear_state', { sessionId });
/** The canonical path of a file an agent names, when it lies where agents may name files. */
export const agentPathCheck = (path: string) => invoke<string>('agent_path_check', { path });

// The share plugin (phone path only; the desktop build answers "shareErr.unavailable")
const SHARE = 'plugin:pixmora-share|share';
export const sharePngs = (items: ShareItem[], caption: Optional<string>) =>
  invoke<{ completed: boolean }>(SHARE, { payload: { items, caption } });
export const shareVideo = (path: string, caption: Optional<string>) =>
  invoke<{ completed: boolean }>(SHARE, { payload: { items: [], filePaths: [path], caption } });
