import { beforeAll, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n';
import type { LocalProjectState } from '../ipc/types';
import { chooseCloudOpenSource, openCloudProject, type CloudOpenEnv } from './cloudOpen';
import { createDocument, createPage } from './model';

beforeAll(() => setLanguage('en'));

const LOCAL_PATH = '/data/projects/c1.pixmora';
const cloudDoc = JSON.stringify({ ...createDocument(createPage({ w: 1080, h: 1350 })), id: 'other-id', title: 'Cloud' });

function env(local: LocalProjectState | null, cloudRevision: number, answer = false) {
  const log: string[] = [];
  const e: CloudOpenEnv = {
    fetch: vi.fn(async () => ({ id: 'c1', title: 'Spring', revision: cloudRevision, updatedAt: '2026-01-02', document: cloudDoc })),
    localState: vi.fn(async () => {
      if (!local) throw 'projErr.read';
      return local;
    }),
    ask: vi.fn(async () => (log.push('ask'), answer)),
    openProject: vi.fn(async () => (log.push('open'), JSON.stringify({ ...createDocument(createPage({ w: 1, h: 1 })), id: 'c1', title: 'Mine' }))),
    recoveryWrite: vi.fn(async () => void log.push('draft')),
    saveLocal: vi.fn(async () => (log.push('save'), LOCAL_PATH)),
    bindFile: vi.fn(() => void log.push('bind')),
    bindProjectFile: vi.fn(async () => void log.push('bind')),
    saveLink: vi.fn(async () => void log.push('link')),
    now: () => 1_700_000_000_000,
  };
  return { e, log };
}

const state = (over: Partial<LocalProjectState>): LocalProjectState => ({
  path: LOCAL_PATH,
  stamp: '1:2',
  unsynced: true,
  cloud: { workspaceId: 'w1', revision: 5, updatedAt: 'u' },
  ...over,
});

describe('choosing the version to open', () => {
  it.each([
    ['no local state', null, 7, 'remote'],
    ['no local file', state({ path: null, unsynced: false }), 7, 'remote'],
    ['local not unsynced', state({ unsynced: false }), 7, 'remote'],
    ['unsynced, same revision in the same workspace', state({ cloud: { workspaceId: 'w1', revision: 7, updatedAt: '' } }), 7, 'local'],
    ['unsynced, cloud moved on', state({}), 7, 'ask'],
    ['unsynced, linked to another workspace', state({ cloud: { workspaceId: 'w2', revision: 9, updatedAt: '' } }), 7, 'ask'],
    ['unsynced, no link', state({ cloud: null }), 7, 'ask'],
  ])('%s', (_name, local, revision, source) => expect(chooseCloudOpenSource(local, revision, 'w1')).toBe(source));
});

describe('opening a cloud project', () => {
  it('stores and opens the cloud version without dialog or draft when there is no local copy', async () => {
    const { e, log } = env(null, 7);
    const result = await openCloudProject('c1', 'w1', e);
    expect(log).toEqual(['save', 'bind', 'link']);
    expect(e.saveLocal).toHaveBeenCalledWith(expect.any(String), 'c1');
    expect(JSON.parse((e.saveLocal as ReturnType<typeof vi.fn>).mock.calls[0][0])).toMatchObject({ id: 'c1', title: 'Cloud' });
    expect(e.saveLink).toHaveBeenCalledWith('c1', { workspaceId: 'w1', revision: 7, updatedAt: '2026-01-02' });
    expect(result).toMatchObject({ path: LOCAL_PATH, source: 'remote', cloud: { id: 'c1', workspaceId: 'w1', revision: 7 } });
    expect(result.document.id).toBe('c1');
  });

  it('replaces a synced local copy without a draft', async () => {
    const { e, log } = env(state({ unsynced: false }), 7);
    await openCloudProject('c1', 'w1', e);
    expect(log).toEqual(['save', 'bind', 'link']);
  });

  it('opens the unsynced local copy when the cloud has nothing newer, writing nothing', async () => {
    const { e, log } = env(state({ cloud: { workspaceId: 'w1', revision: 7, updatedAt: 'u7' } }), 7);
    const result = await openCloudProject('c1', 'w1', e);
    expect(log).toEqual(['bind', 'open']);
    expect(e.bindFile).toHaveBeenCalledWith(LOCAL_PATH, '1:2');
    expect(result).toMatchObject({ source: 'local', cloud: { id: 'c1', workspaceId: 'w1', revision: 7 } });
  });

  it('asks when the cloud moved on; choosing the cloud keeps the local work as a draft first', async () => {
    const { e, log } = env(state({}), 7, false);
    await openCloudProject('c1', 'w1', e);
    expect(log).toEqual(['ask', 'open', 'draft', 'save', 'bind', 'link']);
    const [id, json, meta] = (e.recoveryWrite as ReturnType<typeof vi.fn>).mock.calls[0];
    expect(id).toBe(`c1-ks${(1_700_000_000_000).toString(36)}`);
    expect(JSON.parse(json).title).toBe('Mine');
    expect(meta).toEqual({ savedAt: 1_700_000_000_000, projectPath: null, baseStamp: null, reason: 'replacedByCloud' });
  });

  it('choosing mine for a copy linked to another workspace answers no cloud link', async () => {
    const { e } = env(state({ cloud: { workspaceId: 'w2', revision: 9, updatedAt: '' } }), 7, true);
    expect(await openCloudProject('c1', 'w1', e)).toMatchObject({ source: 'local', cloud: null });
  });

  it('ends before anything is replaced when the draft cannot be written', async () => {
    const { e } = env(state({}), 7, false);
    e.recoveryWrite = vi.fn(async () => Promise.reject('projErr.write'));
    await expect(openCloudProject('c1', 'w1', e)).rejects.toBe('projErr.write');
    expect(e.saveLocal).not.toHaveBeenCalled();
    expect(e.saveLink).not.toHaveBeenCalled();
  });
});
