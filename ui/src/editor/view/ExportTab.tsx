// The export tab: quick exports, the whole design as PDF or PowerPoint, the
// presets and their results, the output folder and the finish flow.
import { useEffect, useState } from 'react';
import { decimalText, translate } from '../../i18n';
import { dialog, errText, opener } from '../../ipc';
import { useStore } from '../../store';
import { handoffStore } from '../../clipvaneHandoff/store';
import { suitsFilm } from '../../reel/model';
import { presetLabel } from '../export/rules';
import { addToPictures, copyPageImage, currentOutputFolder, exportDocument, exportPresets, savePngs, shownPath } from '../controller/exportActions';
import { useEditorUi, useSession } from '../EditorView';
import { Icon } from './icons';

function sizeText(bytes: number): string {
  return bytes >= 1_000_000 ? `${decimalText(bytes / 1_000_000)} MB` : `${Math.max(1, Math.round(bytes / 1000))} kB`;
}

export function PresetList() {
  const presets = useStore((s) => s.presets);
  const selected = useStore((s) => s.selectedIds);
  const toggle = useStore((s) => s.toggleSelected);
  return (
    <div className="preset-list">
      {presets.map((p) => (
        <label key={p.id} className={`preset-row${selected.includes(p.id) ? ' on' : ''}`} data-preset={p.id}>
          <input type="checkbox" className="preset-check" checked={selected.includes(p.id)} onChange={() => toggle(p.id)} />
          <span className="preset-name">{p.name}</span>
          <span className="preset-meta">{presetLabel(p)}</span>
        </label>
      ))}
    </div>
  );
}

function OutputFolder() {
  const { editor } = useSession();
  const outDir = useStore((s) => s.outDir);
  const [shown, setShown] = useState('');
  useEffect(() => {
    let alive = true;
    void currentOutputFolder(editor).then(async (folder) => {
      if (alive) setShown(folder ? await shownPath(folder) : '');
    });
    return () => {
      alive = false;
    };
  }, [editor, outDir]);
  return (
    <div className="outdir-row">
      <span className="outdir" title={shown} dir="rtl">
        <bdi>{shown}</bdi>
      </span>
      <button
        type="button"
        className="btn xs"
        onClick={async () => {
          const folder = await dialog.open({ directory: true, title: translate('editor.exportPanel.changeFolder') }).catch(() => null);
          if (typeof folder === 'string') useStore.getState().setOutDir(folder);
        }}
      >
        {translate('editor.exportPanel.changeFolder')}
      </button>
      {outDir ? (
        <button type="button" className="btn xs" onClick={() => useStore.getState().setOutDir(null)}>
          {translate('editor.exportPanel.defaultFolder')}
        </button>
      ) : null}
    </div>
  );
}

