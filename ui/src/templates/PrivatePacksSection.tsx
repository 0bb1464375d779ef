// The private template packs inside the templates view: their templates, and
// the import of a pack folder.
import { useEffect, useState } from 'react';
import { translate, translatePlural } from '../i18n';
import { dialog, errText, templateImportPack, templateList, templateRead } from '../ipc';
import type { UserTemplateSummary } from '../ipc/types';
import { guardDesignSwitch, parseDesignDocument } from '../project';
import { activePage } from '../project/model';
import { viewForDocument } from '../interim/reel';
import { useStore } from '../store';
import { loadPackFonts } from './packFonts';

export const packTemplates = (list: readonly UserTemplateSummary[]) => list.filter((t) => !!t.packName);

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
    s.setView(viewForDocument(doc));
  } catch (err) {
    s.showToast(errText(err instanceof Error ? err.message : err));
  } finally {
    useStore.getState().setBusy(null);
  }
}

export function PrivatePacksSection() {
  const [list, setList] = useState<UserTemplateSummary[]>([]);
  const [reading, setReading] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const reload = async () => {
    const all = await templateList().catch(() => [] as UserTemplateSummary[]);
    setList(packTemplates(Array.isArray(all) ? all : []));
  };
  useEffect(() => {
    void reload();
  }, []);

  const importPack = async () => {
    let chosen: string | string[] | null = null;
    try {
      chosen = await dialog.open({ directory: true, multiple: false, title: translate('start.private.chooseFolder') });
    } catch (err) {
      setError(errText(err));
      return;
    }
    const path = Array.isArray(chosen) ? chosen[0] : chosen;
    if (!path) return;
    setReading(true);
    setError(null);
    try {
      const added = await templateImportPack(path);
      await loadPackFonts();
      await reload();
      useStore.getState().showToast(translate('start.private.imported', { n: Array.isArray(added) ? added.length : 0 }));
    } catch (err) {
      setError(errText(err instanceof Error ? err.message : err));
    } finally {
      setReading(false);
    }
  };

  return (
    <section className="private-packs" data-section="private-packs">
      <div className="private-packs-head">
        <div>
          <h2>{translate('start.private.title')}</h2>
          <p>{translate('start.private.intro')}</p>
        </div>
        <button type="button" className="btn sm" data-pack-import disabled={reading} onClick={() => void importPack()}>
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
