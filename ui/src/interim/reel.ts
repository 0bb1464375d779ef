// Interim incoming-film check; the incoming films module replaces it.
import { invoke } from '../ipc';

export interface IncomingVideo {
  path: string;
  name: string;
  bytes: number;
}

export const incomingVideoCheck = (path: string) => invoke<IncomingVideo>('incoming_video_check', { path });
