// The plan: the chosen Instagram account's profile grid as it will look once
// everything scheduled has gone out, a week strip with the scheduled posts and
// the account's good times, and a detail card for the selected post.
import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { accountActions } from '../account';
import { isPermissionError } from '../finish/publish';
import { ZOVIDI_ACCOUNTS_URL, ZOVIDI_SOCIAL_URL } from '../finish/links';
import { translate } from '../i18n';
import { ksSocialDeliveryChange } from '../ipc/commands';
import { opener } from '../ipc/plugins';
import type { LocalProjectSummary } from '../ipc/types';
import { useStore } from '../store';
import { useFirstScreenful } from '../shell/stepwise';
import { usePublications, visibleRemoteDrafts } from '../publishing/jobs';
import {
  accountHandle,
  checkSwap,
  planEntries,
  planGrid,
  planClockText,
  planWhenText,
  scheduledByDay,
  weekBestTimes,
  type BestTimeSuggestion,
  type PlanTile,
  type RecentPost,
  type SwapChange,
  type WeekSlot,
} from '../publishing/plan';
import { accountIdOf, bestSoFarOf, resultsFor, usePlanStore, useResultsCache } from '../publishing/planData';
import { BestBadge, ResultsPanel } from '../publishing/results';
import { openDesignForPublish, openPlanDesign } from './open';
import { SwapError, applyTimeSwap, type SwapResult } from './swap';
import {
  CLOCK_MS,
  MAX_WEEK_OFFSET,
  countsLine,
  firstFreeSlot,
  publishedPostIds,
  reachOf,
  tileChip,
  tileFormatLabel,
  tileLabel,
  tileStatus,
  type Chip,
  weekEnd,
  weekLabel,
  weekOf,
  weekRange,
} from './view';
import './plan.css';

const NO_POSTS: readonly RecentPost[] = [];
// The grid's first screenful (and more) is drawn at once, the rest of a long feed right after it.
const FIRST_TILES = 48;
const CLOCK = 'M12 7v5l3 2M12 3a9 9 0 1 0 0 18 9 9 0 1 0 0-18';
const openPage = (url: string) => void opener.openUrl(url).catch(() => {});

function Glyph({ path, size = 11 }: { path: string; size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <path d={path} />
    </svg>
  );
}

function useClock(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), CLOCK_MS);
    return () => clearInterval(timer);
  }, []);
  return now;
}

/** Dragging a movable tile onto another; starts after 6 px with the primary button. */
function useTileDrag(onDrop: (from: string, to: string) => void) {
  const [drag, setDrag] = useState<{ key: string; x: number; y: number; over: string | null; src: string | null; label: string } | null>(null);
  const drop = useRef(onDrop);
  drop.current = onDrop;
  const start = useCallback((e: React.PointerEvent, tile: PlanTile) => {
    if (e.button !== 0 || e.ctrlKey) return;
    const x0 = e.clientX;
    const y0 = e.clientY;
    let active = false;
    const targetAt = (x: number, y: number) => document.elementFromPoint(x, y)?.closest<HTMLElement>('[data-drop="tile"]')?.dataset.dropIndex ?? null;
    const end = () => {
      window.removeEventListener('pointermove', move, true);
      window.removeEventListener('pointerup', up, true);
      window.removeEventListener('keydown', key, true);
      document.body.classList.remove('is-pointer-dragging');
      setDrag(null);
    };
    const move = (ev: PointerEvent) => {
      if (!active) {
        if (Math.hypot(ev.clientX - x0, ev.clientY - y0) < 6) return;
        active = true;
        document.body.classList.add('is-pointer-dragging');
      }
      setDrag({ key: tile.key, x: ev.clientX, y: ev.clientY, over: targetAt(ev.clientX, ev.clientY), src: tile.thumb, label: tile.title });
    };
    const up = (ev: PointerEvent) => {
      const was = active;
      const over = was ? targetAt(ev.clientX, ev.clientY) : null;
      end();
      if (!was) return;
      const swallow = (c: MouseEvent) => {
        c.stopPropagation();
        c.preventDefault();
      };
      window.addEventListener('click', swallow, { capture: true, once: true });
      setTimeout(() => window.removeEventListener('click', swallow, true), 0);
      if (over) drop.current(tile.key, over);
    };
    const key = (ev: KeyboardEvent) => {
      if (ev.key === 'Escape' && active) {
        ev.preventDefault();
        end();
      }
    };
    window.addEventListener('pointermove', move, true);
    window.addEventListener('pointerup', up, true);
    window.addEventListener('keydown', key, true);
  }, []);
  return { drag, startDrag: start };
}

