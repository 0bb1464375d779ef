// The fake `claude` on a private PATH folder. Its version and sign-in probes
// are answered by the shell script itself, so they stay well inside the
// probe's few seconds even on a busy machine; a run goes to fake_claude.mjs.
import { chmodSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

/** Writes `claude` into `folder` and answers the PATH to run the application with. */
export function installFakeClaude(folder) {
  mkdirSync(folder, { recursive: true });
  writeFileSync(
    join(folder, 'claude'),
    [
      '#!/bin/sh',
      'case "$1" in',
      '  --version) echo "2.1.0 (Claude Code)"; exit 0 ;;',
      `  auth) echo '{"loggedIn":true,"authMethod":"claude.ai"}'; exit 0 ;;`,
      'esac',
      `exec "${process.execPath}" "${join(here, 'fake_claude.mjs')}" "$@"`,
      '',
    ].join('\n'),
  );
  chmodSync(join(folder, 'claude'), 0o755);
  return `${folder}:${process.env.PATH}`;
}
