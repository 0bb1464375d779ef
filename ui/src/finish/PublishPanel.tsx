// The "Send to Kestro" view of the finish sheet: the gates, the prepared files
// for review with every blocker and warning, the Instagram account, the time,
// and the approval that hands the post to a publication job.
import { useEffect, useMemo, useRef, useState } from 'react';
import { accountActions, needsNewSignIn } from '../account';
import { reportCode } from '../diagnostics/filer';
import { errText } from '../errors';
import { translate } from '../i18n';
import { convertFileSrc } from '../ipc';
import { ksBestTimes, ksSocialAccounts } from '../ipc/commands';
import { opener } from '../ipc/plugins';
import { useStore } from '../store';
import { currentWorkspace } from '../templateSync/workspace';
import { prepareDelivery, type DeliveryAsset, type PreparedDelivery } from '../publishing/delivery';
import { publishErrorText } from '../publishing/errors';
import { publishRole, usePublications, whenText } from '../publishing/jobs';
import { AccountAvatar } from './AccountAvatar';
import { accountHandle, accountReadiness, nextBestTimes, sortAccounts, type BestTimeSlot, type SocialAccount } from '../publishing/plan';
import type { SocialPost } from '../publishing/post';
import { ZOVIDI_ACCOUNTS_URL } from './links';
import {
  approvalMode,
  approvePost,
  captionSummary,
  editableBlocker,
  fieldText,
  fieldTime,
  formatSummary,
  gateOf,
  hasPreviousDraft,
  preselected,
  quickTimes,
  reviewHeadline,
  TOO_SOON_MS,
  tooSoon,
  type AccountsState,
  type Role,
} from './publish';

export const BEST_TIME_PANEL_LEAD = 180_000;

export interface PublishPanelProps {
  source: DeliveryAsset | null;
  social: SocialPost | undefined;
  title: string;
  project: { id: string; revision: number } | null;
  thumb?: string;
  scheduleAt?: string;
  onBack(): void;
  onPrepared(prepared: PreparedDelivery | null): void;
  onAccount(name: string | undefined): void;
  onDone(jobId: string): void;
  onSeries?(): void;
  onOtherChannels?(): void;
}

const thumbnail = async (path: string) => (await import('../publishing/deliveryRender')).thumbnailJpeg(convertFileSrc(path));
const accountKey = (a: SocialAccount) => String(a.id ?? '');
const errCode = (err: unknown) => (err instanceof Error ? err.message : String(err ?? ''));

function Gate({ title, body, children }: { title: string; body?: string; children?: React.ReactNode }) {
  return (
    <div className="pp-gate fs-gate" role="status">
      <h3>{title}</h3>
      {body ? <p>{body}</p> : null}
      <div className="btn-row">{children}</div>
    </div>
  );
}

