// The approval dialog: what an AI assistant asks to schedule or publish,
// exactly as it would be sent, where and when; the person sends it, refuses
// it or decides later. Mounted once in the root view.
import { useEffect, useRef } from 'react';
import { localeTag, translate } from '../i18n';
import { useMcpSettings } from '../mcp/store';
import { useStore } from '../store';
import { useApprovals, type ApprovalRequest } from './store';

export function whatText(request: ApprovalRequest): string {
  const { format, items } = request.prepared;
  if (format === 'reel') return 'Reel';
  if (format === 'story') return 'Story';
  if (format === 'carousel') return translate('account.aiConfirm.carousel', { n: items.length });
  return translate('account.aiConfirm.post');
}

export function whenText(request: ApprovalRequest, locale: string = localeTag()): string {
  const { action, scheduledAt } = request.prepared;
  if (action === 'publish') return translate('account.aiConfirm.now');
  if (action !== 'schedule' || !scheduledAt) return '';
  const at = new Date(scheduledAt);
  if (Number.isNaN(at.getTime())) return '';
  return new Intl.DateTimeFormat(locale, { weekday: 'long', day: 'numeric', month: 'long', hour: '2-digit', minute: '2-digit' }).format(at);
}

export function AiConfirmDialog() {
  const request = useApprovals((s) => s.request);
  const phase = useApprovals((s) => s.phase);
  const message = useApprovals((s) => s.message);
  const chatOn = useMcpSettings((s) => s.chatApproval);
  const workspaceName = useStore((s) => {
    const id = request?.prepared.workspace;
    return id ? s.ksStatus?.workspaces?.find((w) => w.id === id)?.name : undefined;
  });
  const primary = useRef<HTMLButtonElement>(null);
  const sending = phase === 'sending';

  // The primary (or Done) button takes the focus whenever a request appears or the phase settles.
  useEffect(() => {
    if (request && !sending) primary.current?.focus();
  }, [request, phase, sending]);

  useEffect(() => {
    if (!request) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopImmediatePropagation();
      useApprovals.getState().close();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [request]);

  if (!request) return null;
  const { prepared } = request;
  const store = useApprovals.getState();
  const schedule = prepared.action === 'schedule';
  const previews = prepared.previews;
  const extras = prepared.altTexts.some((t) => t.trim() !== '') || !!prepared.firstComment;
  const primaryLabel = sending
    ? translate('account.aiConfirm.sending')
    : phase === 'failed'
      ? translate('common.retry')
      : translate(schedule ? 'common.schedule' : 'common.publish');

  return (
    <div
      className="modal-overlay ai-confirm-overlay"
      data-dialog="ai-confirm"
      data-phase={phase}
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) store.close();
      }}
    >
      <div className="modal-card ai-confirm" role="dialog" aria-modal="true" aria-labelledby="ai-confirm-title">
        <header className="ai-confirm-head">
          <div className="ai-confirm-kicker">{translate('account.aiConfirm.kicker')}</div>
          <h2 id="ai-confirm-title">{translate(schedule ? 'account.aiConfirm.scheduleTitle' : 'account.aiConfirm.publishTitle')}</h2>
          <p>{translate(schedule ? 'account.aiConfirm.scheduleBody' : 'account.aiConfirm.publishBody')}</p>
        </header>
        {previews.length > 0 && (
          <div className="ai-confirm-strip" role="group" aria-label={translate('account.aiConfirm.strip')}>
            {previews.map((preview, i) => (
              <figure key={i} style={{ margin: 0 }}>
                <img
                  src={`data:${preview.mimeType};base64,${preview.data}`}
                  alt={prepared.altTexts[i]?.trim() || translate('account.aiConfirm.imageN', { n: i + 1 })}
                  style={{ display: 'block', aspectRatio: `${preview.width} / ${preview.height}` }}
                />
                {previews.length > 1 && <span>{i + 1}</span>}
              </figure>
            ))}
          </div>
        )}
        <dl className="ai-confirm-facts">
          <div>
            <dt>{translate('account.aiConfirm.what')}</dt>
            <dd>{whatText(request)}</dd>
          </div>
          <div>
            <dt>{translate('account.aiConfirm.where')}</dt>
            <dd>
              {request.accountName ?? 'Kestro'}
              {workspaceName && <small> · {workspaceName}</small>}
            </dd>
          </div>
          <div>
            <dt>{translate('account.aiConfirm.when')}</dt>
            <dd>{whenText(request)}</dd>
          </div>
          <div>
            <dt>{translate('account.aiConfirm.caption')}</dt>
            {prepared.caption.trim() !== '' ? (
              <dd className="ai-confirm-caption">{prepared.caption}</dd>
            ) : (
              <dd className="ai-confirm-caption ai-muted">{translate('account.aiConfirm.noCaption')}</dd>
            )}
          </div>
        </dl>
        {(extras || !!prepared.fittedPages) && (
          <ul className="ai-confirm-notes">
            {extras && <li>{translate('account.aiConfirm.extrasNote')}</li>}
            {!!prepared.fittedPages && <li>{translate('account.aiConfirm.fittedNote')}</li>}
          </ul>
        )}
        {phase === 'done' && (
          <div className="ai-confirm-result" role="status">
            {message || translate('account.aiConfirm.done')}
          </div>
        )}
        {phase === 'failed' && (
          <div className="ai-confirm-error" role="alert">
            {`${message ?? ''} ${translate('account.aiConfirm.noDouble')}`.trim()}
          </div>
        )}
        <div className="btn-row modal-actions ai-confirm-actions">
          {phase === 'done' ? (
            <button type="button" className="btn primary" ref={primary} onClick={() => store.close()}>
              {translate('common.done')}
            </button>
          ) : (
            <>
              <button type="button" className="btn ai-confirm-decline" disabled={sending} onClick={() => store.decline()}>
                {translate('account.aiConfirm.dontSend')}
              </button>
              <button type="button" className="btn" disabled={sending} onClick={() => store.close()}>
                {translate('common.later')}
              </button>
              <button type="button" className="btn primary" ref={primary} disabled={sending} onClick={() => void store.approve()}>
                {primaryLabel}
              </button>
            </>
          )}
        </div>
        {phase === 'asking' && (
          <p className="ai-confirm-foot">{translate(chatOn ? 'account.aiConfirm.chatOn' : 'account.aiConfirm.chatOff')}</p>
        )}
      </div>
    </div>
  );
}
