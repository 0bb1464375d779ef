// Build step for the PDF reader: its character maps, standard fonts, ICC
// profile and WebAssembly decoders are served from "/pdfjs/…" in the asset
// table, each folder with the licence texts that came with it.
import { readdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import type { Plugin } from 'vite';

export const PDFJS_ASSET_ROOT = 'pdfjs';

const FOLDERS: Record<string, (name: string) => boolean> = {
  cmaps: (name) => name.endsWith('.bcmap') || name.startsWith('LICENSE'),
  standard_fonts: () => true,
  iccs: () => true,
  // The decoders for JPEG 2000, JBIG2 and colour profiles; the scripting engine is never started.
  wasm: (name) => name.startsWith('LICENSE') || ['openjpeg.wasm', 'jbig2.wasm', 'qcms_bg.wasm'].includes(name),
};

export function pdfjsAssets(): Plugin {
  let root = process.cwd();
  return {
    name: 'pixmora-pdfjs-assets',
    apply: 'build',
    configResolved(config) {
      root = config.root;
    },
    generateBundle() {
      const require = createRequire(join(root, 'package.json'));
      const pkg = dirname(require.resolve('pdfjs-dist/package.json'));
      this.emitFile({ type: 'asset', fileName: `${PDFJS_ASSET_ROOT}/LICENSE`, source: readFileSync(join(pkg, 'LICENSE')) });
      for (const [folder, wanted] of Object.entries(FOLDERS)) {
        for (const name of readdirSync(join(pkg, folder))) {
          if (!wanted(name)) continue;
          this.emitFile({ type: 'asset', fileName: `${PDFJS_ASSET_ROOT}/${folder}/${name}`, source: readFileSync(join(pkg, folder, name)) });
        }
      }
    },
  };
}
