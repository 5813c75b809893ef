/*
 * Decides daily claims as pure calculations on values passed in: the time, the last claim, the
 * balances and the source of the wheel's draw are all arguments. decide_claim asks calendar_state
 * for the day, turns that day into a prize (through choose_sector on a wheel day) and adds it to
 * the balances. unexplained_claim_move later repeats the same sum to check a ledger row against
 * its claim.
 */
#include "server/daily_rewards.h"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

#include "protocol/actions.h"
#include "protocol/wallet.h"
#include "server/values.h"

namespace zestory::server {

// Days are counted as full 24-hour spans since the last claim, not calendar dates. With day 3
// claimed at second 0 of a 7-day row, second 3600 gives nothing and 82800 seconds left, second
// 90000 gives day 4, and second 172800 gives day 1.
CalendarState calendar_state(const std::optional<DailyClaim>& last, std::int64_t now,
                             std::size_t days) {
    CalendarState s;
    if (!last) {
        s.available = 1;
        return s;
    }
    const std::int64_t elapsed = std::max<std::int64_t>(now - last->at, 0);
    const std::int64_t whole_days = elapsed / kCalendarDaySeconds;
    if (whole_days == 0) {
        s.last = last->day;
        s.seconds_left = kCalendarDaySeconds - (now - last->at);
    } else if (whole_days == 1 && last->day < static_cast<std::int64_t>(days)) {
        // `last` is filled only while the cycle runs on; when the row starts again it stays 0, as
        // for a player who never claimed.
        s.last = last->day;
        s.available = last->day + 1;
    } else {
        // After the last day of the row, or a day missed: the row starts again.
        s.available = 1;
    }
    return s;
}

// With weights 10, 20 and 70, x = 10 picks sector 0, 11 to 30 pick sector 1 and 31 picks sector 2.
// For x of 1 or more a sector of weight 0 is never picked, as it does not raise the sum.
int choose_sector(const std::vector<WheelSector>& sectors, std::int64_t x) {
    std::int64_t sum = 0;
    for (std::size_t k = 0; k < sectors.size(); ++k) {
        sum += sectors[k].weight;
        if (sum >= x) return static_cast<int>(k);
    }
    return -1;
}

std::int64_t wheel_draw(std::int64_t total) {
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("the random source is not available");
    // randombytes_uniform has no modulo bias; the settings keep the total within 32 bits.
    return 1 +
           static_cast<std::int64_t>(randombytes_uniform(static_cast<std::uint32_t>(total - 1)));
}

ClaimDecision decide_claim(const ClaimView& view, std::int64_t now,
                           const std::vector<CalendarDay>& days,
                           const std::vector<WheelSector>& sectors,
                           const std::function<std::int64_t(std::int64_t)>& draw) {
    ClaimDecision d;
    const CalendarState state = calendar_state(view.last, now, days.size());
    if (state.available < 1) {
        d.refusal = "The player is trying to claim the same reward twice.";
        return d;
    }
    DailyClaim& c = d.claim;
    c.day = state.available;
    // Days count from 1 and the vector from 0. calendar_state offers a day past the first only
    // when the row is that long, so `days` needs at least one entry for this index to hold.
    const CalendarDay& day = days[static_cast<std::size_t>(c.day - 1)];
    switch (day.kind) {
        case CalendarDay::Kind::coins:
            c.prize = day.amount;
            break;
        case CalendarDay::Kind::dollars:
            // The amount is in hundredths of a dollar, and dividing by 100.0 keeps the fraction:
            // 250 becomes 2.5.
            c.prize = day.amount / 100.0;
            c.dollars = true;
            break;
        case CalendarDay::Kind::wheel: {
            std::int64_t total = 0;
            for (const WheelSector& s : sectors) total += s.weight;
            c.sector = choose_sector(sectors, draw(total));
            // A refusal here leaves the day already set in d.claim, so a caller must look at the
            // refusal before using the claim.
            if (c.sector < 0) {
                d.refusal = "the wheel has no sector to stop on";
                return d;
            }
            c.prize = sectors[static_cast<std::size_t>(c.sector)].prize;
            c.dollars = sectors[static_cast<std::size_t>(c.sector)].dollars;
            break;
        }
    }
    const Balances before = view.balances.value_or(Balances{});
    c.balances = before;
    if (c.dollars) {
        c.balances.dollars = std::min(before.dollars + c.prize, protocol::kMaxDollars);
    } else {
        // Added as double and capped before narrowing, so a large balance cannot overflow the
        // 32-bit count. c.prize keeps the full prize even when the cap cuts the credit.
        c.balances.coins = static_cast<std::int32_t>(
            std::min<double>(static_cast<double>(before.coins) + c.prize, protocol::kMaxCoins));
    }
    return d;
}

std::optional<std::int64_t> claim_id_of(std::string_view cause) {
    return cause_id(cause, "calendar claim ");
}

std::string unexplained_claim_move(const LedgerEntry& e, const DailyClaim& claim) {
    // Written as a negation so that a NaN prize is refused too.
    if (!(claim.prize >= 0)) return "the prize is not a credit";
    const Balances before = e.old_balances.value_or(Balances{});
    Balances after = before;
    // This must stay the same arithmetic as in decide_claim: the balances are compared for exact
    // equality, so a different cap or rounding would make valid rows look unexplained.
    if (claim.dollars) {
        after.dollars = std::min(before.dollars + claim.prize, protocol::kMaxDollars);
    } else {
        after.coins = static_cast<std::int32_t>(
            std::min<double>(static_cast<double>(before.coins) + claim.prize, protocol::kMaxCoins));
    }
    if (e.new_balances != after || e.new_tickets != e.old_tickets) {
        return "the row's balances are not the claim's prize";
    }
    if (claim.balances != after) return "the claim's answer is not the row's balances";
    return {};
}

std::string calendar_reply(const CalendarState& s) {
    const std::string sep(protocol::kRecordSeparator);
    return std::to_string(s.available) + sep + std::to_string(s.last) + sep +
           std::to_string(s.seconds_left);
}

// Fields are told apart by position alone, so the sector is sent on coin and dollar days as well.
std::string claim_reply(const DailyClaim& c) {
    const std::string sep(protocol::kRecordSeparator);
    return std::to_string(c.id) + sep + std::to_string(c.day) + sep + std::to_string(c.sector) +
           sep + format_decimal(c.prize) + sep +
           std::string(c.dollars ? protocol::kPrizeDollars : protocol::kPrizeCoins) + sep +
           std::to_string(c.balances.coins) + sep + format_decimal(c.balances.dollars);
}

}  // namespace zestory::server
