#!/usr/bin/env node
// Plays the default web browser in end-to-end runs: opens the address it is
// given, follows the sign-in redirect to the loopback listener, and notes
// every page it saw in $PIXMORA_E2E_BROWSER_LOG (one JSON line per page).
import { appendFileSync } from 'node:fs';

const log = process.env.PIXMORA_E2E_BROWSER_LOG;
let url = process.argv[2];
for (let hop = 0; url && hop < 3; hop++) {
  const res = await fetch(url, { redirect: 'manual', signal: AbortSignal.timeout(10_000) });
  const body = await res.text();
  if (log) appendFileSync(log, JSON.stringify({ url: new URL(url).pathname, status: res.status, body }) + '\n');
  url = res.status >= 300 && res.status < 400 ? res.headers.get('location') : null;
}
