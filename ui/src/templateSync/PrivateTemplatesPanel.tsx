// The private original templates of installed template packs, inside the
// templates view: import a pack folder, look through a template's pages, sync
// it privately, and open a copy once the person confirmed the workspace.
import { useEffect, useState } from 'react';
import { create } from 'zustand';
import { translate, translatePlural } from '../i18n';
import { dialog, errText, templateImportPack, templateList, templateRead } from '../ipc';
import type { UserTemplateSummary } from '../ipc/types';
import { guardDesignSwitch, parseDesignDocument, type DesignDocument } from '../project';
import { newDesignId } from '../project/model';
import { useStore } from '../store';
import { loadPrivateTemplateFonts } from './sync';
import { TemplateSyncToggle } from './TemplateSyncToggle';

export const packTemplates = (list: readonly UserTemplateSummary[]) => list.filter((t) => !!t.packName);

interface PrivatePacks {
  list: UserTemplateSummary[];
  reading: boolean;
  error: string | null;
  reload(): Promise<void>;
  /** Installs the pack in the folder, loads its fonts and lists it again; a failure is kept as the panel's sentence. */
  importFolder(path: string): Promise<void>;
}

export const usePrivatePacks = create<PrivatePacks>()((set, get) => ({
  list: [],
  reading: false,
  error: null,
  async reload() {
    const all = await templateList().catch(() => [] as UserTemplateSummary[]);
    set({ list: packTemplates(Array.isArray(all) ? all : []) });
  },
  async importFolder(path) {
    if (get().reading) return;
    set({ reading: true, error: null });
    try {
      const added = await templateImportPack(path);
      await loadPrivateTemplateFonts();
      await get().reload();
      useStore.getState().showToast(translate('start.private.imported', { n: Array.isArray(added) ? added.length : 0 }));
    } catch (err) {
      set({ error: errText(err instanceof Error ? err.message : err) });
    } finally {
      set({ reading: false });
    }
  },
}));

async function chooseFolder(): Promise<void> {
  let chosen: string | string[] | null = null;
  try {
    chosen = await dialog.open({ directory: true, multiple: false, title: translate('start.private.chooseFolder') });
  } catch (err) {
    usePrivatePacks.setState({ error: errText(err) });
    return;
  }
  const path = Array.isArray(chosen) ? chosen[0] : chosen;
  if (path) await usePrivatePacks.getState().importFolder(path);
}

type State = ReturnType<typeof useStore.getState>;

/** The chosen workspace as the account lists it; none when it is not among the account's workspaces. */
function listedWorkspace(s: State) {
  const ws = s.account?.workspaces?.find((w) => w.id === s.ksWorkspaceId);
  return ws ? { id: ws.id, name: ws.name ?? '', slug: ws.slug ?? '' } : null;
}

/**
 * Asks, while Kestro is connected, whether the current workspace is the right
 * one for the pack's images and texts. Answers the workspace id to compare
 * against later ('' when not connected), or null when opening must stop.
 */
export async function confirmPrivateWorkspace(name: string): Promise<string | null> {
  const s = useStore.getState();
  if (!s.account?.signedIn) return '';
  const ws = listedWorkspace(s);
  if (!ws) {
    s.showToast(translate('start.private.chooseWorkspace'));
    return null;
  }
  const ok = await dialog.confirm(translate('start.private.confirmMessage', { name, workspace: ws.name, slug: ws.slug }), {
    title: translate('start.private.confirmTitle'),
    kind: 'warning',
    okLabel: translate('start.private.confirmOk'),
    cancelLabel: translate('common.cancel'),
  });
  if (!ok) return null;
  if (useStore.getState().ksWorkspaceId !== ws.id) {
    useStore.getState().showToast(translate('start.private.workspaceChanged'));
    return null;
  }
  return ws.id;
}

/** The copy a pack template opens as: no post, a new id, the chosen page active. */
export function privateCopy(text: string, name: string, pageIndex: number): DesignDocument {
  const doc = parseDesignDocument(text, name);
  delete doc.social;
  doc.id = newDesignId();
  const page = doc.pages[Math.min(Math.max(0, pageIndex), doc.pages.length - 1)];
  if (page) doc.activePageId = page.id;
  return doc;
}

