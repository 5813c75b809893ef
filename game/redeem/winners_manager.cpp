#include "redeem/winners_manager.h"

#include "backend/database_manager.h"
#include "backend/reply_text.h"
#include "platform/media/image_io.h"
#include "platform/object/log.h"
#include "redeem/winner_image.h"
#include "text/display_name.h"

namespace zestory {
namespace {

// The first character of a UTF-8 text (one to four bytes), "" for an empty one.
std::string FirstCharacter(const std::string& text) {
    if (text.empty()) return {};
    unsigned char c = static_cast<unsigned char>(text[0]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (n > text.size()) n = 1;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[k]) & 0xC0) != 0x80) return text.substr(0, 1);
    return text.substr(0, n);
}

zs::Object* ChildPath(zs::Object* o, std::initializer_list<size_t> path) {
    for (size_t i : path) o = o ? o->Child(i) : nullptr;
    return o;
}

}  // namespace

void WinnersManager::OnEnable() {
    if (DatabaseManager* db = DatabaseManager::instance) db->GetAllWinners(this);
}

void WinnersManager::SetData(std::vector<std::string> winnersData) {
    rejectedRecords = 0;
    // An empty list: the board says so, in place of the loading view.
    bool empty = winnersData.size() == 1 && winnersData[0].empty();
    if (zs::Object* notice = GetWorld().Get(EmptyNotice)) notice->SetActive(empty);
    if (empty) {
        if (zs::Object* loading = GetWorld().Get(LoadingScreen)) loading->Hide();
        return;
    }
    for (size_t i = 0; i < winnersData.size(); ++i) {
        // More winners than rows: the board shows the first ones.
        if (i >= users.size()) break;
        if (!FillRow(i, winnersData[i])) {
            ++rejectedRecords;
            return;  // a record that cannot be read stops the filling here
        }
    }
    if (zs::Object* loading = GetWorld().Get(LoadingScreen)) loading->Hide();
    // Winners without photos stay hidden: a board left with no row says so.
    bool anyShown = false;
    for (zs::Handle h : users)
        if (zs::Object* row = GetWorld().Get(h)) anyShown = anyShown || row->ActiveSelf();
    if (zs::Object* notice = GetWorld().Get(EmptyNotice)) notice->SetActive(!anyShown);
}

bool WinnersManager::FillRow(size_t i, const std::string& record) {
    zs::Object* row = GetWorld().Get(users[i]);
    zs::Object* panel = row ? row->Child(0) : nullptr;
    if (!panel) return false;
    // The six fields and no more: a record of millions of ";" costs six pieces, and what
    // follows the sixth field is not read.
    std::vector<std::string> f = reply::Split(record, ";", 6);
    if (f.size() >= 2) {
        f[0] = CapDisplayName(f[0]);
        f[1] = CapDisplayName(f[1]);
    }
    if (f.size() < 6) {
        zs::Log::Error("Winner record " + std::to_string(i) + " has " + std::to_string(f.size()) +
                       " fields, not 6");
        return false;
    }
    // "First L."; a winner without a last name shows the first name alone.
    std::string initial = FirstCharacter(f[1]);
    zs::Object* nameObj = panel->Child(1);
    if (auto* name = nameObj ? nameObj->GetComponent<zs::Label>() : nullptr)
        name->text = initial.empty() ? f[0] : f[0] + " " + initial + ".";
    zs::Object* iconObj = panel->Child(2);
    auto* amount = panel->Child(3) ? panel->Child(3)->GetComponent<zs::Label>() : nullptr;
    bool iconShown = false;
    if (f[2].empty()) {
        if (amount) amount->text = "$" + f[4];
    } else {
        if (amount) amount->text = "$" + f[3];
        for (const zs::Sprite& icon : GiftCardIcons) {
            if (icon.name != f[2]) continue;
            if (auto* img = iconObj ? iconObj->GetComponent<zs::Image>() : nullptr) {
                img->sprite = icon;
                iconShown = true;
            }
            break;
        }
    }
    // A row that showed a card before shows none for a winner without one.
    if (iconObj) iconObj->SetActive(iconShown);
    if (f[5].empty()) return true;  // texts written; the row is not made visible

    std::optional<std::vector<uint8_t>> bytes = ParseWinnerImageString(f[5]);
    if (!bytes) {
        zs::Log::Error("Winner record " + std::to_string(i) + " has an image that cannot be read");
        return false;
    }
    zs::Object* photoObj = ChildPath(panel, {0, 0, 0});
    auto* photo = photoObj ? photoObj->GetComponent<zs::Image>() : nullptr;
    std::string why;
    zs::TexturePtr tex = zs::DecodeJpeg(*bytes, {}, &why);
    if (photo) {
        photo->sprite = {};
        if (tex) {
            photo->sprite.texture = tex;
            photo->sprite.name = "winner photo";
        }
    }
    if (!tex) zs::Log::Error("Winner photo " + std::to_string(i) + " not shown: " + why);
    row->Show();
    return true;
}

void WinnersManager::OnClickBackButton() {
    for (zs::Handle h : users) {
        zs::Object* row = GetWorld().Get(h);
        if (!row) continue;
        if (zs::Object* icon = ChildPath(row, {0, 2})) icon->Hide();
        row->Hide();
    }
}

}  // namespace zestory
