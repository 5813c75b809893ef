// What the bots and the screen trace write: texts from outside (a server's reply, a label
// with a name the server sent) may be invalid UTF-8; the line is written with U+FFFD in
// place of the bad bytes instead of ending the run.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bots/bot_kit.h"
#include "core/game_manager.h"
#include "platform/object/world.h"
#include "shell/screen_trace.h"

namespace {

const std::string kBad = "Ticket_\xff\xfe;Ticket_\xc3;";  // a stray byte and a cut sequence

TEST(BotLines, InvalidUtf8IsWrittenWithReplacementNotThrownOver) {
    nlohmann::ordered_json line = {{"ticket", "fb"}, {"special_tickets", kBad}};
    std::string text;
    ASSERT_NO_THROW(text = zestory::JsonLine(line));
    auto back = nlohmann::json::parse(text, nullptr, false);
    ASSERT_TRUE(back.is_object()) << text;
    EXPECT_EQ(back["special_tickets"], "Ticket_\xef\xbf\xbd\xef\xbf\xbd;Ticket_\xef\xbf\xbd;");

    zs::World w;
    auto* gm = w.Create("GameManager")->AddComponent<zestory::GameManager>();
    gm->userName = kBad;
    ASSERT_NO_THROW(text = zestory::ScreenTrace::Summary(w));
    back = nlohmann::json::parse(text, nullptr, false);
    ASSERT_TRUE(back.is_object()) << text;
    EXPECT_NE(back["player"]["id"].get<std::string>().find("\xef\xbf\xbd"), std::string::npos);
}

}  // namespace