export default function PlanView() {
  const now = useClock();
  const phone = (useStore((s) => s.platform) as string) === 'ios';
  const account = useStore((s) => s.account);
  const workspace = useStore((s) => s.ksWorkspaceId);
  const signedIn = !!account?.signedIn;
  const viewer = account?.email ?? '';
  const jobs = usePublications((s) => s.jobs);
  const remote = usePublications((s) => s.remote);
  const dismissed = usePublications((s) => s.dismissed);
  // Each part of the plan store on its own: a change of one leaves the others' derived values alone.
  const accounts = usePlanStore((s) => s.accounts);
  const accountId = usePlanStore((s) => s.accountId);
  const recentData = usePlanStore((s) => s.recent);
  const bestTimes = usePlanStore((s) => s.best);
  const designs = usePlanStore((s) => s.designs);
  const results = useResultsCache((s) => resultsFor(s, workspace, viewer));

  const [selected, setSelected] = useState<string | null>(null);
  const [offset, setOffset] = useState(0);
  const [swapSource, setSwapSource] = useState<string | null>(null);
  const [confirm, setConfirm] = useState<SwapChange[] | null>(null);
  const [slot, setSlot] = useState<WeekSlot | null>(null);
  const [refreshing, setRefreshing] = useState(false);

  const drafts = useMemo(() => (signedIn ? visibleRemoteDrafts(remote, workspace, viewer) : []), [signedIn, remote, workspace, viewer]);
  const entries = useMemo(() => planEntries(jobs, drafts, workspace, dismissed), [jobs, drafts, workspace, dismissed]);
  const recent = signedIn && recentData.account === accountId && accountId ? recentData.posts : NO_POSTS;
  const tiles = useMemo(
    () => planGrid({ entries, designs: designs.list, designThumbs: designs.thumbs, recent, accountId: accountId || null, now }),
    [entries, designs, recent, accountId, now],
  );
  const best = useResultsCache((s) => bestSoFarOf(s, workspace, viewer));
  // The tiles' texts change with the grid, the minute and the results, not with a selection or a drag;
  // each is made when its tile is first drawn, so the first screenful does not wait for the rest.
  const tileTexts = useMemo(() => {
    const made: { chip: Chip | null; label: string }[] = [];
    return (i: number) => {
      const t = tiles[i];
      return (made[i] ??= { chip: tileChip(t, now, reachOf(t.postId ? results[t.postId]?.results : undefined)), label: tileLabel(t, now) });
    };
  }, [tiles, now, results]);
  const postIds = useMemo(() => publishedPostIds(tiles), [tiles]);
  const shownTiles = useFirstScreenful(tiles.length, FIRST_TILES);
  const postKey = postIds.join('\n');

  // Loading.
  useEffect(() => {
    void usePlanStore.getState().loadDesigns();
  }, []);
  useEffect(() => {
    if (!signedIn || !workspace) return;
    void usePlanStore.getState().load(workspace, viewer);
    void usePublications.getState().loadRemote(workspace, false, viewer);
  }, [signedIn, workspace, viewer]);
  useEffect(() => {
    if (signedIn && workspace && postKey) void useResultsCache.getState().loadMany(workspace, viewer, postKey.split('\n'));
  }, [postKey, signedIn, workspace, viewer]);
  useEffect(() => {
    if (selected && !tiles.some((t) => t.key === selected)) setSelected(null);
  }, [tiles, selected]);

  const refresh = useCallback(async () => {
    if (refreshing) return;
    setRefreshing(true);
    const work: Promise<unknown>[] = [usePlanStore.getState().loadDesigns()];
    if (signedIn && workspace) {
      work.push(usePlanStore.getState().load(workspace, viewer, true));
      work.push(usePublications.getState().loadRemote(workspace, false, viewer));
      work.push(useResultsCache.getState().loadMany(workspace, viewer, postIds, true));
    }
    await Promise.allSettled(work);
    setRefreshing(false);
  }, [refreshing, signedIn, workspace, viewer, postIds]);

  const trySwap = useCallback(
    (a: string | null, b: string | null) => {
      setSwapSource(null);
      const ta = tiles.find((t) => t.key === a);
      const tb = tiles.find((t) => t.key === b);
      if (!ta || !tb || ta.key === tb.key) return;
      const check = checkSwap(ta, tb, Date.now());
      if (!check.ok) {
        if (check.reason) useStore.getState().showToast(check.reason);
        return;
      }
      setConfirm(check.changes);
    },
    [tiles],
  );
  const { drag, startDrag } = useTileDrag((from, to) => trySwap(from, to));

  const accountsError = accounts.state === 'error' ? (accounts.error ?? '') : '';
  const noRole = signedIn && !!accountsError && isPermissionError(accountsError);
  const unreachable = signedIn && !!accountsError && !noRole;
  const noAccount = signedIn && accounts.state === 'ready' && accounts.list.length === 0;
  const chosen = accounts.list.find((a) => accountIdOf(a) === accountId);
  const handle = chosen ? accountHandle(chosen) : '';
  const showWeek = signedIn && !noRole && !noAccount && !accountsError;
  const scheduledCount = tiles.filter((t) => t.section === 'scheduled').length;
  const tile = tiles.find((t) => t.key === selected) ?? null;
  const designsWithoutTime = tiles.filter((t) => t.state === 'local' && t.local).map((t) => t.local as LocalProjectSummary);
  const bestReady = bestTimes.state === 'ready' && bestTimes.account === accountId;
  const takenTimes = tiles.filter((t) => t.section === 'scheduled' && t.at !== null).map((t) => t.at as number);

  const scheduleDesign = (design: LocalProjectSummary) => {
    const at = bestReady ? firstFreeSlot(bestTimes.suggestions, bestTimes.timezone, takenTimes, Date.now()) : null;
    void openDesignForPublish(design, at);
  };

  const choose = (key: string) => {
    if (swapSource) {
      if (key === swapSource) setSwapSource(null);
      else trySwap(swapSource, key);
      return;
    }
    setSelected(key === selected ? null : key);
  };
  // The tiles keep their handlers from render to render, so an unchanged tile is not drawn again.
  const latest = useRef({ choose, tiles, startDrag });
  latest.current = { choose, tiles, startDrag };
  const onChoose = useCallback((key: string) => latest.current.choose(key), []);
  const onTileDrag = useCallback((e: React.PointerEvent, key: string) => {
    const t = latest.current.tiles.find((x) => x.key === key);
    if (t) latest.current.startDrag(e, t);
  }, []);
  const onSelectDay = useCallback((key: string) => setSelected(key), []);

  return (
    <section className={`destination-scroll plan-view${phone ? ' phone' : ''}${swapSource ? ' swapping' : ''}`} data-view="plan">
      <header className="plan-head">
        <div>
          <h1>{translate('finish.planView.title')}</h1>
          <p>
            {translate('finish.planView.lead')}
            {!phone && scheduledCount > 1 ? ` ${translate('finish.planView.dragHint')}` : ''}
          </p>
        </div>
        {!phone && (
          <button type="button" className="btn sm plan-refresh" title={translate('finish.planView.refreshTitle')} disabled={refreshing} onClick={() => void refresh()}>
            {translate(refreshing ? 'finish.planView.refreshing' : 'finish.planView.refresh')}
          </button>
        )}
      </header>

      {!signedIn && (
        <div className="plan-notice">
          <strong>{translate('finish.planView.signInTitle')}</strong>
          <p>{translate('finish.planView.signInBody')}</p>
          <button type="button" className="btn sm primary" onClick={() => void accountActions().signIn()}>
            {translate('common.signIn')}
          </button>
        </div>
      )}
      {noAccount && (
        <div className="plan-notice">
          <strong>{translate('finish.planView.noAccountTitle')}</strong>
          <p>{translate('finish.planView.noAccountBody')}</p>
          <button type="button" className="btn sm" onClick={() => openPage(ZOVIDI_ACCOUNTS_URL)}>
            {translate('finish.planView.accountsInZovidi')}
          </button>
        </div>
      )}
      {noRole && (
        <div className="plan-notice">
          <strong>{translate('finish.planView.noRoleTitle')}</strong>
          <p>{translate('finish.planView.noRoleBody')}</p>
        </div>
      )}
      {unreachable && (
        <div className="plan-notice quiet">
          <span>{translate('finish.planView.unreachable')}</span>
          <button type="button" className="btn xs" onClick={() => void refresh()}>
            {translate('common.retry')}
          </button>
        </div>
      )}

      <div className="plan-body">
        <div className="plan-feed">
          <div className="plan-profile">
            {accounts.list.length > 1 ? (
              <select
                aria-label={translate('finish.planView.account')}
                value={accountId}
                onChange={(e) => void usePlanStore.getState().selectAccount(workspace, viewer, e.target.value)}
              >
                {accounts.list.map((a) => (
                  <option key={accountIdOf(a)} value={accountIdOf(a)}>
                    @{accountHandle(a)}
                  </option>
                ))}
              </select>
            ) : (
              <strong>{handle ? `@${handle}` : translate('finish.planView.yourFeed')}</strong>
            )}
            <span>{countsLine(tiles)}</span>
          </div>

          {tiles.length === 0 ? (
            <div className="plan-empty">
              <div className="plan-grid">
                {Array.from({ length: 6 }, (_, i) => (
                  <span key={i} className="plan-tile placeholder" />
                ))}
              </div>
              <strong>{translate('finish.planView.emptyTitle')}</strong>
              <p>{translate(signedIn ? 'finish.planView.emptySignedIn' : 'finish.planView.emptySignedOut')}</p>
              <button type="button" className="btn sm" onClick={() => useStore.getState().setView('start')}>
                {translate('finish.plan.newDesign')}
              </button>
            </div>
          ) : (
            <ul className="plan-grid" aria-label={translate('finish.planView.feed')} aria-busy={shownTiles < tiles.length || undefined}>
              {tiles.slice(0, shownTiles).map((t, i) => {
                const { chip, label } = tileTexts(i);
                const target = !!swapSource && t.key !== swapSource;
                const classes = [
                  'plan-tile',
                  `section-${t.section}`,
                  `state-${t.state}`,
                  t.key === selected || t.key === swapSource ? 'selected' : '',
                  target ? 'target' : '',
                  drag?.over === String(i) && drag.key !== t.key ? 'drop-over' : '',
                ].filter(Boolean);
                return (
                  <GridTile
                    key={t.key}
                    tileKey={t.key}
                    index={i}
                    className={classes.join(' ')}
                    label={label}
                    pressed={t.key === selected}
                    thumb={t.thumb}
                    title={t.title}
                    chipKind={chip?.kind}
                    chipText={chip?.text}
                    best={!!t.postId && best.has(t.postId)}
                    draggable={!phone && t.movable}
                    onChoose={onChoose}
                    onDrag={onTileDrag}
                  />
                );
              })}
            </ul>
          )}
          {signedIn && recentData.account === accountId && recentData.unsupported ? <p className="plan-foot">{translate('finish.planView.otherPostsLater')}</p> : null}
          {signedIn && recentData.account === accountId && recentData.state === 'error' ? <p className="plan-foot">{translate('finish.planView.recentFailed')}</p> : null}
        </div>

        <aside className="plan-detail" aria-label={translate('finish.planView.selected')}>
          {tile ? (
            <DetailCard
              tile={tile}
              now={now}
              phone={phone}
              swapping={swapSource === tile.key}
              onSwap={() => setSwapSource(swapSource === tile.key ? null : tile.key)}
              onSchedule={scheduleDesign}
            />
          ) : (
            <div className="plan-pick">
              <strong>{translate('finish.planView.pickTitle')}</strong>
              <p>{translate('finish.planView.pickBody')}</p>
              <ul>
                <li className="legend-dashed">{translate('finish.planView.legendDashed')}</li>
                <li className="legend-clock">{translate('finish.planView.legendClock')}</li>
                <li className="legend-star">{translate('finish.planView.legendStar')}</li>
              </ul>
            </div>
          )}
        </aside>
      </div>

      {showWeek && (
        <WeekStrip
          now={now}
          offset={offset}
          setOffset={setOffset}
          tiles={tiles}
          selected={selected}
          onSelect={onSelectDay}
          best={bestTimes.account === accountId ? bestTimes : null}
          onSlot={setSlot}
        />
      )}

      {phone && swapSource && (
        <div className="plan-swap-bar">
          <span>{translate('finish.planView.tapToSwap')}</span>
          <button type="button" className="btn sm" onClick={() => setSwapSource(null)}>
            {translate('common.cancel')}
          </button>
        </div>
      )}
      {drag && (
        <div className="drag-ghost plan-ghost" style={{ left: drag.x, top: drag.y }} aria-hidden="true">
          {drag.src ? <img src={drag.src} alt="" /> : <span>{drag.label}</span>}
        </div>
      )}
      {confirm && (
        <SwapSheet
          changes={confirm}
          handle={handle}
          onClose={() => {
            setConfirm(null);
            setSelected(null);
          }}
        />
      )}
      {slot && <SlotSheet slot={slot} now={now} handle={handle} designs={designsWithoutTime} onClose={() => setSlot(null)} />}
    </section>
  );
}

