import { describe, expect, it, vi } from 'vitest';
import type { DesignDocument, SaveResult } from '../../project';
import { deviceId, DEVICE_ID_KEY } from '../../kestro';
import { pushToCloud, type CloudPushIo } from './cloudPush';

const doc = { v: 2, id: 'd1', title: 'Höst', kind: 'social', pages: [], activePageId: '' } as DesignDocument;

function io(answers: { create?: string[]; update?: string } = {}): CloudPushIo & { log: string[] } {
  const creates = [...(answers.create ?? ['synced'])];
  const log: string[] = [];
  return {
    log,
    create: vi.fn(async (id, _json, device, ws) => {
      log.push(`create ${id} ${device} ${ws}`);
      return { status: (creates.shift() ?? 'synced') as 'synced', project: { id, revision: 1, updatedAt: 't1' } };
    }),
    update: vi.fn(async (id, revision, _json, _device, ws) => {
      log.push(`update ${id} @${revision} ${ws}`);
      return { status: (answers.update ?? 'synced') as 'synced', project: { id, revision: revision + 1, updatedAt: 't2' } };
    }),
    saveSyncState: vi.fn(async (id, state) => log.push(`link ${id} ${JSON.stringify(state)}`)),
    saveLocalCopy: vi.fn(async (d): Promise<SaveResult> => {
      log.push(`local ${d.id} ${d.title}`);
      return { status: 'saved', target: 'app', path: `/data/projects/${d.id}.pixmora`, json: async () => JSON.stringify(d), stamp: '1:1', unresolved: 0 };
    }),
    deviceId: () => 'dev-1',
    newDesignId: () => 'd2',
    text: (_key, params) => `${params?.title} – local copy`,
  };
}

describe('the cloud push after a save', () => {
  it('creates a design the cloud does not know and links it', async () => {
    const bridge = io();
    const out = await pushToCloud(bridge, { document: doc, json: '{}', workspace: 'w1', cloud: null });
    expect(out).toEqual({ kind: 'synced', cloud: { id: 'd1', revision: 1, workspaceId: 'w1', updatedAt: 't1' } });
    expect(bridge.log).toEqual(['create d1 dev-1 w1', 'link d1 {"workspaceId":"w1","revision":1,"updatedAt":"t1"}']);
  });

  it('updates the cloud project of the same id from its revision', async () => {
    const bridge = io();
    const out = await pushToCloud(bridge, { document: doc, json: '{}', workspace: 'w1', cloud: { id: 'd1', revision: 4, workspaceId: 'w1', updatedAt: 't0' } });
    expect(bridge.log[0]).toBe('update d1 @4 w1');
    expect(out.cloud.revision).toBe(5);
  });

  it('a conflict turns the design into a local copy with a new id, created in the cloud anew', async () => {
    const bridge = io({ update: 'conflict' });
    const out = await pushToCloud(bridge, { document: doc, json: '{}', workspace: 'w1', cloud: { id: 'd1', revision: 4, workspaceId: 'w1', updatedAt: 't0' } });
    expect(out.kind).toBe('copied');
    if (out.kind !== 'copied') return;
    expect(out.document).toMatchObject({ id: 'd2', title: 'Höst – local copy' });
    expect(out.path).toBe('/data/projects/d2.pixmora');
    expect(bridge.log).toEqual(['update d1 @4 w1', 'local d2 Höst – local copy', 'create d2 dev-1 w1', 'link d2 {"workspaceId":"w1","revision":1,"updatedAt":"t1"}']);
  });

  it('a copy the cloud refuses as well fails with the conflict key and links nothing', async () => {
    const bridge = io({ create: ['conflict', 'conflict'] });
    await expect(pushToCloud(bridge, { document: doc, json: '{}', workspace: 'w1', cloud: null })).rejects.toBe('ksErr.projectConflict');
    expect(bridge.saveSyncState).not.toHaveBeenCalled();
  });
});

describe('the device id', () => {
  it('is made once and kept', () => {
    const kept = new Map<string, string>();
    const storage = { getItem: (k: string) => kept.get(k) ?? null, setItem: (k: string, v: string) => void kept.set(k, v) };
    const first = deviceId(storage);
    expect(first).toMatch(/^([0-9a-f-]{36}|device-\d+-[0-9a-z]{8})$/);
    expect(deviceId(storage)).toBe(first);
    expect(kept.get(DEVICE_ID_KEY)).toBe(first);
  });
});
