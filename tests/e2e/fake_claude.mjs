// A stand-in for the `claude` command line, as the application runs it
// (ai-helpers.mjs puts it on PATH): it answers the version and sign-in
// probes, and for a run it reads the MCP
// configuration the application wrote, starts the helper it names with the
// SDK's stdio client and builds a carousel through the tools, printing
// stream-json lines as it goes. An idea holding "KEEP-CALLING" makes it add
// a text to the page every 150 ms until it is stopped; "FLOOD:n" (for the
// benchmark) prints n event lines without touching the tools.
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const args = process.argv.slice(2);

if (args[0] === '--version') {
  console.log('2.1.0 (Claude Code)');
  process.exit(0);
}
if (args[0] === 'auth' && args[1] === 'status') {
  console.log(JSON.stringify({ loggedIn: true, authMethod: 'claude.ai' }));
  process.exit(0);
}

const line = (value) => process.stdout.write(`${JSON.stringify(value)}\n`);
const sdk = join(root, 'ui/node_modules/@modelcontextprotocol/sdk/dist/esm');
const { Client } = await import(join(sdk, 'client/index.js'));
const { StdioClientTransport } = await import(join(sdk, 'client/stdio.js'));

const prompt = readFileSync(0, 'utf8');
const idea = (prompt.split('<idea>\n')[1] ?? '').split('\n</idea>')[0].trim();

// "FLOOD:n": n event lines as fast as the pipe takes them, one step's worth,
// then a last step and the result, which carries the time its line was written.
const flood = /FLOOD:(\d+)/.exec(idea);
if (flood) {
  const lines = Number(flood[1]);
  const chunk = [];
  for (let i = 0; i < lines - 2; i++) {
    chunk.push(
      JSON.stringify(
        i % 2 === 0
          ? { type: 'assistant', message: { content: [{ type: 'tool_use', id: `f${i}`, name: 'mcp__pixmora__get_design' }] } }
          : { type: 'user', message: { content: [{ type: 'tool_result', tool_use_id: `f${i - 1}`, is_error: false }] } },
      ),
    );
    if (chunk.length === 500) {
      await new Promise((r) => process.stdout.write(`${chunk.join('\n')}\n`, r));
      chunk.length = 0;
    }
  }
  chunk.push(JSON.stringify({ type: 'assistant', message: { content: [{ type: 'tool_use', id: 'last', name: 'mcp__pixmora__render_preview' }] } }));
  await new Promise((r) => process.stdout.write(`${chunk.join('\n')}\n`, r));
  // Written before leaving: stdout to a pipe is asynchronous.
  const last = JSON.stringify({ type: 'result', subtype: 'success', is_error: false, result: `last line at ${Date.now()}` });
  await new Promise((r) => process.stdout.write(`${last}\n`, r));
  process.exit(0);
}

const configPath = args[args.indexOf('--mcp-config') + 1];
const server = JSON.parse(readFileSync(configPath, 'utf8')).mcpServers.pixmora;
const client = new Client({ name: 'fake-claude', version: '2.1.0' });
await client.connect(new StdioClientTransport({ command: server.command, args: server.args, env: process.env, stderr: 'inherit' }));
line({ type: 'system', subtype: 'init', tools: [] });

let calls = 0;
async function call(name, argumentsGiven) {
  const id = `t${++calls}`;
  line({ type: 'assistant', message: { content: [{ type: 'tool_use', id, name: `mcp__pixmora__${name}`, input: argumentsGiven }] } });
  const result = await client.callTool({ name, arguments: argumentsGiven });
  line({ type: 'user', message: { content: [{ type: 'tool_result', tool_use_id: id, is_error: result.isError === true }] } });
  return result;
}

await call('get_design', {});
line({ type: 'assistant', message: { content: [{ type: 'text', text: 'Writing the pages from the idea.' }] } });
const pages = [{ heading: idea.slice(0, 60) || 'Rest', body: '' }, ...['Sleep early', 'Walk outside', 'Say no'].map((heading) => ({ heading, body: `${heading}, every day.` }))];
const made = await call('create_instagram_carousel', {
  text: JSON.stringify(pages),
  caption: 'Four small habits.',
  hashtags: ['rest', 'habits', 'calm'],
  preview: false,
});
if (made.isError) {
  line({ type: 'result', is_error: true, result: made.content?.[0]?.text ?? 'create failed' });
  process.exit(1);
}

if (idea.includes('KEEP-CALLING')) {
  for (let n = 1; ; n++) {
    await call('add_object', { type: 'text', text: `Line ${n}`, name: `keep-${n}` });
    await new Promise((r) => setTimeout(r, 150));
  }
}

line({ type: 'result', subtype: 'success', is_error: false, result: 'Made a carousel of four pages.' });
await client.close();
process.exit(0);