interface GridTileProps {
  tileKey: string;
  index: number;
  className: string;
  label: string;
  pressed: boolean;
  thumb: string | null;
  title: string;
  chipKind?: Chip['kind'];
  chipText?: string;
  best: boolean;
  draggable: boolean;
  onChoose: (key: string) => void;
  onDrag: (e: React.PointerEvent, key: string) => void;
}

const GridTile = memo(function GridTile({ tileKey, index, className, label, pressed, thumb, title, chipKind, chipText, best, draggable, onChoose, onDrag }: GridTileProps) {
  return (
    <li data-drop="tile" data-drop-index={index}>
      <button
        type="button"
        className={className}
        data-plan-key={tileKey}
        aria-label={label}
        aria-pressed={pressed}
        onClick={() => onChoose(tileKey)}
        onPointerDown={draggable ? (e) => onDrag(e, tileKey) : undefined}
      >
        {thumb ? <img src={thumb} alt="" draggable={false} /> : <span className="plan-tile-title">{title}</span>}
        {chipKind && (
          <span className={`plan-chip chip-${chipKind}`}>
            {chipKind === 'time' || chipKind === 'oldTime' ? <Glyph path={CLOCK} /> : null}
            {chipText}
          </span>
        )}
        {best ? <BestBadge compact /> : null}
      </button>
    </li>
  );
});

