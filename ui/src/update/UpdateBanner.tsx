import { useEffect, useState } from 'react';
import { translate } from '../i18n';
import { insideShell } from '../platform';
import { createBanner, type BannerShown } from './banner';
import { listenUpdates, type ListenFn } from './listen';

export interface UpdateBannerProps {
  // For tests and stories; the shell's event interface otherwise.
  listen?: ListenFn;
}

// The status card in the bottom-left corner; mounted once by the root view for the life of the page.
export function UpdateBanner({ listen }: UpdateBannerProps = {}) {
  const [shown, setShown] = useState<BannerShown | null>(null);
  const [banner] = useState(() => createBanner(setShown));
  useEffect(() => {
    if (!listen && !insideShell()) return;
    const stop = listenUpdates((state) => banner.receive(state), listen);
    return () => {
      stop();
      banner.dispose();
    };
  }, [banner, listen]);
  return <UpdateBannerView shown={shown} onHide={() => banner.hide()} />;
}

export function UpdateBannerView({ shown, onHide }: { shown: BannerShown | null; onHide: () => void }) {
  if (!shown) return null;
  return (
    <div className="app-update" role="status">
      <span className={shown.bad ? 'app-update-dot bad' : 'app-update-dot'} aria-hidden="true" />
      <span className="app-update-text">{shown.text}</span>
      <button type="button" className="app-update-close" aria-label={translate('common.hide')} onClick={onHide}>
        <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
          <path d="M2 2l6 6M8 2l-6 6" stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" />
        </svg>
      </button>
    </div>
  );
}
