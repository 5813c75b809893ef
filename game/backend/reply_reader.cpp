#include "backend/reply_reader.h"

#include <cstdio>
#include <optional>

#include "backend/reply_text.h"
#include "platform/object/log.h"
#include "protocol/wallet.h"

namespace zestory {

namespace {

// Whether `value`, read as piece `what` of a reply to `action`, is one the game
// takes. A balance or count the server could never have stored (below 0, above
// its bounds) makes the reply unreadable: taken in, it would be shown and sent
// back to the server, which refuses it. So does a lottery number off the grids: a
// stored line holds 1 to 54 in each slot, or 0 for an empty one; a drawn number is
// always 1 to 54 (a ball 0 or 55 would be matched, shown and paid as if real).
constexpr double kHighestLotteryNumber = 54;  // the grids' and the drum's last number

struct Bound {
    protocol::Action action;
    std::string_view what;
    double least;
    double most;
};
constexpr Bound kBounds[] = {
    {protocol::Action::get_currency, "coins", 0, protocol::kMaxCoins},
    {protocol::Action::get_currency, "dollars", 0, protocol::kMaxDollars},
    {protocol::Action::get_user_data_scratch, "coins", 0, protocol::kMaxCoins},
    {protocol::Action::get_user_data_scratch, "dollars", 0, protocol::kMaxDollars},
    {protocol::Action::get_user_data_scratch, "tickets", 0, protocol::kMaxTickets},
    {protocol::Action::claim_daily_reward, "coins", 0, protocol::kMaxCoins},
    {protocol::Action::claim_daily_reward, "dollars", 0, protocol::kMaxDollars},
    {protocol::Action::claim_daily_reward, "prize", 0, protocol::kMaxDollars},
    {protocol::Action::get_user_numbers, "a number of line 1", 0, kHighestLotteryNumber},
    {protocol::Action::get_user_numbers, "a number of line 2", 0, kHighestLotteryNumber},
    {protocol::Action::get_user_numbers, "a number of line 3", 0, kHighestLotteryNumber},
    {protocol::Action::draw_lottery, "winning numbers", 1, kHighestLotteryNumber},
    // Screens turn the jackpot into whole dollars; nothing a wallet could not hold.
    {protocol::Action::get_jackpot_value, "jackpot", 0, protocol::kMaxDollars},
    {protocol::Action::redeem_cash, "coins", 0, protocol::kMaxCoins},
    {protocol::Action::redeem_cash, "dollars", 0, protocol::kMaxDollars},
    {protocol::Action::redeem_gift_card, "coins", 0, protocol::kMaxCoins},
    {protocol::Action::redeem_gift_card, "dollars", 0, protocol::kMaxDollars},
};

// A bound as the log shows it: 2147483647, 1000000000, 54.
std::string BoundText(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
}

// True when allowed; else `range` says what would have been ("0 to 54").
bool ValueAllowed(protocol::Action action, std::string_view what, double value,
                  std::string& range) {
    for (const Bound& b : kBounds) {
        if (b.action != action || b.what != what) continue;
        if (value >= b.least && value <= b.most) return true;
        range = BoundText(b.least) + " to " + BoundText(b.most);
        return false;
    }
    return true;
}

}  // namespace

ReplyReader::ReplyReader(protocol::Action action, std::string_view reply,
                         std::string_view separator)
    : own_{action, reply}, state_(&own_), rest_(reply), separator_(separator) {}

ReplyReader::ReplyReader(State* shared, std::string_view text, std::string_view separator)
    : own_{shared->action, shared->reply}, state_(shared), rest_(text), separator_(separator) {}

ReplyReader::ReplyReader(ReplyReader&& other) noexcept
    : own_(other.own_),
      state_(other.state_ == &other.own_ ? &own_ : other.state_),
      rest_(other.rest_),
      separator_(other.separator_),
      done_(other.done_) {}

void ReplyReader::Fail(std::string_view why) {
    if (state_->failed) return;
    state_->failed = true;
    done_ = true;
    zs::Log::Error(std::string(protocol::action_info(state_->action).name) + ": " +
                   std::string(why) + " in reply \"" + std::string(state_->reply) + "\"");
}

bool ReplyReader::Next(std::string_view& piece, std::string_view what) {
    if (state_->failed) return false;
    if (done_) {
        Fail("no " + std::string(what));
        return false;
    }
    size_t at = separator_.empty() ? std::string_view::npos : rest_.find(separator_);
    if (at == std::string_view::npos) {
        piece = rest_;
        rest_ = {};
        done_ = true;
    } else {
        piece = rest_.substr(0, at);
        rest_.remove_prefix(at + separator_.size());
    }
    return true;
}

bool ReplyReader::Allowed(double value, std::string_view what, std::string_view piece) {
    std::string range;
    if (ValueAllowed(state_->action, what, value, range)) return true;
    Fail(std::string(what) + " \"" + std::string(piece) + "\" is out of range (" + range + ")");
    return false;
}

template <class T, class Parse>
ReplyReader& ReplyReader::Number(T& into, std::string_view what, Parse parse) {
    std::string_view piece;
    if (!Next(piece, what)) return *this;
    std::optional<T> v = parse(piece);
    if (!v)
        Fail(std::string(what) + " \"" + std::string(piece) + "\" is not a number");
    else if (Allowed(double(*v), what, piece))
        into = *v;
    return *this;
}

ReplyReader& ReplyReader::Int(int32_t& into, std::string_view what) {
    return Number(into, what, reply::ParseInt);
}

ReplyReader& ReplyReader::Float(float& into, std::string_view what) {
    return Number(into, what, reply::ParseFloat);
}

ReplyReader& ReplyReader::Text(std::string& into, std::string_view what) {
    std::string_view piece;
    if (Next(piece, what)) into = std::string(piece);
    return *this;
}

ReplyReader& ReplyReader::Flag(bool& into, std::string_view yes, std::string_view what) {
    std::string_view piece;
    if (Next(piece, what)) into = piece == yes;
    return *this;
}

ReplyReader& ReplyReader::Skip(size_t count, std::string_view what) {
    std::string_view piece;
    for (size_t i = 0; i < count && Next(piece, what); ++i) {
    }
    return *this;
}

ReplyReader& ReplyReader::Fill(std::span<int32_t> slots, std::string_view what) {
    for (size_t i = 0; ok() && !AtEnd(); ++i) {
        if (i == slots.size()) {
            Fail("more than " + std::to_string(slots.size()) + " " + std::string(what));
            break;
        }
        Int(slots[i], what);
    }
    return *this;
}

ReplyReader ReplyReader::Nested(std::string_view separator, std::string_view what) {
    std::string_view piece;
    if (!Next(piece, what)) {
        ReplyReader none(state_, {}, separator);
        none.done_ = true;
        return none;
    }
    return ReplyReader(state_, piece, separator);
}

}  // namespace zestory
