// Shared pieces of the browser tests: Debian's chromium driven headless through puppeteer-core,
// a zestory-server on a throwaway SQLite database, screenshots kept beside the test output.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { once } from 'node:events';

const require = createRequire(import.meta.url);
const puppeteer = require('../node/node_modules/puppeteer-core');

// A phone's width. Not isMobile: switching that reloads the page, which would post a form's
// page again.
export const PHONE = { width: 390, height: 844, deviceScaleFactor: 1 };
export const DESKTOP = { width: 1280, height: 900, deviceScaleFactor: 1 };

export async function launchBrowser() {
  const executablePath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
  const profile = mkdtempSync(join(tmpdir(), 'zestory-chromium-'));
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`,
  ];
  // Chromium's sandbox refuses to start as root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath, args, headless: true, pipe: true });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

// A server of its own: port 0, a database and key file in a fresh folder. `settings` adds to a
// short draw schedule. Resolves once it printed its listening lines.
export async function startServer(buildDir, settings = {}, extraArgs = []) {
  const dir = mkdtempSync(join(tmpdir(), 'zestory-browser-'));
  const file = join(dir, 'settings.json');
  writeFileSync(file, JSON.stringify({ api_key: 'browser-test-key', access_log: false, ...settings }));
  const db = `sqlite:${join(dir, 'server.db')}`;
  const bin = resolve(buildDir, 'server/zestory-server');
  // The operators' listener on a free port unless the test names one (its default port would
  // be shared by every server on the machine).
  const admin = extraArgs.includes('--admin-listen') ? [] : ['--admin-listen', '127.0.0.1:0'];
  const child = spawn(bin, ['--listen', '127.0.0.1:0', '--database', db, '--settings', file, ...admin, ...extraArgs], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let out = '';
  let err = '';
  child.stderr.on('data', (d) => (err += d));
  const ready = new Promise((ok, fail) => {
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/^listening on [^\n]*:(\d+)$/m);
      const a = out.match(/^admin listening on [^\n]*:(\d+)$/m);
      if (m && a) ok([Number(m[1]), Number(a[1])]);
    });
    child.on('exit', (code) => fail(new Error(`zestory-server exited with ${code}: ${err}`)));
  });
  const timer = setTimeout(() => child.kill('SIGKILL'), 20000);
  const [port, adminPort] = await ready;
  clearTimeout(timer);
  return {
    port, adminPort, dir, db, child, bin, stdout: () => out, stderr: () => err,
    url: (path) => `http://127.0.0.1:${port}${path}`,
    // Stops it; its exit status (0 after a clean stop).
    async stop() {
      if (child.exitCode === null) {
        child.kill('SIGTERM');
        await once(child, 'exit');
      }
      rmSync(dir, { recursive: true, force: true });
      return child.exitCode;
    },
  };
}

// `zestory-server admin COMMAND...` on the server's database, beside it; its stdout.
export function adminCommand(server, args, input = '') {
  return execFileSync(server.bin, ['admin', '--database', server.db, ...args], { input, encoding: 'utf8' });
}

// An operator of the console, its password given on standard input.
export function addOperator(server, name, password) {
  return adminCommand(server, ['operator', 'add', name], `${password}\n`);
}

// One POST to the game's endpoint, as the game sends it.
export async function action(server, fields) {
  const body = new URLSearchParams({ api_key: 'browser-test-key', ...fields });
  const res = await fetch(server.url('/'), { method: 'POST', body });
  return { status: res.status, text: await res.text() };
}

export function screenshots(dir) {
  mkdirSync(dir, { recursive: true });
  return async (page, name) => {
    for (const [label, view] of [['desktop', DESKTOP], ['phone', PHONE]]) {
      await page.setViewport(view);
      await page.screenshot({ path: join(dir, `${name}-${label}.png`), fullPage: true });
    }
    await page.setViewport(DESKTOP);
  };
}

// Runs the named steps in order; a failed step is reported and the rest still run.
export async function run(steps) {
  let failed = 0;
  for (const [name, step] of steps) {
    const started = Date.now();
    try {
      await step();
      console.log(`ok   ${name} (${Date.now() - started} ms)`);
    } catch (e) {
      failed++;
      console.log(`FAIL ${name}: ${e.stack || e}`);
    }
  }
  return failed;
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
