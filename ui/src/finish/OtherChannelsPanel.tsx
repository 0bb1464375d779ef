// Sends a finished film to the workspace's TikTok, YouTube Shorts or Instagram
// accounts directly: the attempt is stored before Kestro is asked, so trying
// again resumes the same draft, and its delivery state is followed while open.
import { useEffect, useRef, useState } from 'react';
import { errText } from '../errors';
import { localeTag, translate } from '../i18n';
import { convertFileSrc } from '../ipc';
import { deliveryStageVideo, ksCreateSocialDraft, ksSocialAccounts, ksSocialCapabilities, ksSocialDelivery, ksSocialHandoff } from '../ipc/commands';
import { opener } from '../ipc/plugins';
import { pageStorage } from '../store/storage';
import { currentWorkspace } from '../templateSync/workspace';
import { normalizeErrorCode } from '../publishing/errors';
import {
  attemptDiffers,
  attemptKey,
  blockingReason,
  deliveryPayload,
  deliveryStatusText,
  expectedContent,
  freshForm,
  handoffIdOf,
  isEditableAttempt,
  newAttemptId,
  privacyLabel,
  PROVIDER_NAMES,
  readAttempt,
  removeAttempt,
  sameDraftContent,
  selectableAccounts,
  STATUS_POLL_MS,
  TEXT_MAX,
  tiktokDirectEnabled,
  TITLE_MAX,
  writeAttempt,
  YOUTUBE_TEXT_MAX,
  YOUTUBE_TITLE_MAX,
  type Capabilities,
  type ChannelAttempt,
  type ChannelDeliveryState,
  type ChannelForm,
  type ChannelSource,
  type FilmPrint,
} from './channels';
import { FilmView } from './FilmView';
import { TIKTOK_BRANDED_CONTENT_URL, TIKTOK_MUSIC_USAGE_URL } from './links';

export interface OtherChannelsPanelProps {
  source: ChannelSource;
  onClose(): void;
}

const LOST = new Set(['ksErr.staleExport', 'ksErr.deletedDraft']);
function draftIds(found: Record<string, unknown> | null | undefined): { postId: string; urls: string[] } | null {
  const id = found?.id;
  if ((typeof id !== 'string' && typeof id !== 'number') || id === '') return null;
  const urls = Array.isArray(found?.urls) ? (found.urls as unknown[]).filter((u): u is string => typeof u === 'string') : [];
  return { postId: String(id), urls };
}

const codeOf = (err: unknown) => normalizeErrorCode(err instanceof Error ? err.message : String(err ?? ''));

