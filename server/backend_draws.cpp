// The actions' draws: the seed chains' anchors, each draw's seed fixed or revealed, the
// commitment reply, and the public draw pages.
#include <string>

#include "server/backend.h"
#include "server/backend_detail.h"
#include "server/lottery.h"

namespace zestory::server {

using backend_detail::numbers_text;
using protocol::Action;

bool Backend::publish_anchors(std::string& error) {
    if (!key_) return true;
    Effects fx;
    const std::int64_t open = open_draw(clock_.now());
    if (chain_draw(open)) {
        try {
            fix_seed(open, clock_.now(), fx);
        } catch (const StorageError& e) {
            error = e.what();
            return false;
        }
    }
    for (const DrawAnchor& a : storage_.anchors()) {
        if (a.chain < 0 || a.first_draw != key_->first_draw(a.chain) ||
            a.length != key_->length() || a.anchor != key_->anchor(a.chain)) {
            error = "the published anchor of draw chain " + std::to_string(a.chain) +
                    " is not this draw key's (a key file other than the one that published it)";
            return false;
        }
    }
    apply(fx);
    return true;
}

std::vector<DrawAnchor> Backend::anchors() {
    if (!key_) return {};
    return storage_.anchors();
}

DrawAnchor Backend::anchor(std::int64_t chain, std::int64_t now, Effects& fx) {
    {
        std::lock_guard lock(seeds_mutex_);
        auto it = anchors_.find(chain);
        if (it != anchors_.end()) return it->second;
    }
    DrawAnchor mine{chain, key_->first_draw(chain), key_->length(), key_->anchor(chain), now};
    // Every instance proposes the same one; the first published stays.
    DrawAnchor stored = storage_.publish_anchor(mine);
    if (stored.first_draw != mine.first_draw || stored.length != mine.length ||
        stored.anchor != mine.anchor) {
        throw StorageError("the published anchor of draw chain " + std::to_string(chain) +
                           " is not this draw key's");
    }
    fx.anchors.push_back(stored);
    return stored;
}

DrawSeed Backend::chain_seed(std::int64_t draw_id, std::int64_t now, bool reveal, Effects& fx) {
    const std::int64_t chain = key_->chain_of(draw_id);
    DrawAnchor a = anchor(chain, now, fx);
    DrawSeed seed{draw_id, key_->seed(draw_id), a.published_at};
    if (reveal) {
        bool stored = false;
        {
            std::lock_guard lock(seeds_mutex_);
            stored = revealed_.contains(draw_id);
        }
        if (!stored) {
            // The numbers first: once they are stored no line joins the draw, on any instance.
            storage_.get_or_create_draw(
                Draw{draw_id, numbers_from_seed(seed.seed), schedule_.draw_time(draw_id)});
            storage_.reveal_seed(seed);
            fx.revealed.push_back(draw_id);
        }
        return seed;
    }
    // The next chain's anchor is out well before its first draw opens.
    if (draw_id - key_->first_draw(chain) >= key_->length() / 2) anchor(chain + 1, now, fx);
    // This draw's commitment is the seed of the draw before: stored before it is published, so
    // that no line can join that draw anywhere once its numbers can be known.
    if (chain_draw(draw_id - 1)) chain_seed(draw_id - 1, now, true, fx);
    return seed;
}

Reply Backend::draw_page(const web::DrawTarget& page) {
    Effects fx;
    Reply reply = run_draw_page(page, fx);
    apply(fx);
    return reply;
}

void Backend::submit_draw_page(web::DrawTarget page, Done done) {
    struct Pending {
        web::DrawTarget page;
        Done done;
        Reply reply;
        Effects fx;
    };
    auto p = std::make_shared<Pending>(Pending{page, std::move(done), {}, {}});
    storage_.submit_write([this, p] { p->reply = run_draw_page(p->page, p->fx); },
                          [this, p](std::exception_ptr error) {
                              if (!error) apply(p->fx);
                              p->done(std::move(p->reply), error);
                          });
}

Reply Backend::run_draw_page(const web::DrawTarget& page, Effects& fx) {
    const std::int64_t now = clock_.now();
    const std::int64_t open = open_draw(now);
    if (page.kind == web::DrawTarget::Kind::list) {
        constexpr int kListed = 20;
        std::map<std::int64_t, std::string> stored;
        for (const auto& [drawn, seed] : storage_.recent_draws(kListed)) {
            if (drawn)
                stored[drawn->draw_id] = numbers_text(drawn->numbers);
            else if (seed)
                stored[seed->draw_id];
        }
        // Every chain draw has a proof once drawn; an older one only when it was stored.
        std::vector<web::DrawListEntry> list;
        for (std::int64_t id = open - 1; id >= 0 && list.size() < kListed; --id) {
            auto it = stored.find(id);
            if (!chain_draw(id) && it == stored.end()) {
                if (stored.empty() || id < stored.begin()->first) break;
                continue;
            }
            list.push_back({id, schedule_.draw_time(id), it == stored.end() ? "" : it->second});
        }
        return web::draw_list_page(open, schedule_.draw_time(open), list);
    }
    const std::string id = std::to_string(page.draw_id);
    Fields f{{"draw_id", id}};
    Reply proof = run(Action::get_draw_proof, f, "", fx, SignInProof{});
    auto parsed = web::parse_proof(proof.body);
    if (!parsed) {
        std::string_view why = proof.body;
        if (why.starts_with("Error! ")) why.remove_prefix(7);
        return Reply(404, web::draw_missing_page(page.draw_id,
                                                 "Nothing to show: " + std::string(why) + "."));
    }
    std::optional<DrawAnchor> anchor;
    if (chain_draw(page.draw_id)) {
        for (const DrawAnchor& a : storage_.anchors()) {
            if (a.first_draw <= page.draw_id && page.draw_id < a.first_draw + a.length) anchor = a;
        }
        if (!anchor) {
            return Reply(404, web::draw_missing_page(page.draw_id,
                                                     "Nothing to show: the anchor of this "
                                                     "draw's seed chain is not published."));
        }
    }
    return web::draw_page(*parsed, anchor);
}

DrawSeed Backend::fix_seed(std::int64_t draw_id, std::int64_t now, Effects& fx) {
    if (chain_draw(draw_id)) {
        {
            std::lock_guard lock(seeds_mutex_);
            auto it = seeds_.find(draw_id);
            if (it != seeds_.end()) return it->second;
        }
        DrawSeed seed = chain_seed(draw_id, now, false, fx);
        fx.seeds.push_back(seed);
        return seed;
    }
    if (auto seed = known_seed(draw_id, fx)) return *seed;
    // Every instance proposes its own; the storage keeps the first and all read that one.
    DrawSeed seed = storage_.get_or_create_seed(DrawSeed{draw_id, new_seed_hex(), now});
    fx.seeds.push_back(seed);
    return seed;
}

std::optional<DrawSeed> Backend::known_seed(std::int64_t draw_id, Effects& fx) {
    if (chain_draw(draw_id)) {
        // Asked for a draw whose time has passed: its seed is revealed (stored) now, from the
        // chain. A chain whose anchor never went out (the server was down for all of it) fixed
        // nothing anyone saw.
        {
            std::lock_guard lock(seeds_mutex_);
            auto it = seeds_.find(draw_id);
            if (it != seeds_.end() && revealed_.contains(draw_id)) return it->second;
        }
        const std::int64_t chain = key_->chain_of(draw_id);
        bool published = false;
        {
            std::lock_guard lock(seeds_mutex_);
            published = anchors_.contains(chain);
        }
        if (!published) {
            for (const DrawAnchor& a : storage_.anchors())
                published = published || a.chain == chain;
        }
        if (!published) return std::nullopt;
        DrawSeed seed = chain_seed(draw_id, clock_.now(), true, fx);
        fx.seeds.push_back(seed);
        return seed;
    }
    {
        std::lock_guard lock(seeds_mutex_);
        auto it = seeds_.find(draw_id);
        if (it != seeds_.end()) return it->second;
    }
    std::optional<DrawSeed> seed = storage_.get_seed(draw_id);
    if (seed) fx.seeds.push_back(*seed);
    return seed;
}

// DRAW_ID;DRAW_TIME;COMMITMENT;FIXED_AT, the start of a proof reply too.
std::string Backend::commitment_reply(const DrawSeed& seed) const {
    return std::to_string(seed.draw_id) + ";" + std::to_string(schedule_.draw_time(seed.draw_id)) +
           ";" + commitment_of(seed.seed) + ";" + std::to_string(seed.fixed_at);
}

}  // namespace zestory::server
