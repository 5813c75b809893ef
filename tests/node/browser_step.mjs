// The player's part of a browser sign-in, by HTTP: follows the authorization URL through the
// provider's own login and consent pages (form posts, its cookies kept) to the game's
// loopback redirect, and prints what the game's page said.
//
//   node browser_step.mjs AUTHORIZATION_URL LOGIN
//
// Exits 0 once the game's listener answered 200, 1 otherwise.
const [url, login] = process.argv.slice(2);
const cookies = new Map();

function keep(res) {
  for (const c of res.headers.getSetCookie()) {
    const [pair] = c.split(';');
    const eq = pair.indexOf('=');
    cookies.set(pair.slice(0, eq), pair.slice(eq + 1));
  }
}
const cookieHeader = () => [...cookies].map(([k, v]) => `${k}=${v}`).join('; ');

async function go(target, form) {
  const init = { redirect: 'manual', headers: { cookie: cookieHeader() } };
  if (form) {
    init.method = 'POST';
    init.body = new URLSearchParams(form).toString();
    init.headers['content-type'] = 'application/x-www-form-urlencoded';
  }
  const res = await fetch(target, init);
  keep(res);
  return res;
}

let res = await go(url);
for (let hops = 0; hops < 20; hops++) {
  if (res.status >= 300 && res.status < 400) {
    const next = new URL(res.headers.get('location'), res.url || url).toString();
    if (next.startsWith('http://127.0.0.1') && new URL(next).pathname === '/callback') {
      const back = await go(next);
      const text = await back.text();
      console.log(`game ${back.status}: ${text.replace(/<[^>]+>/g, ' ').replace(/\s+/g, ' ').trim()}`);
      process.exit(back.status === 200 ? 0 : 1);
    }
    res = await go(next);
    continue;
  }
  const page = await res.text();
  const action = /<form[^>]*action="([^"]+)"/.exec(page);
  const prompt = /name="prompt" value="([^"]+)"/.exec(page);
  if (!action || !prompt) {
    console.error(`no form on the provider's page (status ${res.status}):\n${page.slice(0, 500)}`);
    process.exit(1);
  }
  const target = new URL(action[1], res.url || url).toString();
  res = await go(target, prompt[1] === 'login'
    ? { prompt: 'login', login, password: 'any' }
    : { prompt: 'consent' });
}
console.error('too many steps');
process.exit(1);
