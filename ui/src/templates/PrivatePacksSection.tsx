// The private template packs inside the templates view: their templates, and
// the import of a pack folder.
import { useEffect } from 'react';
import { create } from 'zustand';
import { translate, translatePlural } from '../i18n';
import { dialog, errText, templateImportPack, templateList, templateRead } from '../ipc';
import type { UserTemplateSummary } from '../ipc/types';
import { guardDesignSwitch, parseDesignDocument } from '../project';
import { activePage } from '../project/model';
import { isReelDocument } from '../reel/model';
import { useStore } from '../store';
import { loadPackFonts } from './packFonts';

export const packTemplates = (list: readonly UserTemplateSummary[]) => list.filter((t) => !!t.packName);

interface PrivatePacks {
  list: UserTemplateSummary[];
  reading: boolean;
  error: string | null;
  reload(): Promise<void>;
  /** Installs the pack in the folder, loads its fonts and lists it again; a failure is kept as the section's sentence. */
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
      await loadPackFonts();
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

/** Opens a pack template as a new unsaved copy. */
async function openPackTemplate(summary: UserTemplateSummary): Promise<void> {
  const s = useStore.getState();
  if (s.busy || !(await guardDesignSwitch())) return;
  s.setBusy(translate('start.home.openingTemplate'));
  try {
    const text = await templateRead(summary.id);
    await loadPackFonts().catch(() => {});
    const doc = parseDesignDocument(text, summary.name);
    const json = JSON.stringify(doc);
    const { w, h } = activePage(doc).doc;
    const path = `mall-${summary.id}`;
    s.setProject(null, json);
    s.setCloudProject(null);
    s.setEditor({ originalPath: path, previewPath: path, width: w, height: h, previewWidth: w, previewHeight: h, sizeBytes: json.length, hasAlpha: true, cacheDoc: true });
    s.setView(isReelDocument(doc) ? 'reel' : 'editor');
  } catch (err) {
    s.showToast(errText(err instanceof Error ? err.message : err));
  } finally {
    useStore.getState().setBusy(null);
  }
}

export function PrivatePacksSection() {
  const { list, reading, error, reload } = usePrivatePacks();
  useEffect(() => {
    void reload();
  }, [reload]);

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
      {list.length > 0 && (
        <div className="private-packs-grid">
          {list.map((t) => (
            <button key={t.id} type="button" className="private-pack-card" data-pack-template={t.id} title={translate('start.private.useTemplate')} onClick={() => void openPackTemplate(t)}>
              <span className="private-pack-thumb" style={{ aspectRatio: `${t.width || 1} / ${t.height || 1}` }}>
                {t.thumbnail && <img src={t.thumbnail} alt="" />}
              </span>
              <b>{t.name}</b>
              <small>
                {t.packName} · {translatePlural(t.pageCount, 'start.private.originalPageOne', 'start.private.originalPageMany')}
              </small>
            </button>
          ))}
        </div>
      )}
    </section>
  );
}
