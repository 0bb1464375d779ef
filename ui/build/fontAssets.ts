// Build step for the carried fonts: gives the font files their asset names,
// writes "/font-licenses.txt" from the font packages' own licence files and
// closes the global style sheet with the same text.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { basename, dirname, join } from 'node:path';
import type { Plugin } from 'vite';

interface CarriedFamily {
  family: string;
  pkg: string;
  licence: string;
  files: Record<string, string>; // file in the package → asset name
}

const FAMILIES: CarriedFamily[] = [
  {
    family: 'EB Garamond',
    pkg: '@expo-google-fonts/eb-garamond',
    licence: 'LICENSE_FONT',
    files: {
      'EBGaramond_400Regular.ttf': 'eb-garamond-regular',
      'EBGaramond_400Regular_Italic.ttf': 'eb-garamond-italic',
    },
  },
  {
    family: 'Noto Serif Display Condensed',
    pkg: '@expo-google-fonts/noto-serif-display',
    licence: 'LICENSE_FONT',
    files: {
      'NotoSerifDisplay_400Regular.ttf': 'noto-serif-display-condensed-regular',
      'NotoSerifDisplay_400Regular_Italic.ttf': 'noto-serif-display-condensed-italic',
    },
  },
  {
    family: 'Playfair Display',
    pkg: '@expo-google-fonts/playfair-display',
    licence: 'LICENSE_FONT',
    files: {
      'PlayfairDisplay_400Regular.ttf': 'playfair-display-regular',
      'PlayfairDisplay_400Regular_Italic.ttf': 'playfair-display-italic',
    },
  },
  {
    family: 'Instrument Serif',
    pkg: '@expo-google-fonts/instrument-serif',
    licence: 'LICENSE_FONT',
    files: {
      'InstrumentSerif_400Regular.ttf': 'instrument-serif-regular',
      'InstrumentSerif_400Regular_Italic.ttf': 'instrument-serif-italic',
    },
  },
  {
    family: 'Fraunces Soft',
    pkg: '@expo-google-fonts/fraunces',
    licence: 'LICENSE_FONT',
    files: {
      'Fraunces_400Regular.ttf': 'fraunces-soft-regular',
      'Fraunces_400Regular_Italic.ttf': 'fraunces-soft-italic',
    },
  },
  {
    family: 'Bricolage Display',
    pkg: '@expo-google-fonts/bricolage-grotesque',
    licence: 'LICENSE_FONT',
    files: { 'BricolageGrotesque_400Regular.ttf': 'bricolage-display-regular' },
  },
  {
    family: 'Geist Mono',
    pkg: '@fontsource-variable/geist-mono',
    licence: 'LICENSE',
    files: {
      'geist-mono-latin-wght-normal.woff2': 'geist-mono-400-latin',
      'geist-mono-latin-ext-wght-normal.woff2': 'geist-mono-400-latin-ext',
    },
  },
  {
    family: 'Schibsted Grotesk',
    pkg: '@fontsource-variable/schibsted-grotesk',
    licence: 'LICENSE',
    files: {
      'schibsted-grotesk-latin-wght-normal.woff2': 'schibsted-grotesk-400-latin',
      'schibsted-grotesk-latin-ext-wght-normal.woff2': 'schibsted-grotesk-400-latin-ext',
    },
  },
  // Stand-ins registered under system family names that Linux lacks (carousel looks and templates).
  { family: 'Nunito Sans (as "Avenir Next")', pkg: '@expo-google-fonts/nunito-sans', licence: 'LICENSE_FONT', files: {} },
  { family: 'Arimo (as "Helvetica Neue")', pkg: '@expo-google-fonts/arimo', licence: 'LICENSE_FONT', files: {} },
  { family: 'Archivo Black (as "Arial Black")', pkg: '@expo-google-fonts/archivo-black', licence: 'LICENSE_FONT', files: {} },
];

const ASSET_NAMES: Record<string, string> = Object.assign({}, ...FAMILIES.map((f) => f.files));

export const LICENCE_FILE = 'font-licenses.txt';

export function fontLicenceText(root: string): string {
  const require = createRequire(join(root, 'package.json'));
  const sections = FAMILIES.map(({ family, pkg, licence }) => {
    const dir = dirname(require.resolve(`${pkg}/package.json`));
    const text = readFileSync(join(dir, licence), 'utf8').replace(/\r\n/g, '\n').trim();
    const rule = '='.repeat(72);
    return `${rule}\n${family} (${pkg})\n${rule}\n\n${text}\n`;
  });
  return `Fonts carried by Pixmora. All eight families are published under the SIL Open Font License 1.1.\n\n${sections.join('\n')}`;
}

export function fontAssets(): Plugin {
  let root = process.cwd();
  return {
    name: 'pixmora-font-assets',
    apply: 'build',
    config() {
      return {
        build: {
          rolldownOptions: {
            output: {
              assetFileNames: (info: { names?: string[]; name?: string }) => {
                const original = basename(info.names?.[0] ?? info.name ?? '');
                const renamed = ASSET_NAMES[original];
                return renamed ? `assets/${renamed}-[hash][extname]` : 'assets/[name]-[hash][extname]';
              },
            },
          },
        },
      };
    },
    configResolved(config) {
      root = config.root;
    },
    generateBundle(_options, bundle) {
      const text = fontLicenceText(root);
      this.emitFile({ type: 'asset', fileName: LICENCE_FILE, source: text });
      // The sheet that declares the faces ends with the same text, kept through minification.
      const comment = `\n/*! ${text.replaceAll('*/', '* /')} */\n`;
      for (const item of Object.values(bundle)) {
        if (item.type === 'asset' && item.fileName.endsWith('.css') && String(item.source).includes('@font-face')) {
          item.source = String(item.source) + comment;
        }
      }
    },
  };
}
