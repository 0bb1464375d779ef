// The Kestro media picker: the workspace's media, searched and chosen in
// order, copied into the local media library and handed to whoever asked.
// Mounted once at the root; views reach it through `kestroMediaPicker()`.
import { useEffect, useMemo, useRef, useState } from 'react';
import { accountActions } from '../account';
import { errText } from '../errors';
import { translate } from '../i18n';
import { useStore } from '../store';
import { createMediaBrowser, toggleChoice, type MediaBrowserState, type MediaKindTab } from './kestroMediaBrowser';
import { setKestroMediaPicker, type KestroPickerRequest } from './kestroPicker';
import { importKestroMedia, listKestroMedia, type KestroMediaItem, type MediaLibraryEntry } from './mediaLibrary';
import './kestroMediaPicker.css';

interface OpenPicker {
  request: KestroPickerRequest;
  resolve(entries: MediaLibraryEntry[] | null): void;
}

export function KestroMediaPickerHost() {
  const [open, setOpen] = useState<OpenPicker | null>(null);
  const openRef = useRef<OpenPicker | null>(null);
  openRef.current = open;

  useEffect(
    () =>
      setKestroMediaPicker(
        (request) =>
          new Promise((resolve) => {
            // A newer question closes the one still open.
            openRef.current?.resolve(null);
            setOpen({ request, resolve });
          }),
      ),
    [],
  );
  useEffect(() => () => openRef.current?.resolve(null), []);

  if (!open) return null;
  const done = (entries: MediaLibraryEntry[] | null) => {
    open.resolve(entries);
    setOpen(null);
  };
  return <KestroMediaPickerDialog request={open.request} onDone={done} />;
}

function SignInNeeded() {
  const signingIn = useStore((s) => s.accountSigningIn);
  return (
    <div className="ksm-empty ksm-signin">
      <strong>{translate('finish.media.signInTitle')}</strong>
      <p>{translate('finish.media.signInBody')}</p>
      <button type="button" className="btn sm primary" disabled={signingIn} onClick={() => void accountActions().signIn()}>
        {translate('common.signIn')}
      </button>
    </div>
  );
}

function Tile({ item, order, onClick }: { item: KestroMediaItem; order: number; onClick(): void }) {
  const size = item.width && item.height ? `${item.width} × ${item.height}` : '';
  return (
    <button
      type="button"
      className={`ksm-tile${order > 0 ? ' on' : ''}`}
      aria-pressed={order > 0}
      data-media-id={item.id}
      title={item.altText ?? item.name}
      onClick={onClick}
    >
      {/* Remote thumbnails stay outside the page's content policy: the tile names the file instead. */}
      <span className={`ksm-glyph${item.kind === 'video' ? ' ksm-video' : ''}`} aria-hidden="true" />
      <span className="ksm-name">{item.name}</span>
      {size ? <span className="ksm-size">{size}</span> : null}
      {order > 0 ? <span className="ksm-badge">{order}</span> : null}
    </button>
  );
}