function DetailCard({
  tile,
  now,
  phone,
  swapping,
  onSwap,
  onSchedule,
}: {
  tile: PlanTile;
  now: number;
  phone: boolean;
  swapping: boolean;
  onSwap: () => void;
  onSchedule: (design: LocalProjectSummary) => void;
}) {
  const fromInstagram = !tile.job && !tile.draft && !tile.local;
  const title = tile.title || translate(fromInstagram ? 'finish.plan.instagramPost' : 'finish.plan.untitledPost');
  const tooltip = tile.state === 'failed' ? (tile.job?.error?.detail ?? tile.draft?.error) : undefined;
  const designs = usePlanStore((s) => s.designs.list);
  const design = tile.local ?? designs.find((d) => d.id === tile.documentId);
  const jobs = usePublications((s) => s.jobs);
  const replacing = tile.replacedBy ? jobs.find((j) => j.id === tile.replacedBy) : undefined;
  const replacingTime = replacing?.scheduledAt ? planWhenText(Date.parse(replacing.scheduledAt), now) : '';
  const small = [tileFormatLabel(tile)];
  if (tile.job) small.push(`@${tile.job.accountName}`);
  else if (tile.draft) small.push(translate('finish.plan.inKestro'));
  else if (fromInstagram) small.push(translate('finish.plan.fromInstagram'));
  const swappable = tile.section === 'scheduled' && tile.movable && tile.reschedule !== 'zovidi' && !!tile.reschedule;
  const inZovidi = tile.section === 'scheduled' && (tile.reschedule === 'zovidi' || !!tile.replacedBy);

  return (
    <div className={`plan-card section-${tile.section}`}>
      <div className="plan-card-picture">{tile.thumb ? <img src={tile.thumb} alt="" /> : <span>{title}</span>}</div>
      <h2>{title}</h2>
      <p className={`plan-card-status state-${tile.state}`} title={tooltip}>
        {tileStatus(tile, now)}
      </p>
      <p className="plan-card-small">{small.join(' · ')}</p>
      {tile.replacedBy && (
        <p className="plan-card-warning">{replacingTime ? translate('finish.plan.scheduledAgainAt', { time: replacingTime }) : translate('finish.plan.scheduledAgain')}</p>
      )}
      {tile.section === 'published' &&
        (tile.postId ? <ResultsPanel postId={tile.postId} format={String(tile.format)} /> : <p className="plan-card-note">{translate('finish.plan.resultsOnlyVia')}</p>)}
      <div className="plan-card-actions">
        {design && (
          <button type="button" className="btn sm" onClick={() => void openPlanDesign(design)}>
            {translate('finish.plan.openDesign')}
          </button>
        )}
        {tile.local && (
          <button type="button" className="btn sm primary" onClick={() => onSchedule(tile.local as LocalProjectSummary)}>
            {translate('finish.plan.schedule')}
          </button>
        )}
        {swappable && (
          <button type="button" className={`btn sm${swapping ? ' on' : ''}`} onClick={onSwap}>
            {translate(swapping ? 'finish.plan.pickSwap' : 'finish.plan.swapWith')}
          </button>
        )}
        {(tile.job || tile.draft) && (
          <button type="button" className="btn sm" onClick={() => usePublications.getState().focusEntry(tile.key)}>
            {translate('finish.plan.showInPublications')}
          </button>
        )}
        {tile.draft && !tile.job && tile.section === 'draft' && (
          <button type="button" className="btn sm" onClick={() => openPage(ZOVIDI_SOCIAL_URL)}>
            {translate('finish.plan.openInZovidi')}
          </button>
        )}
        {inZovidi && (
          <button type="button" className="btn sm" onClick={() => openPage(ZOVIDI_SOCIAL_URL)}>
            {translate('finish.plan.changeInZovidi')}
          </button>
        )}
        {tile.permalink && (
          <button type="button" className="btn sm" onClick={() => openPage(tile.permalink as string)}>
            {translate('finish.plan.viewOnInstagram')}
          </button>
        )}
      </div>
      {tile.section === 'scheduled' && tile.reschedule === 'zovidi' && !tile.replacedBy && <p className="plan-card-note">{translate('finish.plan.scheduledElsewhere')}</p>}
      {swappable && <p className="plan-card-note">{translate(phone ? 'finish.plan.tapHint' : 'finish.plan.dragHint')}</p>}
    </div>
  );
}

