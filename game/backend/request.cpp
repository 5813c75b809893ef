#include "backend/request.h"

#include <algorithm>
#include <string_view>

#include "platform/object/log.h"

namespace zestory {

namespace proto = protocol;

namespace {

bool Contains(std::string_view text, std::string_view marker) {
    return text.find(marker) != std::string_view::npos;
}

bool IsErrorReply(proto::MarkerTest test, std::string_view reply) {
    switch (test) {
        case proto::MarkerTest::strict:
            return Contains(reply, proto::kErrorMarker);
        case proto::MarkerTest::loose:
            return Contains(reply, proto::kLooseErrorMarker);
        case proto::MarkerTest::none:
            return false;
    }
    return false;
}

SignedOutHandler& Handler() {
    static SignedOutHandler handler;
    return handler;
}

std::string SessionOf(const proto::Form& form) {
    for (const auto& [name, value] : form)
        if (name == proto::kSessionField) return value;
    return {};
}

}  // namespace

bool IsSignedOut(const zs::HttpRequest& request, std::string* reason) {
    const std::string& body = request.RefusalBody();
    if (request.Status() != proto::kSignedOutStatus || !body.starts_with(proto::kSignedOutPrefix))
        return false;
    if (reason) {
        // One line, as the server sends it; no more than a label can show.
        std::string r = body.substr(proto::kSignedOutPrefix.size());
        r = r.substr(0, r.find_first_of("\r\n"));
        if (r.size() > 80) r.resize(80);
        *reason = r;
    }
    return true;
}

void SetSignedOutHandler(SignedOutHandler handler) {
    Handler() = std::move(handler);
}

void NoteIfSignedOut(const zs::HttpRequest& request, const proto::Form& form) {
    std::string reason;
    if (IsSignedOut(request, &reason) && Handler()) Handler()(SessionOf(form), reason);
}

// Every reply but four is a marker, a number or a short record of a few numbers
// and names; the server's own error texts are shorter still. 4 KiB leaves room to
// spare and keeps a hostile reply from costing more than that.
constexpr size_t kShortReply = size_t(4) << 10;
// The player's record: names and addresses of at most a few hundred bytes each,
// 15 fields and more.
constexpr size_t kRecordReply = size_t(64) << 10;
// The unlocked-ticket list grows by one short name per unlock.
constexpr size_t kTicketListReply = size_t(64) << 10;
// Some 600 seed chains of 1000 draws: over a year of a draw a minute, centuries of daily draws.
constexpr size_t kAnchorsReply = size_t(64) << 10;

std::optional<size_t> ReplySizeCap(proto::Action action) {
    switch (action) {
        case proto::Action::get_all_user_data:
            return kRecordReply;
        case proto::Action::get_special_tickets:
            return kTicketListReply;
        case proto::Action::get_draw_anchors:
            // One line of about 100 bytes per seed chain the server has published.
            return kAnchorsReply;
        case proto::Action::get_all_winners:
            // The one large reply: every winner's photo as text. The transfer's own
            // cap (the setting "httpMaxBody", 32 MiB by default) bounds it.
            return std::nullopt;
        default:
            return kShortReply;
    }
}

zs::HttpRequestPtr PostCapped(const std::string& url, proto::Action action, std::string body) {
    zs::HttpOptions options = zs::HttpOptions::FromSettings();
    // The transfer stops as soon as the reply passes its cap: a hostile reply never
    // sits whole in memory.
    if (auto cap = ReplySizeCap(action))
        options.maxBodyBytes = std::min(options.maxBodyBytes, *cap);
    return zs::Http::PostForm(url, std::move(body), options);
}

BackendRequest::BackendRequest(const std::string& url, proto::Action action,
                               const proto::Form& form, RequestRules rules)
    : action_(action),
      rules_(rules),
      session_(SessionOf(form)),
      request_(url.empty() ? nullptr : PostCapped(url, action, proto::encode_form(form))) {}

void BackendRequest::await_suspend(zs::Task::CoHandle h) {
    h.promise().ready = [r = request_.get()] { return r->IsDone(); };
}

Reply BackendRequest::await_resume() {
    const proto::ActionInfo& info = proto::action_info(action_);
    Reply out;
    if (!request_) {
        out.text = std::string(info.name) + ": not sent (no server)";
        return out;
    }
    std::string reason;
    if (!request_->Ok() && IsSignedOut(*request_, &reason)) {
        out.signedOut = true;
        out.text = std::string(proto::kSignedOutPrefix) + reason;
    } else if (!request_->Ok()) {
        out.text = request_->Error();
    } else if (auto cap = ReplySizeCap(action_); cap && request_->Body().size() > *cap) {
        out.text = std::string(info.name) + ": reply of " +
                   std::to_string(request_->Body().size()) + " bytes, more than the " +
                   std::to_string(*cap) + " it may have";
    } else {
        out.text = request_->Body();
        if (IsErrorReply(rules_.test.value_or(info.test), out.text))
            out.kind = Reply::Kind::error_reply;
        else if (info.null_marker && Contains(out.text, proto::kNullMarker))
            out.kind = Reply::Kind::nothing_stored;
        else
            out.kind = Reply::Kind::good;
    }
    out.status = request_->Status();
    request_.reset();  // released whatever the outcome

    if (out.kind == Reply::Kind::transport_failure || out.kind == Reply::Kind::error_reply) {
        if (out.kind == Reply::Kind::transport_failure || rules_.log != RequestLog::none)
            zs::Log::Error(out.text);
    } else if (rules_.log == RequestLog::reply) {
        zs::Log::Info(out.text);
    }
    if (out.signedOut && Handler()) Handler()(session_, reason);
    return out;
}

}  // namespace zestory
