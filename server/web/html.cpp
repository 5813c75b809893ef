/*
 * Builds the shared HTML as strings, without any state. Plain text goes through escape() once,
 * table_start() opens a table that the caller fills and closes, and page() puts the document
 * around a finished body. label_cells() runs over the markup after its tables are built and copies
 * each column heading into the cells below it, where the narrow layout of the stylesheet picks it
 * up.
 */
#include "server/web/html.h"

#include <algorithm>
#include <ctime>
#include <vector>

namespace zestory::server::web {

// Goes byte by byte: the five characters replaced are ASCII, so the bytes of a longer UTF-8
// character pass unchanged. Escape a text once only: "a<b" becomes "a&lt;b", and a second pass
// would make it "a&amp;lt;b", which shows the reference instead of the character.
std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string utc_time(std::int64_t unix_seconds) {
    std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm tm{};
    // gmtime_r gives null when the year does not fit its int field, as for 999999999999999999
    // seconds; the bare number is shown then.
    if (!gmtime_r(&t, &tm)) return std::to_string(unix_seconds);
    // An ordinary time takes 23 characters. Even a year of ten digits and a sign needs only 30 and
    // the closing zero.
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return buf;
}

// The heading tags are written as a bare "<th>" because label_cells looks for exactly that; a
// heading with attributes would give its column no label.
std::string table_start(std::string_view id, std::initializer_list<std::string_view> columns) {
    std::string out = "<div class=\"table\"><table id=\"" + escape(id) + "\"><thead><tr>";
    for (std::string_view c : columns) out += "<th>" + escape(c) + "</th>";
    return out + "</tr></thead><tbody>";
}

// One pass that copies the markup and looks only at the start of each tag. `columns` holds the
// headings of the latest table head and `column` counts the cells of the current row, so a head
// must come before its rows.
std::string label_cells(std::string_view html) {
    std::string out;
    out.reserve(html.size() + html.size() / 4);
    std::vector<std::string> columns;
    std::size_t column = 0;
    std::size_t i = 0;
    while (i < html.size()) {
        std::size_t tag = html.find('<', i);
        // The text after the last tag is left for the append below the loop.
        if (tag == html.npos) break;
        out.append(html.substr(i, tag - i));
        std::string_view rest = html.substr(tag);
        // A new head drops the headings of the table before it, so several tables may share one
        // body.
        if (rest.starts_with("<thead>")) {
            columns.clear();
        } else if (rest.starts_with("<th>")) {
            std::size_t end = rest.find("</th>");
            // The heading starts after the 4 bytes of "<th>": in "<th>Draw</th>" the end is at 8
            // and 4 bytes are taken. It is already escaped, so it goes into the attribute as it
            // is. A heading that is never closed counts as an empty one, which keeps later columns
            // in step.
            columns.emplace_back(rest.substr(4, end == rest.npos ? 0 : end - 4));
        } else if (rest.starts_with("<tr")) {
            column = 0;
        } else if (rest.starts_with("<td")) {
            out += "<td";
            // A cell beyond the last heading gets no label.
            if (column < columns.size()) out += " data-label=\"" + columns[column] + "\"";
            ++column;
            // Only "<td" has been consumed; the cell's own attributes and its ">" are copied by
            // the next round.
            i = tag + 3;
            continue;
        }
        out += '<';
        i = tag + 1;
    }
    out.append(html.substr(std::min(i, html.size())));
    return out;
}

// `body` is inserted unchanged, while the title and both addresses are escaped here. The
// stylesheet link is written even for an empty address; the script element is not.
std::string page(std::string_view title, std::string_view stylesheet, std::string_view script,
                 std::string_view body) {
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>";
    out += escape(title);
    out += "</title><link rel=\"stylesheet\" href=\"";
    out += escape(stylesheet);
    out += "\">";
    if (!script.empty()) {
        // A deferred script runs after the document is parsed, so it can look up elements of the
        // body at once.
        out += "<script defer src=\"";
        out += escape(script);
        out += "\"></script>";
    }
    out += "</head><body>\n";
    out += body;
    out += "\n</body></html>\n";
    return out;
}

}  // namespace zestory::server::web

