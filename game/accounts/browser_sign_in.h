#pragma once
// Sign-in in the system browser, for a real provider in place of the desktop stand-in:
//
// - "google": any OpenID Connect provider (the settings "oidcIssuer", Google's by default,
//   and "oidcClientId"): the authorization-code flow with PKCE (S256), a state and a nonce.
//   The ID token it returns goes to the game's server, which verifies it.
// - "facebook": Facebook Login's OAuth dialog in the same flow (code with PKCE, exchanged
//   at the Graph API without the app's secret); the access token goes to the server, which
//   inspects it with the app's secret.
//
// The browser comes back to a one-shot listener on 127.0.0.1 at a port of the system's
// choosing; its request must carry the state this sign-in made. The URL goes through the
// URL opener, so with opening switched off (tests, headless) it is only recorded, and
// whoever completes the browser step follows it.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/services/sign_in_kit.h"

namespace zestory {

// PKCE's pair (RFC 7636): a random verifier and its S256 challenge, both base64url.
struct PkcePair {
    std::string verifier, challenge;
};
PkcePair MakePkce();
// 32 random bytes in base64url (states and nonces).
std::string RandomUrlToken();
// The claims of a JWS's payload, not verified (the game took the token from the provider
// itself over TLS; the server verifies it). An empty object when it is not a JWS.
nlohmann::json UnverifiedClaims(const std::string& jws);

// The browser kit of `provider` ("google" or "facebook"), from the settings.
std::unique_ptr<zs::SignInKit> MakeBrowserSignInKit(const std::string& provider);
// Installs the browser kit of each provider whose client id the settings name
// ("oidcClientId", "facebookAppId"); the others keep the stand-in. Returns those installed.
std::vector<std::string> InstallBrowserSignIn();

}  // namespace zestory
