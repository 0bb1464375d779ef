// The series sheet: pick saved designs in the order they should go out, a
// first day, a time and a pace; review exactly what is published; approve into
// scheduled jobs that share one series id.
import { useEffect, useMemo, useState } from 'react';
import { accountActions } from '../account';
import { errText } from '../errors';
import { translate, translatePlural } from '../i18n';
import { convertFileSrc } from '../ipc';
import { getProjectSyncState, ksSocialAccounts, listLocalProjects, openProjectFile } from '../ipc/commands';
import type { LocalProjectSummary } from '../ipc/types';
import { parseDesignDocument } from '../project/model';
import { useStore } from '../store';
import { loadPrivateTemplateFonts } from '../templateSync/sync';
import { prepareDelivery } from '../publishing/delivery';
import { jobStatusText, usePublications, whenText } from '../publishing/jobs';
import { accountHandle, accountReadiness, sortAccounts, type SocialAccount } from '../publishing/plan';
import { accountIdOf } from '../publishing/planData';
import { PACES, approvable, approveSeries, prepareSeries, seriesDesigns, seriesDoneText, seriesTimes, toggleChosen, tomorrowValue, type Pace, type SeriesItem } from './series';
import { AccountAvatar } from '../finish/AccountAvatar';
import '../finish/finish.css';
import './series.css';

async function renderOffline(document: Parameters<typeof import('../publishing/deliveryRender').renderDocumentOffline>[0]) {
  const { renderDocumentOffline } = await import('../publishing/deliveryRender');
  return renderDocumentOffline(document);
}

async function thumbnail(src: string, edge: number) {
  const { thumbnailJpeg } = await import('../publishing/deliveryRender');
  return thumbnailJpeg(src, edge);
}

