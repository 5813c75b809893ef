// A real OpenID Connect provider on 127.0.0.1 for the sign-in tests.
//
//   node oidc_provider.mjs CLIENT_ID
//
// Prints "issuer http://127.0.0.1:PORT" once it listens. Every login is taken (any name, any
// password), the name becoming the account's subject. A line "rotate" on stdin puts a new
// provider with a new key of the other kind (RSA to P-256) in place on the same port, with
// the client's ID tokens signed by it; it prints "rotated KID" when done.
import { createServer } from 'node:http';
import { generateKeyPairSync, randomBytes } from 'node:crypto';
import { createInterface } from 'node:readline';
import Provider from 'oidc-provider';

const clientId = process.argv[2] || 'zestory-game';

function signingKey(kind) {
  const { privateKey } = kind === 'ec'
    ? generateKeyPairSync('ec', { namedCurve: 'P-256' })
    : generateKeyPairSync('rsa', { modulusLength: 2048 });
  const jwk = privateKey.export({ format: 'jwk' });
  jwk.kid = `${kind}-${randomBytes(6).toString('hex')}`;
  jwk.use = 'sig';
  jwk.alg = kind === 'ec' ? 'ES256' : 'RS256';
  return jwk;
}

function makeProvider(issuer, key) {
  const provider = new Provider(issuer, {
    clients: [{
      client_id: clientId,
      application_type: 'native',
      token_endpoint_auth_method: 'none',
      grant_types: ['authorization_code'],
      response_types: ['code'],
      redirect_uris: ['http://127.0.0.1/callback'],
      id_token_signed_response_alg: key.alg,
    }],
    jwks: { keys: [key] },
    cookies: { keys: [randomBytes(16).toString('hex')] },
    claims: { openid: ['sub'], email: ['email', 'email_verified'], profile: ['name', 'given_name', 'family_name', 'picture'] },
    // The profile in the ID token itself, as Google's are.
    conformIdTokenClaims: false,
    pkce: { required: () => true },
    async findAccount(ctx, id) {
      return {
        accountId: id,
        async claims() {
          return { sub: id, email: `${id}@example.test`, email_verified: true, name: `${id} Tester`, given_name: id, family_name: 'Tester' };
        },
      };
    },
  });
  provider.on('server_error', (ctx, err) => console.error('provider error:', err));
  return provider;
}

const server = createServer();
server.listen(0, '127.0.0.1', () => {
  const issuer = `http://127.0.0.1:${server.address().port}`;
  let handler = makeProvider(issuer, signingKey('rsa')).callback();
  server.on('request', (req, res) => handler(req, res));
  console.log(`issuer ${issuer}`);
  createInterface({ input: process.stdin }).on('line', (line) => {
    if (line.trim() !== 'rotate') return;
    const key = signingKey('ec');
    handler = makeProvider(issuer, key).callback();
    console.log(`rotated ${key.kid}`);
  });
  process.stdin.on('end', () => process.exit(0));
});
