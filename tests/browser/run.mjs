// The server's web pages in a real browser (headless chromium): the public draw pages on the
// game's port, checked with the browser's WebCrypto, and the operators' console on the admin
// listener.
//   node tests/browser/run.mjs BUILD_DIR SCREENSHOT_DIR
import assert from 'node:assert/strict';
import { action, addOperator, adminCommand, launchBrowser, run, screenshots, sleep, startServer } from './browser.mjs';

const [buildDir = 'build/release', shotDir = `${buildDir}/browser`] = process.argv.slice(2);
const shoot = screenshots(shotDir);

const browser = await launchBrowser();
const game = await startServer(buildDir, {
  draw_interval_seconds: 2,
  draw_offset_seconds: 0,
  draw_chain_length: 5,
  cash_redeem_min_account_days: 0,
  // A mail account whose server is not there: the redemptions' e-mails stay queued.
  mail_cash_host: '127.0.0.1',
  mail_cash_port: 9,
  mail_cash_admin: 'payouts@example.org',
  mail_support_mailbox: 'support@example.org',
  mail_community_mailbox: 'community@example.org',
});
const PASSWORD = 'a browser test password';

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
  ...consoleSteps(),
];

function consoleSteps() {
  const consoleUrl = (path) => `http://127.0.0.1:${game.adminPort}/console${path}`;
  let page;
  const signIn = async (password) => {
    await page.goto(consoleUrl('/sign-in'));
    await page.type('input[name=name]', 'ann');
    await page.type('input[name=password]', password);
    const [res] = await Promise.all([page.waitForNavigation(), page.click('button[type=submit]')]);
    return res;
  };
  const rowOf = async (table, text) => {
    const rows = await page.$$(`#${table} tbody tr`);
    for (const row of rows) {
      if ((await row.evaluate((r) => r.innerText)).includes(text)) return row;
    }
    throw new Error(`no row with ${text} in #${table}`);
  };
  const submitIn = async (row) => {
    const [res] = await Promise.all([page.waitForNavigation(), row.$eval('button', (b) => b.click())]);
    return res;
  };
  return [
    ['an operator signs in; a wrong password is refused', async () => {
      addOperator(game, 'ann', PASSWORD);
      for (const [user, first, dollars] of [['u1', 'Ann', '15'], ['u2', 'Bob', '20'], ['u3', 'Cy', '30']]) {
        await action(game, { set_login_data: 'true', user_id: user, email: `${user}@example.org`,
          first_name: first, last_name: 'Lee', photo_url: '' });
        await action(game, { update_currency: 'true', user_id: user, currency1: '0', currency2: dollars });
        // The first through the server's own redemption, with the address the player typed.
        const won = user === 'u1'
          ? await action(game, { redeem_cash: 'true', user_id: user, first_name: first, last_name: 'Lee',
            profile_url: '', cash_amount: dollars, email: 'ann.typed@example.org' })
          : await action(game, { add_user_to_winners: 'true', user_id: user, first_name: first,
            last_name: 'Lee', profile_url: '', cash_amount: dollars });
        assert.match(won.text, /^Success/, `${user}: ${won.text}`);
      }
      page = await browser.newPage();
      if (process.env.ZESTORY_BROWSER_DEBUG) page.on('request', (r) => console.log('request', r.method(), r.url()));
      const refused = await signIn('not the password');
      assert.equal(refused.status(), 403);
      assert.match(await page.$eval('#message', (m) => m.textContent), /Wrong name or password/);
      await shoot(page, 'console-sign-in-refused');
      const res = await signIn(PASSWORD);
      assert.equal(res.status(), 200);
      assert.match(page.url(), /\/console\/redemptions$/);
      // The browser kept the Secure cookie on plain http to 127.0.0.1 (a secure context).
      const cookie = (await page.cookies()).find((c) => c.name === 'zestory_console');
      assert.ok(cookie, 'no session cookie');
      assert.equal(cookie.httpOnly, true);
      assert.equal(cookie.secure, true);
      assert.equal(cookie.sameSite, 'Strict');
      // The typed address, and where its redemption's e-mails stand in the outbox.
      const u1 = await (await rowOf('redemptions', 'u1')).evaluate((r) => r.innerText);
      assert.match(u1, /ann\.typed@example\.org/);
      assert.match(u1, /payouts@example\.org: (queued|failed)/);
      await shoot(page, 'console-redemptions');
    }],
    ['marking a redemption paid shows in the database', async () => {
      const res = await submitIn(await rowOf('redemptions', 'u1'));
      assert.equal(res.status(), 200);
      assert.match(await page.$eval('#message', (m) => m.textContent), /marked paid/);
      const listed = adminCommand(game, ['redemptions', '--all']);
      assert.match(listed, /user=u1 .*paid_at=\d+/);
      assert.match(listed, /user=u2 .* open/);
    }],
    ['a forged form token is refused and changes nothing', async () => {
      const row = await rowOf('redemptions', 'u2');
      await row.$eval('input[name=csrf]', (i) => (i.value = '0'.repeat(64)));
      const res = await submitIn(row);
      assert.equal(res.status(), 403);
      assert.match(await page.$eval('main', (m) => m.innerText), /does not carry your session's token/);
      await shoot(page, 'console-form-refused');
      assert.match(adminCommand(game, ['redemptions']), /user=u2 .* open/);
    }],
    ['a hidden winners entry leaves the game\'s board at once', async () => {
      // The shared reply is built now and would be kept for a second.
      assert.match((await action(game, { get_all_winners: 'true' })).text, /Bob/);
      await page.goto(consoleUrl('/winners'));
      const res = await submitIn(await rowOf('winners', 'Bob'));
      assert.equal(res.status(), 200);
      const board = (await action(game, { get_all_winners: 'true' })).text;
      assert.doesNotMatch(board, /Bob/);
      assert.match(board, /Ann/);
      await shoot(page, 'console-winners');
    }],
    ['the player, draws and audit pages; every action is in the audit table', async () => {
      await drawnChainDraw();
      await page.goto(consoleUrl('/player?id=u1'));
      assert.match(await page.$eval('#ledger', (t) => t.innerText), /redeem_cash/);
      await shoot(page, 'console-player');
      await page.goto(consoleUrl('/draws'));
      assert.match(await page.$eval('#anchors', (t) => t.innerText), /[0-9a-f]{64}/);
      await shoot(page, 'console-draws');
      await page.goto(consoleUrl('/audit'));
      const audit = await page.$eval('#audit', (t) => t.innerText);
      for (const what of [/ann\s+sign_in_refused/, /ann\s+sign_in\s/, /ann\s+mark_paid\s+redemption \d+\s+marked paid: cash 15 dollars to player u1/,
        /ann\s+form_refused/, /ann\s+hide_winner\s+winner \d+\s+hidden from the winners board: Bob L\./]) {
        assert.match(audit, what);
      }
      await shoot(page, 'console-audit');
      await page.close();
    }],
  ];
}

let failed = 0;
try {
  failed = await run(steps);
} finally {
  await browser.close();
  const status = await game.stop();
  if (status !== 0) {
    failed++;
    console.log(`FAIL the server exited with status ${status}: ${game.stderr().slice(-4000)}`);
  }
}
console.log(failed ? `${failed} browser test(s) failed` : `browser tests passed (screenshots in ${shotDir})`);
process.exit(failed ? 1 : 0);
