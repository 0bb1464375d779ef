// The page strip under the canvas: the pages with thumbnails, a new blank
// page and the page operations.
import { translate } from '../../i18n';
import { twoDigits } from '../export/rules';
import { useEditorUi, useSession } from '../EditorView';

export function PageStrip() {
  const { editor, actions } = useSession();
  const pages = useEditorUi((s) => s.pages);
  const active = useEditorUi((s) => s.activeIndex);
  const n = pages.length;
  return (
    <div className="page-strip">
      <button type="button" className="page-strip-label" onClick={() => actions.run('showAllPages')} title={translate('editor.strip.showAll')}>
        <span>{translate('editor.strip.allPages')}</span>
        <span className="mono">{n === 1 ? translate('editor.exportView.pageOne', { n }) : translate('editor.exportView.pageMany', { n })}</span>
      </button>
      <div className="page-list" role="listbox" aria-label={translate('common.pages')}>
        {pages.map((p, i) => (
          <button
            key={p.id}
            type="button"
            role="option"
            aria-selected={i === active}
            className={`page-card${i === active ? ' on' : ''}`}
            data-page={i}
            onClick={() => editor.setActivePageIndex(i)}
          >
            <span className="page-thumb">{p.thumbnail ? <img alt="" src={p.thumbnail} /> : <span className="page-empty" />}</span>
            <span className="page-card-meta">
              <b>{twoDigits(i + 1)}</b>
              <span>{p.name}</span>
            </span>
          </button>
        ))}
        <button type="button" className="page-add" onClick={() => void editor.addBlankPage()}>
          <span aria-hidden="true">+</span>
          <span>{translate('editor.strip.newBlankPage')}</span>
        </button>
      </div>
      <div className="page-strip-actions">
        <button type="button" className="btn xs" title={translate('editor.strip.duplicateTitle')} onClick={() => void editor.duplicatePageAt(active)}>
          {translate('editor.page.duplicate')}
        </button>
        <button type="button" className="btn xs icon-only" title={translate('editor.page.moveLeft')} disabled={active <= 0} onClick={() => void editor.movePageBy(active, -1)}>
          ←
        </button>
        <button type="button" className="btn xs icon-only" title={translate('editor.page.moveRight')} disabled={active >= n - 1} onClick={() => void editor.movePageBy(active, 1)}>
          →
        </button>
        <button type="button" className="btn xs accent-soft" title={translate('editor.strip.formatTitle')} onClick={() => editor.ui.setState({ dialog: 'variants' })}>
          {translate('editor.variants.title')}
        </button>
        <button type="button" className="btn xs" title={translate('editor.strip.fillTitle')} onClick={() => editor.ui.setState({ dialog: 'bulk' })}>
          {translate('editor.series.fill')}
        </button>
        <button type="button" className="btn xs danger" disabled={n <= 1} onClick={() => void editor.deletePageAt(active)}>
          {translate('editor.page.delete')}
        </button>
      </div>
    </div>
  );
}