async function openPrivateTemplate(summary: UserTemplateSummary, pageIndex: number): Promise<void> {
  if (useStore.getState().busy) return;
  const confirmed = await confirmPrivateWorkspace(summary.name);
  if (confirmed === null) return;
  if (!(await guardDesignSwitch())) return;
  // The workspace is compared once more after the person agreed to leave their work.
  if (confirmed && useStore.getState().ksWorkspaceId !== confirmed) {
    useStore.getState().showToast(translate('start.private.workspaceChanged'));
    return;
  }
  const s = useStore.getState();
  s.setBusy(translate('start.home.openingTemplate'));
  try {
    const text = await templateRead(summary.id);
    await loadPrivateTemplateFonts().catch(() => {});
    const doc = privateCopy(text, summary.name, pageIndex);
    const json = JSON.stringify(doc);
    const page = doc.pages.find((p) => p.id === doc.activePageId) ?? doc.pages[0];
    const { w, h } = page.doc;
    s.setProject(null, json);
    s.setCloudProject(null);
    s.setEditorMode('design');
    s.setEditor({
      originalPath: doc.title,
      previewPath: `private-template-${doc.id}`,
      width: w,
      height: h,
      previewWidth: w,
      previewHeight: h,
      sizeBytes: json.length,
      hasAlpha: true,
      cacheDoc: true,
    });
    s.setView('editor');
  } catch (err) {
    s.showToast(errText(err instanceof Error ? err.message : err));
  } finally {
    useStore.getState().setBusy(null);
  }
}

interface Preview {
  template: UserTemplateSummary;
  pages: { id: string; w: number; h: number; src: string | null }[];
}

async function previewOf(template: UserTemplateSummary): Promise<Preview> {
  const text = await templateRead(template.id);
  await loadPrivateTemplateFonts().catch(() => {});
  const doc = parseDesignDocument(text, template.name);
  const { renderStoredPage } = await import('../editor/render/renderPage');
  const pages = [];
  for (const page of doc.pages) {
    let src: string | null = page.thumbnail ?? null;
    if (!src) {
      try {
        src = (await renderStoredPage(page.canvas, page.doc, { maxSide: 360, format: 'jpeg', quality: 0.82 })).dataUrl;
      } catch {
        src = null;
      }
    }
    pages.push({ id: page.id, w: page.doc.w, h: page.doc.h, src });
  }
  return { template, pages };
}

function TemplatePreview({ preview, onBack }: { preview: Preview; onBack(): void }) {
  const { template, pages } = preview;
  return (
    <div className="private-preview" data-private-preview={template.id}>
      <div className="private-preview-head">
        <button type="button" className="btn sm" onClick={onBack}>
          {translate('start.private.back')}
        </button>
        <b>{template.name}</b>
        <TemplateSyncToggle template={template} compact />
        <button type="button" className="btn sm primary" onClick={() => void openPrivateTemplate(template, 0)}>
          {pages.length === 1 ? translate('start.private.useTemplate') : translate('start.private.useAll', { n: pages.length })}
        </button>
      </div>
      <div className="private-preview-pages">
        {pages.map((p, i) => (
          <button
            key={p.id}
            type="button"
            className="private-preview-page"
            title={translate('start.private.openFrom', { n: i + 1 })}
            onClick={() => void openPrivateTemplate(template, i)}
          >
            <span className="private-pack-thumb" style={{ aspectRatio: `${p.w || 1} / ${p.h || 1}` }}>
              {p.src && <img src={p.src} alt={translate('start.private.originalAlt', { n: i + 1 })} />}
            </span>
          </button>
        ))}
      </div>
    </div>
  );
}

export function PrivateTemplatesPanel() {
  const { list, reading, error, reload } = usePrivatePacks();
  const [preview, setPreview] = useState<Preview | null>(null);
  const [opening, setOpening] = useState(false);
  useEffect(() => {
    void reload();
  }, [reload]);

  const choose = async (t: UserTemplateSummary) => {
    setOpening(true);
    try {
      setPreview(await previewOf(t));
    } catch (err) {
      usePrivatePacks.setState({ error: errText(err instanceof Error ? err.message : err) });
    } finally {
      setOpening(false);
    }
  };

  return (
    <section className="private-packs" data-section="private-packs">
      <div className="private-packs-head">
        <div>
          <h2>{translate('start.private.title')}</h2>
          <p>{translate('start.private.intro')}</p>
        </div>
        <button type="button" className="btn sm" data-pack-import disabled={reading} onClick={() => void chooseFolder()}>
          {translate(reading ? 'start.private.reading' : 'start.private.import')}
        </button>
      </div>
      {error && (
        <p className="private-packs-error" role="alert" data-pack-error>
          {error}
        </p>
      )}
      {preview ? (
        <TemplatePreview preview={preview} onBack={() => setPreview(null)} />
      ) : (
        list.length > 0 && (
          <div className="private-packs-grid">
            {list.map((t) => (
              <div key={t.id} className="private-pack-card" data-pack-template={t.id}>
                <button type="button" className="private-pack-open" disabled={opening} onClick={() => void choose(t)}>
                  <span className="private-pack-thumb" style={{ aspectRatio: `${t.width || 1} / ${t.height || 1}` }}>
                    {t.thumbnail && <img src={t.thumbnail} alt="" />}
                  </span>
                  <b>{t.name}</b>
                  <small>
                    {t.packName} · {translatePlural(t.pageCount, 'start.private.originalPageOne', 'start.private.originalPageMany')}
                  </small>
                </button>
                <TemplateSyncToggle template={t} compact />
              </div>
            ))}
          </div>
        )
      )}
    </section>
  );
}
