/*
 * Signs the player in with Google (OpenID Connect) or Facebook through the system browser, using
 * the authorization code flow with PKCE. A poller on the current world drives a sign-in through
 * discovery (OpenID only), the wait for the browser's return on a loopback port, and the exchange
 * of the code for tokens; results are queued and delivered at a later poll. A completed login
 * leaves a session, which SignInWithCredential then turns into the authenticated user. Client ids
 * and addresses come from the settings.
 */
#include "accounts/browser_sign_in.h"

#include <cjose/cjose.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <chrono>

#include "platform/net/http.h"
#include "platform/net/loopback_listener.h"
#include "platform/object/log.h"
#include "platform/object/world.h"
#include "platform/services/url_opener.h"
#include "platform/storage/settings.h"
#include "protocol/form.h"

namespace zestory {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// cjose allocates the output, so it is copied and then released with cjose's own deallocator. A
// failed encoding gives an empty string.
std::string Base64Url(const unsigned char* bytes, size_t n) {
    char* out = nullptr;
    size_t len = 0;
    cjose_err err;
    if (!cjose_base64url_encode(bytes, n, &out, &len, &err)) return "";
    std::string s(out, len);
    cjose_get_dealloc()(out);
    return s;
}

// Gives an empty string when the value is not an object, the key is absent or its value is no
// string. A reply that was not JSON can thus be read like the others and fails the checks that
// follow.
std::string Text(const json& obj, const char* key) {
    auto it = obj.find(key);
    return obj.is_object() && it != obj.end() && it->is_string() ? it->get<std::string>() : "";
}

// An address the game may reach a provider at: https, or http on this machine (tests).
bool ProviderAddress(const std::string& url) {
    if (url.rfind("https://", 0) == 0) return true;
    // Each entry ends the host with a colon or slash, so a longer host name that merely begins
    // with localhost does not match.
    for (const char* local : {"http://127.0.0.1:", "http://127.0.0.1/",
                              "http://localhost:", "http://localhost/", "http://[::1]:"}) {
        if (url.rfind(local, 0) == 0) return true;
    }
    return false;
}

std::string WithQuery(const std::string& base, const protocol::Form& fields) {
    return base + (base.find('?') == std::string::npos ? "?" : "&") + protocol::encode_form(fields);
}

std::string Trimmed(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

const char* const kDonePage =
    "<h2>You are signed in</h2><p>You can close this page and return to Zestory.</p>";
const char* const kRefusedPage =
    "<h2>The sign-in did not finish</h2><p>Return to Zestory and try again.</p>";

class BrowserKit : public zs::SignInKit {
  public:
    explicit BrowserKit(std::string provider) : provider_(std::move(provider)) {
        zs::Settings& s = zs::Settings::Global();
        // A provider other than google takes the Facebook branch, where the endpoints are known at
        // once. For OpenID authorizeUrl_ and tokenUrl_ stay empty until discovery fills them.
        openId_ = provider_ == "google";
        if (openId_) {
            issuer_ = Trimmed(s.GetString("oidcIssuer", "https://accounts.google.com"));
            clientId_ = s.GetString("oidcClientId");
            clientSecret_ = s.GetString("oidcClientSecret");
            scope_ = s.GetString("oidcScope", "openid email profile");
        } else {
            clientId_ = s.GetString("facebookAppId");
            authorizeUrl_ =
                s.GetString("facebookDialogUrl", "https://www.facebook.com/v19.0/dialog/oauth");
            graphUrl_ =
                Trimmed(s.GetString("facebookGraphUrl", "https://graph.facebook.com/v19.0"));
            tokenUrl_ = graphUrl_ + "/oauth/access_token";
        }
        timeoutSeconds_ = s.GetNumber("signInTimeoutSeconds", 300);
    }
    ~BrowserKit() override { StopPolling(); }

    const std::string& Provider() const override { return provider_; }

    void Initialise(std::function<void()> done) override {
        initialised_ = true;
        After([done = std::move(done)] {
            if (done) done();
        });
    }
    bool IsInitialised() const override { return initialised_; }

    // Facebook goes straight to the browser. An OpenID sign-in first fetches the discovery
    // document, unless an earlier one already filled authorizeUrl_.
    void LogIn(const std::vector<std::string>& permissions,
               std::function<void(const zs::KitResult&)> done) override {
        // A sign-in already under way gives way to the new one.
        if (done_) Finish({zs::KitStatus::Cancelled, "another sign-in started"});
        done_ = std::move(done);
        permissions_ = permissions;
        StartPolling();
        if (!openId_ || !authorizeUrl_.empty()) return OpenBrowser();
        std::string discovery = issuer_ + "/.well-known/openid-configuration";
        if (!ProviderAddress(discovery)) return Fail("the sign-in provider's address is not https");
        request_ = zs::Http::Get(discovery);
        step_ = Step::Discovering;
    }

    bool IsLoggedIn() const override { return session_.has_value(); }
    // With Facebook the user is known as soon as the login completes; with OpenID only after
    // SignInWithCredential has accepted the token.
    std::optional<zs::KitUser> CurrentUser() const override {
        return openId_ ? authUser_ : session_;
    }

    // Serves Facebook sessions only: the access token goes into the query, and PollIdentity hands
    // over the reply. With no session, or with OpenID, the callback gets a fault at the next poll.
    // These requests are kept apart from request_, so they do not disturb a sign-in under way.
    void FetchIdentity(const std::string& path,
                       std::function<void(const zs::KitResult&, const json&)> done) override {
        if (!session_ || openId_) {
            After([done] {
                done({zs::KitStatus::Faulted, "No user is logged in"}, json::object());
            });
            return;
        }
        std::string url = graphUrl_ + path + (path.find('?') == std::string::npos ? "?" : "&") +
                          protocol::encode_form({{"access_token", session_->token}});
        auto request = zs::Http::Get(url);
        identity_.push_back({request, std::move(done)});
        StartPolling();
    }

    void SignInWithCredential(const std::string& idToken,
                              std::function<void(const zs::KitResult&)> done) override {
        // The check runs at the poll, against the session of that moment, so a LogOut in between
        // makes it fail. The token must be exactly the session's: the ID token for OpenID, the
        // access token for Facebook. State handlers run before done, with the user already set.
        After([this, idToken, done] {
            if (!session_ || idToken.empty() || idToken != session_->token)
                return done({zs::KitStatus::Faulted, "The credential is not this sign-in's"});
            authUser_ = session_;
            for (auto& h : stateHandlers_)
                if (h) h();
            done({});
        });
    }

    void SubscribeStateChanged(std::function<void()> handler) override {
        stateHandlers_.push_back(std::move(handler));
    }

    // Handlers hear of it only if a credential had been accepted. Both records are cleared first,
    // so a handler that asks sees no user.
    void LogOut() override {
        bool had = authUser_.has_value();
        session_.reset();
        authUser_.reset();
        if (had)
            for (auto& h : stateHandlers_)
                if (h) h();
    }

  private:
    enum class Step { Idle, Discovering, Browsing, Exchanging };

    // Runs `fn` at the next poll: never inside the call that asked.
    void After(std::function<void()> fn) {
        later_.push_back(std::move(fn));
        StartPolling();
    }

    // One poller serves queued callbacks, identity requests and the sign-in, so further calls
    // change nothing while it is set. Without a current world nothing starts, and queued work
    // waits for a later call.
    void StartPolling() {
        zs::World* w = zs::World::Current();
        if (poller_ || !w) return;
        world_ = w;
        poller_ = w->AddPoller([this] { Poll(); });
        w->WakeIn(0, true);
    }
    void StopPolling() {
        // The saved world is touched only while it is still the current one, since the pointer may
        // outlive it.
        if (poller_ && world_ && world_ == zs::World::Current()) world_->RemovePoller(poller_);
        poller_ = 0;
        world_ = nullptr;
    }

    void Fail(const std::string& why) {
        zs::Log::Error("The " + provider_ + " sign-in failed: " + why);
        Finish({zs::KitStatus::Faulted, why});
    }
    // Ends a sign-in from whichever step it is in. done_ is emptied before the result is queued,
    // so a login gets one result, and a new login started from the callback finds the kit idle.
    void Finish(zs::KitResult result) {
        listener_.Stop();
        request_.reset();
        step_ = Step::Idle;
        auto done = std::move(done_);
        done_ = nullptr;
        if (done) After([done, result] { done(result); });
    }

    void OpenBrowser() {
        if (!ProviderAddress(authorizeUrl_) || !ProviderAddress(tokenUrl_))
            return Fail("the sign-in provider's address is not https");
        std::string why;
        // The listener starts before the redirect address is built, because that address contains
        // its port.
        if (!listener_.Start(&why)) return Fail(why);
        // Fresh values for each attempt: the state ties the browser's return to this sign-in and
        // the nonce ties the ID token to it. The browser carries only the verifier's hash; the
        // verifier itself is sent in the exchange.
        pkce_ = MakePkce();
        state_ = RandomUrlToken();
        nonce_ = RandomUrlToken();
        redirectUri_ = "http://127.0.0.1:" + std::to_string(listener_.Port()) + "/callback";
        protocol::Form q = {{"response_type", "code"},           {"client_id", clientId_},
                            {"redirect_uri", redirectUri_},      {"state", state_},
                            {"code_challenge", pkce_.challenge}, {"code_challenge_method", "S256"}};
        if (openId_) {
            q.push_back({"scope", scope_});
            q.push_back({"nonce", nonce_});
        } else {
            std::string scope;
            for (const auto& p : permissions_) scope += (scope.empty() ? "" : ",") + p;
            q.push_back({"scope", scope});
        }
        deadline_ = Clock::now() + std::chrono::milliseconds(int64_t(timeoutSeconds_ * 1000));
        step_ = Step::Browsing;
        if (!zs::UrlOpener::Open(WithQuery(authorizeUrl_, q)))
            return Fail("the browser could not be opened");
    }

    void Poll() {
        // The queue is moved out first, so work queued by one of these callbacks waits for the
        // next poll and does not change the list being walked.
        auto later = std::move(later_);
        later_.clear();
        for (auto& fn : later) fn();
        PollIdentity();
        switch (step_) {
            case Step::Idle:
                break;
            case Step::Discovering:
                if (request_ && request_->IsDone()) OnDiscovery();
                break;
            case Step::Browsing:
                PollBrowser();
                break;
            case Step::Exchanging:
                if (request_ && request_->IsDone()) OnTokens();
                break;
        }
        // A result queued by Finish during this poll keeps later_ non-empty, so the poller stays
        // on to deliver it.
        if (step_ == Step::Idle && later_.empty() && identity_.empty()) StopPolling();
    }

    void OnDiscovery() {
        auto r = std::move(request_);
        if (!r->Ok()) return Fail("discovery: " + r->Error());
        json doc = json::parse(r->Body(), nullptr, false);
        // The document must name the issuer it was asked of. A body that is not JSON yields an
        // empty issuer and stops here too.
        if (Text(doc, "issuer") != issuer_)
            return Fail("the discovery document is another issuer's");
        authorizeUrl_ = Text(doc, "authorization_endpoint");
        tokenUrl_ = Text(doc, "token_endpoint");
        OpenBrowser();
    }

    // For a target of /callback?code=a&state=b the question mark is at 9, so the path is /callback
    // and the rest is decoded as a form. Other requests, such as a browser's fetch of a page icon,
    // get a 404 and the wait goes on.
    void PollBrowser() {
        if (Clock::now() > deadline_) return Fail("the browser did not come back in time");
        std::optional<std::string> target = listener_.Poll();
        if (!target) return;
        size_t q = target->find('?');
        std::string path = target->substr(0, q);
        protocol::Form fields;
        std::string why;
        if (path != "/callback" || q == std::string::npos ||
            !protocol::decode_form(target->substr(q + 1), fields, why)) {
            listener_.Answer(404, "<p>Not here.</p>");
            return;
        }
        auto value = [&](const char* name) {
            for (auto& [k, v] : fields)
                if (k == name) return v;
            return std::string();
        };
        // Only the browser this sign-in sent may end it, back from this sign-in's provider.
        std::string iss = value("iss");
        if (value("state") != state_ || (openId_ && !iss.empty() && iss != issuer_)) {
            // The step stays Browsing, so a stray return does not end the sign-in; the right one
            // can still arrive before the deadline.
            listener_.Answer(400, kRefusedPage);
            return;
        }
        if (std::string error = value("error"); !error.empty()) {
            listener_.Answer(200, kRefusedPage);
            if (error == "access_denied") return Finish({zs::KitStatus::Cancelled, error});
            return Fail("the provider said " + error);
        }
        std::string code = value("code");
        if (code.empty()) {
            listener_.Answer(400, kRefusedPage);
            return Fail("the browser came back without a code");
        }
        listener_.Answer(200, kDonePage);
        listener_.Stop();
        // OAuth requires the same redirect address here as in the authorization request. The
        // verifier lets the provider compare its hash with the challenge it received earlier.
        protocol::Form exchange = {{"grant_type", "authorization_code"},
                                   {"code", code},
                                   {"redirect_uri", redirectUri_},
                                   {"client_id", clientId_},
                                   {"code_verifier", pkce_.verifier}};
        if (!clientSecret_.empty()) exchange.push_back({"client_secret", clientSecret_});
        zs::HttpOptions options = zs::HttpOptions::FromSettings();
        options.maxBodyBytes = 256 * 1024;
        if (openId_) {
            request_ = zs::Http::PostForm(tokenUrl_, protocol::encode_form(exchange), options);
        } else {
            request_ = zs::Http::Get(WithQuery(tokenUrl_, exchange), options);
        }
        step_ = Step::Exchanging;
    }

    void OnTokens() {
        auto r = std::move(request_);
        if (!r->Ok()) return Fail("token exchange: " + r->Error());
        json reply = json::parse(r->Body(), nullptr, false);
        zs::KitUser u;
        if (openId_) {
            std::string idToken = Text(reply, "id_token");
            json claims = UnverifiedClaims(idToken);
            // The audience may be a single string or an array; the client id must be that string
            // or one of the entries.
            bool forUs =
                claims.contains("aud") &&
                (claims["aud"] == clientId_ ||
                 (claims["aud"].is_array() && std::find(claims["aud"].begin(), claims["aud"].end(),
                                                        clientId_) != claims["aud"].end()));
            // The nonce shows that the token was issued for this attempt and not an earlier one.
            // An empty sub is refused because it becomes the user's id.
            if (idToken.empty() || Text(claims, "nonce") != nonce_ ||
                Text(claims, "iss") != issuer_ || !forUs || Text(claims, "sub").empty())
                return Fail("the provider's ID token is not this sign-in's");
            u.id = Text(claims, "sub");
            u.token = idToken;
            u.displayName = Text(claims, "name");
            if (u.displayName.empty())
                u.displayName = Text(claims, "given_name") + " " + Text(claims, "family_name");
            u.email = Text(claims, "email");
            u.photoUrl = Text(claims, "picture");
            u.serverProof = {{"id_token", idToken}, {"nonce", nonce_}};
        } else {
            u.token = Text(reply, "access_token");
            if (u.token.empty()) return Fail("the token exchange gave no access token");
            u.serverProof = {{"facebook_access_token", u.token}};
        }
        // Stored before Finish, so the session is already there when the queued callback runs.
        session_ = u;
        Finish({zs::KitStatus::Completed, "", u.token});
    }

    void PollIdentity() {
        for (auto it = identity_.begin(); it != identity_.end();) {
            if (!it->first->IsDone()) {
                ++it;
                continue;
            }
            auto [request, done] = std::move(*it);
            it = identity_.erase(it);
            json data = json::parse(request->Body(), nullptr, false);
            // A reply that is not a JSON object counts as a failure even when the request itself
            // went through.
            if (!request->Ok() || !data.is_object())
                done({zs::KitStatus::Faulted, "The identity request failed: " + request->Error()},
                     json::object());
            else
                done({}, data);
        }
    }

    std::string provider_;
    bool openId_ = false, initialised_ = false;
    std::string issuer_, clientId_, clientSecret_, scope_;
    std::string authorizeUrl_, tokenUrl_, graphUrl_;
    double timeoutSeconds_ = 300;
    std::vector<std::string> permissions_;

    Step step_ = Step::Idle;
    std::function<void(const zs::KitResult&)> done_;
    zs::HttpRequestPtr request_;
    zs::LoopbackListener listener_;
    PkcePair pkce_;
    std::string state_, nonce_, redirectUri_;
    Clock::time_point deadline_;

    // session_ is what the last completed login left; authUser_ is the copy made once its
    // credential was accepted.
    std::optional<zs::KitUser> session_, authUser_;
    std::vector<std::function<void()>> stateHandlers_;
    std::vector<std::function<void()>> later_;
    std::vector<
        std::pair<zs::HttpRequestPtr, std::function<void(const zs::KitResult&, const json&)>>>
        identity_;
    zs::World* world_ = nullptr;
    uint64_t poller_ = 0;
};

}  // namespace

// 32 random bytes give 43 base64url characters, the shortest verifier PKCE allows.
std::string RandomUrlToken() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return "";
    return Base64Url(bytes, sizeof bytes);
}