export function PublishPanel(props: PublishPanelProps) {
  const { source, social, title, project, scheduleAt, onBack, onPrepared, onAccount, onDone } = props;
  const account = useStore((s) => s.account);
  const signingIn = useStore((s) => s.accountSigningIn);
  const workspaceId = useStore((s) => s.ksWorkspaceId);
  const setWorkspace = useStore((s) => s.setKsWorkspaceId);
  const workspaces = useStore((s) => s.ksStatus?.workspaces ?? []);
  const jobs = usePublications((s) => s.jobs);
  const signedIn = Boolean(account?.signedIn);
  const active = signedIn && Boolean(workspaceId);
  const role = publishRole(account, workspaceId) as Role;
  const workspaceName = currentWorkspace()?.name || translate('finish.workspace.fallbackName');

  const [accounts, setAccounts] = useState<AccountsState<SocialAccount>>({ kind: 'loading' });
  const [accountReload, setAccountReload] = useState(0);
  const [chosen, setChosen] = useState<string | null>(null);
  const initial = useMemo(() => preselected(scheduleAt, Date.now()), [scheduleAt]);
  const [mode, setMode] = useState<'now' | 'schedule'>(initial.mode);
  const [when, setWhen] = useState(initial.text);
  const [prepared, setPrepared] = useState<PreparedDelivery | null>(null);
  const [preparing, setPreparing] = useState(false);
  const [prepareError, setPrepareError] = useState<string | null>(null);
  const [sendError, setSendError] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const sendingRef = useRef(false);
  const [best, setBest] = useState<BestTimeSlot[]>([]);
  const [now, setNow] = useState(() => Date.now());

  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 15_000);
    return () => clearInterval(timer);
  }, []);

  const approval = approvalMode(role, accounts);

  // Preparing: every change of the inputs starts again; a late result is dropped.
  useEffect(() => {
    setPrepared(null);
    onPrepared(null);
    setPrepareError(null);
    if (!active || !source) return;
    let current = true;
    setPreparing(true);
    prepareDelivery(source, social, { title, project }).then(
      (ready) => {
        if (!current) return;
        setPrepared(ready);
        onPrepared(ready);
        setPreparing(false);
      },
      (err) => {
        if (!current) return;
        reportCode('render', err);
        setPrepareError(publishErrorText(errCode(err)).message);
        setPreparing(false);
      },
    );
    return () => {
      current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [active, source, social, title, project?.id, project?.revision]);

  // Accounts: loaded while active and not in approval mode; the chosen one is kept while it is still there.
  useEffect(() => {
    if (!active || role === 'approval' || role === 'none') return;
    let current = true;
    setAccounts({ kind: 'loading' });
    ksSocialAccounts<{ instagram?: SocialAccount[] }>(workspaceId).then(
      (answer) => {
        if (!current) return;
        const list = sortAccounts(Array.isArray(answer?.instagram) ? answer.instagram : []);
        setAccounts({ kind: 'ready', accounts: list });
        setChosen((prev) => {
          if (prev && list.some((a) => accountKey(a) === prev && accountReadiness(a).ok)) return prev;
          const first = list.find((a) => accountReadiness(a).ok);
          return first ? accountKey(first) : null;
        });
      },
      (err) => current && setAccounts({ kind: 'error', code: errCode(err) }),
    );
    return () => {
      current = false;
    };
  }, [active, role, workspaceId, accountReload]);

  const list = accounts.kind === 'ready' ? accounts.accounts : [];
  const chosenAccount = list.find((a) => accountKey(a) === chosen && accountReadiness(a).ok) ?? null;
  const handle = chosenAccount ? accountHandle(chosenAccount) : null;

  useEffect(() => onAccount(handle ?? undefined), [handle, onAccount]);

  // Best times: in schedule mode with a usable account; cleared when either changes.
  useEffect(() => {
    setBest([]);
    if (!active || mode !== 'schedule' || !chosenAccount) return;
    let current = true;
    ksBestTimes<{ suggestions?: []; timezone?: string }>(workspaceId, accountKey(chosenAccount)).then(
      (answer) => current && setBest(nextBestTimes(answer?.suggestions, answer?.timezone ?? '', Date.now(), BEST_TIME_PANEL_LEAD)),
      () => {},
    );
    return () => {
      current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [active, mode, chosenAccount && accountKey(chosenAccount), workspaceId]);

  const gate = gateOf(signedIn, role, accounts);
  const soon = tooSoon(mode, when, now);
  const blockers = prepared?.blockers ?? [];
  const canApprove = Boolean(prepared) && blockers.length === 0 && Boolean(chosenAccount) && !soon && !sending;
  const previous = prepared ? hasPreviousDraft(jobs, prepared, workspaceId) : false;
  const film = source?.kind === 'video';

  const send = async (action: 'publish' | 'schedule' | 'draft', forApproval = false) => {
    if (sendingRef.current || !prepared) return;
    sendingRef.current = true;
    setSending(true);
    setSendError(null);
    try {
      const scheduledAt = action === 'schedule' ? new Date(fieldTime(when) ?? NaN).toISOString() : null;
      const useAccount = forApproval ? null : action === 'draft' ? chosenAccount : chosenAccount;
      const outcome = await approvePost(
        {
          jobs: () => usePublications.getState().jobs,
          enqueue: (job) => usePublications.getState().enqueue(job),
          thumbnail,
          now: Date.now,
        },
        {
          prepared,
          action,
          workspace: workspaceId,
          workspaceName,
          accountId: useAccount ? accountKey(useAccount) : null,
          accountName: useAccount ? accountHandle(useAccount) : workspaceName,
          scheduledAt,
          project,
          ...(props.thumb ? { thumb: props.thumb } : {}),
          forApproval,
        },
      );
      if (outcome.ok) onDone(outcome.jobId);
      else setSendError(outcome.message);
    } catch (err) {
      setSendError(errText(err instanceof Error ? err.message : err));
    } finally {
      sendingRef.current = false;
      setSending(false);
    }
  };

  const draftLabel = previous ? 'finish.publish.updateDraft' : 'finish.publish.saveDraft';
  const draftButton = (instead = false) => (
    <button type="button" className="btn sm fs-draft" disabled={!prepared || blockers.length > 0 || sending} onClick={() => void send('draft')}>
      {translate(instead ? (previous ? 'finish.publish.updateDraftInstead' : 'finish.publish.saveDraftInstead') : draftLabel)}
    </button>
  );

  const picker =
    workspaces.length > 1 ? (
      <label className="fs-workspace">
        <span>{translate('finish.publish.workspace')}</span>
        <select value={workspaceId} onChange={(e) => setWorkspace(e.target.value)}>
          {workspaces.map((w) => (
            <option key={w.id} value={w.id}>
              {w.name}
            </option>
          ))}
        </select>
      </label>
    ) : null;

  const footer = (primary: React.ReactNode) => (
    <footer className="fs-footer">
      <button type="button" className="btn" onClick={onBack}>
        {translate('common.back')}
      </button>
      {primary}
    </footer>
  );

  if (gate === 'signIn') {
    const again = needsNewSignIn(account) || Boolean(account?.sessionExpired);
    return (
      <>
        <div className="fs-body">
          <Gate title={translate(again ? 'finish.publish.signInAgainTitle' : 'finish.publish.viaKestro')} body={translate('finish.publish.signInBody')}>
            {signingIn ? (
              <>
                <p className="fs-note">{translate('finish.publish.finishSignIn')}</p>
                <button type="button" className="btn sm" onClick={() => void accountActions().cancelSignIn()}>
                  {translate('common.cancelSignIn')}
                </button>
              </>
            ) : (
              <button type="button" className="btn sm primary" onClick={() => void accountActions().signIn()}>
                {translate('common.signIn')}
              </button>
            )}
          </Gate>
        </div>
        {footer(null)}
      </>
    );
  }
  if (gate === 'noRights') {
    return (
      <>
        <div className="fs-body">
          <Gate title={translate('finish.publish.noRightsTitle')} body={translate('finish.publish.noRightsBody', { workspace: workspaceName })} />
        </div>
        {footer(null)}
      </>
    );
  }
  if (gate === 'noSocial' || gate === 'accountsFailed') {
    const code = accounts.kind === 'error' ? accounts.code : '';
    return (
      <>
        <div className="fs-body">
          {picker}
          {gate === 'noSocial' ? (
            <Gate title={translate('finish.publish.noSocialTitle')} body={translate('finish.publish.noSocialBody', { workspace: workspaceName })} />
          ) : (
            <Gate title={translate('finish.publish.accountsFailedTitle')} body={publishErrorText(code).message}>
              <button type="button" className="btn sm" onClick={() => setAccountReload((n) => n + 1)}>
                {translate('common.retry')}
              </button>
            </Gate>
          )}
        </div>
        {footer(null)}
      </>
    );
  }
  if (gate === 'noAccount') {
    return (
      <>
        <div className="fs-body">
          {picker}
          <Gate
            title={translate('finish.publish.noAccountTitle')}
            body={currentWorkspace()?.name ? translate('finish.publish.noAccountBodyNamed', { workspace: workspaceName }) : translate('finish.publish.noAccountBody')}
          >
            <button type="button" className="btn sm" onClick={() => setAccountReload((n) => n + 1)}>
              {translate('finish.publish.refresh')}
            </button>
            <button type="button" className="btn sm" onClick={() => void opener.openUrl(ZOVIDI_ACCOUNTS_URL).catch(() => {})}>
              {translate('finish.publish.openZovidi')}
            </button>
            {draftButton(true)}
          </Gate>
        </div>
        {footer(null)}
      </>
    );
  }

  const schedule = mode === 'schedule';
  const fieldDate = fieldTime(when);
  const headline = reviewHeadline({
    blockers: blockers.length > 0,
    approval,
    mode,
    handle,
    when: fieldDate !== null ? whenText(fieldDate, now) : '',
  });
  const primaryLabel = approval
    ? sending
      ? 'finish.publish.sending'
      : 'finish.publish.sendForApproval'
    : preparing
      ? 'finish.publish.preparingImages'
      : sending
        ? 'finish.publish.approving'
        : schedule
          ? 'finish.publish.approveSchedule'
          : 'finish.publish.approvePublishNow';
  const primary = approval ? (
    <button type="button" className="btn primary fs-approve" disabled={!prepared || blockers.length > 0 || sending} onClick={() => void send('draft', true)}>
      {translate(primaryLabel)}
    </button>
  ) : (
    <button type="button" className="btn primary fs-approve" disabled={!canApprove} onClick={() => void send(schedule ? 'schedule' : 'publish')}>
      {translate(primaryLabel)}
    </button>
  );

  return (
    <>
      <div className="fs-body publish-panel" data-approval={approval ? 'true' : 'false'}>
        {picker}
        {approval ? <p className="fs-note">{translate('finish.publish.editorNote', { workspace: workspaceName })}</p> : null}
        <section className="fs-review" aria-live="polite">
          <div className="fs-strip">
            {(prepared?.cover ? [prepared.cover] : (prepared?.items ?? []).filter((i) => i.kind === 'image')).map((item, i) => (
              <figure key={item.path}>
                <img src={convertFileSrc(item.path)} alt="" />
                <figcaption>{translate('finish.publish.imageN', { n: i + 1 })}</figcaption>
              </figure>
            ))}
          </div>
          <h3 className="fs-headline">{headline}</h3>
          {prepared ? (
            <>
              <p className="fs-summary">{formatSummary(prepared)}</p>
              <p className="fs-summary">{captionSummary(prepared)}</p>
            </>
          ) : null}
          {preparing ? <p className="fs-note">{translate(approval ? 'finish.publish.preparingSent' : 'finish.publish.preparingPublished')}</p> : null}
          {prepareError ? <p className="fs-error">{prepareError}</p> : null}
          {blockers.map((b, i) => (
            <p key={`${b.code}-${i}`} className="fs-error" data-blocker={b.code}>
              {b.message}
            </p>
          ))}
          {!approval && blockers.some((b) => editableBlocker(b.code)) ? (
            <button type="button" className="btn xs" onClick={onBack}>
              {translate('finish.publish.editPostText')}
            </button>
          ) : null}
          {(prepared?.warnings ?? []).map((w) => (
            <p key={w} className="fs-warning">
              {w}
            </p>
          ))}
          {!approval && film && prepared && blockers.length === 0 ? <p className="fs-note">{translate('finish.publish.musicNote')}</p> : null}
        </section>

        {!approval ? (
          <>
            <fieldset className="fs-accounts">
              <legend>{translate('finish.publish.instagramAccount')}</legend>
              {accounts.kind === 'loading' ? <div className="fs-account placeholder" /> : null}
              {list.map((a) => {
                const ready = accountReadiness(a);
                const key = accountKey(a);
                const name = accountHandle(a);
                return (
                  <label key={key} className={`fs-account${ready.ok ? '' : ' disabled'}`}>
                    <input type="radio" name="fs-account" checked={chosen === key} disabled={!ready.ok} onChange={() => setChosen(key)} />
                    <AccountAvatar account={a} />
                    <span className="fs-account-name">@{name}</span>
                    <span className="fs-account-state">{ready.ok ? 'Instagram' : ready.reason}</span>
                  </label>
                );
              })}
              {list.some((a) => !accountReadiness(a).ok) ? (
                <button type="button" className="btn xs" onClick={() => void opener.openUrl(ZOVIDI_ACCOUNTS_URL).catch(() => {})}>
                  {translate('finish.publish.connectInZovidi')}
                </button>
              ) : null}
            </fieldset>

            <fieldset className="fs-when">
              <legend>{translate('finish.publish.when')}</legend>
              <div className="fs-segments" role="radiogroup">
                <button type="button" role="radio" aria-checked={!schedule} className={!schedule ? 'on' : ''} onClick={() => setMode('now')}>
                  {translate('finish.publish.now')}
                </button>
                <button type="button" role="radio" aria-checked={schedule} className={schedule ? 'on' : ''} onClick={() => setMode('schedule')}>
                  {translate('common.schedule')}
                </button>
              </div>
              {schedule ? (
                <>
                  <label className="fs-datetime">
                    <span>{translate('finish.publish.dateTime')}</span>
                    <input type="datetime-local" value={when} min={fieldText(new Date(now + TOO_SOON_MS))} onChange={(e) => setWhen(e.target.value)} />
                  </label>
                  <div className="chip-row fs-quick">
                    {quickTimes(now).map((q) => (
                      <button key={q.date.getTime()} type="button" className={`chip${fieldDate === q.date.getTime() ? ' on' : ''}`} onClick={() => setWhen(fieldText(q.date))}>
                        {q.label}
                      </button>
                    ))}
                  </div>
                  {best.length > 0 && handle ? (
                    <div className="fs-best">
                      <span className="fs-label">{translate('finish.publish.bestTimes')}</span>
                      <div className="chip-row">
                        {best.map((slot) => (
                          <button
                            key={slot.at.getTime()}
                            type="button"
                            className={`chip${fieldDate === slot.at.getTime() ? ' on' : ''}`}
                            onClick={() => setWhen(fieldText(slot.at))}
                          >
                            {slot.label}
                          </button>
                        ))}
                      </div>
                      <p className="fs-note">{translate('finish.publish.bestTimesNote', { handle })}</p>
                    </div>
                  ) : null}
                  {soon ? <p className="fs-error">{translate('finish.publish.tooSoon')}</p> : null}
                </>
              ) : null}
            </fieldset>
          </>
        ) : null}

        {sendError ? (
          <p className="fs-error" role="alert">
            {sendError}
          </p>
        ) : null}
        <div className="fs-secondary">
          {!approval ? draftButton() : null}
          {props.onSeries ? (
            <button type="button" className="btn xs" onClick={props.onSeries}>
              {translate('finish.publish.scheduleSeries')}
            </button>
          ) : null}
          {film && props.onOtherChannels ? (
            <button type="button" className="btn xs fs-other-channels" onClick={props.onOtherChannels}>
              {translate('finish.publish.otherChannels')}
            </button>
          ) : null}
        </div>
        <p className="fs-footnote">{translate(approval ? 'finish.publish.approvalFootnote' : 'finish.publish.autoFootnote')}</p>
      </div>
      {footer(primary)}
    </>
  );
}