const WeekStrip = memo(function WeekStrip({
  now,
  offset,
  setOffset,
  tiles,
  selected,
  onSelect,
  best,
  onSlot,
}: {
  now: number;
  offset: number;
  setOffset: (n: number) => void;
  tiles: readonly PlanTile[];
  selected: string | null;
  onSelect: (key: string) => void;
  best: { state: string; suggestions: BestTimeSuggestion[]; timezone: string } | null;
  onSlot: (slot: WeekSlot) => void;
}) {
  const days = useMemo(() => weekOf(now, offset), [now, offset]);
  const byDay = useMemo(() => scheduledByDay(tiles), [tiles]);
  const from = days[0]?.start ?? now;
  const to = weekEnd(days, now, offset);
  const taken = tiles.filter((t) => t.section === 'scheduled' && t.at !== null).map((t) => t.at as number);
  const slots = best?.state === 'ready' ? weekBestTimes(best.suggestions, best.timezone, from, to, { now, taken }).filter((s) => !s.taken) : [];
  const dayEnd = (i: number) => days[i + 1]?.start ?? to;
  let legend: string;
  if (!best || best.state === 'loading' || best.state === 'idle') legend = translate('finish.week.loadingTimes');
  else legend = best.suggestions.length > 0 ? translate('finish.week.goodTimes') : translate('finish.week.goodTimesLater');

  return (
    <section className="plan-week" aria-label={translate('finish.week.label')}>
      <header>
        <button type="button" aria-label={translate('finish.week.previous')} disabled={offset <= 0} onClick={() => setOffset(Math.max(0, offset - 1))}>
          ‹
        </button>
        <strong>{weekLabel(days, offset)}</strong>
        <button type="button" aria-label={translate('finish.week.next')} disabled={offset >= MAX_WEEK_OFFSET} onClick={() => setOffset(Math.min(MAX_WEEK_OFFSET, offset + 1))}>
          ›
        </button>
        {offset <= 1 && <span className="plan-week-range">{weekRange(days)}</span>}
        <span className={`plan-week-legend${best?.suggestions.length ? ' has-times' : ''}`}>{legend}</span>
      </header>
      <ol className="plan-days">
        {days.map((day, i) => {
          const posts = byDay.get(day.key) ?? [];
          const free = slots.filter((s) => s.at >= day.start && s.at < dayEnd(i));
          const past = dayEnd(i) <= now;
          return (
            <li key={day.key} className={`plan-day${day.today ? ' today' : ''}${past ? ' past' : ''}`}>
              <span className="plan-day-name">
                {day.weekday} {day.date}
              </span>
              {posts.map((t) => (
                <button
                  key={t.key}
                  type="button"
                  className={`plan-day-post${t.key === selected ? ' selected' : ''}${t.replacedBy ? ' replaced' : ''}`}
                  data-plan-key={t.key}
                  onClick={() => onSelect(t.key)}
                >
                  {t.thumb ? <img src={t.thumb} alt="" /> : null}
                  <span>{planClockText(t.at as number)}</span>
                </button>
              ))}
              {free.map((s) => (
                <button key={s.at} type="button" className="plan-day-slot" title={translate('finish.week.slotTitle')} onClick={() => onSlot(s)}>
                  <span className="dot" aria-hidden="true" />
                  {planClockText(s.at)}
                </button>
              ))}
            </li>
          );
        })}
      </ol>
    </section>
  );
});

