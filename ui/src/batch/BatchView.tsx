// The batch view: many image files converted, resized and exported at once
// with the selected export presets, one output per file and preset.
import { memo, useEffect, useRef, useState } from 'react';
import { translate, translatePlural } from '../i18n';
import { cancelBatch, convertFileSrc, dialog, errText, exportFiles, makeThumb, opener, path as paths } from '../ipc';
import { listen } from '../ipc/client';
import type { ExportResult } from '../ipc/types';
import { useStore } from '../store';
import { presetLabel } from '../editor/export/rules';
import { BATCH_EXTENSIONS, batchSummary, destinationLabel, fileStatus, formatFileSize, formatSizeChange, resultsBySource, type BatchSummary } from './rules';
import './batch.css';

interface Progress {
  done: number;
  total: number;
}

interface ProgressEvent {
  done: number;
  total: number;
  result: ExportResult;
}

export function PresetPicker({ disabled = false }: { disabled?: boolean }) {
  const presets = useStore((s) => s.presets);
  const selected = useStore((s) => s.selectedIds);
  const toggle = useStore((s) => s.toggleSelected);
  return (
    <div className="preset-list">
      {presets.map((p) => (
        <label key={p.id} className={`preset-row${selected.includes(p.id) ? ' on' : ''}`} data-preset={p.id}>
          <input type="checkbox" className="preset-check" checked={selected.includes(p.id)} disabled={disabled} onChange={() => toggle(p.id)} />
          <span className="preset-name">{p.name}</span>
          <span className="preset-meta">{presetLabel(p)}</span>
        </label>
      ))}
    </div>
  );
}

// A row renders again only when its own file, state or text changes, not with every progress event.
const FileRow = memo(function FileRow(props: { path: string; name: string; thumb?: string | null; statusKey: string; statusText: string; removable: boolean }) {
  return (
    <li className="file-row" data-path={props.path}>
      <span className="file-thumb">{props.thumb ? <img src={convertFileSrc(props.thumb)} alt="" /> : null}</span>
      <span className="file-name" title={props.path}>
        {props.name}
      </span>
      <span className="file-status" data-status={props.statusKey}>
        {props.statusText}
      </span>
      {props.removable && (
        <button
          type="button"
          className="file-remove"
          aria-label={translate('editor.batch.removeFromList')}
          title={translate('editor.batch.removeFromList')}
          onClick={() => useStore.getState().removeBatchFile(props.path)}
        >
          ×
        </button>
      )}
    </li>
  );
});

