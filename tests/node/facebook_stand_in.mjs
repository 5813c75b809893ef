// A small stand-in for Facebook Login and the Graph API on 127.0.0.1, for the sign-in tests.
//
//   node facebook_stand_in.mjs APP_ID APP_SECRET USER_ID
//
// Prints "graph http://127.0.0.1:PORT" once it listens. Its endpoints:
//   GET /dialog/oauth          the login dialog: the player (USER_ID) consents at once and is
//                              sent back to redirect_uri with a code and the state
//   GET /oauth/access_token    the code for a user access token, checked against its PKCE
//                              challenge (S256) and redirect_uri; no app secret needed
//   GET /me                    the user's profile for a valid user access token
//   GET /debug_token           the token inspection: needs access_token=APP_ID|APP_SECRET
// A line "revoke" on stdin makes every token issued so far invalid.
import { createServer } from 'node:http';
import { createHash, randomBytes } from 'node:crypto';
import { createInterface } from 'node:readline';

const [appId, appSecret, userId] = process.argv.slice(2);
const codes = new Map();   // code -> { challenge, redirectUri }
const tokens = new Map();  // token -> { valid }

function reply(res, status, body, headers = {}) {
  res.writeHead(status, { 'content-type': 'application/json', ...headers });
  res.end(typeof body === 'string' ? body : JSON.stringify(body));
}
const graphError = (res, message) => reply(res, 400, { error: { message, type: 'OAuthException', code: 190 } });

const server = createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  const q = url.searchParams;
  if (url.pathname === '/dialog/oauth') {
    if (q.get('client_id') !== appId || q.get('code_challenge_method') !== 'S256') {
      return reply(res, 400, 'bad dialog request', { 'content-type': 'text/plain' });
    }
    const code = randomBytes(12).toString('hex');
    codes.set(code, { challenge: q.get('code_challenge'), redirectUri: q.get('redirect_uri') });
    const back = new URL(q.get('redirect_uri'));
    back.searchParams.set('code', code);
    back.searchParams.set('state', q.get('state'));
    res.writeHead(302, { location: back.toString() });
    return res.end();
  }
  if (url.pathname === '/oauth/access_token') {
    const entry = codes.get(q.get('code'));
    codes.delete(q.get('code'));
    const challenge = createHash('sha256').update(q.get('code_verifier') || '').digest('base64url');
    if (!entry || entry.challenge !== challenge || entry.redirectUri !== q.get('redirect_uri') ||
        q.get('client_id') !== appId) {
      return graphError(res, 'invalid code');
    }
    const token = `EAA${randomBytes(16).toString('hex')}`;
    tokens.set(token, { valid: true });
    return reply(res, 200, { access_token: token, token_type: 'bearer', expires_in: 5000000 });
  }
  if (url.pathname === '/me') {
    if (!tokens.get(q.get('access_token'))?.valid) return graphError(res, 'invalid token');
    return reply(res, 200, {
      id: userId, email: `${userId}@example.test`, first_name: 'Fay', last_name: 'Book',
      picture: { data: { url: 'https://example.test/fay.jpg' } },
    });
  }
  if (url.pathname === '/debug_token') {
    if (q.get('access_token') !== `${appId}|${appSecret}`) return graphError(res, 'invalid app token');
    const t = tokens.get(q.get('input_token'));
    return reply(res, 200, {
      data: t?.valid
        ? { app_id: appId, type: 'USER', application: 'Zestory', expires_at: Math.floor(Date.now() / 1000) + 5000000,
          is_valid: true, scopes: ['public_profile', 'email'], user_id: userId }
        : { is_valid: false, error: { code: 190, message: 'invalid token' } },
    });
  }
  reply(res, 404, { error: { message: 'unknown path' } });
});

server.listen(0, '127.0.0.1', () => {
  console.log(`graph http://127.0.0.1:${server.address().port}`);
  createInterface({ input: process.stdin }).on('line', (line) => {
    if (line.trim() === 'revoke') {
      for (const t of tokens.values()) t.valid = false;
      console.log('revoked');
    }
  });
  process.stdin.on('end', () => process.exit(0));
});
