// The approval sheet: a draft another member sent for approval, exactly as
// Kestro holds it; approved into a publication job, or sent back with a note.
import { useEffect, useMemo, useRef, useState } from 'react';
import { errText } from '../errors';
import { translate } from '../i18n';
import { ksReturnSocialDraft, ksSocialAccounts } from '../ipc/commands';
import { opener } from '../ipc/plugins';
import { useStore } from '../store';
import { AccountAvatar } from '../finish/AccountAvatar';
import { PostPreview } from '../finish/PostPreview';
import { ZOVIDI_ACCOUNTS_URL, ZOVIDI_SOCIAL_URL } from '../finish/links';
import { QUICK_LEAD_MS, quickTimes } from '../finish/publish';
import { isoTime } from '../publishing/delivery';
import { publishErrorText } from '../publishing/errors';
import { defaultScheduleTime, localDateTimeText } from '../publishing/flow';
import { draftExpectedContent, jobFromDraft, usePublications, whenText, type SocialDraft } from '../publishing/jobs';
import { accountAvatar, accountHandle, accountReadiness, draftFormatLabel, draftTitle, sortAccounts, type SocialAccount } from '../publishing/plan';
import { accountIdOf } from '../publishing/planData';
import { APPROVAL_LEAD_MS, RETURN_NOTE_MAX, chosenAccount, draftPreview, noteLength, returnNote } from './approval';
import '../finish/finish.css';

type Accounts = { kind: 'loading' } | { kind: 'ready'; list: SocialAccount[] } | { kind: 'error'; code: string };

const openPage = (url: string) => void opener.openUrl(url).catch(() => {});

