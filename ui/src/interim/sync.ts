// Interim workspace sync and font loading; the Kestro workspace sync subsystem's modules replace them.
import { invoke } from '../ipc';
import { workspaceFonts } from '../ipc/commands';
import { loadDocumentFonts } from '../pdfImport/documentFonts';

export interface ActiveWorkspace {
  id: string;
  name: string;
  role: string;
}

export interface BrandSyncResult {
  status: string;
  added: number;
  updated: number;
  conflicts: number;
  detached: string[];
}

export async function syncBrandKitsWithWorkspace(_workspace: ActiveWorkspace): Promise<BrandSyncResult> {
  return { status: 'skipped', added: 0, updated: 0, conflicts: 0, detached: [] };
}

export async function pushWorkspaceTemplates(_workspace: ActiveWorkspace): Promise<void> {}

interface FaceSource {
  family: string;
  weight?: string | number;
  style?: string;
  src: string;
}

const loadedFaces = new Set<string>();

// Each family, weight and style once; a face that fails is skipped.
async function addFaces(faces: readonly FaceSource[]): Promise<void> {
  if (typeof FontFace === 'undefined' || typeof document === 'undefined') return;
  await Promise.all(
    faces.map(async (f) => {
      const key = `${f.family}|${f.weight ?? ''}|${f.style ?? ''}`;
      if (loadedFaces.has(key)) return;
      loadedFaces.add(key);
      try {
        const face = new FontFace(f.family, `url(${JSON.stringify(f.src)})`, {
          weight: String(f.weight ?? 'normal'),
          style: f.style ?? 'normal',
        });
        document.fonts.add(await face.load());
      } catch {
        loadedFaces.delete(key);
      }
    }),
  );
}

export async function loadWorkspaceFonts(): Promise<void> {
  await addFaces(await workspaceFonts());
}

export async function ensureDocumentFonts(): Promise<void> {
  await loadDocumentFonts();
  const privateFonts = await invoke<FaceSource[]>('private_template_fonts').catch(() => []);
  await addFaces(privateFonts);
}

// Pushes a changed workspace profile; the workspace sync replaces this with its push.
const pushTimers = new Map<string, ReturnType<typeof setTimeout>>();
export const PUSH_DELAY_MS = 1200;

export function scheduleProfilePush(profileId: string, push: (id: string) => void = () => {}): void {
  const pending = pushTimers.get(profileId);
  if (pending !== undefined) clearTimeout(pending);
  pushTimers.set(
    profileId,
    setTimeout(() => {
      pushTimers.delete(profileId);
      push(profileId);
    }, PUSH_DELAY_MS),
  );
}

// The workspace templates of the templates view and the start screen; the workspace sync fills this slot.
export function WorkspaceTemplatesSlot(): null {
  return null;
}