export function KestroMediaPickerDialog({ request, onDone }: { request: KestroPickerRequest; onDone(entries: MediaLibraryEntry[] | null): void }) {
  const signedIn = useStore((s) => !!s.account?.signedIn);
  const workspaceId = useStore((s) => s.ksWorkspaceId);
  const kinds = request.kinds.length > 0 ? request.kinds : (['image'] as const);
  const [state, setState] = useState<MediaBrowserState | null>(null);
  const [chosen, setChosen] = useState<string[]>([]);
  const [copying, setCopying] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const seen = useRef(new Map<string, KestroMediaItem>());

  const browser = useMemo(
    () => (signedIn ? createMediaBrowser((q) => listKestroMedia(workspaceId, q), setState, kinds[0]) : null),
    // one browser per workspace and sign-in; the kinds of one request do not change
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [signedIn, workspaceId],
  );
  useEffect(() => {
    if (!browser) return;
    setState(browser.state());
    browser.start();
    return () => browser.dispose();
  }, [browser]);
  for (const item of state?.items ?? []) seen.current.set(item.id, item);

  const close = () => {
    if (!copying) onDone(null);
  };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.stopPropagation();
      close();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  });

  async function confirm() {
    const items = chosen.map((id) => seen.current.get(id)).filter((i): i is KestroMediaItem => !!i);
    if (items.length === 0) return;
    setCopying(true);
    setFailure(null);
    try {
      onDone(await importKestroMedia(workspaceId, items));
    } catch (err) {
      setFailure(translate('finish.media.loadFailed', { error: errText(err) }));
      setCopying(false);
    }
  }

  const items = state?.items ?? [];
  const firstLoad = !!state?.loading && state.pagesLoaded === 0;
  let body: React.ReactNode;
  if (!signedIn) body = <SignInNeeded />;
  else if (firstLoad) body = <div className="ksm-loading">{translate('finish.media.loadingLibrary')}</div>;
  else if (state?.error && items.length === 0)
    body = (
      <div className="ksm-empty">
        <strong>{translate('finish.media.readFailed')}</strong>
        <p>{errText(state.error)}</p>
        <button type="button" className="btn sm" onClick={() => browser?.start()}>
          {translate('common.retry')}
        </button>
      </div>
    );
  else if (items.length === 0)
    body = state?.query.trim() ? (
      <div className="ksm-empty">
        <strong>{translate('finish.media.noMatch')}</strong>
        <p>{translate('finish.media.tryAnotherWord')}</p>
      </div>
    ) : (
      <div className="ksm-empty">
        <strong>{translate('finish.media.empty')}</strong>
        <p>{translate('finish.media.emptyBody')}</p>
      </div>
    );
  else
    body = (
      <div className="ksm-grid-wrap">
        <div className="ksm-grid">
          {items.map((item) => (
            <Tile key={item.id} item={item} order={chosen.indexOf(item.id) + 1} onClick={() => setChosen((c) => toggleChoice(c, item.id, request.multiple))} />
          ))}
        </div>
        {browser && browser.remaining() > 0 ? (
          <button type="button" className="btn sm ksm-more" disabled={state?.loading} onClick={() => browser.more()}>
            {state?.loading ? translate('finish.media.loading') : translate('finish.media.showMore', { n: browser.remaining() })}
          </button>
        ) : null}
      </div>
    );

  return (
    <div className="modal-overlay ksm-overlay" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div className="ksm-sheet" role="dialog" aria-modal="true" aria-labelledby="ksm-title" data-kestro-picker="">
        <header className="ksm-head">
          <div>
            <div className="ksm-kicker">Kestro</div>
            <h3 id="ksm-title">{translate('finish.media.title')}</h3>
          </div>
          <button type="button" className="ksm-close" aria-label={translate('common.close')} disabled={copying} onClick={close}>
            ×
          </button>
        </header>
        {signedIn ? (
          <div className="ksm-tools">
            <input
              type="search"
              value={state?.query ?? ''}
              placeholder={translate('finish.media.searchPlaceholder')}
              aria-label={translate('finish.media.searchLabel')}
              onChange={(e) => browser?.setQuery(e.target.value)}
            />
            {kinds.length > 1 ? (
              <div className="ksm-kinds" role="tablist">
                {kinds.map((k: MediaKindTab) => (
                  <button key={k} type="button" role="tab" aria-selected={state?.kind === k} className={state?.kind === k ? 'on' : ''} onClick={() => browser?.setKind(k)}>
                    {translate(k === 'image' ? 'finish.media.images' : 'finish.media.video')}
                  </button>
                ))}
              </div>
            ) : null}
          </div>
        ) : null}
        {body}
        <footer className="ksm-foot">
          <span className="ksm-count">
            {failure ??
              (chosen.length > 0
                ? translate('finish.media.chosen', { n: chosen.length })
                : translate(request.multiple ? 'finish.media.chooseSeveral' : 'finish.media.chooseOne'))}
          </span>
          <div className="modal-actions">
            <button type="button" className="btn sm" disabled={copying} onClick={close}>
              {translate('common.cancel')}
            </button>
            <button type="button" className="btn sm primary" data-ksm-use="" disabled={copying || chosen.length === 0} onClick={() => void confirm()}>
              {copying ? translate('finish.media.loading') : translate('common.use')}
            </button>
          </div>
        </footer>
      </div>
    </div>
  );
}
