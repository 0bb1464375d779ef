import { beforeAll, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n';
import type { RecoveryInfo } from '../ipc/types';
import { createDocument, createPage } from './model';
import { restoreRecoveryDraft, type RestoreEnv } from './restore';
import { createProjectSaveQueue, draftId, type SaveIo } from './saveQueue';

beforeAll(() => setLanguage('en'));

const draftDoc = JSON.stringify({ ...createDocument(createPage({ w: 1080, h: 1350 })), id: 'design-7', title: 'Spring' });

function setup(fileStamp: string | null, stored: { id: string; updatedAt: number }[] = [], saveError?: string) {
  const writes: { target: string; json: string; expected: string | null }[] = [];
  const io: SaveIo = {
    embed: async (doc) => ({ json: async () => JSON.stringify(doc), unresolved: 0 }),
    appPath: async (id) => `/data/projects/${id}.pixmora`,
    saveLocal: async (save, id, expected) => {
      if (saveError) throw saveError;
      writes.push({ target: `app:${id}`, json: await save.json(), expected });
      return { path: `/data/projects/${id}.pixmora`, stamp: 'new' };
    },
    saveChecked: async (save, path, expected) => {
      if (saveError) throw saveError;
      writes.push({ target: `file:${path}`, json: await save.json(), expected });
      return 'new';
    },
    backup: async () => null,
    recoveryWrite: async () => null,
    recoveryClear: async () => null,
    now: () => 1,
  };
  const env: RestoreEnv = {
    read: vi.fn(async () => draftDoc),
    fileStamp: vi.fn(async () => fileStamp),
    listProjects: vi.fn(async () => stored.map((s) => ({ ...s, title: '', kind: 'social', pageCount: 1, width: 1, height: 1, path: '' }))),
    projectsDir: async () => '/data/projects',
    queue: createProjectSaveQueue(io),
    clear: vi.fn(async () => null),
    announce: vi.fn(),
    link: vi.fn(async () => ({ workspaceId: 'w1', revision: 3, updatedAt: 'u' })),
  };
  return { env, writes };
}

const info = (over: Partial<RecoveryInfo>): RecoveryInfo => ({
  id: 'draft-1',
  title: 'Spring',
  savedAt: 5000,
  docW: 1080,
  docH: 1350,
  pageCount: 1,
  projectPath: null,
  baseStamp: null,
  reason: 'writeFailed',
  legacy: false,
  ...over,
});

describe('restoring a recovery draft', () => {
  it('always restores a cloud-replaced draft as a new design titled as a copy', async () => {
    const { env, writes } = setup(null, [{ id: 'design-7', updatedAt: 1 }]);
    const result = await restoreRecoveryDraft(info({ reason: 'replacedByCloud' }), env);
    expect(result.detached).toBe(true);
    expect(result.document.id).not.toBe('design-7');
    expect(result.document.title).toBe('Spring (restored)');
    expect(writes[0].target).toBe(`app:${result.document.id}`);
    expect(result.cloud).toBeNull();
  });

  it('saves a draft of an unchanged user file back onto it, guarded by its stamp', async () => {
    const { env, writes } = setup('10:20');
    const result = await restoreRecoveryDraft(info({ projectPath: '/home/me/spring.pixmora', baseStamp: '10:20' }), env);
    expect(result).toMatchObject({ detached: false, path: '/home/me/spring.pixmora' });
    expect(result.document.id).toBe('design-7');
    expect(writes).toEqual([{ target: 'file:/home/me/spring.pixmora', json: expect.any(String), expected: '10:20' }]);
    expect(env.clear).toHaveBeenCalledWith('draft-1');
    expect(env.announce).toHaveBeenCalled();
  });

  it('restores a draft of a file that changed since as a copy in the store', async () => {
    const { env, writes } = setup('99:1');
    const result = await restoreRecoveryDraft(info({ projectPath: '/home/me/spring.pixmora', baseStamp: '10:20' }), env);
    expect(result.detached).toBe(true);
    expect(writes[0].target).toMatch(/^app:/);
  });

  it.each([
    ['saved after the draft', [{ id: 'design-7', updatedAt: 6000 }], true],
    ['older than the draft', [{ id: 'design-7', updatedAt: 4000 }], false],
    ['missing', [], false],
  ])('a store draft whose stored copy is %s', async (_name, stored, detached) => {
    const { env, writes } = setup(null, stored);
    const result = await restoreRecoveryDraft(info({}), env);
    expect(result.detached).toBe(detached);
    if (!detached) {
      expect(writes[0].target).toBe('app:design-7');
      expect(result.cloud).toEqual({ id: 'design-7', workspaceId: 'w1', revision: 3, updatedAt: 'u' });
    }
  });

  it('keeps the draft when the save does not answer saved', async () => {
    const { env } = setup(null, [], 'projErr.write');
    await expect(restoreRecoveryDraft(info({}), env)).rejects.toBe('projErr.changedOnDisk');
    expect(env.clear).not.toHaveBeenCalled();
    const unreadable = setup(null);
    unreadable.env.read = async () => Promise.reject('err.fileMissing');
    await expect(restoreRecoveryDraft(info({}), unreadable.env)).rejects.toBe('err.fileMissing');
    expect(draftId('design-7')).toBe('design-7');
  });
});
