#pragma once
// HTTP requests on libcurl's multi interface, driven from the frame loop.
//
// A request is sent when it is made and progresses in a World poller (no
// threads of ours): a task that waits on `co_await request->Done()` resumes on
// the main thread in a later frame. Nothing here blocks, except WaitForActivity,
// which headless loops may call between frames instead of sleeping: names are
// resolved on libcurl's resolver thread, and a request that times out or is
// dropped before its name is found does not wait for it.
//
// A request belongs to the world that was current when it was sent; release it
// (let its task end) before that world goes away.
//
// Limits come from the settings (seconds / bytes; defaults in brackets):
//   "httpConnectTimeout" [30], "httpTimeout" [120], "httpMaxBody" [32 MiB],
//   "httpMaxTexture" [8 MiB], "httpCaFile" [none: the system's certificate authorities].
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/object/task.h"

namespace zs {

class World;

using HttpFields = std::vector<std::pair<std::string, std::string>>;

struct HttpOptions {
    double connectTimeoutSeconds = 30;
    double timeoutSeconds = 120;  // the whole transfer
    size_t maxBodyBytes = size_t(32) << 20;
    bool followRedirects = false;  // https redirects only, at most 5
    bool keepHeaders = false;      // record the response headers
    // Only "200 OK" is a reply: any other final status (a redirect not followed, "204 No
    // Content", an error) fails the request. A GET that reads headers may take any
    // status below 400.
    bool anyStatusBelow400 = false;
    std::string caFile;  // PEM file of the authorities to trust instead of the system's
    // Options filled from the settings (for kind "texture": the texture cap and redirects).
    static HttpOptions FromSettings();
    static HttpOptions ForTexture();
};

class HttpRequest {
  public:
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // Finished, successfully or not.
    bool IsDone() const { return done_; }
    // Finished without a transport failure and with the status 200 (or, with
    // anyStatusBelow400, any status below 400).
    bool Ok() const { return done_ && error_.empty(); }
    // The failure text: curl's message, or the status line of a status that fails.
    const std::string& Error() const { return error_; }
    long Status() const { return status_; }
    const std::string& Body() const { return body_; }
    // The body of a refusal (a status of 400 or more): empty otherwise.
    const std::string& RefusalBody() const { return refusalBody_; }
    // Response headers (only with keepHeaders), names as the server sent them.
    const HttpFields& Headers() const { return headers_; }
    // The value of the last header named `name` (any case); empty when absent.
    std::string Header(std::string_view name) const;
    bool HasHeader(std::string_view name) const;
    const std::string& Url() const { return url_; }

    // An awaiter for tasks: resumes once the request has finished.
    Wait::Until Done() const;

  private:
    friend class Http;
    HttpRequest() = default;
    void Finish(int curlCode, const char* curlError);

    void* easy_ = nullptr;        // CURL*
    void* headerList_ = nullptr;  // curl_slist*
    World* world_ = nullptr;
    uint64_t poller_ = 0;
    std::string url_, postBody_, body_, refusalBody_, error_, statusLine_;
    HttpFields headers_;
    long status_ = 0;
    size_t maxBody_ = 0;
    bool done_ = false, tooLarge_ = false, keepHeaders_ = false, anyStatusBelow400_ = false;
    char curlError_[256] = {};
    static size_t OnBody(char* data, size_t size, size_t n, void* self);
    static size_t OnHeader(char* data, size_t size, size_t n, void* self);
};

using HttpRequestPtr = std::shared_ptr<HttpRequest>;

class Http {
  public:
    // POST of an application/x-www-form-urlencoded body that the caller has encoded
    // (the game's forms are encoded by protocol/form.h).
    static HttpRequestPtr PostForm(const std::string& url, std::string body);
    static HttpRequestPtr PostForm(const std::string& url, std::string body,
                                   const HttpOptions& options);
    // GET that keeps the response headers and takes any status below 400.
    static HttpRequestPtr Get(const std::string& url);
    static HttpRequestPtr Get(const std::string& url, const HttpOptions& options);
    // GET of an image's bytes: capped in size, follows https redirects only.
    static HttpRequestPtr GetTexture(const std::string& url);

    // Advances every transfer in flight and finishes the completed ones (the poller).
    static void Poll();
    // Waits up to `ms` for socket activity on the transfers in flight (headless loops).
    static void WaitForActivity(int ms);
    // Requests in flight.
    static size_t InFlight();

  private:
    static HttpRequestPtr Start(const std::string& url, const std::string* postBody,
                                const HttpOptions& options);
};

}  // namespace zs
