// Opening a design from the plan: in the editor (or the reel view), and for
// publishing, where the finish sheet opens once the editor shows the design.
import { errText, getProjectSyncState } from '../ipc';
import type { LocalProjectSummary } from '../ipc/types';
import { bindProjectFile, guardDesignSwitch, openDesignFile, parseDesignDocument, type DesignDocument } from '../project';
import { isReelDocument } from '../reel/model';
import { projectEditorRecord } from '../routing/routes';
import { activeEditor, onActiveEditorChange } from '../shell/activeEditor';
import { translate } from '../i18n';
import { useStore } from '../store';
import { loadPrivateTemplateFonts } from '../templateSync/sync';

export const EDITOR_WAIT_MS = 15_000;

const state = () => useStore.getState();

export async function openPlanDesign(design: LocalProjectSummary): Promise<DesignDocument | null> {
  if (state().busy || !(await guardDesignSwitch())) return null;
  state().setBusy(translate('work.app.openingDesign'));
  try {
    await bindProjectFile(design.path);
    const { json, size } = await openDesignFile(design.path);
    await loadPrivateTemplateFonts();
    const doc = parseDesignDocument(json, design.title);
    const link = await getProjectSyncState(doc.id).catch(() => null);
    const s = state();
    s.setProject(design.path, json);
    s.setCloudProject(link ? { ...link, id: doc.id } : null);
    s.setEditor(projectEditorRecord(design.path, json, doc, true, size));
    s.setView(isReelDocument(doc) ? 'reel' : 'editor');
    return doc;
  } catch (err) {
    state().showToast(errText(err instanceof Error ? err.message : err));
    return null;
  } finally {
    state().setBusy(null);
  }
}

function editorShows(id: string): boolean {
  const editor = activeEditor();
  if (!editor) return false;
  const meta = editor.operations?.designMetaRef.current;
  if (meta) return meta.id === id;
  return (editor.getDocument() as { id?: unknown } | undefined)?.id === id;
}

/** Resolves true once the open editor shows the design, false after the wait. */
export function waitForEditor(id: string, ms = EDITOR_WAIT_MS): Promise<boolean> {
  if (editorShows(id)) return Promise.resolve(true);
  return new Promise((resolve) => {
    const timer = setTimeout(() => {
      off();
      clearInterval(poll);
      resolve(false);
    }, ms);
    const done = () => {
      clearTimeout(timer);
      clearInterval(poll);
      off();
      resolve(true);
    };
    const off = onActiveEditorChange(() => editorShows(id) && done());
    // The design's id may be set a moment after the editor registers.
    const poll = setInterval(() => editorShows(id) && done(), 250);
  });
}

export async function openDesignForPublish(design: LocalProjectSummary, time: number | null): Promise<void> {
  const doc = await openPlanDesign(design);
  if (!doc) return;
  if (design.reel === true || isReelDocument(doc)) {
    state().showToast(translate('work.session.reelOpen'));
    return;
  }
  if (!(await waitForEditor(doc.id))) return;
  state().openFinish({ source: 'editor', intent: 'publish', ...(time !== null ? { scheduleAt: new Date(time).toISOString() } : {}) });
}
