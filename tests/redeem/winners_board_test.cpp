// The winners board on its real scene objects: names, amounts, gift-card icons
// and photos from winner records, and records from a server that are
// malformed, huge or hostile.
#include <gtest/gtest.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <random>

#include "../common/alloc_meter.h"
#include "../common/many_scan_jpeg.h"
#include "platform/media/image_io.h"
#include "platform/object/log.h"
#include "redeem/winner_image.h"
#include "redeem/winners_manager.h"
#include "scenes/redeem_screens.h"

namespace zestory {
namespace {

zs::Texture Face(int w, int h) {
    zs::Texture t(w, h);
    std::mt19937 rng(11);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = t.Pixel(x, y);
            p[0] = uint8_t(x * 255 / w), p[1] = uint8_t(y * 255 / h), p[2] = uint8_t(rng() % 64);
            p[3] = 255;
        }
    return t;
}

// A progressive JPEG with one scan per coefficient and component (190 scans).
std::string ManyScanImageString() {
    zs::Texture t = Face(256, 256);
    return WinnerImageString(zestory::test::ManyScanJpeg(t));
}

struct Board {
    zs::World world;
    WinnersManager* board = BuildWinnersBoard(world, nullptr, 4);
    Board() { zs::Log::SetQuiet(true); }
    ~Board() { zs::Log::SetQuiet(false); }

    zs::Object* Panel(size_t i) const { return world.Get(board->users[i])->Child(0); }
    bool RowShown(size_t i) const { return world.Get(board->users[i])->ActiveSelf(); }
    std::string Name(size_t i) const { return Panel(i)->Child(1)->GetComponent<zs::Label>()->text; }
    std::string Amount(size_t i) const {
        return Panel(i)->Child(3)->GetComponent<zs::Label>()->text;
    }
    bool IconShown(size_t i) const { return Panel(i)->Child(2)->ActiveSelf(); }
    std::string IconName(size_t i) const {
        return Panel(i)->Child(2)->GetComponent<zs::Image>()->sprite.name;
    }
    zs::TexturePtr Photo(size_t i) const {
        return Panel(i)->Child(0)->Child(0)->Child(0)->GetComponent<zs::Image>()->sprite.texture;
    }
    bool Loading() const { return world.Get(board->LoadingScreen)->ActiveSelf(); }
};

TEST(WinnersBoard, FillsNamesAmountsIconsAndPhotos) {
    Board b;
    std::string photo = AvatarImageString(Face(400, 300));
    const auto& icons = b.board->GiftCardIcons;
    ASSERT_GE(icons.size(), 2u);
    b.board->SetData({
        "First;Last;;;12.5;" + photo,                   // cash
        "Ann;Lee;" + icons[1].name + ";25;0;" + photo,  // the second icon's card
        "Bob;Öz;Mystery Card - Coins;5;0;" + photo,     // no icon for this card
        "Cy;Wu;;0;40;",                                 // no photo: row stays hidden
    });
    EXPECT_EQ(b.Name(0), "First L.");
    EXPECT_EQ(b.Amount(0), "$12.5");
    EXPECT_FALSE(b.IconShown(0));
    ASSERT_TRUE(b.Photo(0));
    EXPECT_EQ(b.Photo(0)->width, zs::kAvatarSide);
    EXPECT_EQ(b.Photo(0)->height, 72);
    EXPECT_EQ(b.Amount(1), "$25");
    EXPECT_TRUE(b.IconShown(1));
    EXPECT_EQ(b.IconName(1), icons[1].name);
    EXPECT_EQ(b.Name(2), "Bob Ö.");  // the initial is a whole character
    EXPECT_EQ(b.Amount(2), "$5");
    EXPECT_FALSE(b.IconShown(2));
    EXPECT_EQ(b.Name(3), "Cy W.");
    EXPECT_EQ(b.Amount(3), "$40");
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(b.RowShown(i)) << i;
    EXPECT_FALSE(b.RowShown(3));
    EXPECT_FALSE(b.Loading());
    EXPECT_FALSE(b.world.Get(b.board->EmptyNotice)->ActiveSelf());

    // A second showing overwrites in place; a cash winner in a card's row shows no icon.
    b.board->SetData({"Dee;Fox;;0;11;" + photo, "Eli;Gray;;0;99;" + photo});
    EXPECT_EQ(b.Name(1), "Eli G.");
    EXPECT_EQ(b.Amount(1), "$99");
    EXPECT_FALSE(b.IconShown(1));
    // Back hides every row and icon.
    b.board->OnClickBackButton();
    for (size_t i = 0; i < 4; ++i) EXPECT_FALSE(b.RowShown(i)) << i;
}

TEST(WinnersBoard, HostileRecordsLeaveTheBoardWorking) {
    std::string photo = AvatarImageString(Face(64, 64));
    std::string huge;  // a valid JPEG whose header claims 30000 x 30000 pixels
    {
        std::vector<uint8_t> bytes = zs::EncodeJpegImage(Face(32, 32), 75);
        for (size_t i = 0; i + 8 < bytes.size(); ++i)
            if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
                bytes[i + 5] = bytes[i + 7] = 0x75, bytes[i + 6] = bytes[i + 8] = 0x30;
                break;
            }
        huge = WinnerImageString(bytes);
    }
    std::string tooMany;  // more bytes than the board reads from one record
    for (size_t i = 0; i <= kMaxWinnerImageBytes; ++i) tooMany += i ? "@*@1" : "1";

