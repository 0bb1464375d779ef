import { useEffect, useRef } from 'react';
import { translate } from '../i18n';
import { useStore } from '../store';
import { SHORTCUT_ROWS, shortcutRowLabel } from './shortcuts';

export function ShortcutsPopover() {
  const platform = useStore((s) => s.platform);
  const close = () => useStore.getState().setShortcutsOpen(false);
  const dialog = useRef<HTMLDivElement>(null);
  useEffect(() => dialog.current?.focus(), []);
  const title = translate('work.app.shortcuts');
  return (
    <>
      <div className="shortcut-backdrop" onClick={close} />
      <div className="shortcut-popover" role="dialog" aria-label={title} tabIndex={-1} ref={dialog}>
        <div className="shortcut-popover-head">
          <h2>{title}</h2>
          <button type="button" aria-label={translate('common.close')} onClick={close}>
            ×
          </button>
        </div>
        <ul className="shortcut-list">
          {SHORTCUT_ROWS.map((row) => (
            <li key={row.textKey}>
              <span>{translate(row.textKey)}</span>
              <kbd>{shortcutRowLabel(row, platform)}</kbd>
            </li>
          ))}
        </ul>
      </div>
    </>
  );
}
