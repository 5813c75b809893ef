#pragma once
// Opens app links, web pages and the store page in whatever the desktop uses
// for them (through SDL). Every request is recorded, so tests can see what a
// button would have opened; with opening switched off (the setting "openLinks"
// false, or SetRecordOnly) it is only recorded and logged.
#include <string>
#include <vector>

namespace zs {

class UrlOpener {
  public:
    // Records `url` and hands it to the desktop; false when nothing could open it.
    static bool Open(const std::string& url);
    // Everything asked for since the last Clear, in order.
    static const std::vector<std::string>& Opened();
    static void Clear();
    static void SetRecordOnly(bool recordOnly);
};

}  // namespace zs
