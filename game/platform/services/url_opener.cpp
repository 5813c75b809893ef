#include "platform/services/url_opener.h"

#include <SDL.h>

#include "platform/object/log.h"
#include "platform/storage/settings.h"

namespace zs {
namespace {

std::vector<std::string>& Record() {
    static std::vector<std::string> opened;
    return opened;
}

bool& RecordOnly() {
    static bool recordOnly = false;
    return recordOnly;
}

// What the log keeps of a link: its address without the query or fragment, which may
// carry a sign-in's state and nonce.
std::string ForLog(const std::string& url) {
    return url.substr(0, url.find_first_of("?#"));
}

}  // namespace

bool UrlOpener::Open(const std::string& url) {
    Record().push_back(url);
    // Without a window there is no desktop to hand links to (tests, the headless bot).
    if (RecordOnly() || !Settings::Global().GetBool("openLinks", true) ||
        SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        Log::Info("Link (not opened): " + ForLog(url));
        return true;
    }
    if (SDL_OpenURL(url.c_str()) != 0) {
        Log::Error("Cannot open " + ForLog(url) + ": " + SDL_GetError());
        return false;
    }
    Log::Info("Opened " + ForLog(url));
    return true;
}

const std::vector<std::string>& UrlOpener::Opened() {
    return Record();
}

void UrlOpener::Clear() {
    Record().clear();
}

void UrlOpener::SetRecordOnly(bool recordOnly) {
    RecordOnly() = recordOnly;
}

}  // namespace zs