function Sheet({ onClose, busy, children, label }: { onClose: () => void; busy?: boolean; children: React.ReactNode; label: string }) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && !busy && onClose();
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [busy, onClose]);
  return (
    <div className="modal-overlay plan-sheet-overlay" onMouseDown={(e) => e.target === e.currentTarget && !busy && onClose()}>
      <div className="plan-sheet" role="dialog" aria-modal="true" aria-label={label}>
        {children}
      </div>
    </div>
  );
}

function SwapSheet({ changes, handle, onClose }: { changes: SwapChange[]; handle: string; onClose: () => void }) {
  const [working, setWorking] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [done, setDone] = useState<SwapResult | null>(null);
  const now = Date.now();

  async function approve() {
    setWorking(true);
    setError(null);
    try {
      const pubs = usePublications.getState();
      const result = await applyTimeSwap(
        changes,
        {
          jobs: () => usePublications.getState().jobs,
          cancel: (id) => pubs.cancel(id),
          enqueue: (job) => pubs.enqueue(job),
          update: (id, patch) => pubs.update(id, patch),
          remove: (id) => pubs.remove(id),
          deliveryChange: (id, workspace, action, payload) => ksSocialDeliveryChange(id, workspace, action, payload as never),
        },
        Date.now(),
      );
      setDone(result);
    } catch (e) {
      setError(translate('finish.plan.swapFailed'));
      if (!(e instanceof SwapError)) console.error('swap failed:', e);
    } finally {
      setWorking(false);
    }
  }

  if (done) {
    const left = done.leftInKestro.length;
    return (
      <Sheet onClose={onClose} label={translate('finish.plan.swapDone')}>
        <h2>{translate('finish.plan.swapDone')}</h2>
        <p>{handle ? translate('finish.plan.swapDoneLeadOn', { account: handle }) : translate('finish.plan.swapDoneLead')}</p>
        {left > 0 && (
          <p className="plan-card-warning">
            {translate(left === 1 ? 'finish.plan.oldTimeLeftOne' : 'finish.plan.oldTimeLeftMany')}{' '}
            <button type="button" className="btn xs" onClick={() => openPage(ZOVIDI_SOCIAL_URL)}>
              {translate('finish.publish.openZovidi')}
            </button>
          </p>
        )}
        <footer>
          <button type="button" className="btn sm primary" onClick={onClose}>
            {translate('common.done')}
          </button>
        </footer>
      </Sheet>
    );
  }
  return (
    <Sheet onClose={onClose} busy={working} label={translate('finish.plan.swapTitle')}>
      <h2>{translate('finish.plan.swapTitle')}</h2>
      <p>{translate('finish.plan.swapLead')}</p>
      <ul className="plan-swap-changes">
        {changes.map((c) => (
          <li key={c.tile.key}>
            <span className="plan-swap-thumb">{c.tile.thumb ? <img src={c.tile.thumb} alt="" /> : null}</span>
            <span>
              <strong>{c.tile.title}</strong>
              <span>
                <s>{planWhenText(c.from, now)}</s> → {planWhenText(c.to, now)}
              </span>
              {c.how === 'again' && <small>{translate('finish.plan.alreadyScheduledMoved')}</small>}
            </span>
          </li>
        ))}
      </ul>
      {error && (
        <p className="fs-error" role="alert">
          {error}
        </p>
      )}
      <footer>
        <button type="button" className="btn sm" disabled={working} onClick={onClose}>
          {translate('common.cancel')}
        </button>
        <button type="button" className="btn sm primary" disabled={working} onClick={() => void approve()}>
          {translate(working ? 'finish.plan.approving' : 'finish.plan.approveTimes')}
        </button>
      </footer>
    </Sheet>
  );
}