export function ExportTab() {
  const { editor } = useSession();
  const pages = useEditorUi((s) => s.pages.length);
  const active = useEditorUi((s) => s.activeIndex);
  const exporting = useEditorUi((s) => s.exporting);
  const results = useEditorUi((s) => s.exportResults);
  const selected = useStore((s) => s.selectedIds.length);
  const [more, setMore] = useState(false);
  const formats = selected;
  return (
    <section className="tool-section grow" data-section="export">
      <div className="export-section-label">{translate('editor.exportPanel.quick')}</div>
      <div className="quick-export-card">
        <div className="quick-export-actions">
          <button type="button" disabled={exporting} onClick={() => void savePngs(editor)} data-export="png">
            <span aria-hidden="true">⤓</span>
            {pages > 1 ? translate('editor.exportPanel.savePngs', { n: pages }) : translate('editor.exportPanel.savePng')}
          </button>
          <button type="button" className="photos-export-button" disabled={exporting} onClick={() => void addToPictures(editor)} data-export="photos">
            <span aria-hidden="true">▣</span>
            {pages > 1 ? translate('editor.exportPanel.addPagesToPhotos', { n: pages }) : translate('editor.exportPanel.addToPhotos')}
          </button>
          <button type="button" disabled={exporting} onClick={() => void copyPageImage(editor)} title={translate('editor.exportPanel.copyTitle')} data-export="copy">
            <span aria-hidden="true">
              <Icon name="copy" size={14} />
            </span>
            {translate('common.copy')}
          </button>
        </div>
      </div>

      <div className="export-section-label">{translate('editor.exportPanel.wholeDocument')}</div>
      <div className="document-export-card">
        <div className="kicker">{pages === 1 ? translate('editor.exportPanel.pagesInFileOne', { n: pages }) : translate('editor.exportPanel.pagesInFileMany', { n: pages })}</div>
        <div className="document-export-actions">
          <button type="button" disabled={exporting} onClick={() => void exportDocument(editor, 'pdf')} data-export="pdf">
            PDF
          </button>
          <button type="button" disabled={exporting} onClick={() => void exportDocument(editor, 'pptx')} data-export="pptx">
            PowerPoint
          </button>
        </div>
      </div>

      <div className="export-section-label">{translate('editor.exportPanel.imageFormats')}</div>
      <PresetList />
      <OutputFolder />
      <button type="button" className="btn primary current-page-export" disabled={exporting || formats === 0} onClick={() => void exportPresets(editor, { ownSize: false, onlyActive: false })} data-export="presets">
        {exporting
          ? translate('editor.exportPanel.exporting')
          : pages > 1
            ? translate('editor.exportPanel.exportPagesFormats', { pages, formats })
            : translate('editor.exportPanel.exportFormats', { formats })}
      </button>
      <details className="export-more" open={more} onToggle={(e) => setMore((e.target as HTMLDetailsElement).open)}>
        <summary>{translate('editor.exportPanel.more')}</summary>
        <button type="button" className="btn native-pages-export" disabled={exporting} onClick={() => void exportPresets(editor, { ownSize: true, onlyActive: false })}>
          {translate('editor.exportPanel.nativeSizes')}
        </button>
        <button type="button" className="btn" disabled={exporting || formats === 0} onClick={() => void exportPresets(editor, { ownSize: false, onlyActive: true })}>
          {translate('editor.exportPanel.onlyPage', { n: active + 1 })}
        </button>
      </details>
      {results.length > 0 ? (
        <div className="results">
          {results.map((r, i) => (
            <div key={`${r.outPath}-${i}`} className={`result-row${r.ok ? '' : ' failed'}`}>
              <div className="result-main">
                <span className="result-name">{r.presetName}</span>
                <span className="result-meta">{r.ok ? `${r.width}×${r.height} · ${sizeText(r.bytesOut)}` : errText(r.error)}</span>
              </div>
              {r.ok ? (
                <button type="button" className="btn xs" onClick={() => opener.revealItemInDir(r.outPath).catch(() => {})}>
                  {translate('common.show')}
                </button>
              ) : null}
            </div>
          ))}
        </div>
      ) : null}

      <div className="export-section-label">{translate('editor.exportPanel.post')}</div>
      <button type="button" className="btn finish-open-button" onClick={() => useStore.getState().openFinish({ source: 'editor', onMoreFormats: () => editor.ui.setState({ tab: 'export' }) })}>
        {translate('editor.exportPanel.previewShare')}
      </button>
      <button type="button" className="btn kestro-draft-button" title={translate('editor.exportPanel.sendTitle')} onClick={() => useStore.getState().openFinish({ source: 'editor', intent: 'publish', onMoreFormats: () => editor.ui.setState({ tab: 'export' }) })}>
        {translate('editor.exportPanel.send')}
      </button>
      {suitsFilm({ reel: editor.meta.reel, pages: editor.pages }) ? (
        <button
          type="button"
          className="btn finish-clipvane-button"
          onClick={() => {
            const doc = editor.captureDocument({ full: true });
            if (doc) handoffStore.getState().openHandoff({ document: doc });
          }}
        >
          {translate('editor.series.openInClipvane')}
        </button>
      ) : null}
    </section>
  );
}