    struct Case {
        const char* what;
        std::string record;
        bool stops;     // the filling ends at this record
        bool rowShown;  // otherwise: the row is made visible
        bool hasPicture;
    } cases[] = {
        {"an empty last name", "Ann;;;0;12;" + photo, false, true, true},
        {"five fields", "Ann;Lee;;0;12", true, false, false},
        {"a piece above 255", "Ann;Lee;;0;12;255@*@300@*@1", true, false, false},
        {"a piece that is no number", "Ann;Lee;;0;12;255@*@-1", true, false, false},
        {"an empty piece", "Ann;Lee;;0;12;255@*@@*@1", true, false, false},
        {"more bytes than one record may hold", "Ann;Lee;;0;12;" + tooMany, true, false, false},
        {"bytes that are no JPEG", "Ann;Lee;;0;12;1@*@2@*@3", false, true, false},
        {"a header claiming a huge image", "Ann;Lee;;0;12;" + huge, false, true, false},
        {"an image of 190 scans", "Ann;Lee;;0;12;" + ManyScanImageString(), false, true, false},
        {"extra fields", "Ann;Lee;;0;12;" + photo + ";more;fields", false, true, true},
    };
    for (const auto& c : cases) {
        Board b;
        b.board->SetData({"Pat;Kim;;0;10;" + photo, c.record, "Ray;Orr;;0;30;" + photo});
        EXPECT_TRUE(b.RowShown(0)) << c.what;  // the rows before it stay filled
        EXPECT_EQ(b.RowShown(1), c.rowShown) << c.what;
        EXPECT_EQ(bool(b.Photo(1)), c.hasPicture) << c.what;
        EXPECT_EQ(b.RowShown(2), !c.stops) << c.what;
        EXPECT_EQ(b.Loading(), c.stops) << c.what;
        if (std::string(c.what) == "an empty last name") {
            EXPECT_EQ(b.Name(1), "Ann");
        }
    }
}

// A record of 20 MiB of ";" is read as its six fields: the filling costs about what
// the record's texts cost, not a piece for every separator.
TEST(WinnersBoard, ARecordOfMillionsOfSeparatorsCostsSixFields) {
    Board b;
    std::vector<std::string> records = {std::string(size_t(20) << 20, ';')};
    alloc_meter::Meter meter;
    b.board->SetData(std::move(records));
    EXPECT_LT(meter.bytes(), size_t(1) << 20);
    EXPECT_EQ(b.board->rejectedRecords, 0u);  // six empty fields: texts written, no row shown
    EXPECT_FALSE(b.RowShown(0));
}

TEST(WinnersBoard, EmptyAndOverlongListsHaveAnAnswer) {
    Board b;
    b.board->SetData({""});
    EXPECT_TRUE(b.world.Get(b.board->EmptyNotice)->ActiveSelf());
    EXPECT_FALSE(b.RowShown(0));
    // More winners than rows: the first rows' worth are shown.
    std::string photo = AvatarImageString(Face(40, 40));
    std::vector<std::string> many(10, "Ann;Lee;;0;12;" + photo);
    b.board->SetData(many);
    EXPECT_FALSE(b.world.Get(b.board->EmptyNotice)->ActiveSelf());
    for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(b.RowShown(i));
    EXPECT_FALSE(b.Loading());
    // Winners who all have no photo leave no row shown: the board says there is none to show.
    b.board->OnClickBackButton();
    b.board->SetData({"Ann;Lee;;0;12;", "Bob;Fox;;0;15;"});
    EXPECT_TRUE(b.world.Get(b.board->EmptyNotice)->ActiveSelf());
}

// Whatever list arrives, the loading view goes with its answer, and it is never drawn
// together with the notice that there is nobody to show.
TEST(WinnersBoard, TheLoadingViewGivesWayToTheAnswer) {
    std::string photo = AvatarImageString(Face(40, 40));
    struct Case {
        const char* what;
        std::vector<std::string> records;
        bool notice;
    } cases[] = {
        {"an empty list", {""}, true},
        {"winners without photos", {"Ann;Lee;;0;12;", "Bob;Fox;;0;15;"}, true},
        {"a winner to show", {"Ann;Lee;;0;12;" + photo}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Board b;
        ASSERT_TRUE(b.Loading());  // as the board opens
        b.board->SetData(c.records);
        EXPECT_FALSE(b.Loading());
        EXPECT_EQ(b.world.Get(b.board->EmptyNotice)->ActiveSelf(), c.notice);
    }
}

TEST(WinnerImage, TheStringFormRoundTripsAndAnAvatarStaysSmall) {
    EXPECT_EQ(WinnerImageString({255, 216, 0}), "255@*@216@*@0");
    EXPECT_EQ(WinnerImageString({}), "");
    EXPECT_EQ(ParseWinnerImageString("255@*@216@*@0"), (std::vector<uint8_t>{255, 216, 0}));
    EXPECT_FALSE(ParseWinnerImageString(""));
    EXPECT_FALSE(ParseWinnerImageString("255@*@216@*@"));
    EXPECT_FALSE(ParseWinnerImageString("1000"));
    // A camera-sized photo, noise and all, stays well under the server's 64 KB.
    std::string s = AvatarImageString(Face(1600, 1200));
    EXPECT_LT(s.size(), size_t(48) << 10);
    auto bytes = ParseWinnerImageString(s);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(zs::DecodeJpeg(*bytes));
}

}  // namespace
}  // namespace zestory
