#pragma once
// Reads a good reply piece by piece, in order, into its destinations:
//
//     ReplyReader in(Action::get_user_data_scratch, reply, kRecordSeparator);
//     in.Int(gm->currency1, "coins").Float(gm->currency2, "dollars").Int(gm->tickets, "tickets");
//
// The first piece that is missing or bad stops the reading: what was written
// before it keeps its new value, nothing after it is touched, and one error line
// names the action, the piece and the reply. Every later read does nothing.
// Pieces are found as they are read (empty pieces kept, as in reply::Split), so
// a reply with more pieces than the action reads costs no more than the ones read.
//
// Bounds on values are checked in one place, ValueAllowed() in reply_reader.cpp,
// by action and piece name.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "protocol/actions.h"

namespace zestory {

class ReplyReader {
  public:
    // An empty `separator` reads the whole reply as one piece.
    ReplyReader(protocol::Action action, std::string_view reply, std::string_view separator);
    ReplyReader(ReplyReader&& other) noexcept;
    ReplyReader(const ReplyReader&) = delete;
    ReplyReader& operator=(const ReplyReader&) = delete;

    // The next piece as a 32-bit decimal integer, a float, the text itself, or a
    // flag (true when it equals `yes`).
    ReplyReader& Int(int32_t& into, std::string_view what);
    ReplyReader& Float(float& into, std::string_view what);
    ReplyReader& Text(std::string& into, std::string_view what);
    ReplyReader& Flag(bool& into, std::string_view yes, std::string_view what);
    // Passes over `count` pieces, which must be there.
    ReplyReader& Skip(size_t count, std::string_view what);
    // Every remaining piece, in order, into `slots` as integers: the reply's piece
    // count governs; more pieces than slots fill the slots, then stop the reading.
    ReplyReader& Fill(std::span<int32_t> slots, std::string_view what);
    // The next piece, read on its own at `separator`; a failure in it stops this
    // reader too (the two report as one).
    ReplyReader Nested(std::string_view separator, std::string_view what);

    // No piece left to read.
    bool AtEnd() const { return done_; }
    // Nothing has failed yet (in this reader or one it shares its reply with).
    bool ok() const { return !state_->failed; }
    // Stops the reading with one error line: "action: why in reply "...".
    void Fail(std::string_view why);

  private:
    struct State {
        protocol::Action action;
        std::string_view reply;
        bool failed = false;
    };
    ReplyReader(State* shared, std::string_view text, std::string_view separator);
    // The next piece, or a failure "no <what>".
    bool Next(std::string_view& piece, std::string_view what);
    bool Allowed(double value, std::string_view what, std::string_view piece);
    template <class T, class Parse>
    ReplyReader& Number(T& into, std::string_view what, Parse parse);

    State own_;
    State* state_;
    std::string_view rest_;
    std::string_view separator_;
    bool done_ = false;
};

}  // namespace zestory
