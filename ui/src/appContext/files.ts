// Where tools write: the export folder under Pixmora's export root, the folder
// name a design's title gives, and the two writers that stay inside that root.
import { exportCanvas, invoke } from '../ipc';
import { PART_BYTES, partsBody } from '../ipc/client';
import type { ExportResult } from '../ipc/types';
import type { RenderedImage } from '../render';

export type { RenderedImage };

const FOLDER_NAME_UNITS = 80;
// The export presets' quality scale is 1–100.
export const DEFAULT_QUALITY = 92;

const two = (n: number) => String(n).padStart(2, '0');

export function exportFolderName(title: string, time: number | Date = Date.now()): string {
  let name = title
    .normalize('NFC')
    // eslint-disable-next-line no-control-regex
    .replace(/[\\/:*?<>|"\u0000-\u001f]+/gu, ' ')
    .replace(/\.{2,}/gu, ' ')
    .replace(/\s+/gu, ' ')
    .trim()
    .replace(/^[. ]+/u, '');
  name = name.slice(0, FOLDER_NAME_UNITS).trim();
  if (name === '') name = 'Pixmora';
  const at = time instanceof Date ? time : new Date(time);
  const date = `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())}`;
  return `${name} ${date} ${two(at.getHours())}${two(at.getMinutes())}`;
}

export interface ImageToWrite {
  name: string;
  image: RenderedImage;
  format: 'png' | 'jpeg';
  quality?: number;
}

export interface WrittenImage {
  path: string;
  width: number;
  height: number;
  bytes: number;
}

export const OUTSIDE_EXPORT_ROOT = "Exports go into Pixmora's export folder only.";

export interface ToolFiles {
  exportFolder(title: string): Promise<string>;
  writeImages(folder: string, items: readonly ImageToWrite[]): Promise<WrittenImage[]>;
  writeFile(folder: string, name: string, bytes: Uint8Array): Promise<{ path: string; bytes: number }>;
}

/** The bytes cut into parts of at most PART_BYTES each. */
export function chunksOf(bytes: Uint8Array): ArrayBuffer[] {
  const chunks: ArrayBuffer[] = [];
  for (let at = 0; at < bytes.length; at += PART_BYTES) chunks.push(bytes.slice(at, Math.min(bytes.length, at + PART_BYTES)).buffer);
  return chunks;
}

export function createToolFiles(now: () => number = Date.now): ToolFiles {
  let root: Promise<string> | null = null;
  const exportRoot = () => {
    if (!root) {
      root = invoke<string>('mcp_export_root');
      root.catch(() => (root = null));
    }
    return root;
  };
  const inside = async (folder: string) => {
    const base = (await exportRoot()).replace(/\/+$/u, '');
    if (!folder.startsWith(`${base}/`)) throw new Error(OUTSIDE_EXPORT_ROOT);
  };
  return {
    async exportFolder(title) {
      return `${(await exportRoot()).replace(/\/+$/u, '')}/${exportFolderName(title, now())}`;
    },
    async writeImages(folder, items) {
      await inside(folder);
      const written: WrittenImage[] = [];
      for (const item of items) {
        const { image } = item;
        const answers: ExportResult[] = await exportCanvas(`data:${image.mimeType};base64,${image.data}`, item.name, folder, [
          {
            id: 'mcp-export',
            name: 'MCP',
            width: image.width,
            height: image.height,
            fit: 'contain',
            format: item.format,
            quality: item.quality ?? DEFAULT_QUALITY,
            suffix: '',
          },
        ]);
        const answer = answers?.[0];
        if (!answer?.ok || !answer.outPath) {
          throw new Error(`"${item.name}" could not be saved (${answer?.error || 'unknown error'}).`);
        }
        written.push({
          path: answer.outPath,
          width: answer.width ?? image.width,
          height: answer.height ?? image.height,
          bytes: answer.bytesOut ?? 0,
        });
      }
      return written;
    },
    async writeFile(folder, name, bytes) {
      await inside(folder);
      const last = folder.replace(/\/+$/u, '').split('/').pop() ?? '';
      // The bytes go as they are, in parts the shell reads off its main loop: a
      // film never becomes a base64 text in the page.
      const { body, headers } = partsBody({ args: { folder: last, name } }, chunksOf(bytes));
      const path = await invoke<string>('mcp_write_export', body, { headers });
      return { path, bytes: bytes.length };
    },
  };
}
