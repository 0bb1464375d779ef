import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { tableModule, textTables } from '../../../build/textTables';
import { texts as enTexts } from './en/texts';
import { texts as svTexts } from './sv/texts';

// What the build makes of a language's table: a module whose table is the catalogue's, text for text.

type Table = Readonly<Record<string, string>>;

// The module's own code, run as the page runs it (its one export read back).
const tableOf = (code: string): Table => new Function(code.replace(/^export const texts = /, 'return '))() as Table;

describe('the built text tables', () => {
  it('keep every character of a text as it was written', () => {
    const tricky: Table = {
      'common.quotes': 'He said "hi" and \'bye\'',
      'common.backslash': 'C:\\Users\\ingen \\n stays two characters',
      'common.template': 'a `tick` and ${notAPlaceholder} and {n} items',
      'common.lines': 'first line\nsecond line\u2028third\u2029fourth',
      'common.swedish': 'Försök igen – ÅÄÖ åäö é',
      'common.markup': '</script><!-- -->',
      'common.empty': '',
    };
    const built = tableOf(tableModule(tricky));
    expect(built).toEqual(tricky);
    expect(Object.isFrozen(built)).toBe(true);
  });

  it.each([
    ['en', enTexts],
    ['sv', svTexts],
  ])('make the %s table the catalogue builds', async (language, catalogue) => {
    const plugin = textTables();
    const load = plugin.load as (this: { addWatchFile(file: string): void }, id: string) => Promise<string | null>;
    const watched: string[] = [];
    const id = fileURLToPath(new URL(`./${language}/texts.ts`, import.meta.url));
    const code = await load.call({ addWatchFile: (file) => watched.push(file) }, id);
    expect(code).toMatch(/JSON\.parse/);
    expect(tableOf(code ?? '')).toEqual(catalogue);
    // A change to a namespace's texts rebuilds the table.
    expect(watched.some((file) => file.endsWith(`/${language}/common.ts`))).toBe(true);
  });

  it('leave every other module alone', async () => {
    const plugin = textTables();
    const load = plugin.load as (this: { addWatchFile(file: string): void }, id: string) => Promise<string | null>;
    const other = fileURLToPath(new URL('./en/common.ts', import.meta.url));
    expect(await load.call({ addWatchFile: () => {} }, other)).toBeNull();
  });
});