export function OtherChannelsPanel({ source, onClose }: OtherChannelsPanelProps) {
  const storage = pageStorage();
  const key = attemptKey(source.workspace, source.sourceKey);
  const [attempt, setAttempt] = useState<ChannelAttempt | null>(() => readAttempt(storage, key));
  const [form, setForm] = useState<ChannelForm>(() => freshForm(source, readAttempt(storage, key)));
  const [answer, setAnswer] = useState<unknown>(null);
  const [accountsError, setAccountsError] = useState<string | null>(null);
  const [capabilities, setCapabilities] = useState<Capabilities | null>(null);
  const [state, setState] = useState<ChannelDeliveryState | null>(null);
  const [statusError, setStatusError] = useState<string | null>(null);
  const [lost, setLost] = useState(false);
  const [sending, setSending] = useState(false);
  const sendingRef = useRef(false);
  const [sendError, setSendError] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [asking, setAsking] = useState(false);
  const [staged, setStaged] = useState<{ path: string; print: FilmPrint } | null>(null);
  const [duration, setDuration] = useState<number | null>(null);
  const [reload, setReload] = useState(0);
  const workspaceName = currentWorkspace()?.name || translate('finish.panel.ownWorkspace');

  const store = (next: ChannelAttempt | null) => {
    if (next) writeAttempt(storage, key, next);
    else removeAttempt(storage, key);
    setAttempt(next);
  };

  // The film is staged once: its size and SHA-256 tell whether a stored attempt holds this film.
  useEffect(() => {
    let alive = true;
    deliveryStageVideo(source.paths[0]).then(
      (s) => alive && setStaged({ path: s.path, print: { bytes: s.bytes, sha256: s.sha256 } }),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, [source.paths]);

  useEffect(() => {
    let alive = true;
    ksSocialAccounts(source.workspace).then(
      (a) => alive && setAnswer(a),
      (err) => alive && setAccountsError(errText(err instanceof Error ? err.message : err)),
    );
    return () => {
      alive = false;
    };
  }, [source.workspace, reload]);

  const accounts = selectableAccounts(answer);
  const chosen = accounts.find((a) => a.id === form.account) ?? null;
  const provider = chosen?.provider ?? null;

  useEffect(() => {
    setCapabilities(null);
    if (!chosen || provider !== 'tiktok') return;
    let alive = true;
    ksSocialCapabilities<Capabilities>(chosen.id, source.workspace).then(
      (c) => alive && setCapabilities(c ?? {}),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, [chosen?.id, provider, source.workspace, reload]);

  // Resuming: an attempt without a post finds its draft by the hand-off id; one with a post is followed.
  useEffect(() => {
    if (!attempt || attempt.postId || sendingRef.current) return;
    let alive = true;
    ksSocialHandoff(handoffIdOf(attempt), source.workspace).then(
      (found) => {
        if (!alive) return;
        const ids = draftIds(found);
        if (ids) store({ ...attempt, ...ids });
        else setLost(true);
      },
      (err) => {
        if (alive && codeOf(err) === 'ksErr.deletedDraft') setLost(true);
      },
    );
    return () => {
      alive = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [attempt?.id, attempt?.postId]);

  useEffect(() => {
    const postId = attempt?.postId;
    if (!postId) return;
    let alive = true;
    const read = () =>
      ksSocialDelivery<ChannelDeliveryState>(postId, source.workspace, undefined).then(
        (s) => {
          if (!alive) return;
          setState(s);
          setStatusError(null);
        },
        (err) => {
          if (!alive) return;
          setStatusError(translate('finish.panel.statusFailed', { error: errText(err instanceof Error ? err.message : err) }));
          if (LOST.has(codeOf(err))) setLost(true);
        },
      );
    void read();
    const timer = setInterval(() => void read(), STATUS_POLL_MS);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, [attempt?.postId, source.workspace, reload]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      if (!sendingRef.current) onClose();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [onClose]);

  const editable = isEditableAttempt(attempt, state);
  const fixed = attempt !== null && !editable;
  const differs = attempt ? attemptDiffers(attempt, source, staged?.print ?? null) : { film: false, revision: false };
  const changedRemotely =
    attempt?.postId && state?.post
      ? !sameDraftContent(state.post, { title: attempt.title, caption: attempt.caption, format: attempt.source.format, urls: attempt.urls ?? [] })
      : false;
  const reason =
    attempt === null || editable
      ? blockingReason(form, { provider, isFilm: true, tiktokDirect: tiktokDirectEnabled(answer), capabilities, durationSec: duration, now: Date.now() })
      : null;
  const postStatus = state?.post?.status;
  const beyond = postStatus !== undefined && postStatus !== 'draft' && postStatus !== 'review';
  const showMain = !beyond && !(editable && form.action === 'draft') && !lost;
  const youtube = provider === 'youtube';
  const tiktok = provider === 'tiktok';

  const patch = (fields: Partial<ChannelForm>) => setForm((f) => ({ ...f, ...fields }));
  const chooseAccount = (id: string) =>
    patch({ account: id, privacy: '', consent: false, allowComments: false, allowDuet: false, allowStitch: false });

  const send = async () => {
    if (sendingRef.current || changedRemotely || differs.film) return;
    if (!fixed && reason) return;
    sendingRef.current = true;
    setSending(true);
    setSendError(null);
    setConfirming(false);
    try {
      let a = attempt;
      if (!a || (editable && form.action !== 'draft')) {
        a = {
          id: a?.id ?? newAttemptId(),
          source: a?.source ?? source,
          title: a?.title ?? form.title,
          caption: a?.caption ?? form.text,
          account: form.account,
          provider: provider ?? 'instagram',
          action: form.action,
          payload: deliveryPayload(form, provider ?? 'instagram'),
          ...(a?.postId ? { postId: a.postId, urls: a.urls ?? [] } : {}),
          ...(a?.media ?? staged?.print ? { media: a?.media ?? staged!.print } : {}),
        };
        store(a);
      }
      if (!a.postId) {
        const draft = await ksCreateSocialDraft(
          [staged?.path ?? a.source.paths[0]],
          a.title,
          a.caption,
          a.source.format,
          a.source.projectId,
          a.source.projectRevision,
          handoffIdOf(a),
          a.source.workspace,
          a.provider === 'instagram' && a.account ? a.account : undefined,
          undefined,
          undefined,
        );
        const ids = draftIds(draft);
        if (!ids) throw new Error('ksErr.server');
        a = { ...a, ...ids };
        store(a);
      }
      const sent: ChannelAttempt = a;
      const next =
        sent.action === 'draft'
          ? await ksSocialDelivery<ChannelDeliveryState>(sent.postId!, sent.source.workspace, undefined)
          : await ksSocialDelivery<ChannelDeliveryState>(sent.postId!, sent.source.workspace, { ...sent.payload, expected_content: expectedContent(sent) });
      setState(next);
    } catch (err) {
      setSendError(translate('finish.panel.retryNote', { error: errText(err instanceof Error ? err.message : err) }));
      if (LOST.has(codeOf(err))) setLost(true);
    } finally {
      sendingRef.current = false;
      setSending(false);
    }
  };

  const main = () => {
    if (!fixed && (form.action === 'schedule' || form.action === 'publish')) setConfirming(true);
    else void send();
  };

  const startNew = () => {
    store(null);
    setForm(freshForm(source, null));
    setState(null);
    setLost(false);
    setAsking(false);
    setSendError(null);
  };

  const mainLabel = sending
    ? 'finish.panel.sending'
    : fixed
      ? 'finish.panel.resume'
      : form.action === 'draft'
        ? 'finish.panel.saveDraft'
        : 'finish.panel.review';
  const zone = Intl.DateTimeFormat().resolvedOptions().timeZone ?? '';
  const disabledFields = fixed || sending;

  return (
    <div className="modal-overlay oc-overlay" onMouseDown={(e) => e.target === e.currentTarget && !sendingRef.current && onClose()}>
      <div className="other-channels" role="dialog" aria-modal="true" aria-labelledby="oc-title" data-attempt={attempt?.id ?? ''}>
        <header className="oc-header">
          <div>
            <h2 id="oc-title">{translate('finish.panel.title')}</h2>
            <span className="fs-meta">
              {workspaceName} · {translate('finish.panel.video')}
            </span>
          </div>
          <button type="button" className="btn icon-only" aria-label={translate('finish.panel.closeLabel')} disabled={sending} onClick={onClose}>
            ×
          </button>
        </header>
        <div className="oc-columns">
          <section className="oc-preview" aria-label={translate('finish.panel.whatIsSent')}>
            <figure>
              <FilmView className="oc-film" src={convertFileSrc(source.paths[0])} controls onDuration={setDuration} />
              <figcaption>{translate('finish.panel.finishedVideo')}</figcaption>
            </figure>
            <p className="fs-note">{translate('finish.panel.originalStays', { workspace: workspaceName })}</p>
          </section>
          <section className="oc-controls">
            {differs.film || differs.revision ? <p className="fs-warning">{translate('finish.panel.earlierAttempt')}</p> : null}
            {changedRemotely ? <p className="fs-error">{translate('finish.panel.changedRemotely')}</p> : null}
            {accountsError ? <p className="fs-error">{accountsError}</p> : null}
            <label className="oc-field">
              <span>{translate('finish.panel.channelAccount')}</span>
              <select value={form.account} disabled={disabledFields} onChange={(e) => chooseAccount(e.target.value)}>
                <option value="">{translate(answer === null && !accountsError ? 'finish.panel.loadingAccounts' : 'finish.panel.chooseAccountOptional')}</option>
                {accounts.map((a) => (
                  <option key={`${a.provider}:${a.id}`} value={a.id}>
                    {PROVIDER_NAMES[a.provider]} · {a.name}
                  </option>
                ))}
              </select>
            </label>
            {answer !== null && accounts.length === 0 ? <p className="fs-note">{translate('finish.panel.noChannels')}</p> : null}
            <label className="oc-field">
              <span>{translate(youtube ? 'finish.panel.youtubeTitle' : 'finish.panel.draftName')}</span>
              <input
                value={form.title}
                maxLength={youtube ? YOUTUBE_TITLE_MAX : TITLE_MAX}
                disabled={attempt !== null || sending}
                onChange={(e) => patch({ title: e.target.value })}
              />
            </label>
            <label className="oc-field">
              <span>{translate(youtube ? 'finish.panel.description' : 'finish.panel.postText')}</span>
              <textarea
                rows={4}
                value={form.text}
                maxLength={youtube ? YOUTUBE_TEXT_MAX : TEXT_MAX}
                disabled={attempt !== null || sending}
                onChange={(e) => patch({ text: e.target.value })}
              />
            </label>
            <label className="oc-field">
              <span>{translate('finish.panel.whatToDo')}</span>
              <select
                value={form.action}
                disabled={disabledFields}
                onChange={(e) => patch({ action: e.target.value as ChannelForm['action'], consent: false })}
              >
                <option value="draft">{translate('finish.panel.saveDraft')}</option>
                <option value="schedule">{translate('common.schedule')}</option>
                <option value="publish">{translate('finish.panel.publishNow')}</option>
              </select>
            </label>
            {form.action === 'schedule' ? (
              <label className="oc-field">
                <span>{translate('finish.panel.dateTimeZone', { zone })}</span>
                <input type="datetime-local" value={form.when} disabled={disabledFields} onChange={(e) => patch({ when: e.target.value })} />
              </label>
            ) : null}
            {tiktok && form.action !== 'draft' ? (
              <fieldset className="oc-tiktok" disabled={disabledFields}>
                <p className="fs-note">
                  {capabilities
                    ? translate('finish.panel.tiktokCreator', {
                        nickname: capabilities.creator_nickname ?? '',
                        username: capabilities.creator_username ?? '',
                        seconds: capabilities.max_video_post_duration_sec ?? '?',
                      })
                    : translate('finish.panel.loadingTiktok')}
                </p>
                <label className="oc-field">
                  <span>{translate('finish.panel.whoCanSee')}</span>
                  <select value={form.privacy} onChange={(e) => patch({ privacy: e.target.value })}>
                    <option value="">{translate('finish.panel.chooseVisibility')}</option>
                    {(capabilities?.privacy_level_options ?? []).map((p) => (
                      <option key={p} value={p}>
                        {privacyLabel(p)}
                      </option>
                    ))}
                  </select>
                </label>
                {(
                  [
                    ['allowComments', 'finish.panel.allowComments', capabilities?.comment_disabled],
                    ['allowDuet', 'finish.panel.allowDuet', capabilities?.duet_disabled],
                    ['allowStitch', 'finish.panel.allowStitch', capabilities?.stitch_disabled],
                  ] as const
                ).map(([field, label, off]) => (
                  <label key={field} className="check-row">
                    <input type="checkbox" checked={form[field]} disabled={Boolean(off)} onChange={(e) => patch({ [field]: e.target.checked })} />
                    {translate(label)}
                  </label>
                ))}
                <label className="check-row">
                  <input type="checkbox" checked={form.commercial} onChange={(e) => patch({ commercial: e.target.checked })} />
                  {translate('finish.panel.commercial')}
                </label>
                {form.commercial ? (
                  <>
                    <label className="check-row">
                      <input type="checkbox" checked={form.ownBrand} onChange={(e) => patch({ ownBrand: e.target.checked })} />
                      {translate('finish.panel.ownBrand')}
                    </label>
                    <label className="check-row">
                      <input type="checkbox" checked={form.branded} onChange={(e) => patch({ branded: e.target.checked })} />
                      {translate('finish.panel.branded')}
                    </label>
                    <p className="fs-note">{translate(form.branded ? 'finish.panel.brandedNote' : 'finish.panel.promotionalNote')}</p>
                  </>
                ) : null}
              </fieldset>
            ) : null}
            {youtube && form.action !== 'draft' ? (
              <fieldset className="oc-youtube" disabled={disabledFields}>
                <label className="oc-field">
                  <span>{translate('finish.panel.visibility')}</span>
                  <select value={form.privacy} onChange={(e) => patch({ privacy: e.target.value })}>
                    <option value="">{translate('finish.panel.chooseVisibility')}</option>
                    {['private', 'unlisted', 'public'].map((p) => (
                      <option key={p} value={p}>
                        {privacyLabel(p)}
                      </option>
                    ))}
                  </select>
                </label>
                <label className="oc-field">
                  <span>{translate('finish.panel.madeForKids')}</span>
                  <select value={form.madeForKids} onChange={(e) => patch({ madeForKids: e.target.value as ChannelForm['madeForKids'] })}>
                    <option value="">{translate('finish.panel.chooseAudience')}</option>
                    <option value="no">{translate('finish.panel.no')}</option>
                    <option value="yes">{translate('finish.panel.yes')}</option>
                  </select>
                </label>
                <p className="fs-note">{translate('finish.panel.youtubeNote')}</p>
              </fieldset>
            ) : null}
            {form.action !== 'draft' ? (
              <div className="oc-consent">
                <label className="check-row">
                  <input type="checkbox" checked={form.consent} disabled={disabledFields} onChange={(e) => patch({ consent: e.target.checked })} />
                  {translate('finish.panel.consent', { account: chosen?.name ?? translate('finish.panel.chosenAccount') })}
                </label>
                {tiktok ? (
                  <p className="fs-note">
                    {translate('finish.panel.tiktokTermsStart')}{' '}
                    <button type="button" className="link" onClick={() => void opener.openUrl(TIKTOK_MUSIC_USAGE_URL).catch(() => {})}>
                      Music Usage Confirmation
                    </button>
                    {form.commercial && form.branded ? (
                      <>
                        {' '}
                        {translate('finish.panel.and')}{' '}
                        <button type="button" className="link" onClick={() => void opener.openUrl(TIKTOK_BRANDED_CONTENT_URL).catch(() => {})}>
                          Branded Content Policy
                        </button>
                      </>
                    ) : null}
                  </p>
                ) : null}
              </div>
            ) : null}
            {reason ? (
              <p className="fs-error oc-reason" data-reason={reason}>
                {translate(reason)}
              </p>
            ) : null}
            {state ? (
              <div className="oc-status" data-status={postStatus ?? ''}>
                <p>{deliveryStatusText(state, Date.now(), localeTag())}</p>
                {state.post?.error_msg ? <p className="fs-error">{state.post.error_msg}</p> : null}
                {(state.targets ?? []).map((t, i) => (
                  <p key={t.id ?? i} className="fs-note">
                    {t.provider}: {t.status}
                    {t.error_message || t.error_code ? ` · ${t.error_message || t.error_code}` : ''}
                    {typeof t.post_url === 'string' && t.post_url.startsWith('https://') ? (
                      <>
                        {' '}
                        <button type="button" className="link" onClick={() => void opener.openUrl(t.post_url!).catch(() => {})}>
                          {translate('finish.panel.viewPost')}
                        </button>
                      </>
                    ) : null}
                  </p>
                ))}
              </div>
            ) : null}
            {statusError ? <p className="fs-error">{statusError}</p> : null}
            {sendError ? (
              <p className="fs-error" role="alert">
                {sendError}
              </p>
            ) : null}
            {confirming ? (
              <div className="oc-confirm" role="alertdialog">
                <h3>
                  {form.action === 'schedule'
                    ? translate('finish.panel.confirmSchedule', {
                        time: new Intl.DateTimeFormat(localeTag(), { dateStyle: 'medium', timeStyle: 'short' }).format(new Date(form.when)),
                      })
                    : translate('finish.panel.confirmPublishNow')}
                </h3>
                <p>
                  {[workspaceName, provider ? PROVIDER_NAMES[provider] : '', chosen?.name ?? '', translate('finish.panel.videoCount', { n: 1 }), form.privacy ? privacyLabel(form.privacy) : '']
                    .filter(Boolean)
                    .join(' · ')}
                </p>
                <div className="btn-row">
                  <button type="button" className="btn sm" onClick={() => setConfirming(false)}>
                    {translate('common.back')}
                  </button>
                  <button type="button" className="btn sm primary" onClick={() => void send()}>
                    {translate(form.action === 'schedule' ? 'finish.panel.confirmScheduling' : 'finish.panel.confirmPublishing')}
                  </button>
                </div>
              </div>
            ) : null}
            {asking ? (
              <div className="oc-confirm" role="alertdialog">
                <p>{translate('finish.panel.newDraftWarning')}</p>
                <div className="btn-row">
                  <button type="button" className="btn sm" onClick={() => setAsking(false)}>
                    {translate('common.back')}
                  </button>
                  <button type="button" className="btn sm primary" onClick={startNew}>
                    {translate('finish.panel.startNewDraft')}
                  </button>
                </div>
              </div>
            ) : null}
          </section>
        </div>
        <footer className="fs-footer">
          {state || lost || differs.film ? (
            <button type="button" className="btn sm oc-new-draft" disabled={sending} onClick={() => setAsking(true)}>
              {translate('finish.panel.newDraft')}
            </button>
          ) : null}
          {attempt?.postId ? (
            <button type="button" className="btn sm" disabled={sending} onClick={() => setReload((n) => n + 1)}>
              {translate('finish.panel.refreshStatus')}
            </button>
          ) : null}
          {showMain && !confirming ? (
            <button
              type="button"
              className="btn primary oc-main"
              disabled={sending || changedRemotely || differs.film || (!fixed && reason !== null) || (!staged && attempt === null)}
              onClick={main}
            >
              {translate(mainLabel)}
            </button>
          ) : null}
        </footer>
      </div>
    </div>
  );
}