namespace zestory::server::web {

// The class names are shared with code elsewhere: "ball" and "lucky" come from the draw pages,
// "good" and "bad" are set by their script. Up to 40rem wide, the table head is hidden and each
// cell shows its data-label instead, so a table that skipped label_cells would lose its headings
// there.
std::string_view stylesheet() {
    return R"css(*{box-sizing:border-box}
html{font:16px/1.5 system-ui,"DejaVu Sans",sans-serif;color:#1d2330;background:#f4f5f8}
body{margin:0}
main{max-width:80rem;margin:0 auto;padding:1rem}
header.bar{background:#26324a;color:#fff;padding:.6rem 1rem;display:flex;flex-wrap:wrap;gap:.4rem 1.2rem;align-items:center}
header.bar a{color:#fff}
header.bar .who{margin-left:auto}
h1{font-size:1.6rem;margin:.4rem 0 .8rem}
h2{font-size:1.2rem;margin:1.4rem 0 .5rem}
a{color:#1f5fbf}
code{font:.9rem/1.4 "DejaVu Sans Mono",monospace;overflow-wrap:anywhere;word-break:break-all}
dl.values{display:grid;grid-template-columns:max-content 1fr;gap:.4rem 1rem;background:#fff;padding:1rem;border-radius:.5rem;border:1px solid #d7dbe3}
dl.values dt{font-weight:600}
dl.values dd{margin:0;min-width:0}
@media (max-width:40rem){dl.values{grid-template-columns:1fr}dl.values dd{margin-bottom:.5rem}}
.balls{display:flex;flex-wrap:wrap;gap:.35rem;margin:.2rem 0}
.ball{display:inline-flex;width:2.2rem;height:2.2rem;border-radius:50%;align-items:center;justify-content:center;background:#ffd84d;font-weight:700}
.ball.lucky{background:#e0463c;color:#fff}
.verdict{padding:.7rem 1rem;border-radius:.5rem;border:1px solid #c9ced8;background:#fff;font-weight:600}
.verdict.good{background:#e2f6e6;border-color:#5bb36d;color:#14561f}
.verdict.bad{background:#fde6e4;border-color:#d9534f;color:#8a1c17}
.notice{padding:.6rem 1rem;border-radius:.5rem;background:#fff6d6;border:1px solid #e5c95b}
.error{padding:.6rem 1rem;border-radius:.5rem;background:#fde6e4;border:1px solid #d9534f}
.table{overflow-x:auto;background:#fff;border:1px solid #d7dbe3;border-radius:.5rem}
table{border-collapse:collapse;width:100%}
th,td{text-align:left;padding:.45rem .6rem;border-bottom:1px solid #e4e7ee;vertical-align:top}
th{background:#eef0f5;font-size:.9rem}
tr.hidden td{color:#8a8f99}
form.inline{display:inline}
form.stack{display:grid;gap:.6rem;max-width:22rem;background:#fff;padding:1rem;border:1px solid #d7dbe3;border-radius:.5rem}
input[type=text],input[type=password]{font:inherit;padding:.45rem .6rem;border:1px solid #b8bfcc;border-radius:.35rem;width:100%}
button{font:inherit;padding:.35rem .8rem;border-radius:.35rem;border:1px solid #1f5fbf;background:#1f5fbf;color:#fff;cursor:pointer}
button.quiet{background:#fff;color:#1f5fbf}
ol.rule li{margin:.25rem 0}
@media (max-width:40rem){
.table{overflow:visible;background:none;border:0}
.table table,.table tbody,.table tr,.table td{display:block;width:100%}
.table thead{display:none}
.table tr{background:#fff;border:1px solid #d7dbe3;border-radius:.5rem;margin-bottom:.6rem;padding:.3rem 0}
.table td{border:0;padding:.2rem .7rem .2rem 8.2rem;position:relative;min-height:1.9rem}
.table td::before{content:attr(data-label);position:absolute;left:.7rem;width:7.2rem;font-size:.9rem;font-weight:600;color:#4a5263}
}
)css";
}

}  // namespace zestory::server::web
