// The home screen's templates from the workspace: those the person's other
// devices (and the workspace's members) pushed, with thumbnails, opened as a
// new design with their fonts.
import { useEffect, useState } from 'react';
import { translate, translatePlural } from '../i18n';
import { openWorkspaceTemplate } from '../start/actions';
import { useStore } from '../store';
import { PREFS_CHANGED_EVENT, readPrefs } from './prefs';
import { familyAvailable, listWorkspaceTemplates, loadTemplateThumbnails, type WorkspaceTemplate } from './sync';
import { currentWorkspace, useCurrentWorkspace } from './workspace';

function useSyncedCount(): number {
  const count = () => Object.keys(readPrefs().synced).length;
  const [n, setN] = useState(count);
  useEffect(() => {
    const reread = () => setN(count());
    window.addEventListener(PREFS_CHANGED_EVENT, reread);
    return () => window.removeEventListener(PREFS_CHANGED_EVENT, reread);
  }, []);
  return n;
}

/** The families of a template's fonts that show in a substitute here. */
function useMissingFamilies(t: WorkspaceTemplate): string[] {
  const [missing, setMissing] = useState<string[]>([]);
  const families = [...new Set(t.fonts.map((f) => f.family))].join('\u0000');
  useEffect(() => {
    let alive = true;
    const list = families ? families.split('\u0000') : [];
    void Promise.all(list.map(async (f) => ((await familyAvailable(f)) ? null : f))).then((r) => {
      if (alive) setMissing(r.filter((f): f is string => f !== null));
    });
    return () => {
      alive = false;
    };
  }, [families]);
  return missing;
}

function Card({ workspaceId, template }: { workspaceId: string; template: WorkspaceTemplate }) {
  const missing = useMissingFamilies(template);
  return (
    <div className="template-card workspace" data-workspace-template={template.id}>
      <button type="button" className="template-open" onClick={() => void openWorkspaceTemplate(workspaceId, template)}>
        <span className="template-thumb" style={{ aspectRatio: `${template.width || 1} / ${template.height || 1}` }}>
          {template.thumbnail ? <img src={template.thumbnail} alt="" /> : <span className="template-placeholder">◇</span>}
          <span className="template-use">{translate('common.use')}</span>
        </span>
        <span className="template-marks">
          <span className="template-mark">{translate('start.sync.fromWorkspace')}</span>
          {template.private && <span className="template-mark private">{translate('start.sync.private')}</span>}
        </span>
        <b>{template.title}</b>
        <small>{translatePlural(template.pageCount, 'start.home.pageOne', 'start.home.pageMany')}</small>
        {missing.length > 0 && <small className="template-substitute">{translate('start.sync.substituteFor', { fonts: missing.join(', ') })}</small>}
      </button>
    </div>
  );
}

export function WorkspaceTemplatesGrid() {
  const workspace = useCurrentWorkspace();
  const synced = useSyncedCount();
  const [list, setList] = useState<WorkspaceTemplate[]>([]);
  const workspaceId = workspace?.id ?? '';
  const busy = useStore((s) => s.busy);
  useEffect(() => {
    setList([]);
    if (!workspaceId) return;
    let alive = true;
    // A reload meant for a workspace that is no longer current is dropped.
    const current = () => alive && currentWorkspace()?.id === workspaceId;
    void (async () => {
      try {
        const listed = await listWorkspaceTemplates(workspaceId);
        if (!current()) return;
        setList(listed);
        const withThumbs = await loadTemplateThumbnails(workspaceId, listed);
        if (current()) setList(withThumbs);
      } catch {
        if (current()) setList([]);
      }
    })();
    return () => {
      alive = false;
    };
  }, [workspaceId, synced]);
  if (!workspace || list.length === 0) return null;
  return (
    <div className="workspace-templates" data-section="workspace-templates" aria-busy={!!busy || undefined}>
      <div className="start-section-head">
        <h3>{translate('start.sync.fromWorkspace')}</h3>
        <small>{translatePlural(list.length, 'start.sync.countOne', 'start.sync.countMany')}</small>
      </div>
      <div className="template-grid">
        {list.map((t) => (
          <Card key={t.id} workspaceId={workspace.id} template={t} />
        ))}
      </div>
    </div>
  );
}
