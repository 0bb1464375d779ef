import type { AccountStatus, KsWorkspace } from '../ipc/types';
import { readText, writeQuietly, type KeyValueStorage } from './storage';

export const WORKSPACE_KEY = 'pixmora.kestro.workspace';

export interface KsConnection {
  connected: boolean;
  method: 'oauth' | 'none';
  activeWorkspaceId?: string;
  workspaces: KsWorkspace[];
}

export function toKsStatus(status: AccountStatus): KsConnection {
  if (!status.signedIn) return { connected: false, method: 'none', workspaces: [] };
  const connection: KsConnection = {
    connected: true,
    method: 'oauth',
    workspaces: Array.isArray(status.workspaces) ? status.workspaces : [],
  };
  if (status.activeWorkspaceId) connection.activeWorkspaceId = status.activeWorkspaceId;
  return connection;
}

export function isWorkspaceMember(connection: KsConnection | null, id: string): boolean {
  return !!connection?.connected && !!id && connection.workspaces.some((w) => w.id === id);
}

// The requested workspace, else the active one, else the first; none when signed out.
export function pickWorkspace(connection: KsConnection, requested: string): string {
  if (!connection.connected) return '';
  if (isWorkspaceMember(connection, requested)) return requested;
  const active = connection.activeWorkspaceId ?? '';
  if (isWorkspaceMember(connection, active)) return active;
  return connection.workspaces[0]?.id ?? '';
}

export function readSavedWorkspace(storage: KeyValueStorage): string {
  return readText(storage, WORKSPACE_KEY) ?? '';
}

export function saveWorkspace(storage: KeyValueStorage, id: string): void {
  writeQuietly(storage, WORKSPACE_KEY, id || null);
}
