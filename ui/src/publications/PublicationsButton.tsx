// The publications control: a button in the rail and one in the header, and
// the panel listing this device's publication jobs merged with the
// workspace's Kestro drafts, with the drafts waiting for the person's approval.
import { Suspense, lazy, useEffect, useMemo, useRef, useState } from 'react';
import { create } from 'zustand';
import { accountActions } from '../account/actions';
import { translate } from '../i18n';
import { opener } from '../ipc/plugins';
import { ZOVIDI_ACCOUNTS_URL, ZOVIDI_SOCIAL_URL } from '../finish/links';
import { activeEditor, onActiveEditorChange } from '../shell/activeEditor';
import { useStore } from '../store';
import { publishRole, usePublications, visibleRemoteDrafts, type PublicationJob, type SocialDraft } from '../publishing/jobs';
import { draftTitle, type PlanEntry } from '../publishing/plan';
import { useFirstScreenful } from '../shell/stepwise';
import { ResultsLine } from '../publishing/results';
import {
  ACTION_LABELS,
  REMOTE_RELOAD_MS,
  approvalLine,
  buttonCount,
  buttonLabel,
  draftEntryModel,
  entryThumb,
  jobEntryModel,
  panelModel,
  showsRemoteError,
  type EntryAction,
  type EntryModel,
} from './entries';
import './publications.css';

const ApprovalSheet = lazy(() => import('./ApprovalSheet'));

const PLANE = 'M21 3L10 14M21 3l-7 18-4-7-7-4z';

export type PublicationsVariant = 'rail' | 'header';

// The panel shows beside the button that opened it; opened from elsewhere, beside the rail.
let openedFrom: PublicationsVariant = 'rail';

// The draft whose approval sheet is open (one sheet, whichever button's panel opened it).
export const useApprovalReview = create<{ draft: SocialDraft | null; review(draft: SocialDraft | null): void }>()((set) => ({
  draft: null,
  review: (draft) => set({ draft }),
}));

const openPage = (url: string) => void opener.openUrl(url).catch(() => {});

function openDocumentId(): string | null {
  const editor = activeEditor();
  if (!editor) return null;
  const meta = editor.operations?.designMetaRef.current;
  if (meta) return meta.id;
  const doc = editor.getDocument() as { id?: unknown } | undefined;
  return typeof doc?.id === 'string' ? doc.id : null;
}

function useOpenDocumentId(): string | null {
  const [id, setId] = useState(openDocumentId);
  useEffect(() => onActiveEditorChange(() => setId(openDocumentId())), []);
  return id;
}

function Thumb({ src }: { src: string | null | undefined }) {
  return <span className="pub-thumb">{src ? <img src={src} alt="" /> : null}</span>;
}

