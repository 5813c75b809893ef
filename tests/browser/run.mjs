// The server's web pages in a real browser (headless chromium): the public draw pages on the
// game's port, checked with the browser's WebCrypto, and the operators' console.
//   node tests/browser/run.mjs BUILD_DIR SCREENSHOT_DIR
import assert from 'node:assert/strict';
import { action, launchBrowser, run, screenshots, sleep, startServer } from './browser.mjs';

const [buildDir = 'build/release', shotDir = `${buildDir}/browser`] = process.argv.slice(2);
const shoot = screenshots(shotDir);

const browser = await launchBrowser();
const game = await startServer(buildDir, {
  draw_interval_seconds: 2,
  draw_offset_seconds: 0,
  draw_chain_length: 5,
});

const verdictOf = async (page) => {
  await page.waitForFunction(() => document.getElementById('verdict')?.dataset.result, { timeout: 10000 });
  return page.$eval('#verdict', (v) => ({ result: v.dataset.result, text: v.textContent }));
};

// A drawn chain draw past the chain's first, so that its check hashes more than once.
let drawId;
async function drawnChainDraw() {
  if (drawId !== undefined) return drawId;
  const anchors = await action(game, { get_draw_anchors: 'true' });
  assert.equal(anchors.status, 200, anchors.text);
  drawId = Number(anchors.text.split('\n')[0].split(';')[1]) + 1;
  for (let i = 0; i < 50; i++) {
    const proof = await action(game, { get_draw_proof: 'true', draw_id: String(drawId) });
    if (!proof.text.startsWith('Error!')) return drawId;
    await sleep(200);
  }
  throw new Error(`draw ${drawId} was never drawn`);
}

const steps = [
  ['a drawn draw is verified in the browser from its published values', async () => {
    const id = await drawnChainDraw();
    const page = await browser.newPage();
    const res = await page.goto(game.url(`/draws/${id}`));
    assert.equal(res.status(), 200);
    assert.match(res.headers()['content-security-policy'], /script-src 'self'/);
    const v = await verdictOf(page);
    assert.equal(v.result, 'verified', v.text);
    assert.match(v.text, /^verified/);
    const proof = await action(game, { get_draw_proof: 'true', draw_id: String(id) });
    const [, , , , seed, numbers] = proof.text.split(';');
    assert.equal(await page.$eval('#seed', (e) => e.textContent), seed);
    assert.equal(await page.$eval('#numbers', (e) => e.textContent), numbers);
    await shoot(page, 'draw-verified');
    await page.close();
  }],
  ['with scripts off the page shows the values and claims nothing', async () => {
    const id = await drawnChainDraw();
    const page = await browser.newPage();
    await page.setJavaScriptEnabled(false);
    await page.goto(game.url(`/draws/${id}`));
    const text = await page.$eval('main', (m) => m.innerText);
    assert.match(text, /Seed\s+[0-9a-f]{64}/);
    assert.match(text, /Anchor\s+[0-9a-f]{64}/);
    assert.doesNotMatch(await page.$eval('#verdict', (e) => e.textContent), /^verified/);
    await shoot(page, 'draw-no-script');
    await page.close();
  }],
  ['a tampered page is refused, saying why', async () => {
    const id = await drawnChainDraw();
    const original = await (await fetch(game.url(`/draws/${id}`))).text();
    const flip = (hex) => (hex[0] === '0' ? '1' : '0') + hex.slice(1);
    const cases = [
      ['numbers', (html) => html.replace(/(<code id="numbers">)(\d+)/, (_, a, n) => a + ((Number(n) % 54) + 1)),
        /the seed gives the numbers/],
      ['seed', (html) => html.replace(/(<code id="seed">)([0-9a-f]{64})/, (_, a, h) => a + flip(h)),
        /SHA-256 of the seed is .* not the commitment/],
      ['anchor', (html) => html.replace(/(<code id="anchor">)([0-9a-f]{64})/, (_, a, h) => a + flip(h)),
        /not the chain's anchor/],
      ['anchor published after the draw', (html) => html.replace(/data-published-at="\d+"/,
        (m) => `data-published-at="${Number(m.match(/\d+/)[0]) + 100000}"`), /published after the draw time/],
    ];
    for (const [what, tamper, reason] of cases) {
      const changed = tamper(original);
      assert.notEqual(changed, original, what);
      const page = await browser.newPage();
      await page.setRequestInterception(true);
      page.on('request', (req) => {
        if (req.url().endsWith(`/draws/${id}`)) {
          req.respond({ status: 200, contentType: 'text/html; charset=utf-8', body: changed });
        } else {
          req.continue();
        }
      });
      await page.goto(game.url(`/draws/${id}`));
      const v = await verdictOf(page);
      assert.equal(v.result, 'refused', `${what}: ${v.text}`);
      assert.match(v.text, reason, what);
      if (what === 'numbers') await shoot(page, 'draw-tampered');
      await page.close();
    }
  }],
  ['the list links the recent draws; a draw to come has no page yet', async () => {
    const id = await drawnChainDraw();
    const page = await browser.newPage();
    await page.goto(game.url('/draws'));
    const links = await page.$$eval('a[href^="/draws/"]', (as) => as.map((a) => a.getAttribute('href')));
    assert.ok(links.includes(`/draws/${id}`), links.join(' '));
    await shoot(page, 'draws');
    const future = await page.goto(game.url(`/draws/${id + 1000}`));
    assert.equal(future.status(), 404);
    assert.match(await page.$eval('main', (m) => m.innerText), /has not taken place yet/);
    // The game's endpoint still takes its POSTs only.
    assert.equal((await fetch(game.url('/'))).status, 405);
    await page.close();
  }],
];

let failed = 0;
try {
  failed = await run(steps);
} finally {
  await browser.close();
  await game.stop();
}
console.log(failed ? `${failed} browser test(s) failed` : `browser tests passed (screenshots in ${shotDir})`);
process.exit(failed ? 1 : 0);