export default function ApprovalSheet({ draft, onClose }: { draft: SocialDraft; onClose: () => void }) {
  const workspace = useStore((s) => s.ksWorkspaceId);
  const workspaceName = useStore((s) => s.ksStatus?.workspaces?.find((w) => w.id === s.ksWorkspaceId)?.name);
  const phone = (useStore((s) => s.platform) as string) === 'ios';
  const [opened] = useState(() => Date.now());
  const [accounts, setAccounts] = useState<Accounts>({ kind: 'loading' });
  const [account, setAccount] = useState('');
  const [when, setWhen] = useState<'now' | 'schedule'>('now');
  const [time, setTime] = useState(() => localDateTimeText(defaultScheduleTime(new Date())));
  const [mode, setMode] = useState<'review' | 'return'>('review');
  const [note, setNote] = useState('');
  const [working, setWorking] = useState(false);
  const [message, setMessage] = useState<{ message: string; zovidi: boolean } | null>(null);
  const [page, setPage] = useState(0);
  const noteField = useRef<HTMLTextAreaElement>(null);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  // The workspace's accounts, again when the workspace or the draft's account changes.
  useEffect(() => {
    let current = true;
    setAccounts({ kind: 'loading' });
    ksSocialAccounts<{ instagram?: unknown }>(workspace).then(
      (answer) => {
        if (!current) return;
        const entries = Array.isArray(answer?.instagram) ? (answer.instagram as SocialAccount[]) : [];
        const list = sortAccounts(entries.filter((a) => typeof a === 'object' && a !== null && !a.provider));
        setAccounts({ kind: 'ready', list });
        setAccount(chosenAccount(list, draft, Date.now()));
      },
      (error) => {
        if (current) setAccounts({ kind: 'error', code: String(error) });
      },
    );
    return () => {
      current = false;
    };
  }, [workspace, draft.account_id, draft]);

  useEffect(() => {
    if (mode === 'return') noteField.current?.focus();
  }, [mode]);

  const close = () => {
    if (!working) onClose();
  };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !working) onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [working, onClose]);

  const list = accounts.kind === 'ready' ? accounts.list : [];
  const chosen = list.find((a) => accountIdOf(a) === account);
  const scheduledAt = when === 'schedule' ? isoTime(time) : null;
  const now = Date.now();
  const tooSoon = when === 'schedule' && (scheduledAt === null || Date.parse(scheduledAt) < now + APPROVAL_LEAD_MS);
  const approvable = !!chosen && accountReadiness(chosen, now).ok && !tooSoon && !working;
  const handle = chosen ? accountHandle(chosen) : '';
  const quick = useMemo(() => quickTimes(opened), [opened]);
  const preview = useMemo(() => draftPreview(draft, (n) => translate('finish.sheet.pageN', { n })), [draft]);
  const sent = draft.handed_over_at ? whenText(draft.handed_over_at) : '';
  const format = draftFormatLabel(draft);
  const summary =
    when === 'schedule' && scheduledAt
      ? handle
        ? translate('finish.publish.publishAtOn', { time: whenText(scheduledAt), handle: `@${handle}` })
        : translate('finish.publish.publishAt', { time: whenText(scheduledAt) })
      : handle
        ? translate('finish.publish.publishNowOn', { handle: `@${handle}` })
        : translate('finish.publish.publishNow');

  async function approve() {
    if (!approvable || !chosen) return;
    setWorking(true);
    setMessage(null);
    try {
      const job = await jobFromDraft({
        draft,
        action: when === 'schedule' ? 'schedule' : 'publish',
        workspace,
        workspaceName,
        accountId: accountIdOf(chosen),
        accountName: accountHandle(chosen),
        scheduledAt,
      });
      await usePublications.getState().enqueue(job);
      useStore
        .getState()
        .showToast(scheduledAt ? translate('finish.approval.approvedAt', { time: whenText(scheduledAt) }) : translate('finish.approval.approvedNow'));
      onClose();
      usePublications.getState().setPanelOpen(true);
    } catch (error) {
      if (alive.current) setMessage({ message: errText(error), zovidi: false });
    } finally {
      if (alive.current) setWorking(false);
    }
  }

  async function sendBack() {
    const text = returnNote(note);
    if (!text || !draft.id || working) return;
    setWorking(true);
    setMessage(null);
    try {
      await ksReturnSocialDraft(draft.id, workspace, text, draftExpectedContent(draft) as unknown as Parameters<typeof ksReturnSocialDraft>[3]);
      usePublications.getState().patchRemoteDraft(draft.id, { status: 'rejected', reject_reason: text });
      useStore.getState().showToast(translate('finish.approval.sentBack'));
      onClose();
    } catch (error) {
      const known = publishErrorText(String(error));
      if (alive.current) setMessage({ message: known.message, zovidi: known.action === 'zovidi' });
    } finally {
      if (alive.current) setWorking(false);
    }
  }

  return (
    <div className="modal-overlay finish-overlay fs-overlay approval-overlay" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div className="finish-sheet fs-sheet view-publish approval-sheet" role="dialog" aria-modal="true" aria-labelledby="approval-title" data-working={working ? 'true' : 'false'}>
        <section className="fs-stage" aria-label={translate('finish.sheet.previewLabel')}>
          <PostPreview
            pages={preview.pages}
            video={preview.video}
            accountName={handle || undefined}
            avatarUrl={accountAvatar(chosen)}
            caption={draft.caption ?? ''}
            framed={!phone}
            index={page}
            onIndex={setPage}
          />
        </section>
        <section className="fs-panel">
          <header className="fs-header">
            <div>
              <span className="fs-kicker">{translate('finish.pubs.awaitingYouTitle')}</span>
              <h2 id="approval-title">{draftTitle(draft)}</h2>
              <span className="fs-meta">{sent ? `${format} · ${translate('finish.pubs.sentAt', { time: sent })}` : format}</span>
            </div>
            <button type="button" className="btn icon-only fs-close" aria-label={translate('common.close')} disabled={working} onClick={close}>
              ×
            </button>
          </header>
          {mode === 'review' ? (
            <div className="fs-body publish-panel">
              <section className="fs-review">
                <div className="fs-strip" aria-label={translate('finish.publish.whatIsPublished')}>
                  {draft.format === 'reel'
                    ? draft.cover_url && <img src={draft.cover_url} alt="" />
                    : (draft.urls ?? []).map((src, i) => <img key={src + i} src={src} alt={translate('finish.publish.imageN', { n: i + 1 })} />)}
                </div>
                <h3 className="fs-headline">{translate('finish.sheet.post')}</h3>
                <p className="approval-caption">{draft.caption?.trim() ? draft.caption : translate('finish.publish.noCaption')}</p>
                {draft.first_comment ? <p className="fs-summary">{translate('finish.approval.firstComment', { text: draft.first_comment })}</p> : null}
              </section>
              <fieldset className="fs-accounts">
                <legend>{translate('common.account')}</legend>
                {accounts.kind === 'loading' ? <div className="fs-account placeholder" /> : null}
                {accounts.kind === 'error' ? <p className="fs-error">{publishErrorText(accounts.code).message}</p> : null}
                {accounts.kind === 'ready' && list.length === 0 ? (
                  <p className="fs-note">
                    {translate('finish.approval.noAccount')}{' '}
                    <button type="button" className="btn xs" onClick={() => openPage(ZOVIDI_ACCOUNTS_URL)}>
                      {translate('finish.approval.connectInZovidi')}
                    </button>
                  </p>
                ) : null}
                {list.map((a) => {
                  const key = accountIdOf(a);
                  const ready = accountReadiness(a, now);
                  const name = accountHandle(a);
                  return (
                    <label key={key} className={`fs-account${ready.ok ? '' : ' disabled'}`}>
                      <input type="radio" name="approval-account" checked={account === key} disabled={!ready.ok || working} onChange={() => setAccount(key)} />
                      <AccountAvatar account={a} />
                      <span className="fs-account-name">@{name}</span>
                      <span className="fs-account-state">{ready.ok ? 'Instagram' : ready.reason}</span>
                    </label>
                  );
                })}
              </fieldset>
              <fieldset className="fs-when">
                <legend>{translate('finish.publish.when')}</legend>
                <div className="fs-segments" role="radiogroup">
                  <button type="button" role="radio" aria-checked={when === 'now'} className={when === 'now' ? 'on' : ''} onClick={() => setWhen('now')}>
                    {translate('finish.publish.now')}
                  </button>
                  <button type="button" role="radio" aria-checked={when === 'schedule'} className={when === 'schedule' ? 'on' : ''} onClick={() => setWhen('schedule')}>
                    {translate('common.schedule')}
                  </button>
                </div>
                {when === 'schedule' ? (
                  <>
                    <label className="fs-datetime">
                      <span>{translate('finish.publish.dateTime')}</span>
                      <input type="datetime-local" value={time} min={localDateTimeText(new Date(now + APPROVAL_LEAD_MS))} onChange={(e) => setTime(e.target.value)} />
                    </label>
                    <div className="chip-row fs-quick">
                      {quick
                        .filter((q) => q.date.getTime() > now + QUICK_LEAD_MS)
                        .map((q) => (
                          <button key={q.date.getTime()} type="button" className={`chip${time === localDateTimeText(q.date) ? ' on' : ''}`} onClick={() => setTime(localDateTimeText(q.date))}>
                            {q.label}
                          </button>
                        ))}
                    </div>
                    {tooSoon ? <p className="fs-error">{translate('finish.publish.tooSoon')}</p> : null}
                  </>
                ) : null}
              </fieldset>
              <p className="fs-summary approval-summary">
                <strong>{summary}</strong>
                <br />
                {translate('finish.approval.asInKestro', { format })}
              </p>
              <p className="fs-footnote">{translate('finish.approval.footnote')}</p>
            </div>
          ) : (
            <div className="fs-body">
              <h3 className="fs-headline">{translate('finish.approval.sendBack')}</h3>
              <p className="fs-note">{translate('finish.approval.sendBackNote')}</p>
              <label className="fs-approval-note">
                <span>{translate('finish.approval.noteLabel')}</span>
                <textarea
                  ref={noteField}
                  className="approval-note"
                  rows={4}
                  maxLength={RETURN_NOTE_MAX * 2}
                  placeholder={translate('finish.approval.notePlaceholder')}
                  value={note}
                  disabled={working}
                  onChange={(e) => setNote(e.target.value)}
                />
              </label>
              <span className="approval-count">
                {noteLength(note)}/{RETURN_NOTE_MAX}
              </span>
            </div>
          )}
          {message ? (
            <p className="fs-error" role="alert">
              {message.message}{' '}
              {message.zovidi ? (
                <button type="button" className="btn xs" onClick={() => openPage(ZOVIDI_SOCIAL_URL)}>
                  {translate('finish.publish.openZovidi')}
                </button>
              ) : null}
            </p>
          ) : null}
          <footer className="fs-footer">
            {mode === 'review' ? (
              <>
                <button type="button" className="btn" disabled={working || !draft.id} onClick={() => setMode('return')}>
                  {translate('finish.approval.sendBack')}
                </button>
                <button type="button" className="btn primary" disabled={!approvable} onClick={() => void approve()}>
                  {translate(working ? 'finish.publish.approving' : when === 'schedule' ? 'finish.publish.approveSchedule' : 'finish.publish.approvePublishNow')}
                </button>
              </>
            ) : (
              <>
                <button
                  type="button"
                  className="btn"
                  disabled={working}
                  onClick={() => {
                    setMode('review');
                    setMessage(null);
                  }}
                >
                  {translate('common.back')}
                </button>
                <button type="button" className="btn primary" disabled={working || !returnNote(note) || !draft.id} onClick={() => void sendBack()}>
                  {translate(working ? 'finish.publish.sending' : 'finish.approval.sendBack')}
                </button>
              </>
            )}
          </footer>
        </section>
      </div>
    </div>
  );
}
