// Fonts kept from imported PDFs: registered in the web view at once, stored
// natively so that the design looks the same after a restart, and registered
// again at every start before the private template fonts.
import { bytesToBase64 } from '../project/images';
import { invoke } from '../ipc';
import { insideShell } from '../platform';

export interface DocumentFont {
  family: string;
  weight: string;
  style: string;
  src: string;
}

const registered = new Map<string, Promise<void>>();

/**
 * Registers one face per family, weight and style; the source is a URL or
 * the font's bytes. A face that fails to load is thrown to the caller (and
 * may be tried again).
 */
export function registerDocumentFont(family: string, source: string | Uint8Array | ArrayBuffer, weight: string, style: string): Promise<void> {
  if (typeof FontFace === 'undefined' || typeof document === 'undefined') return Promise.resolve();
  const key = `${family}:${weight}:${style}`;
  const known = registered.get(key);
  if (known) return known;
  const face = new FontFace(family, typeof source === 'string' ? `url(${JSON.stringify(source)})` : (source as BufferSource), { weight, style });
  const loading = face.load().then((loaded) => {
    document.fonts.add(loaded);
  });
  registered.set(key, loading);
  loading.catch(() => registered.delete(key));
  return loading;
}

/** Every stored document font, in the desktop shell only; single failures are left out. */
export async function loadDocumentFonts(): Promise<void> {
  if (!insideShell()) return;
  const fonts = await invoke<DocumentFont[]>('document_fonts').catch(() => [] as DocumentFont[]);
  await Promise.all(
    (Array.isArray(fonts) ? fonts : []).map((f) => registerDocumentFont(f.family, f.src, String(f.weight), f.style).catch(() => {})),
  );
}

/** Registers a rebuilt font and keeps it; false when the web view refuses it (then nothing is stored). */
export async function keepDocumentFont(font: { family: string; bytes: Uint8Array; weight: number; style: string }): Promise<boolean> {
  try {
    await registerDocumentFont(font.family, font.bytes, String(font.weight), font.style);
  } catch {
    return false;
  }
  if (insideShell()) {
    // The font already draws in this session; a failed save only costs the next start.
    await invoke('document_font_save', {
      family: font.family,
      weight: font.weight,
      style: font.style,
      dataBase64: bytesToBase64(font.bytes),
    }).catch(() => {});
  }
  return true;
}