function SlotSheet({ slot, now, handle, designs, onClose }: { slot: WeekSlot; now: number; handle: string; designs: LocalProjectSummary[]; onClose: () => void }) {
  const when = planWhenText(slot.at, now);
  const time = planClockText(slot.at);
  const day = when.endsWith(time) ? when.slice(0, when.length - time.length).trim() : when;
  return (
    <Sheet onClose={onClose} label={translate('finish.plan.slotWhen', { day, time })}>
      <h2>{translate('finish.plan.slotWhen', { day, time })}</h2>
      <p>{handle ? translate('finish.plan.slotLeadFor', { account: handle }) : translate('finish.plan.slotLead')}</p>
      {designs.length > 0 ? (
        <ul className="plan-slot-designs">
          {designs.map((d) => (
            <li key={d.id}>
              <button
                type="button"
                onClick={() => {
                  onClose();
                  void openDesignForPublish(d, slot.at);
                }}
              >
                <strong>{d.title || translate('finish.plan.untitledDesign')}</strong>
                <span>{tileFormatLabel({ format: d.reel === true ? 'reel' : d.pageCount > 1 ? 'carousel' : 'post', count: d.pageCount })}</span>
              </button>
            </li>
          ))}
        </ul>
      ) : (
        <>
          <p>{translate('finish.plan.noDesigns')}</p>
          <button type="button" className="btn sm" onClick={() => (onClose(), useStore.getState().setView('start'))}>
            {translate('finish.plan.newDesign')}
          </button>
        </>
      )}
      <p className="plan-foot">{translate('finish.plan.slotFootnote')}</p>
      <footer>
        <button type="button" className="btn sm" onClick={onClose}>
          {translate('common.cancel')}
        </button>
      </footer>
    </Sheet>
  );
}
