// The finish sheet: where a design, finished pages or a film become a post. It
// loads what it shows, keeps the post text, and offers saving, the Pictures
// folder and sending to Kestro; after sending it follows the new job.
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { errText } from '../errors';
import { translate } from '../i18n';
import { convertFileSrc, dialog, path as paths } from '../ipc';
import { exportCanvas, ksCaptionSuggestion, photosImportPngs, photosImportVideo } from '../ipc/commands';
import { opener } from '../ipc/plugins';
import { reportCode } from '../diagnostics/filer';
import { activeEditor } from '../shell/activeEditor';
import { useStore, type FinishRequest } from '../store';
import { pageStorage } from '../store/storage';
import { writeClipboardText } from '../routing/clipboard';
import { currentWorkspace } from '../templateSync/workspace';
import { fullPostText, normalizeSocialPost, type SocialPost } from '../publishing/post';
import type { DeliveryAsset, PageRaster, PreparedDelivery } from '../publishing/delivery';
import type { DesignDocument } from '../project';
import { ReelMusicNote } from '../reel/ReelMusicNote';
import { PostPreview } from './PostPreview';
import { PostTextEditor } from './PostTextEditor';
import { PublishView, DoneView } from './publishViews';
import { captionErrorText, captionRequest, captionTopic, readCaptionSuggestion, type SuggestionRunner } from './postText';
import { addFilmToPictures, addPagesToPictures, saveImages, type ShareDeps } from './shareActions';
import {
  assetKey,
  editorFormat,
  metaLine,
  PostKeeper,
  readImageFormat,
  storedSocial,
  storeSocial,
  writeImageFormat,
  type FinishContent,
  type ImageFormat,
} from './sheet';
import './finish.css';

type View = 'share' | 'publish' | 'done';
type Busy = 'save' | 'photos' | 'manual' | null;

const render = () => import('../publishing/deliveryRender');

// End-to-end tests answer the folder chooser here instead of through GTK's dialog.
let folderAnswer: string | null = null;
export function answerNextFolderChoice(path: string): void {
  folderAnswer = path;
}

function shareDeps(): ShareDeps {
  return {
    chooseFolder: async (title) => {
      if (folderAnswer !== null) {
        const answer = folderAnswer;
        folderAnswer = null;
        return answer;
      }
      const chosen = await dialog.open({ directory: true, multiple: false, title });
      return typeof chosen === 'string' ? chosen : null;
    },
    home: () => paths.resolveDirectory('home').catch(() => null),
    toPng: async (src) => (await render()).rasterToPng(src),
    exportCanvas,
    photosImportPngs,
    photosImportVideo,
    copyText: writeClipboardText,
  };
}

function openDocument(): DesignDocument | null {
  const doc = activeEditor()?.getDocument() as DesignDocument | undefined;
  return doc && Array.isArray(doc.pages) ? doc : null;
}

// The open design's id without capturing the whole document (that draws the active page again).
function openDocumentId(): string | null {
  const editor = activeEditor();
  if (!editor) return null;
  const meta = editor.operations?.designMetaRef.current;
  return meta ? meta.id : (openDocument()?.id ?? null);
}

function belongsToEditor(request: FinishRequest): boolean {
  const id = openDocumentId();
  if (id === null) return false;
  return (!request.asset && request.source === 'editor') || (typeof request.documentId === 'string' && request.documentId === id);
}

const labelled = (rasters: PageRaster[]) => rasters.map((r, i) => ({ ...r, label: translate('finish.sheet.pageN', { n: i + 1 }) }));

/** What the sheet shows; an aborted `signal` stops drawing the open design's pages. */
async function loadContent(request: FinishRequest, signal?: AbortSignal): Promise<FinishContent> {
  const asset = request.asset as DeliveryAsset | undefined;
  const title = typeof request.title === 'string' ? request.title : '';
  const documentId = typeof request.documentId === 'string' ? request.documentId : undefined;
  if (asset?.kind === 'images') {
    const { fileSrc } = await render();
    const rasters = asset.pages.map((p) => ({ pageId: p.pageId, width: p.width, height: p.height, src: fileSrc(p.path), background: null }));
    return { title: title || 'Pixmora', rasters, pages: labelled(rasters), source: asset, documentId };
  }
  if (asset?.kind === 'video') {
    const { fileSrc, probeVideo } = await render();
    let film = asset;
    if (!(film.durationSec > 0 && film.width > 0 && film.height > 0 && film.coverPath)) {
      const probe = await probeVideo(fileSrc(film.path)).catch(() => {
        throw new Error(translate('finish.sheet.videoUnreadable'));
      });
      film = {
        ...film,
        durationSec: film.durationSec > 0 ? film.durationSec : probe.durationSec,
        width: film.width > 0 ? film.width : probe.width,
        height: film.height > 0 ? film.height : probe.height,
        ...(film.coverPath ? {} : probe.frame ? { coverPath: probe.frame } : {}),
      };
    }
    const poster = film.coverPath ? fileSrc(film.coverPath) : undefined;
    return { title: title || 'Reel', rasters: [], pages: [], source: film, documentId, video: { src: fileSrc(film.path), ...(poster ? { poster } : {}) } };
  }
  if (asset?.kind === 'document') {
    const rasters = asset.pages ?? (await (await render()).renderDocumentOffline(asset.document));
    return { title: title || asset.document.title || 'Pixmora', rasters, pages: labelled(rasters), source: { ...asset, pages: rasters }, documentId: asset.document.id };
  }
  const editor = activeEditor();
  const doc = openDocument();
  if (!editor || !doc) throw new Error(translate('finish.sheet.openDesignFirst'));
  const rasters = await editor.renderPages(signal);
  return { title: title || doc.title || 'Pixmora', rasters, pages: labelled(rasters), source: { kind: 'document', document: doc, pages: rasters }, documentId: doc.id };
}

