// The series workspace over the editor for social designs and presentations:
// every page as a live card whose texts and name are edited in place, the
// page operations, and the series' output actions.
import { useEffect, useMemo, useState } from 'react';
import { translate } from '../../i18n';
import { FLUSH_SERIES_TEXT_EVENT } from '../../project';
import { handoffStore } from '../../clipvaneHandoff/store';
import { suitsFilm } from '../../reel/model';
import { makeReelFromCarousel } from '../../reel/open';
import { pageTexts, setPageTexts, type PageTexts } from '../../carousel/templates';
import { useStore } from '../../store';
import { exportDocument } from '../controller/exportActions';
import { twoDigits } from '../export/rules';
import { PageCardCanvas, type PageCardRole } from '../PageCardCanvas';
import { useEditorUi, useSession } from '../EditorView';
import { firstCardFirst } from './cardTurns';

const THUMBNAILS_AFTER_MS = 1500;

function readTexts(json: string): PageTexts {
  try {
    return pageTexts(json);
  } catch {
    return {};
  }
}

export function SeriesWorkspace() {
  const { editor, actions } = useSession();
  const pages = useEditorUi((s) => s.pages);
  const active = useEditorUi((s) => s.activeIndex);
  const title = useEditorUi((s) => s.title);
  const kind = useEditorUi((s) => s.kind);
  const [texts, setTexts] = useState<Record<string, PageTexts>>({});
  const [names, setNames] = useState<Record<string, string>>({});
  const [titleText, setTitleText] = useState<string | null>(null);
  const turns = useMemo(() => firstCardFirst(), []);

  // On opening: interactions end, the active page is synchronised and missing thumbnails
  // are built once the cards have drawn. A page's role texts are read when it is first
  // edited, not all at once: 30 pages of photos are a lot of JSON to read up front.
  useEffect(() => {
    let later = 0;
    // The live page behind loads once the first card is on screen.
    void turns.shown.then(() => editor.seriesPageDrawn());
    void editor.whenReady().then(async () => {
      editor.settle();
      await editor.syncCurrentPage();
      later = window.setTimeout(() => void editor.refreshThumbnails(), THUMBNAILS_AFTER_MS);
    });
    return () => {
      clearTimeout(later);
      // Closed before a card was drawn: the live page loads now.
      editor.seriesPageDrawn();
    };
  }, [editor, turns]);

  const textsOf = (page: { id: string; canvas: string }): PageTexts => texts[page.id] ?? readTexts(page.canvas);

  const close = () => editor.ui.setState({ seriesOpen: false });
  const n = pages.length;

  const commitText = async (index: number, role: PageCardRole, text: string) => {
    const page = editor.pages[index];
    if (!page) return;
    setTexts((t) => ({ ...t, [page.id]: { ...textsOf(page), [role]: text } }));
    await editor.appendToPage(index, setPageTexts(page.canvas, { [role]: text }), 'editor.history.text');
  };

  const applyName = async (index: number) => {
    const page = editor.pages[index];
    if (!page) return;
    const pending = names[page.id];
    const name = pending?.trim() ? pending.trim() : page.name;
    const canvas = texts[page.id] ? setPageTexts(page.canvas, texts[page.id]) : page.canvas;
    setNames(({ [page.id]: _dropped, ...rest }) => rest);
    if (name === page.name && canvas === page.canvas) return;
    editor.renamePage(index, name);
    if (canvas !== page.canvas) await editor.appendToPage(index, canvas, 'editor.history.text');
    void editor.refreshThumbnails();
  };

  const fineTune = async (index: number) => {
    window.dispatchEvent(new Event(FLUSH_SERIES_TEXT_EVENT));
    await applyName(index);
    close();
    await editor.switchPage(index, { save: false });
    editor.fit();
  };

  const makeReel = () => {
    window.dispatchEvent(new Event(FLUSH_SERIES_TEXT_EVENT));
    const doc = editor.captureDocument({ full: true });
    if (!doc) return;
    const s = useStore.getState();
    if (doc.reel) {
      editor.env.replaceStoreDesign(doc);
      s.setView('reel');
    } else {
      void makeReelFromCarousel(doc);
    }
  };

  const film = suitsFilm({ reel: editor.meta.reel, pages: editor.pages });
  return (
    <div className={`series-workspace${kind === 'presentation' ? ' kind-presentation' : ''}`}>
      <div className="series-toolbar">
        <div className="series-identity">
          <input
            className="series-name"
            value={titleText ?? title}
            aria-label={translate('editor.series.documentName')}
            onChange={(e) => setTitleText(e.target.value)}
            onBlur={() => {
              if (titleText !== null) editor.setTitle(titleText);
              setTitleText(null);
            }}
          />
          <span className="mono">{n === 1 ? translate('editor.exportView.pageOne', { n }) : translate('editor.exportView.pageMany', { n })}</span>
        </div>
        <div className="series-actions">
          {actions.has('replaceImageAll') ? (
            <button type="button" onClick={() => actions.run('replaceImageAll')}>
              {translate('editor.series.replaceImageAll')}
            </button>
          ) : null}
          {kind === 'social' ? (
            <button type="button" className="series-reel" onClick={makeReel}>
              {translate(editor.meta.reel ? 'editor.series.backToReel' : 'editor.series.makeReel')}
            </button>
          ) : null}
          {film ? (
            <button
              type="button"
              onClick={() => {
                const doc = editor.captureDocument({ full: true });
                if (doc) handoffStore.getState().openHandoff({ document: doc });
              }}
            >
              {translate('editor.series.openInClipvane')}
            </button>
          ) : null}
          <button type="button" onClick={() => editor.ui.setState({ dialog: 'bulk' })}>
            {translate('editor.series.fill')}
          </button>
          <button type="button" onClick={() => editor.ui.setState({ dialog: 'variants' })}>
            {translate('editor.variants.title')}
          </button>
          {kind === 'presentation' && actions.has('present') ? (
            <button type="button" onClick={() => actions.run('present')}>
              {translate('editor.series.present')}
            </button>
          ) : null}
        </div>
        <div className="series-output-actions">
          {actions.has('saveAsTemplate') ? (
            <button type="button" onClick={() => actions.run('saveAsTemplate')}>
              {translate('editor.series.saveAsTemplate')}
            </button>
          ) : null}
          {actions.has('saveProject') ? (
            <button type="button" onClick={() => actions.run('saveProject')}>
              {translate('common.save')}
            </button>
          ) : null}
          {kind === 'presentation' ? (
            <>
              <button type="button" className="primary" onClick={() => void exportDocument(editor, 'pdf')}>
                PDF
              </button>
              <button type="button" className="primary" onClick={() => void exportDocument(editor, 'pptx')}>
                PowerPoint
              </button>
            </>
          ) : (
            <button type="button" className="primary" onClick={() => useStore.getState().openFinish({ source: 'editor', onMoreFormats: () => editor.ui.setState({ tab: 'export', seriesOpen: false }) })}>
              {translate('common.done')}
            </button>
          )}
        </div>
      </div>
      <div className="series-pages">
        {pages.map((p, i) => {
          const page = editor.pages[i];
          if (!page) return null;
          return (
            <article key={p.id} className={`series-page${i === active ? ' on' : ''}`} data-page={i}>
              <div className="series-page-head">
                <span className="mono">{twoDigits(i + 1)}</span>
                <input
                  value={names[p.id] ?? p.name}
                  aria-label={translate('editor.series.pageNameN', { n: i + 1 })}
                  onChange={(e) => setNames((m) => ({ ...m, [p.id]: e.target.value }))}
                  onBlur={() => void applyName(i)}
                />
                <button type="button" title={translate('editor.page.moveLeft')} disabled={i === 0} onClick={() => void editor.movePageBy(i, -1)}>
                  ←
                </button>
                <button type="button" title={translate('editor.page.moveRight')} disabled={i === n - 1} onClick={() => void editor.movePageBy(i, 1)}>
                  →
                </button>
              </div>
              <div className="series-preview">
                <PageCardCanvas canvasJson={page.canvas} width={page.doc.w} height={page.doc.h} pageIndex={i} onCommit={(role, text) => void commitText(i, role, text)} turns={turns} className="series-direct-canvas" />
                <button type="button" className="series-fine-tune" title={translate('editor.series.fineTuneTitle')} onClick={() => void fineTune(i)}>
                  {translate('editor.series.fineTune')}
                </button>
              </div>
              <div className="series-page-actions">
                <button type="button" onClick={() => void editor.duplicatePageAt(i)}>
                  {translate('editor.page.duplicate')}
                </button>
                {n > 1 ? (
                  <button type="button" className="danger" onClick={() => void editor.deletePageAt(i)}>
                    {translate('editor.page.delete')}
                  </button>
                ) : null}
              </div>
            </article>
          );
        })}
        <button type="button" className="series-add-page" onClick={() => void editor.duplicatePageAt(n - 1)}>
          <span aria-hidden="true">+</span>
          <span>{translate('editor.page.duplicate')}</span>
        </button>
      </div>
    </div>
  );
}
