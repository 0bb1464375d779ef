// Build step for the interface texts: each language's table reaches the page as one
// JSON text read with JSON.parse, which the engine reads much faster than the same
// table written as an object in code. The table is the one the catalogue's modules
// build (read through Vite at build time), so the page gets the same texts.
import { runnerImport, type Plugin } from 'vite';

const TABLE = /[\\/]src[\\/]i18n[\\/]catalog[\\/](sv|en)[\\/]texts\.ts$/;

/** The module a language's table becomes: the same frozen table, parsed from one JSON string. */
export function tableModule(texts: Readonly<Record<string, string>>): string {
  return `export const texts = Object.freeze(JSON.parse(${JSON.stringify(JSON.stringify(texts))}));\n`;
}

export function textTables(): Plugin {
  return {
    name: 'pixmora-text-tables',
    apply: 'build',
    async load(id) {
      if (!TABLE.test(id)) return null;
      const { module, dependencies } = await runnerImport<{ texts: Readonly<Record<string, string>> }>(id, { configFile: false, logLevel: 'silent' });
      for (const file of dependencies) this.addWatchFile(file);
      return tableModule(module.texts);
    },
  };
}