export default function BatchView({ openPaths }: { openPaths(paths: string[]): void | Promise<void> }) {
  const files = useStore((s) => s.batchFiles);
  const outDir = useStore((s) => s.outDir);
  const [running, setRunning] = useState(false);
  const [removeBg, setRemoveBg] = useState(false);
  const [progress, setProgress] = useState<Progress>({ done: 0, total: 0 });
  const [results, setResults] = useState<Record<string, ExportResult[]>>({});
  const [summary, setSummary] = useState<BatchSummary | null>(null);
  const [home, setHome] = useState<string | null>(null);
  // Each path's thumbnail is asked for once; a file listed again gets the one it had.
  const thumbs = useRef(new Map<string, string | null>());

  useEffect(() => {
    paths.resolveDirectory('home').then((d) => setHome(d || null), () => setHome(null));
  }, []);

  useEffect(() => {
    for (const f of files) {
      if (f.thumb) continue;
      const known = thumbs.current.get(f.path);
      if (known) useStore.getState().setThumb(f.path, known);
      if (thumbs.current.has(f.path)) continue;
      thumbs.current.set(f.path, null);
      makeThumb(f.path).then(
        (thumb) => {
          thumbs.current.set(f.path, thumb);
          useStore.getState().setThumb(f.path, thumb);
        },
        () => {},
      );
    }
  }, [files]);

  const addImages = async () => {
    const chosen = await dialog.open({ multiple: true, filters: [{ name: translate('editor.batch.filterName'), extensions: BATCH_EXTENSIONS }] }).catch(() => null);
    const paths = chosen === null ? [] : Array.isArray(chosen) ? chosen : [chosen];
    if (paths.length > 0) await openPaths(paths);
  };

  const chooseFolder = async () => {
    const chosen = await dialog.open({ directory: true, multiple: false }).catch(() => null);
    const path = Array.isArray(chosen) ? chosen[0] : chosen;
    if (path) useStore.getState().setOutDir(path);
  };

  const runExport = async () => {
    const s = useStore.getState();
    if (running || s.batchFiles.length === 0) return;
    const presets = s.presets.filter((p) => s.selectedIds.includes(p.id));
    if (presets.length === 0) {
      s.showToast(translate('editor.batch.chooseFormat'));
      return;
    }
    const paths = s.batchFiles.map((f) => f.path);
    setRunning(true);
    setResults({});
    setSummary(null);
    setProgress({ done: 0, total: paths.length * presets.length });
    let unlisten: (() => void) | null = null;
    let stopFrames = () => {};
    try {
      // Events come faster than frames: what arrived is shown once per frame.
      let latest: Progress | null = null;
      let arrived: ExportResult[] = [];
      let frame = 0;
      const flush = () => {
        frame = 0;
        if (latest) setProgress(latest);
        const batch = arrived;
        arrived = [];
        latest = null;
        if (batch.length > 0)
          setResults((prev) => {
            const next = { ...prev };
            for (const r of batch) next[r.srcPath] = [...(next[r.srcPath] ?? []), r];
            return next;
          });
      };
      stopFrames = () => cancelAnimationFrame(frame);
      unlisten = await listen<ProgressEvent>('batch-progress', ({ payload }) => {
        latest = { done: payload.done, total: payload.total };
        if (payload.result) arrived.push(payload.result);
        if (frame === 0) frame = requestAnimationFrame(flush);
      });
      const answer = await exportFiles(paths, presets, s.outDir ?? undefined, removeBg);
      stopFrames();
      // The answer is complete: files the run never reached (cancelled) are in it too.
      setResults(resultsBySource(answer));
      setSummary(batchSummary(answer));
    } catch (err) {
      useStore.getState().showToast(errText(err));
    } finally {
      stopFrames();
      unlisten?.();
      setRunning(false);
    }
  };

  const percent = progress.total > 0 ? Math.round((progress.done / progress.total) * 100) : 0;

  return (
    <section className="batch" data-view="batch" data-running={running ? '1' : undefined}>
      <div className="batch-files">
        <div className="batch-toolbar">
          <button type="button" className="btn" onClick={() => void addImages()} disabled={running}>
            {translate('editor.batch.addImages')}
          </button>
          {files.length > 0 && (
            <button type="button" className="btn" onClick={() => useStore.getState().clearBatch()} disabled={running}>
              {translate('editor.batch.clear')}
            </button>
          )}
          <span className="batch-count">{translatePlural(files.length, 'editor.exportView.fileOne', 'editor.exportView.fileMany')}</span>
        </div>
        {files.length === 0 ? (
          <div className="batch-empty">
            <div className="batch-empty-card">
              <b>{translate('editor.batch.dropTitle')}</b>
              <p>{translate('editor.batch.dropBody')}</p>
              <button type="button" className="btn primary" onClick={() => void addImages()}>
                {translate('editor.batch.chooseImages')}
              </button>
            </div>
          </div>
        ) : (
          <ul className="file-list">
            {files.map((f) => {
              const status = fileStatus(results[f.path], running);
              return (
                <FileRow
                  key={f.path}
                  path={f.path}
                  name={f.name}
                  thumb={f.thumb}
                  statusKey={status?.key ?? ''}
                  statusText={status ? translate(status.key, status.values) : ''}
                  removable={!running}
                />
              );
            })}
          </ul>
        )}
      </div>

      <aside className="batch-side">
        <section className="tool-section">
          <h3>{translate('editor.batch.exportFormats')}</h3>
          <PresetPicker disabled={running} />
        </section>
        <section className="tool-section">
          <h3>{translate('editor.batch.destination')}</h3>
          <div className="outdir-row">
            <span className="outdir" title={outDir ?? ''} data-outdir={outDir ?? ''}>
              {destinationLabel(outDir, home)}
            </span>
            <button type="button" className="btn" onClick={() => void chooseFolder()} disabled={running}>
              {translate('editor.batch.chooseFolder')}
            </button>
            {outDir && (
              <button type="button" className="btn" onClick={() => useStore.getState().setOutDir(null)} disabled={running} aria-label={translate('editor.batch.besideOriginals')}>
                ×
              </button>
            )}
          </div>
        </section>
        <section className="tool-section">
          <h3>{translate('common.background')}</h3>
          <label className="batch-option">
            <input type="checkbox" checked={removeBg} disabled={running} onChange={(e) => setRemoveBg(e.target.checked)} data-field="remove-bg" />
            {translate('editor.batch.removeBackground')}
          </label>
          {removeBg && <p className="batch-note">{translate('editor.batch.jpegNote')}</p>}
        </section>
        <section className="tool-section">
          {running ? (
            <div className="batch-progress" data-done={progress.done} data-total={progress.total}>
              <div className="batch-bar">
                <span style={{ width: `${percent}%` }} />
              </div>
              <span className="batch-numbers">
                {progress.done} / {progress.total}
              </span>
              <button type="button" className="btn" onClick={() => void cancelBatch()} data-action="cancel">
                {translate('common.cancel')}
              </button>
            </div>
          ) : (
            <button type="button" className="btn primary export-btn" disabled={files.length === 0} onClick={() => void runExport()} data-action="export">
              {translatePlural(files.length, 'editor.batch.exportImagesOne', 'editor.batch.exportImagesMany')}
            </button>
          )}
          {summary && !running && (
            <div className="batch-summary" data-exports={summary.exports} data-failed={summary.failed}>
              <p>
                <b>{summary.exports}</b> {translate('editor.batch.exportsFrom', { n: summary.files })}
                {summary.failed > 0 && <> · {translate('editor.batch.failedCount', { n: summary.failed })}</>}
              </p>
              {summary.bytesIn > 0 && summary.bytesOut > 0 && (
                <p className="batch-sizes">
                  {formatFileSize(summary.bytesIn)} → {formatFileSize(summary.bytesOut)} ({formatSizeChange(summary.bytesIn, summary.bytesOut)})
                </p>
              )}
              {summary.firstOut && (
                <button type="button" className="btn" onClick={() => void opener.revealItemInDir(summary.firstOut!).catch(() => {})}>
                  {translate('editor.batch.showInFinder')}
                </button>
              )}
            </div>
          )}
        </section>
      </aside>
    </section>
  );
}
