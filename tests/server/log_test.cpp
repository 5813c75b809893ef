// The log's lines: one per event whatever the text holds, with the journal's priority prefix
// only where stderr is the journal.
#include "server/log.h"

#include <gtest/gtest.h>

namespace zestory::test {
namespace {

using server::LogLevel;

TEST(Log, OneLinePerEventWithTheJournalsPriority) {
    struct Case {
        LogLevel level;
        bool journal;
        std::string text, line;
    };
    const Case cases[] = {
        {LogLevel::info, false, "access: action=- status=403", "access: action=- status=403\n"},
        {LogLevel::info, true, "zestory-server: stopping", "<6>zestory-server: stopping\n"},
        {LogLevel::error, true, "error: action x failed", "<3>error: action x failed\n"},
        {LogLevel::warning, true, "warning: w\n", "<4>warning: w\n"},
        {LogLevel::critical, true, "fatal: f", "<2>fatal: f\n"},
        // A text that would make two lines (or forge a second entry) stays one.
        {LogLevel::error, true, "error: a\n<6>forged\n\n", "<3>error: a\\n<6>forged\n"},
        {LogLevel::info, false, "", "\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(server::log_line(c.level, c.journal, c.text), c.line) << c.text;
    }
}

}  // namespace
}  // namespace zestory::test
