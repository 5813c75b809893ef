/*
 * Turns the path of a GET into a page request, reads a proof reply into a struct and builds the
 * draw pages as HTML strings; it keeps no state between calls. A draw page and the script served
 * for it form a pair: the page writes a draw's values into element ids and data attributes, and
 * the script reads them back and recomputes them. An id, class or attribute renamed on one side
 * must be renamed on the other. Text taken from arguments goes through escape() before it joins
 * the markup, and page() adds the document around it.
 */
#include "server/web/draw_pages.h"

#include <charconv>

#include "server/web/html.h"

namespace zestory::server::web {
namespace {

// At most 18 characters are taken, so the largest value is 999999999999999999, which fits int64.
// from_chars takes no leading space or "+", and comparing `end` with the end of the text refuses
// leftovers such as "17x". Leading zeros are accepted: "007" gives 7.
std::optional<std::int64_t> whole_number(std::string_view text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < 0) return std::nullopt;
    return v;
}

// Lower case only, as in the script's isHex: the script compares digests as text and writes them
// in lower case, so "AB" would not equal "ab" there.
bool hex64(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Splits at commas and draws one ball per field, the sixth marked as lucky. The script joins the
// texts of these balls with commas and compares them with the "numbers" element, so nothing else
// may be put inside a ball. The balls are hidden from screen readers because draw_page writes the
// same numbers as text beside them.
std::string balls(std::string_view numbers) {
    std::string out = "<span class=\"balls\" aria-hidden=\"true\">";
    std::size_t i = 0, n = 0;
    // The test is <= so that an empty field after a trailing comma still gives a ball. For "5,12"
    // (4 bytes) the fields start at 0 and 2, then i becomes 5 and the loop ends.
    while (i <= numbers.size()) {
        std::size_t comma = numbers.find(',', i);
        if (comma == numbers.npos) comma = numbers.size();
        ++n;
        out += n == 6 ? "<span class=\"ball lucky\">" : "<span class=\"ball\">";
        out += escape(numbers.substr(i, comma - i));
        out += "</span>";
        i = comma + 1;
    }
    return out + "</span>";
}

// The same derivation that numbersOf in the script carries out, so the two must change together.
// Words from 4294967274 up are the 22 left over when 2^32 is divided by 54; if they were used,
// balls 1 to 22 would come up slightly more often than the rest.
constexpr std::string_view kRule =
    "<h2>How the numbers follow from the seed</h2><ol class=\"rule\">"
    "<li>S is the seed's 32 bytes. Block i (i = 0, 1, 2, ...) is SHA-256(S followed by i as 4 "
    "bytes, big-endian).</li>"
    "<li>Each block is read as eight 32-bit big-endian words, in order; the blocks' words form "
    "one stream.</li>"
    "<li>A word of 4294967274 (54 &times; 79536431) or more is passed over; any other word w "
    "gives the ball w mod 54 + 1.</li>"
    "<li>The first five balls that differ from the balls kept before them are the five numbers, "
    "in drawing order; the next ball after them is the lucky number, which may repeat one of "
    "the five.</li></ol>"
    "<h2>How the seed is bound</h2><p>SHA-256 of the seed's 32 bytes is the draw's commitment, "
    "published while the draw was open. A draw of a seed chain is bound further: its seed hashed "
    "(draw &minus; the chain's first draw + 1) times is the chain's anchor, published before the "
    "chain's first draw. Compare the anchor with the one you kept the first time you saw it.</p>";

// `body` goes in as markup, so the caller must have escaped its texts; `title` must be plain text,
// since page() escapes it. An empty `script` leaves the script element out.
std::string frame(std::string_view title, std::string_view script, std::string_view body) {
    std::string b = "<main>";
    b += body;
    b += "<p><a href=\"/draws\">Recent draws</a></p></main>";
    return page(title, "/draws/style.css", script, b);
}

}  // namespace

std::optional<DrawTarget> parse_draw_target(std::string_view target) {
    // Without a "?" find gives npos and the whole target is kept. "/draws/17?x=1" becomes
    // "/draws/17".
    target = target.substr(0, target.find('?'));
    if (target == "/draws" || target == "/draws/") return DrawTarget{DrawTarget::Kind::list, 0};
    if (target == "/draws/verify.js") return DrawTarget{DrawTarget::Kind::script, 0};
    if (target == "/draws/style.css") return DrawTarget{DrawTarget::Kind::stylesheet, 0};
    constexpr std::string_view prefix = "/draws/";
    if (!target.starts_with(prefix)) return std::nullopt;
    // What follows the prefix must be a number to its end, so "/draws/17" is draw 17 while
    // "/draws/17/" and "/draws/abc" are not draw pages.
    auto id = whole_number(target.substr(prefix.size()));
    if (!id) return std::nullopt;
    return DrawTarget{DrawTarget::Kind::draw, *id};
}

// Checks the form of the fields only: whole numbers, and 64 hex digits for the commitment and the
// seed. Whether the seed matches the commitment and the numbers is left to the script, and the
// numbers field is taken as it comes.
std::optional<DrawProof> parse_proof(std::string_view reply) {
    std::string_view parts[6];
    std::size_t at = 0;
    for (int i = 0; i < 6; ++i) {
        // The first five fields must each end at a ";", so a reply with fewer than five of them,
        // such as a plain error text, gives no proof. The sixth field runs to the end of the reply
        // and would keep any further ";".
        std::size_t semi = i == 5 ? reply.size() : reply.find(';', at);
        if (semi == reply.npos) return std::nullopt;
        parts[i] = reply.substr(at, semi - at);
        at = semi + 1;
    }
    auto id = whole_number(parts[0]);
    auto time = whole_number(parts[1]);
    auto fixed = whole_number(parts[3]);
    if (!id || !time || !fixed || !hex64(parts[2]) || !hex64(parts[4])) return std::nullopt;
    return DrawProof{
        *id, *time, std::string(parts[2]), *fixed, std::string(parts[4]), std::string(parts[5])};
}

std::string draw_page(const DrawProof& p, const std::optional<DrawAnchor>& anchor) {
    const std::string id = std::to_string(p.draw_id);
    std::string b = "<h1>Draw " + id + "</h1><p>Drawn " + escape(utc_time(p.draw_time)) + ".</p>";
    // This text stays when the script does not run; otherwise the script replaces it with its
    // verdict.
    b += "<p id=\"verdict\" class=\"verdict\" role=\"status\">With JavaScript on, this page "
         "checks these values in your browser. Without it, check them yourself with the rule "
         "below.</p>";
    // The script sees these attributes as dataset.drawId, dataset.drawTime and dataset.fixedAt.
    // The tag is left open here so that the anchor's attributes can follow.
    b += "<dl class=\"values\" id=\"draw\" data-draw-id=\"" + id + "\" data-draw-time=\"" +
         std::to_string(p.draw_time) + "\" data-fixed-at=\"" + std::to_string(p.fixed_at) + "\"";
    // The presence of data-first-draw is what tells the script that the draw belongs to a chain.
    // Without it the script stops after the commitment, the numbers and the seed's time, and never
    // looks for an "anchor" element.
    if (anchor) {
        b += " data-first-draw=\"" + std::to_string(anchor->first_draw) + "\" data-length=\"" +
             std::to_string(anchor->length) + "\" data-published-at=\"" +
             std::to_string(anchor->published_at) + "\"";
    }
    b += ">";
    b += "<dt>Numbers</dt><dd>" + balls(p.numbers) + "<code id=\"numbers\">" + escape(p.numbers) +
         "</code> (five numbers, then the lucky number)</dd>";
    b += "<dt>Seed</dt><dd><code id=\"seed\">" + escape(p.seed) + "</code></dd>";
    b += "<dt>Commitment</dt><dd><code id=\"commitment\">" + escape(p.commitment) + "</code></dd>";
    b += "<dt>Seed fixed</dt><dd>" + escape(utc_time(p.fixed_at)) + "</dd>";
    if (anchor) {
        // The last draw is first_draw + length - 1: a chain of 50 that starts at draw 100 covers
        // draws 100 to 149.
        b += "<dt>Seed chain</dt><dd>chain " + std::to_string(anchor->chain) + ", draws " +
             std::to_string(anchor->first_draw) + " to " +
             std::to_string(anchor->first_draw + anchor->length - 1) + "</dd>";
        b += "<dt>Anchor</dt><dd><code id=\"anchor\">" + escape(anchor->anchor) +
             "</code></dd><dt>Anchor published</dt><dd>" + escape(utc_time(anchor->published_at)) +
             "</dd>";
    } else {
        b += "<dt>Seed chain</dt><dd>none: this draw came before the seed chain, so its seed is "
             "bound only by a commitment recorded while the draw was open</dd>";
    }
    b += "</dl>";
    b += kRule;
    return frame("Draw " + id, "/draws/verify.js", b);
}

// No script is named, as the page has no "draw" element with values to check.
std::string draw_missing_page(std::int64_t draw_id, std::string_view reason) {
    const std::string id = std::to_string(draw_id);
    return frame("Draw " + id, "",
                 "<h1>Draw " + id + "</h1><p class=\"notice\">" + escape(reason) + "</p>");
}

std::string draw_list_page(std::int64_t open_draw, std::int64_t open_draw_time,
                           const std::vector<DrawListEntry>& drawn) {
    std::string b = "<h1>Recent draws</h1><p>Draw " + std::to_string(open_draw) +
                    " is open; it is drawn at " + escape(utc_time(open_draw_time)) + ".</p>";
    if (drawn.empty()) {
        b += "<p class=\"notice\">No draw has taken place yet.</p>";
    } else {
        b += table_start("draws", {"Draw", "Drawn", "Numbers"});
        for (const DrawListEntry& d : drawn) {
            const std::string id = std::to_string(d.draw_id);
            // The rows keep the order of `drawn`; nothing is sorted here. An entry whose numbers
            // are empty points the reader to the draw's own page.
            b += "<tr><td><a href=\"/draws/" + id + "\">" + id + "</a></td><td>" +
                 escape(utc_time(d.draw_time)) + "</td><td>" +
                 (d.numbers.empty() ? std::string("see its page")
                                    : "<code>" + escape(d.numbers) + "</code>") +
                 "</td></tr>";
        }
        b += kTableEnd;
    }
    // The labels are added once the table is complete, because label_cells takes them from the
    // head row that comes before the cells. frame() is not used, so this page carries no link to
    // itself.
    std::string out = label_cells("<main>" + b + "</main>");
    return page("Recent draws", "/draws/style.css", "", out);
}

// In the script, check() returns an empty string when everything agrees and otherwise the reason;
// a thrown error also ends as "not verified". The result reads "refused" while the check runs, so
// "verified" appears only after it finishes. whole() takes at most 15 digits, which a JavaScript
// number holds exactly. For the anchor, the seed is hashed once for the commitment and then once
// per draw since the chain's first: for draw 103 of a chain from 100, i runs over 100, 101 and
// 102, which makes four hashes in all.
std::string_view draw_script() {
    return R"js('use strict';
// Checks the draw shown on this page from its published values alone, with the browser's own
// SHA-256, and says "verified" or why not.
(function () {
  const box = document.getElementById('draw');
  const verdict = document.getElementById('verdict');
  if (!box || !verdict) return;
  const say = (good, text) => {
    verdict.textContent = text;
    verdict.className = 'verdict ' + (good ? 'good' : 'bad');
    verdict.dataset.result = good ? 'verified' : 'refused';
  };
  const text = (id) => {
    const el = document.getElementById(id);
    return el ? el.textContent.trim() : '';
  };
  const isHex = (s) => /^[0-9a-f]{64}$/.test(s);
  const bytes = (hex) => Uint8Array.from(hex.match(/../g), (h) => parseInt(h, 16));
  const hex = (buf) => Array.from(new Uint8Array(buf), (b) => b.toString(16).padStart(2, '0')).join('');
  const sha256 = (data) => crypto.subtle.digest('SHA-256', data);
  const whole = (s) => (/^[0-9]{1,15}$/.test(s || '') ? Number(s) : NaN);

  async function numbersOf(seed) {
    const kept = [];
    const input = new Uint8Array(36);
    input.set(seed);
    for (let block = 0; block < 1000; block++) {
      new DataView(input.buffer).setUint32(32, block);
      const words = new DataView(await sha256(input));
      for (let i = 0; i < 8; i++) {
        const w = words.getUint32(i * 4);
        if (w >= 4294967274) continue;
        const ball = (w % 54) + 1;
        if (kept.length === 5) return kept.concat([ball]);
        if (!kept.includes(ball)) kept.push(ball);
      }
    }
    throw new Error('the seed gives no numbers');
  }

  async function check() {
    if (!window.crypto || !crypto.subtle) {
      return 'this browser offers no SHA-256 here (WebCrypto needs an HTTPS page)';
    }
    const d = box.dataset;
    const drawId = whole(d.drawId), drawTime = whole(d.drawTime), fixedAt = whole(d.fixedAt);
    const seed = text('seed'), commitment = text('commitment'), shown = text('numbers');
    if (isNaN(drawId) || isNaN(drawTime) || isNaN(fixedAt)) return 'the draw, its time or its seed time is not a whole number';
    if (!isHex(seed)) return 'the seed is not 64 hexadecimal digits';
    if (!isHex(commitment)) return 'the commitment is not 64 hexadecimal digits';
    const seedBytes = bytes(seed);
    let h = await sha256(seedBytes);
    if (hex(h) !== commitment) return 'SHA-256 of the seed is ' + hex(h) + ', not the commitment';
    const numbers = (await numbersOf(seedBytes)).join(',');
    if (numbers !== shown) return 'the seed gives the numbers ' + numbers + ', not ' + shown;
    const balls = Array.from(box.querySelectorAll('.ball'), (b) => b.textContent.trim()).join(',');
    if (balls !== shown) return 'the balls shown are not the numbers ' + shown;
    if (!('firstDraw' in d)) {
      if (fixedAt > drawTime) return 'the seed was fixed after the draw time';
      return 'the numbers are the seed\'s and the seed is the commitment\'s, but this draw came ' +
        'before the seed chain: it is verified only against a commitment you recorded while it was open';
    }
    const first = whole(d.firstDraw), length = whole(d.length), published = whole(d.publishedAt);
    const anchor = text('anchor');
    if (isNaN(first) || isNaN(length) || isNaN(published)) return 'the chain\'s values are not whole numbers';
    if (!isHex(anchor)) return 'the anchor is not 64 hexadecimal digits';
    if (drawId < first || drawId >= first + length) return 'the draw is not in the chain shown';
    if (published >= drawTime) return 'the chain\'s anchor was published after the draw time';
    // The commitment is the seed hashed once; the anchor is it hashed (draw - first draw) times more.
    for (let i = first; i < drawId; i++) h = await sha256(h);
    if (hex(h) !== anchor) return 'the seed hashed ' + (drawId - first + 1) + ' times is not the chain\'s anchor';
    return '';
  }

  say(false, 'checking...');
  verdict.className = 'verdict';
  check().then(
    (why) => (why ? say(false, 'not verified: ' + why) : say(true, 'verified: the seed hashes to the ' +
      'commitment and to its chain\'s anchor, published before the draw, and gives these numbers')),
    (e) => say(false, 'not verified: ' + e.message));
})();
)js";
}

}  // namespace zestory::server::web
