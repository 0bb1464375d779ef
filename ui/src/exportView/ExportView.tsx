// The export view: what an export will produce from the open design or the
// carousel being written, with each page's file name, the presets and the
// file count, before the editor's export panel takes over.
import { useMemo, useState } from 'react';
import { buildCarouselPages, buildSpecFromWork } from '../carousel/build';
import { allCarouselTemplates, findCarouselTemplate } from '../carousel/templates';
import { translate } from '../i18n';
import { openWorkInEditor } from '../work/handoff';
import { useStore } from '../store';
import { activeProfile } from '../editor/brand';
import { PageCardCanvas } from '../editor/PageCardCanvas';
import { PresetList } from '../editor/view/ExportTab';
import { firstLogo, useBrandLogo } from './brandLogo';
import { fileCountText, openDesign, pageFileCaption, shownSource, type ExportSource, type SourcePage } from './sources';
import './exportView.css';

function pageCount(n: number): string {
  return n === 1 ? translate('editor.exportView.pageOne', { n }) : translate('editor.exportView.pageMany', { n });
}

export function ExportView() {
  const editor = useStore((s) => s.editor);
  const projectJson = useStore((s) => s.projectJson);
  const work = useStore((s) => s.work);
  const presets = useStore((s) => s.presets);
  const selectedIds = useStore((s) => s.selectedIds);
  const [chosen, setChosen] = useState<ExportSource | null>(null);

  const design = useMemo(() => openDesign(projectJson, !!editor), [projectJson, editor]);
  const profile = useMemo(() => activeProfile(), []);
  const template = useMemo(() => findCarouselTemplate(allCarouselTemplates(), work.templateId) ?? null, [work.templateId]);
  const logoSource = work.useProfile && profile ? firstLogo(profile.logos) : null;
  const logo = useBrandLogo(logoSource);

  const built = useMemo(() => {
    try {
      const seeds = buildCarouselPages(buildSpecFromWork(work, template, profile, logo.logo));
      return { pages: seeds.map((s): SourcePage => ({ name: s.name, w: s.width, h: s.height, canvas: s.canvas })), error: null as string | null };
    } catch (err) {
      return { pages: [] as SourcePage[], error: err instanceof Error ? err.message : String(err) };
    }
  }, [work, template, profile, logo.logo]);

  const source = shownSource(chosen, !!design, built.pages.length);
  const selected = presets.filter((p) => selectedIds.includes(p.id));
  const pages: SourcePage[] = source === 'design' && design ? design.pages.map((p) => ({ name: p.name, w: p.doc.w, h: p.doc.h, canvas: p.canvas })) : source === 'work' ? built.pages : [];
  const title =
    source === 'design' && design ? design.title : work.name.trim() || translate('editor.exportView.untitledCarousel');
  const files = pages.length * selected.length;
  const back = () => useStore.getState().setView(design ? 'editor' : 'work');

  const exportNow = () => {
    const s = useStore.getState();
    if (source === 'work') {
      if (!openWorkInEditor({ template, profile, logo: logo.logo }, 0)) return;
    }
    s.setEditorMode('design');
    s.setEditorTab('export');
    s.setView('editor');
  };

  if (!source || pages.length === 0) {
    const failed = !!built.error && !design;
    return (
      <section className="export-view empty" data-export-source="none">
        <div className="destination-empty-card">
          <h2>{translate(failed ? 'editor.exportView.needsRoomTitle' : 'editor.exportView.emptyTitle')}</h2>
          <p>{failed ? translate('editor.exportView.needsRoomBody', { error: built.error }) : translate('editor.exportView.emptyBody')}</p>
          <button type="button" className="btn sm primary" onClick={() => useStore.getState().setView('work')}>
            {translate('editor.exportView.toDesign')}
          </button>
        </div>
      </section>
    );
  }

  const summary =
    source === 'design'
      ? translate('editor.exportView.openDesignSummary', { pages: pages.length })
      : translate('editor.exportView.workSummary', {
          n: pages.length,
          template: template?.name ?? '',
          profile: work.useProfile && profile ? profile.name : translate('editor.exportView.noProfile'),
        });
  const hint = source === 'design' ? 'editor.exportView.hintDesign' : design ? 'editor.exportView.hintRebuild' : 'editor.exportView.hintWork';
  return (
    <section className="export-view" data-export-source={source}>
      <div className="export-preview">
        <div className="export-head">
          <button type="button" className="export-back" aria-label={translate('common.back')} onClick={back}>
            ←
          </button>
          <div>
            <h2>{title}</h2>
            <p>{summary}</p>
          </div>
        </div>
        {design && built.pages.length > 0 ? (
          <div className="export-choice" role="radiogroup" aria-label={translate('editor.exportView.whatToExport')}>
            <span>{translate('editor.exportView.whatToExport')}</span>
            <button type="button" className={`chip${source === 'design' ? ' on' : ''}`} onClick={() => setChosen('design')}>
              {translate('editor.exportView.openDesign')} · {pageCount(design.pages.length)}
            </button>
            <button type="button" className={`chip${source === 'work' ? ' on' : ''}`} onClick={() => setChosen('work')}>
              {translate('editor.exportView.workText')} · {pageCount(built.pages.length)}
            </button>
          </div>
        ) : null}
        <div className="export-grid">
          {pages.map((p, i) => (
            <figure key={`${source}-${i}`} className="export-page">
              <div className="export-page-art">
                <PageCardCanvas canvasJson={p.canvas} width={p.w} height={p.h} pageIndex={i} editable={false} />
              </div>
              <figcaption>
                <em>{String(i + 1).padStart(2, '0')}</em> {pageFileCaption(title, i, selected)}
              </figcaption>
            </figure>
          ))}
        </div>
      </div>
      <aside className="export-settings">
        <h3>{translate('editor.exportView.settings')}</h3>
        <div className="export-formats">
          <PresetList />
        </div>
        <div className="export-summary">
          <strong>{fileCountText(files)}</strong>
          <span>{translate('editor.exportView.pagesTimesFormats', { pages: pages.length, formats: selected.length })}</span>
        </div>
        <div className="export-foot">
          <button type="button" className="export-go" disabled={files === 0 || (source === 'work' && !logo.ready)} onClick={exportNow}>
            {files === 1 ? translate('editor.exportView.exportFilesOne', { n: files }) : translate('editor.exportView.exportFilesMany', { n: files })}
          </button>
          <p>{translate(hint)}</p>
        </div>
      </aside>
    </section>
  );
}