// The challenge is the SHA-256 hash of the verifier's text, not of the random bytes behind it; its
// 32 bytes also become 43 characters.
PkcePair MakePkce() {
    PkcePair p;
    p.verifier = RandomUrlToken();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(p.verifier.data(), p.verifier.size(), digest, &len, EVP_sha256(), nullptr);
    p.challenge = Base64Url(digest, len);
    return p;
}

// Only decodes the payload. A token that cannot be imported or holds no JSON object gives an empty
// object, so claims can be looked up without a further test.
json UnverifiedClaims(const std::string& token) {
    cjose_err err;
    cjose_jws_t* jws = cjose_jws_import(token.c_str(), token.size(), &err);
    if (!jws) return json::object();
    uint8_t* plain = nullptr;
    size_t len = 0;
    json claims = json::object();
    // The plaintext buffer belongs to jws, so it is parsed before the release.
    if (cjose_jws_get_plaintext(jws, &plain, &len, &err)) {
        claims = json::parse(reinterpret_cast<const char*>(plain),
                             reinterpret_cast<const char*>(plain) + len, nullptr, false);
        if (!claims.is_object()) claims = json::object();
    }
    cjose_jws_release(jws);
    return claims;
}

std::unique_ptr<zs::SignInKit> MakeBrowserSignInKit(const std::string& provider) {
    return std::make_unique<BrowserKit>(provider);
}

// The returned names are the providers installed here; the list is empty when neither client id is
// set.
std::vector<std::string> InstallBrowserSignIn() {
    std::vector<std::string> installed;
    zs::Settings& s = zs::Settings::Global();
    if (!s.GetString("oidcClientId").empty()) {
        zs::SignInKit::Install("google", MakeBrowserSignInKit("google"));
        installed.push_back("google");
    }
    if (!s.GetString("facebookAppId").empty()) {
        zs::SignInKit::Install("facebook", MakeBrowserSignInKit("facebook"));
        installed.push_back("facebook");
    }
    return installed;
}

}  // namespace zestory