export default function SeriesSheet() {
  const account = useStore((s) => s.account);
  const workspace = useStore((s) => s.ksWorkspaceId);
  const workspaceName = useStore((s) => s.ksStatus?.workspaces?.find((w) => w.id === s.ksWorkspaceId)?.name);
  const signedIn = !!account?.signedIn;
  const jobs = usePublications((s) => s.jobs);
  const [step, setStep] = useState<'pick' | 'review' | 'done'>('pick');
  const [designs, setDesigns] = useState<LocalProjectSummary[] | null>(null);
  const [chosen, setChosen] = useState<string[]>([]);
  const [firstDay, setFirstDay] = useState(() => tomorrowValue());
  const [clock, setClock] = useState('18:00');
  const [pace, setPace] = useState<Pace>(1);
  const [accounts, setAccounts] = useState<SocialAccount[] | null>(null);
  const [accountId, setAccountId] = useState('');
  const [accountError, setAccountError] = useState('');
  const [items, setItems] = useState<SeriesItem[]>([]);
  const [progress, setProgress] = useState('');
  const [seriesId, setSeriesId] = useState('');
  const [preparing, setPreparing] = useState(false);

  const close = () => {
    if (!preparing) usePublications.getState().setSeriesOpen(false);
  };

  useEffect(() => {
    let alive = true;
    listLocalProjects().then(
      (list) => alive && setDesigns(seriesDesigns(Array.isArray(list) ? list : [])),
      () => alive && setDesigns([]),
    );
    return () => {
      alive = false;
    };
  }, []);

  useEffect(() => {
    if (!signedIn || !workspace) return;
    let alive = true;
    ksSocialAccounts<{ instagram?: unknown }>(workspace).then(
      (answer) => {
        if (!alive) return;
        const list = sortAccounts((Array.isArray(answer?.instagram) ? answer.instagram : []) as SocialAccount[]);
        setAccounts(list);
        const ready = list.find((a) => accountReadiness(a).ok);
        setAccountId((current) => current || (ready ? accountIdOf(ready) : ''));
      },
      (error) => {
        if (!alive) return;
        setAccounts([]);
        setAccountError(errText(error));
      },
    );
    return () => {
      alive = false;
    };
  }, [signedIn, workspace]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && close();
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  });

  const now = Date.now();
  const dates = useMemo(() => seriesTimes(firstDay, clock, pace, chosen.length, now), [firstDay, clock, pace, chosen.length, now]);
  const chosenAccount = accounts?.find((a) => accountIdOf(a) === accountId);
  const ready = approvable(items);
  const seriesJobs = jobs.filter((j) => seriesId && j.seriesId === seriesId).sort((a, b) => Date.parse(a.scheduledAt ?? '') - Date.parse(b.scheduledAt ?? ''));

  async function review() {
    if (!chosenAccount || chosen.length === 0 || dates.length !== chosen.length) return;
    setStep('review');
    setAccountError('');
    setItems([]);
    setPreparing(true);
    const projects = chosen.map((id) => (designs ?? []).find((d) => d.id === id)).filter((d): d is LocalProjectSummary => !!d);
    await prepareSeries(
      projects,
      dates,
      { accountId: accountIdOf(chosenAccount), workspace },
      {
        loadFonts: () => loadPrivateTemplateFonts(),
        readProject: (path) => openProjectFile(path),
        parse: parseDesignDocument,
        render: renderOffline,
        prepare: prepareDelivery,
        thumb: thumbnail,
        cloudLink: getProjectSyncState,
        errorText: (e) => errText(e instanceof Error ? e.message : e),
      },
      setItems,
      setProgress,
    );
    setPreparing(false);
  }

  async function approve() {
    if (!chosenAccount || ready.length === 0 || preparing) return;
    const { seriesId: id } = await approveSeries(
      items,
      { workspace, workspaceName, accountId: accountIdOf(chosenAccount), accountName: accountHandle(chosenAccount) },
      (job) => usePublications.getState().enqueue(job),
    );
    setSeriesId(id);
    setStep('done');
  }

  let body: React.ReactNode;
  if (!signedIn) {
    body = (
      <div className="fs-body">
        <h3 className="fs-headline">{translate('finish.series.signInTitle')}</h3>
        <p className="fs-note">{translate('finish.series.signInBody')}</p>
        <footer className="fs-footer">
          <button type="button" className="btn" onClick={close}>
            {translate('common.close')}
          </button>
          <button type="button" className="btn primary" onClick={() => void accountActions().signIn()}>
            {translate('common.signIn')}
          </button>
        </footer>
      </div>
    );
  } else if (step === 'pick') {
    body = (
      <>
        <div className="fs-body">
          <p className="fs-note">{translate('finish.series.pickLead')}</p>
          <section className="series-designs" aria-label={translate('finish.series.designs')}>
            {designs === null ? <p className="fs-note">{translate('finish.series.loadingDesigns')}</p> : null}
            {designs?.length === 0 ? <p className="fs-note">{translate('finish.series.noDesigns')}</p> : null}
            {designs?.map((d) => {
              const position = chosen.indexOf(d.id);
              return (
                <button
                  key={d.id}
                  type="button"
                  className={`series-design${position >= 0 ? ' chosen' : ''}`}
                  aria-pressed={position >= 0}
                  data-design-id={d.id}
                  onClick={() => setChosen((c) => toggleChosen(c, d.id))}
                >
                  <span className="series-order">{position >= 0 ? position + 1 : ''}</span>
                  <span className="series-design-text">
                    <strong>{d.title || translate('finish.plan.untitledDesign')}</strong>
                    <small>
                      {translatePlural(d.pageCount, 'finish.sheet.pagesOne', 'finish.sheet.pagesMany')} · {d.width} × {d.height}
                    </small>
                  </span>
                  {position >= 0 && dates[position] ? <span className="series-date">{whenText(dates[position].toISOString())}</span> : null}
                </button>
              );
            })}
          </section>
          <section className="series-rule" aria-label={translate('finish.series.times')}>
            <label>
              <span>{translate('finish.series.firstDay')}</span>
              <input type="date" value={firstDay} onChange={(e) => setFirstDay(e.target.value)} />
            </label>
            <label>
              <span>{translate('finish.series.clock')}</span>
              <input type="time" value={clock} onChange={(e) => setClock(e.target.value)} />
            </label>
            <label>
              <span>{translate('finish.series.pace')}</span>
              <select value={pace} onChange={(e) => setPace(Number(e.target.value) as Pace)}>
                {PACES.map((p) => (
                  <option key={p.pace} value={p.pace}>
                    {translate(p.key)}
                  </option>
                ))}
              </select>
            </label>
          </section>
          <fieldset className="fs-accounts">
            <legend>{translate('finish.publish.instagramAccount')}</legend>
            {accounts === null ? <div className="fs-account placeholder" /> : null}
            {accounts?.length === 0 ? <p className="fs-note">{accountError || translate('finish.series.noAccount')}</p> : null}
            {accounts?.map((a) => {
              const key = accountIdOf(a);
              const state = accountReadiness(a);
              return (
                <label key={key} className={`fs-account${state.ok ? '' : ' disabled'}`}>
                  <input type="radio" name="series-account" checked={accountId === key} disabled={!state.ok} onChange={() => setAccountId(key)} />
                  <AccountAvatar account={a} />
                  <span className="fs-account-name">@{accountHandle(a)}</span>
                  <span className="fs-account-state">{state.ok ? (workspaceName ?? 'Instagram') : state.reason}</span>
                </label>
              );
            })}
          </fieldset>
        </div>
        <footer className="fs-footer">
          <button type="button" className="btn" onClick={close}>
            {translate('common.cancel')}
          </button>
          <button type="button" className="btn primary" disabled={chosen.length === 0 || !chosenAccount || dates.length !== chosen.length} onClick={() => void review()}>
            {translatePlural(chosen.length, 'finish.series.reviewOne', 'finish.series.reviewMany')}
          </button>
        </footer>
      </>
    );
  } else if (step === 'review') {
    const skipped = items.filter((i) => !i.prepared || i.error).length;
    body = (
      <>
        <div className="fs-body">
          <p className="fs-note">{translate('finish.series.reviewLead')}</p>
          {progress ? <p className="series-progress">{progress}</p> : null}
          <ol className="series-review">
            {items.map((item, i) => (
              <li key={item.project.id} className={`series-item${item.error ? ' problem' : ''}`}>
                <div className="series-item-pages">
                  {item.prepared
                    ? item.prepared.items.map((p, n) => (
                        <img key={p.pageId ?? n} src={p.kind === 'image' ? convertFileSrc(p.path) : item.thumb} alt={translate('finish.series.imageAlt', { title: item.project.title, n: n + 1 })} />
                      ))
                    : null}
                </div>
                <div className="series-item-body">
                  <span className="series-date">{whenText(item.at.toISOString())}</span>
                  <strong>
                    {i + 1}. {item.prepared?.title || item.project.title}
                  </strong>
                  <p>{item.error || item.caption || translate('finish.series.noCaption')}</p>
                  {item.prepared?.warnings.map((w) => (
                    <p key={w} className="fs-warning">
                      {w}
                    </p>
                  ))}
                </div>
              </li>
            ))}
          </ol>
          {!preparing && chosenAccount ? (
            <p className="fs-footnote">
              {translate('finish.series.reviewNote', { account: accountHandle(chosenAccount) })}
              {skipped > 0 ? ` ${translatePlural(skipped, 'finish.series.skippedOne', 'finish.series.skippedMany')}` : ''}
            </p>
          ) : null}
        </div>
        <footer className="fs-footer">
          <button
            type="button"
            className="btn"
            disabled={preparing}
            onClick={() => {
              setItems([]);
              setStep('pick');
            }}
          >
            {translate('common.back')}
          </button>
          <button type="button" className="btn primary" disabled={preparing || ready.length === 0} onClick={() => void approve()}>
            {translatePlural(ready.length, 'finish.series.approveOne', 'finish.series.approveMany')}
          </button>
        </footer>
      </>
    );
  } else {
    const done = seriesDoneText(seriesJobs);
    body = (
      <>
        <div className="fs-body">
          <h3 className="fs-headline">{done.heading}</h3>
          <p className="fs-note">{done.body}</p>
          <ul className="series-review">
            {seriesJobs.map((j) => (
              <li key={j.id} className={`fs-job status-${j.status}`}>
                <strong>{j.title}</strong>
                <span>{jobStatusText(j)}</span>
              </li>
            ))}
          </ul>
        </div>
        <footer className="fs-footer">
          <button
            type="button"
            className="btn"
            onClick={() => {
              usePublications.getState().setSeriesOpen(false);
              usePublications.getState().setPanelOpen(true);
            }}
          >
            {translate('finish.sheet.showPublications')}
          </button>
          <button type="button" className="btn primary" onClick={close}>
            {translate('common.done')}
          </button>
        </footer>
      </>
    );
  }

  return (
    <div className="modal-overlay finish-overlay fs-overlay" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div className="finish-sheet fs-sheet series-sheet" role="dialog" aria-modal="true" aria-labelledby="series-title" data-step={step}>
        <section className="fs-panel">
          <header className="fs-header">
            <div>
              <span className="fs-kicker">{translate('finish.series.kicker')}</span>
              <h2 id="series-title">{translate('finish.series.title')}</h2>
              <span className="fs-meta">{translate('finish.series.viaKestro')}</span>
            </div>
            <button type="button" className="btn icon-only fs-close" aria-label={translate('common.close')} disabled={preparing} onClick={close}>
              ×
            </button>
          </header>
          {body}
        </section>
      </div>
    </div>
  );
}
