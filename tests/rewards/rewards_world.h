#pragma once
// What the rewards tests' small worlds share: the clean state, the backend client's
// settings pointing at a scripted loopback server that answers "OK" and records every
// form, and the World the screen rig drives. Frames run on virtual time; the device
// clock is pinned by the clean state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "../common/clean_state.h"
#include "../common/screen_rig.h"
#include "../common/stub_server.h"
#include "platform/object/world.h"
#include "platform/storage/settings.h"

namespace rewards_test {

class RewardsWorld : public test_common::ScreenRig {
  public:
    RewardsWorld(const std::string& prefix, uint64_t seed)
        : server([this](const stub::Request& r) {
              std::lock_guard lock(answerMutex_);
              if (answer_)
                  if (std::optional<std::string> body = answer_(r)) return stub::Reply(*body);
              return stub::Reply("OK");
          }) {
        dir = test_common::BeginCleanState(prefix, seed);
        unsetenv("ZESTORY_API_KEY");
        zs::Settings::Global().Set("serverUrl", server.Url());
        zs::Settings::Global().Set("api_key", "test-key-0123456789");
        world = std::make_unique<zs::World>();
    }
    ~RewardsWorld() override {
        world.reset();
        test_common::EndCleanState(dir);
    }
    zs::World& w() const override { return *world; }

    // Waits until the server has seen `action` `n` times.
    bool ServerSaw(const std::string& action, size_t n = 1) {
        return stub::PumpUntil(*world, [&] { return Count(action) >= n; });
    }
    size_t Count(const std::string& action) const {
        size_t k = 0;
        for (const auto& a : server.Actions()) k += a == action;
        return k;
    }
    // The last value of `field` the server was sent with `action` ("" if none).
    std::string LastField(const std::string& action, const std::string& field) const {
        std::string v;
        for (const auto& r : server.Requests())
            if (r.Action() == action)
                for (const auto& [k, val] : r.form)
                    if (k == field) v = val;
        return v;
    }

    // The server answers with `answer`'s body where it gives one ("OK" otherwise).
    using Answer = std::function<std::optional<std::string>(const stub::Request&)>;
    void AnswerWith(Answer answer) {
        std::lock_guard lock(answerMutex_);
        answer_ = std::move(answer);
    }

    std::mutex answerMutex_;
    Answer answer_;
    stub::Server server;
    std::filesystem::path dir;
    std::unique_ptr<zs::World> world;
};

}  // namespace rewards_test
