#include "backend/request.h"

#include <string_view>

#include "platform/log.h"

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

}  // namespace

std::optional<size_t> ReplySizeCap(proto::Action) {
    return std::nullopt;
}

BackendRequest::BackendRequest(const std::string& url, proto::Action action,
                               const proto::Form& form, RequestRules rules)
    : action_(action), rules_(rules), request_(zs::Http::PostForm(url, proto::encode_form(form))) {}

void BackendRequest::await_suspend(zs::Task::CoHandle h) {
    h.promise().ready = [r = request_.get()] { return r->done(); };
}

Reply BackendRequest::await_resume() {
    const proto::ActionInfo& info = proto::action_info(action_);
    Reply out;
    if (!request_->ok()) {
        out.text = request_->error();
    } else if (auto cap = ReplySizeCap(action_); cap && request_->body().size() > *cap) {
        out.text = std::string(info.name) + ": reply of " +
                   std::to_string(request_->body().size()) + " bytes, more than the " +
                   std::to_string(*cap) + " it may have";
    } else {
        out.text = request_->body();
        if (IsErrorReply(rules_.test.value_or(info.test), out.text))
            out.kind = Reply::Kind::error_reply;
        else if (info.null_marker && Contains(out.text, proto::kNullMarker))
            out.kind = Reply::Kind::nothing_stored;
        else
            out.kind = Reply::Kind::good;
    }
    request_.reset();  // released whatever the outcome

    if (out.kind == Reply::Kind::transport_failure || out.kind == Reply::Kind::error_reply) {
        if (out.kind == Reply::Kind::transport_failure || rules_.log != RequestLog::none)
            zs::Log::Error(out.text);
    } else if (rules_.log == RequestLog::reply) {
        zs::Log::Info(out.text);
    }
    return out;
}

}  // namespace zestory
