// The server's HTML pieces: what a GET path asks of the draw pages, the proof read back for a
// page, and escaping of everything a page shows.
#include <gtest/gtest.h>

#include "server/web/draw_pages.h"
#include "server/web/html.h"

namespace zestory::server::web {
namespace {

// Feeds literal strings straight to the page functions, with no server or storage behind them.
// Paths go through parse_draw_target and semicolon-separated proofs through parse_proof; both
// return an optional that is empty when the input is refused. The page builders then turn a
// DrawProof or a message into HTML, which is searched for raw markup.
TEST(DrawPages, PathsAreReadStrictly) {
    using K = DrawTarget::Kind;
    struct Case {
        const char* target;
        // nullopt marks a path that must be refused; kinds without a draw number must leave the id
        // at 0.
        std::optional<K> kind;
        std::int64_t id = 0;
    };
    // The 19-digit id would still fit in an int64, so its refusal is not a matter of overflow.
    const Case cases[] = {
        {"/draws", K::list},
        {"/draws/", K::list},
        {"/draws?page=2", K::list},
        {"/draws/42", K::draw, 42},
        {"/draws/0", K::draw, 0},
        {"/draws/42?x=1", K::draw, 42},
        {"/draws/verify.js", K::script},
        {"/draws/style.css", K::stylesheet},
        {"/draws/-1", std::nullopt},
        {"/draws/4a", std::nullopt},
        {"/draws/+4", std::nullopt},
        {"/draws/4/", std::nullopt},
        {"/draws/1234567890123456789", std::nullopt},
        {"/drawsx", std::nullopt},
        {"/", std::nullopt},
        {"/draws/../etc", std::nullopt},
    };
    for (const Case& c : cases) {
        auto t = parse_draw_target(c.target);
        // Stops the test on a mismatch, so c.kind holds a value wherever t does below.
        ASSERT_EQ(t.has_value(), c.kind.has_value()) << c.target;
        if (!t) continue;
        EXPECT_EQ(t->kind, *c.kind) << c.target;
        EXPECT_EQ(t->draw_id, c.id) << c.target;
    }
}

TEST(DrawPages, ProofIsReadBackWholeOrNotAtAll) {
    const std::string seed(64, 'a'), commitment(64, 'b');
    auto p = parse_proof("7;100;" + commitment + ";90;" + seed + ";1,2,3,4,5,6");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->draw_id, 7);
    EXPECT_EQ(p->draw_time, 100);
    EXPECT_EQ(p->fixed_at, 90);
    EXPECT_EQ(p->seed, seed);
    EXPECT_EQ(p->numbers, "1,2,3,4,5,6");
    // In turn: an error reply, five fields instead of six, a 63-character seed, and a fixed_at
    // that is no number.
    for (const std::string& bad : {std::string("Error! the draw has not taken place yet"),
                                   "7;100;" + commitment + ";90;" + seed,
                                   "7;100;" + commitment + ";90;" + seed.substr(1) + ";1",
                                   "7;100;" + commitment + ";x;" + seed + ";1"}) {
        EXPECT_FALSE(parse_proof(bad)) << bad;
    }
}

TEST(DrawPages, EverythingShownIsEscaped) {
    EXPECT_EQ(escape("<a href=\"x\">Tom & 'Jerry'</a>"),
              "&lt;a href=&quot;x&quot;&gt;Tom &amp; &#39;Jerry&#39;&lt;/a&gt;");
    const std::string hostile = "<script>alert(1)</script>";
    std::string page = draw_missing_page(3, hostile);
    EXPECT_EQ(page.find(hostile), std::string::npos);
    // Absence alone would also pass if the message were dropped; this shows it is there in escaped
    // form.
    EXPECT_NE(page.find("&lt;script&gt;"), std::string::npos);
    // A proof's numbers come from the server itself, but they are escaped all the same.
    DrawProof proof{3, 100, std::string(64, 'b'), 90, std::string(64, 'a'), "1,<b>,3,4,5,6"};
    page = draw_page(proof, std::nullopt);
    // The whole page is searched, so a plain bold tag in its own markup would fail this too.
    EXPECT_EQ(page.find("<b>"), std::string::npos);
}

}  // namespace
}  // namespace zestory::server::web