function initialPost(request: FinishRequest): SocialPost | undefined {
  const given = normalizeSocialPost(request.social);
  if (given) return given;
  if (belongsToEditor(request)) {
    const meta = activeEditor()?.operations?.designMetaRef.current;
    return normalizeSocialPost(meta ? meta.social : openDocument()?.social);
  }
  const key = assetKey(request.asset as DeliveryAsset | undefined);
  return key ? storedSocial(pageStorage(), key) : undefined;
}

function isTextTarget(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.tagName !== 'string') return false;
  return /^(INPUT|TEXTAREA|SELECT)$/.test(el.tagName) || el.isContentEditable;
}

export default function FinishSheetHost() {
  const finish = useStore((s) => s.finish);
  if (!finish.request) return null;
  return <FinishSheet key={finish.nonce} request={finish.request} />;
}

export function FinishSheet({ request }: { request: FinishRequest }) {
  const closeFinish = useStore((s) => s.closeFinish);
  const showToast = useStore((s) => s.showToast);
  const platform = useStore((s) => s.platform) as string;
  const phone = platform === 'ios';
  const signedIn = useStore((s) => Boolean(s.account?.signedIn));
  const workspaceId = useStore((s) => s.ksWorkspaceId);
  const cloudProject = useStore((s) => s.cloudProject);
  const [post, setPost] = useState<SocialPost | undefined>(() => initialPost(request));
  const [view, setView] = useState<View>(request.intent === 'publish' ? 'publish' : 'share');
  const [content, setContent] = useState<FinishContent | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [busy, setBusy] = useState<Busy>(null);
  const [result, setResult] = useState<{ line: string; reveal: string | null } | null>(null);
  const [format, setFormat] = useState<ImageFormat>(() => readImageFormat(pageStorage()));
  const [index, setIndex] = useState(0);
  const [prepared, setPrepared] = useState<PreparedDelivery | null>(null);
  const [accountName, setAccountName] = useState<string | undefined>(undefined);
  const [jobId, setJobId] = useState<string | null>(null);
  const [musicState, setMusicState] = useState<'idle' | 'busy' | 'done'>('idle');
  const [channelsOpen, setChannelsOpen] = useState(false);
  const [doneKicker, setDoneKicker] = useState('finish.sheet.kickerApproved');
  const root = useRef<HTMLDivElement>(null);
  const requestRef = useRef(request);

  const keeper = useMemo(
    () =>
      new PostKeeper((next) => {
        const req = requestRef.current;
        (req.onSocialChange as ((p: SocialPost | undefined) => void) | undefined)?.(next);
        if (belongsToEditor(req)) {
          activeEditor()?.setSocial(next);
          return;
        }
        const key = assetKey(req.asset as DeliveryAsset | undefined);
        if (key) storeSocial(pageStorage(), key, next);
      }),
    [],
  );

  useEffect(() => {
    let alive = true;
    // A sheet closed before its pages are drawn leaves the editor's page alone at once.
    const stop = new AbortController();
    loadContent(request, stop.signal).then(
      (loaded) => alive && setContent(loaded),
      (err) => alive && setLoadError(err instanceof Error && !/^[a-z]+Err\./.test(err.message) ? err.message : errText(err)),
    );
    root.current?.focus();
    return () => {
      alive = false;
      stop.abort();
      keeper.flush();
    };
  }, [request, keeper]);

  const [thumb, setThumb] = useState<string | undefined>(undefined);
  useEffect(() => {
    const src = content?.pages[0]?.src ?? content?.video?.poster;
    if (view !== 'publish' || !src || thumb) return;
    let alive = true;
    void render()
      .then((m) => m.thumbnailJpeg(src))
      .then((t) => alive && setThumb(t));
    return () => {
      alive = false;
    };
  }, [view, content, thumb]);

  const close = () => {
    if (busy) return;
    keeper.flush();
    closeFinish();
  };

  // Bound once; each key reads the sheet as it is now.
  const keys = useRef<(e: KeyboardEvent) => void>(() => {});
  keys.current = (e: KeyboardEvent) => {
    if (e.key === 'Escape' && !channelsOpen) {
      e.preventDefault();
      close();
    } else if ((e.key === 'ArrowLeft' || e.key === 'ArrowRight') && !isTextTarget(e.target)) {
      const count = shownPages().length;
      if (count < 2) return;
      e.preventDefault();
      setIndex((i) => Math.min(count - 1, Math.max(0, i + (e.key === 'ArrowLeft' ? -1 : 1))));
    }
  };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => keys.current(e);
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const edit = (next: SocialPost | undefined) => {
    setPost(next);
    keeper.edit(next);
  };

  const film = content?.source.kind === 'video' ? content.source : null;
  const fmt = editorFormat(content, post);
  const title = content?.title ?? (typeof request.title === 'string' ? request.title : '');
  const fullText = fullPostText(post ?? { caption: '', hashtags: [] });

  // While a prepared delivery of images without blockers is shown, the preview shows exactly what is sent.
  const shownPages = (): PageRaster[] => {
    if (view !== 'share' && prepared && prepared.blockers.length === 0 && prepared.items[0]?.kind === 'image')
      return prepared.items.map((item, i) => ({
        pageId: item.pageId ?? String(i),
        width: item.width,
        height: item.height,
        src: convertFileSrc(item.path),
        label: translate('finish.sheet.pageN', { n: i + 1 }),
      }));
    return content?.pages ?? [];
  };

  const suggest: SuggestionRunner | undefined = useMemo(() => {
    if (!signedIn || !workspaceId) return undefined;
    const doc = content?.source.kind === 'document' ? content.source.document : null;
    const topic =
      (typeof request.topic === 'string' && request.topic) || (doc ? captionTopic(doc.title, doc.pages) : '') || (content?.title ?? '');
    return {
      run: async (current) => {
        try {
          return readCaptionSuggestion(await ksCaptionSuggestion(workspaceId, captionRequest(current, topic)));
        } catch (err) {
          throw new Error(captionErrorText(err));
        }
      },
    };
  }, [signedIn, workspaceId, request.topic, content]);

  const act = async (mode: Exclude<Busy, null>, work: () => Promise<{ line: string; reveal: string | null } | null>) => {
    if (busy || !content) return;
    setBusy(mode);
    setResult(null);
    try {
      const outcome = await work();
      if (outcome) setResult(outcome);
    } catch (err) {
      reportCode('export', err);
      showToast(errText(err instanceof Error ? err.message : err));
    } finally {
      setBusy(null);
    }
  };

  const save = () =>
    act('save', async () => {
      const outcome = await saveImages(shareDeps(), content!.rasters, title, format);
      return outcome && { line: outcome.line, reveal: outcome.firstPath };
    });

  const toPictures = (manual = false) =>
    act(manual ? 'manual' : 'photos', async () => {
      if (film) {
        if (manual) setMusicState('busy');
        try {
          const line = await addFilmToPictures(shareDeps(), film.path, fullText, manual);
          if (manual) setMusicState('done');
          return { line, reveal: film.path };
        } catch (err) {
          if (manual) setMusicState('idle');
          throw err;
        }
      }
      return { line: await addPagesToPictures(shareDeps(), content!.rasters, title, fullText), reveal: null };
    });

  const copyText = async () => {
    if (await writeClipboardText(fullText)) showToast(translate('finish.sheet.captionCopied'));
  };

  const goPublish = () => {
    keeper.flush();
    setView('publish');
  };

  const back = () => {
    setPrepared(null);
    setView('share');
  };

  const chooseFormat = (f: ImageFormat) => {
    setFormat(f);
    writeImageFormat(pageStorage(), f);
  };

  const project = useMemo(() => {
    if (!cloudProject || !content?.documentId || openDocumentId() !== content.documentId || cloudProject.workspaceId !== workspaceId) return null;
    return { id: cloudProject.id, revision: cloudProject.revision };
  }, [cloudProject, content?.documentId, workspaceId]);

  const pages = shownPages();
  const storyNote = !film && content?.pages[0] && fmt === 'story';
  const kicker =
    view === 'share' ? 'finish.sheet.kickerDone' : view === 'publish' ? 'finish.sheet.kickerPublish' : doneKicker;
  const ws = currentWorkspace();

  let body: ReactNode;
  if (view === 'done' && jobId) {
    body = <DoneView jobId={jobId} phone={phone} workspaceName={ws?.name} onKicker={setDoneKicker} onClose={close} />;
  } else if (view === 'publish') {
    body = (
      <PublishView
        source={content?.source ?? null}
        social={post}
        title={title}
        project={project}
        thumb={thumb}
        scheduleAt={typeof request.scheduleAt === 'string' ? request.scheduleAt : undefined}
        onBack={back}
        onPrepared={setPrepared}
        onAccount={setAccountName}
        onDone={(id) => {
          setJobId(id);
          setView('done');
        }}
        onOtherChannels={film ? () => setChannelsOpen(true) : undefined}
        channelsOpen={channelsOpen}
        onChannelsClose={() => setChannelsOpen(false)}
        filmPath={film?.path}
      />
    );
  } else {
    body = (
      <>
        <div className="fs-body">
          {storyNote ? <p className="fs-note">{translate('finish.sheet.storyNoCaption')}</p> : null}
          <PostTextEditor
            value={post}
            pages={(content?.pages ?? []).map((p) => ({ id: p.pageId, label: p.label ?? '' }))}
            onChange={edit}
            format={fmt}
            suggest={suggest}
          />
          <button type="button" className="btn xs fs-copy" disabled={fullText === ''} onClick={() => void copyText()}>
            {translate('finish.sheet.copyText')}
          </button>
          {film ? <ReelMusicNote state={musicState} disabled={Boolean(busy)} onManual={() => void toPictures(true)} /> : null}
          {request.onMoreFormats ? (
            <button
              type="button"
              className="fs-more-formats"
              onClick={() => {
                close();
                (request.onMoreFormats as () => void)();
              }}
            >
              {translate('finish.sheet.otherFormats')}
            </button>
          ) : null}
          {result ? (
            <div className="fs-result" role="status">
              <span>{result.line}</span>
              {result.reveal && !phone ? (
                <button type="button" className="btn xs" onClick={() => void opener.revealItemInDir(result.reveal!).catch(() => {})}>
                  {translate('finish.sheet.showInFinder')}
                </button>
              ) : null}
            </div>
          ) : null}
        </div>
        <footer className="fs-footer">
          <div className="fs-share-row">
            {!phone && !film ? (
              <div className="fs-save">
                <button type="button" className="btn" disabled={!content || Boolean(busy)} onClick={() => void save()}>
                  {busy === 'save'
                    ? translate('finish.sheet.saving')
                    : (content?.rasters.length ?? 0) > 1
                      ? translate('finish.sheet.saveImages', { n: content!.rasters.length })
                      : translate('finish.sheet.saveImage')}
                </button>
                <div className="fs-format" role="radiogroup" aria-label={translate('finish.sheet.fileFormat')}>
                  {(['png', 'jpeg'] as const).map((f) => (
                    <button key={f} type="button" role="radio" aria-checked={format === f} className={format === f ? 'on' : ''} onClick={() => chooseFormat(f)}>
                      {f === 'png' ? 'PNG' : 'JPEG'}
                    </button>
                  ))}
                </div>
              </div>
            ) : null}
            <button type="button" className="btn fs-photos" disabled={!content || Boolean(busy)} onClick={() => void toPictures()}>
              {busy === 'photos' ? translate('finish.sheet.preparing') : translate(phone ? 'finish.sheet.shareOrSave' : 'finish.sheet.addToPhotos')}
            </button>
          </div>
          <button type="button" className="btn primary fs-publish" disabled={!content} onClick={goPublish}>
            {translate('finish.sheet.kickerPublish')}
          </button>
        </footer>
      </>
    );
  }

  return (
    <div className="modal-overlay finish-overlay" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div
        className={`finish-sheet view-${view}`}
        role="dialog"
        aria-modal="true"
        aria-labelledby="fs-title"
        tabIndex={-1}
        ref={root}
        data-view={view}
        data-busy={busy ?? ''}
      >
        <div className="fs-grabber" aria-hidden="true" />
        <section className="fs-stage" aria-label={translate('finish.sheet.previewLabel')}>
          {loadError ? (
            <p className="fs-load-error" role="alert">
              {loadError}
            </p>
          ) : (
            <PostPreview
              pages={pages}
              video={content?.video ?? null}
              accountName={accountName}
              caption={fullText}
              loading={!content}
              framed={!phone}
              index={index}
              onIndex={setIndex}
            />
          )}
        </section>
        <section className="fs-panel">
          <header className="fs-header">
            <div>
              <span className="fs-kicker">{translate(kicker)}</span>
              <h2 id="fs-title">{title.trim() || translate('finish.sheet.untitled')}</h2>
              <span className="fs-meta">{metaLine(content, phone)}</span>
            </div>
            <button type="button" className="btn icon-only fs-close" aria-label={translate('common.close')} disabled={Boolean(busy)} onClick={close}>
              ×
            </button>
          </header>
          {body}
        </section>
      </div>
    </div>
  );
}
