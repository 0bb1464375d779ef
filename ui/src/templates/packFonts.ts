// The fonts of installed template packs, registered in the page so their
// templates draw with the faces they were made with.
import { translate } from '../i18n';
import { privateTemplateFonts } from '../ipc';
import type { PrivateTemplateFont } from '../ipc/types';

export const PACK_FONT_WAIT_MS = 15_000;

export interface FontFaceHost {
  load(font: PrivateTemplateFont): Promise<void>;
}

const pageHost: FontFaceHost = {
  async load(font) {
    const face = new FontFace(font.family, `url(${JSON.stringify(font.src)})`, { weight: font.weight, style: font.style });
    document.fonts.add(await face.load());
  },
};

const loaded = new Map<string, Promise<void>>();
const keyOf = (f: PrivateTemplateFont) => `${f.family}\u0000${f.weight}\u0000${f.style}\u0000${f.src}`;

function withTimeout(work: Promise<void>, family: string, ms: number): Promise<void> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(translate('start.fonts.timeout', { family }))), ms);
    work.then(
      () => {
        clearTimeout(timer);
        resolve();
      },
      (err: unknown) => {
        clearTimeout(timer);
        reject(err);
      },
    );
  });
}

/** Registers every pack font once per family, weight, style and source; a font that does not load in time fails the call. */
export async function loadPackFonts(
  fonts: () => Promise<PrivateTemplateFont[]> = privateTemplateFonts,
  host: FontFaceHost = pageHost,
  waitMs = PACK_FONT_WAIT_MS,
): Promise<void> {
  const list = await fonts();
  await Promise.all(
    list.map((font) => {
      const key = keyOf(font);
      let pending = loaded.get(key);
      if (!pending) {
        pending = withTimeout(host.load(font), font.family, waitMs);
        loaded.set(key, pending);
        // A failed face may be tried again by the next call.
        pending.catch(() => loaded.delete(key));
      }
      return pending;
    }),
  );
}

export function forgetPackFontsForTests(): void {
  loaded.clear();
}