function EntryBody({ title, model, onAction, format }: { title: string; model: EntryModel; onAction: (a: EntryAction, permalink?: string) => void; format: string }) {
  return (
    <div className="pub-body">
      <strong title={title}>{title}</strong>
      <span className="pub-line" title={model.tooltip}>
        {model.status}
      </span>
      <small>{model.small}</small>
      {model.resultsId && <ResultsLine postId={model.resultsId} format={format} />}
      {model.actions.length > 0 && (
        <div className="pub-actions">
          {model.actions.map((a) => (
            <button key={a} type="button" className={a === 'cancel' ? 'pub-cancel' : a === 'newTime' || a === 'retry' ? 'pub-primary' : undefined} onClick={() => onAction(a, model.permalink)}>
              {translate(ACTION_LABELS[a])}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

function RemoveButton({ title, onRemove }: { title: string; onRemove: () => void }) {
  return (
    <button type="button" className="pub-remove" aria-label={translate('finish.pubs.removeLabel', { title })} title={translate('finish.pubs.removeTitle')} onClick={onRemove}>
      ×
    </button>
  );
}

export function ApprovalEntry({ draft, onReview, now = Date.now() }: { draft: SocialDraft; onReview: () => void; now?: number }) {
  return (
    <li className="pub-job status-review" data-pub-key={`quarn:${draft.id}`}>
      <Thumb src={entryThumb(draft)} />
      <div className="pub-body">
        <strong>{draftTitle(draft)}</strong>
        <small>{approvalLine(draft, now)}</small>
        <div className="pub-actions">
          <button type="button" className="pub-primary" onClick={onReview}>
            {translate('finish.pubs.review')}
          </button>
        </div>
      </div>
    </li>
  );
}

interface EntryProps {
  entryKey: string;
  focused: boolean;
  onAction: (action: EntryAction, job: PublicationJob | undefined, permalink: string | undefined) => void;
  now: number;
}

export function JobEntry({ job, draft, entryKey, focused, onAction, now, jobs, openDocument }: EntryProps & { job: PublicationJob; draft?: SocialDraft; jobs: readonly PublicationJob[]; openDocument: string | null }) {
  const model = jobEntryModel(job, draft, { now, jobs, openDocumentId: openDocument, focused });
  return (
    <li className={model.classes} data-pub-key={entryKey}>
      <Thumb src={job.thumb ?? (draft ? entryThumb(draft) : null)} />
      <EntryBody title={job.title} model={model} onAction={(a, link) => onAction(a, job, link)} format={job.format} />
      {model.removable && <RemoveButton title={job.title} onRemove={() => usePublications.getState().dismiss(job.id)} />}
    </li>
  );
}

export function DraftEntry({ draft, entryKey, focused, onAction, now }: EntryProps & { draft: SocialDraft }) {
  const model = draftEntryModel(draft, { now, focused });
  const title = draftTitle(draft);
  return (
    <li className={model.classes} data-pub-key={entryKey}>
      <Thumb src={entryThumb(draft)} />
      <EntryBody title={title} model={model} onAction={(a, link) => onAction(a, undefined, link)} format={draft.format ?? 'post'} />
      {model.removable && <RemoveButton title={title} onRemove={() => usePublications.getState().dismissDraft(model.dismissIds)} />}
    </li>
  );
}

export function runEntryAction(action: EntryAction, job: PublicationJob | undefined, permalink: string | undefined, close: () => void): void {
  const pubs = usePublications.getState();
  switch (action) {
    case 'instagram':
      if (permalink) openPage(permalink);
      break;
    case 'openZovidi':
    case 'openInZovidi':
    case 'changeOrCancel':
    case 'viewInZovidi':
      openPage(ZOVIDI_SOCIAL_URL);
      break;
    case 'accounts':
      openPage(ZOVIDI_ACCOUNTS_URL);
      break;
    case 'signIn':
      void accountActions().signIn();
      break;
    case 'retry':
      if (job) pubs.retry(job.id);
      break;
    case 'newTime':
      close();
      useStore.getState().openFinish({ source: 'editor', intent: 'publish' });
      break;
    case 'cancel':
      if (job) pubs.cancel(job.id);
      break;
  }
}

// The first screenful of entries (and more) is drawn when the panel opens, the rest of a long list right after it.
const FIRST_ENTRIES = 24;
const MIN_FIRST_ENTRIES = 6;

/** How far a list must be drawn at once to hold the focused entry. */
const focusReach = (keys: readonly string[], focus: string | null) => (focus ? keys.indexOf(focus) + 1 : 0);

function ApprovalList({ drafts, focus, now, onReview }: { drafts: readonly SocialDraft[]; focus: string | null; now: number; onReview: (draft: SocialDraft) => void }) {
  const shown = useFirstScreenful(drafts.length, FIRST_ENTRIES, focusReach(drafts.map((d) => `quarn:${d.id}`), focus));
  return (
    <ul aria-busy={shown < drafts.length || undefined}>
      {drafts.slice(0, shown).map((d) => (
        <ApprovalEntry key={d.id} draft={d} now={now} onReview={() => onReview(d)} />
      ))}
    </ul>
  );
}

function EntryList({
  entries,
  first,
  focus,
  now,
  jobs,
  openDocument,
  close,
}: {
  entries: readonly PlanEntry[];
  first: number;
  focus: string | null;
  now: number;
  jobs: readonly PublicationJob[];
  openDocument: string | null;
  close: () => void;
}) {
  const shown = useFirstScreenful(entries.length, first, focusReach(entries.map((e) => e.key), focus));
  const onAction = (a: EntryAction, job: PublicationJob | undefined, link: string | undefined) => runEntryAction(a, job, link, close);
  return (
    <ul className="pub-list" aria-busy={shown < entries.length || undefined}>
      {entries.slice(0, shown).map((e) =>
        e.job ? (
          <JobEntry key={e.key} job={e.job} draft={e.draft} entryKey={e.key} focused={focus === e.key} onAction={onAction} now={now} jobs={jobs} openDocument={openDocument} />
        ) : (
          <DraftEntry key={e.key} draft={e.draft!} entryKey={e.key} focused={focus === e.key} onAction={onAction} now={now} />
        ),
      )}
    </ul>
  );
}

function usePanelData() {
  const jobs = usePublications((s) => s.jobs);
  const remote = usePublications((s) => s.remote);
  const dismissed = usePublications((s) => s.dismissed);
  const account = useStore((s) => s.account);
  const workspace = useStore((s) => s.ksWorkspaceId);
  const signedIn = !!account?.signedIn;
  const viewer = account?.email ?? '';
  const drafts = useMemo(() => (signedIn ? visibleRemoteDrafts(remote, workspace, viewer) : []), [signedIn, remote, workspace, viewer]);
  const role = publishRole(account, workspace);
  const model = useMemo(() => panelModel({ jobs, drafts, dismissed, workspace, role }), [jobs, drafts, dismissed, workspace, role]);
  return { jobs, remote, model, role, signedIn, workspace, viewer };
}

export function PublicationsButton({ variant }: { variant: PublicationsVariant }) {
  const { jobs, remote, model, role, signedIn, workspace, viewer } = usePanelData();
  const panelOpen = usePublications((s) => s.panelOpen);
  const focus = usePublications((s) => s.panelFocus);
  const reviewing = useApprovalReview((s) => s.draft);
  const setReviewing = useApprovalReview((s) => s.review);
  const openDocument = useOpenDocumentId();
  const root = useRef<HTMLDivElement>(null);
  const open = panelOpen && openedFrom === variant;

  // The first page of the workspace's drafts, whenever the person or the workspace changes.
  useEffect(() => {
    if (variant === 'rail' && signedIn && workspace) void usePublications.getState().loadRemote(workspace, false, viewer);
  }, [variant, signedIn, workspace, viewer]);

  useEffect(() => {
    if (!open || !signedIn || !workspace) return;
    const r = usePublications.getState().remote;
    const ours = r.workspace === workspace && r.viewer === viewer;
    if (!ours || Date.now() - r.loadedAt > REMOTE_RELOAD_MS) void usePublications.getState().loadRemote(workspace, false, viewer);
  }, [open, signedIn, workspace, viewer]);

  useEffect(() => {
    if (!open || !focus) return;
    const frame = requestAnimationFrame(() => {
      const el = root.current?.querySelector(`[data-pub-key="${CSS.escape(focus)}"]`);
      el?.scrollIntoView({ block: 'nearest' });
    });
    return () => cancelAnimationFrame(frame);
  }, [open, focus]);

  useEffect(() => {
    if (!open) return;
    const close = () => usePublications.getState().setPanelOpen(false);
    const onPress = (e: MouseEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) close();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') close();
    };
    document.addEventListener('mousedown', onPress);
    window.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onPress);
      window.removeEventListener('keydown', onKey);
    };
  }, [open]);

  // The sheet goes with its draft when the draft leaves the list.
  useEffect(() => {
    if (variant === 'rail' && reviewing && !remote.drafts.some((d) => d.id === reviewing.id)) setReviewing(null);
  }, [variant, reviewing, remote.drafts, setReviewing]);

  const sheet = reviewing && variant === 'rail' && (
    <Suspense fallback={null}>
      <ApprovalSheet draft={reviewing} onClose={() => setReviewing(null)} />
    </Suspense>
  );
  if (!model.visible) return sheet || null;

  const label = buttonLabel(model);
  const count = buttonCount(model);
  const now = Date.now();
  const close = () => usePublications.getState().setPanelOpen(false);
  const nextCursor = remote.workspace === workspace && remote.viewer === viewer ? remote.nextCursor : null;
  const remoteError = remote.workspace === workspace && remote.viewer === viewer ? remote.error : undefined;

  return (
    <div className={`pub-status pub-at-${variant}`} ref={root}>
      <button
        type="button"
        className={`pub-trigger${open ? ' on' : ''}${model.moving ? ' moving' : ''}`}
        aria-label={label}
        title={label}
        aria-expanded={open}
        onClick={() => {
          if (open) close();
          else {
            openedFrom = variant;
            usePublications.getState().setPanelOpen(true);
          }
        }}
      >
        <svg width={18} height={18} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={1.7} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
          <path d={PLANE} />
        </svg>
        <span>{translate(variant === 'rail' ? 'finish.pubs.publish' : 'finish.pubs.title')}</span>
        {count && <span className={`pub-count${count.review ? ' review' : ''}`}>{count.n}</span>}
        {model.dot && <span className={`pub-dot ${model.dot}`} aria-hidden="true" />}
      </button>
      {open && (
        <div className="pub-panel" role="dialog" aria-label={translate('finish.pubs.title')}>
          <header>
            <h2>{translate('finish.pubs.title')}</h2>
            {role !== 'approval' && role !== 'none' && (
              <button type="button" className="pub-series" onClick={() => usePublications.getState().setSeriesOpen(true)}>
                {translate('finish.pubs.scheduleSeries')}
              </button>
            )}
          </header>
          {model.awaiting.length > 0 && (
            <section className="pub-review">
              <h3>
                {translate('finish.pubs.awaitingYouTitle')} <span>{model.awaiting.length}</span>
              </h3>
              <ApprovalList
                drafts={model.awaiting}
                focus={focus}
                now={now}
                onReview={(d) => {
                  close();
                  setReviewing(d);
                }}
              />
            </section>
          )}
          <EntryList
            entries={model.entries}
            first={Math.max(MIN_FIRST_ENTRIES, FIRST_ENTRIES - model.awaiting.length)}
            focus={focus}
            now={now}
            jobs={jobs}
            openDocument={openDocument}
            close={close}
          />
          {nextCursor && (
            <button type="button" className="pub-more" disabled={remote.loading} onClick={() => void usePublications.getState().loadRemote(workspace, true, viewer)}>
              {translate(remote.loading ? 'finish.pubs.loading' : 'finish.pubs.showMore')}
            </button>
          )}
          {showsRemoteError(remoteError, role) && (
            <div className="pub-remote-error">
              <span>{translate('finish.pubs.listFailed')}</span>
              <button type="button" className="pub-more" onClick={() => void usePublications.getState().loadRemote(workspace, false, viewer)}>
                {translate('common.retry')}
              </button>
            </div>
          )}
          <p className="pub-foot">{translate(role === 'approval' ? 'finish.pubs.footEditor' : 'finish.pubs.foot')}</p>
        </div>
      )}
      {sheet}
    </div>
  );
}
