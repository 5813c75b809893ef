// Small pieces shared by the server's HTML pages: escaping and the page frame.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace zestory::server::web {

// `text` with &, <, >, " and ' written as character references: safe in element content and in
// quoted attribute values alike.
std::string escape(std::string_view text);

// A Unix time as "2027-01-03 20:00:00 UTC".
std::string utc_time(std::int64_t unix_seconds);

// A whole document: the title (escaped here), the stylesheet at `stylesheet`, an optional
// script at `script` (deferred; empty for none) and `body`, which the caller has escaped.
std::string page(std::string_view title, std::string_view stylesheet, std::string_view script,
                 std::string_view body);

// The start of a table (its box, the head row with `columns`, escaped here, and <tbody>); the
// caller adds the rows and closes it with kTableEnd.
std::string table_start(std::string_view id, std::initializer_list<std::string_view> columns);
inline constexpr std::string_view kTableEnd = "</tbody></table></div>";

// `html` with each table cell (<td>) labelled by its column's heading (data-label), so that the
// stylesheet can show a table's rows as cards on a narrow screen. For the pages' own markup, whose
// texts are escaped (no "<" in them).
std::string label_cells(std::string_view html);

// The one stylesheet of the server's pages (public and operators'), legible from a phone's width
// to a desktop's.
std::string_view stylesheet();

// The headers every page is sent with: no inline script or style, nothing from elsewhere,
// never framed.
inline constexpr std::string_view kPageSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "form-action 'self'; base-uri 'none'; frame-ancestors 'none'";

}  // namespace zestory::server::web
