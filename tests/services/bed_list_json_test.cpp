// GET /api/beds's body is written straight as text; it must be the very
// bytes that the tree the route used to build gives, whatever the beds hold.
#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

#include "core/json_text.h"
#include "services/bed_board.h"

namespace medivane {
namespace {

// The body as the route built it before: a tree, then its text.
std::string tree_built(const Rows& beds, const Rows& scores, std::int64_t revision) {
    // Scores are indexed by bed ID. A later score for the same bed replaces an earlier one, so the
    // order of the scores decides which one counts when IDs repeat.
    std::unordered_map<std::string, Json> by_bed;
    for (const Row& s : scores)
        by_bed[s.text("bed_id")] = Json{{"score", to_json(s.get("news2_score"))},
                                        {"band", to_json(s.get("news2_band"))},
                                        {"recorded_at", to_json(s.get("recorded_at"))}};
    Json list = Json::array();
    for (const Row& b : beds) {
        Json bed = to_json(b);
        // Beds with exactly this status get a "news2" key: the score object, or null when no score
        // names the bed. Other beds have no such key at all, which is a different text from a null
        // one.
        if (b.text("status") == "Occupied") {
            auto it = by_bed.find(b.text("id"));
            bed["news2"] = it == by_bed.end() ? Json(nullptr) : it->second;
        }
        list.push_back(std::move(bed));
    }
    Json body = Json::object();
    // The count is taken before the list is moved into the body; after the move its size would no
    // longer be the number of beds.
    body["count"] = list.size();
    body["beds"] = std::move(list);
    body["revision"] = revision;
    return json_text(body);
}

// The order matters: bed() pairs values with these names by position, and the drawn test
// overwrites index 0 as the ID and index 4 as the status.
const std::vector<std::string> kBedColumns = {"id",           "ward",       "number", "type",
                                              "status",       "patient_id", "patient_name", "ventilator",
                                              "oxygen",       "daily_rate", "admitted_date"};

// Needs one value for each column; a shorter list would be read past its end.
Row bed(std::vector<Value> values) {
    std::vector<std::pair<std::string, Value>> fields;
    for (std::size_t i = 0; i < kBedColumns.size(); ++i) fields.emplace_back(kBedColumns[i], std::move(values[i]));
    return Row::make(std::move(fields));
}

Row score(Value bed_id, Value value, Value band, Value at) {
    return Row::make({{"bed_id", std::move(bed_id)}, {"news2_score", std::move(value)},
                      {"news2_band", std::move(band)}, {"recorded_at", std::move(at)}});
}

const Value null;
Value text(const char* s) { return Value(std::string(s)); }
Value whole(std::int64_t i) { return Value(i); }

TEST(BedListJson, ChosenBedsReadAsTheTreeWroteThem) {
    const Rows beds = {
        bed({text("bed-1"), text("ICU"), text("ICU 1"), text("Standard"), text("Occupied"), text("pat-1"),
             text("Zo\u00eb \u00c5ngstr\u00f6m"), whole(0), whole(1), Value(150.0), text("2026-12-01")}),
        // occupied, but its patient has no complete score yet
        bed({text("bed-2"), text("Maternit\u00e9"), text("M \"2\""), text("Private"), text("Occupied"), text("pat-2"),
             text("\u0906\u0936\u093e \U0001F3E5"), whole(1), null, Value(99.95), null}),
        bed({text("bed-3"), text("ICU"), text("ICU\\3"), text("Standard"), text("Available"), null, null, whole(0),
             whole(0), Value(1e16), null}),
        // only "Occupied" carries a score, as before
        bed({text("bed-4"), text("ICU"), text("ICU 4"), text("Standard"), text("occupied"), text("pat-4"),
             text("line\nbreak\ttab\x01"), whole(-3), whole(0), Value(0.1), text("2026-12-02")}),
        bed({text("bed-5"), text("\xff\xc0\xaf"), text("ICU 5"), null, text("Occupied"), text("pat-5"), text(""),
             null, null, null, null}),
        bed({whole(6), text("ICU"), text("6"), text("Standard"), text("Occupied"), text("pat-6"), text("Six"),
             whole(0), whole(0), Value(-2.0), null}),
    };
    // The scores are not simply one for each bed. bed-2 is occupied without one, bed-4 has one but
    // its status is in lower case, bed-gone names no bed, and the score for "6" belongs to a bed
    // whose ID is a whole number.
    const Rows scores = {
        score(text("bed-1"), whole(6), text("medium"), text("2026-12-18 08:00:00")),
        score(text("bed-5"), null, null, null),  // read as they come
        score(text("6"), whole(11), text("high"), text("2026-12-18 09:30:00")),
        score(text("bed-4"), whole(3), text("low-medium"), text("2026-12-17 23:59:59")),
        score(text("bed-gone"), whole(1), text("low"), text("2026-12-18 07:00:00")),
    };
    // The three comparisons cover a full list, an empty list with scores left over, and occupied
    // beds without any scores under a negative revision.
    EXPECT_EQ(bed_list_json(beds, scores, 42), tree_built(beds, scores, 42));
    EXPECT_EQ(bed_list_json({}, scores, 0), tree_built({}, scores, 0));
    EXPECT_EQ(bed_list_json(beds, {}, -1), tree_built(beds, {}, -1));
    // A strict reader takes the whole text.
    EXPECT_EQ(Json::parse(bed_list_json(beds, scores, 42)).at("beds").at(0).at("news2").at("score"), 6);
}

// Texts drawn from printable ASCII, the characters JSON escapes, control
// characters, two- to four-byte UTF-8 and bytes that are no UTF-8 at all.
std::string random_text(std::mt19937& rng) {
    // The NUL piece is built with its length because a plain literal would end at the zero byte.
    // The last two pieces are a surrogate encoded as UTF-8 and a three-byte sequence without its
    // final byte.
    static const std::vector<std::string> pieces = {
        "a", "Z", "7", " ", "-", "\"", "\\", "/", "\n", "\r", "\t", "\b", "\f", std::string("\0", 1), "\x1f",
        "\x7f", "\u00e9", "\u20b9", "\u0906", "\U0001F600", "\xff", "\xc0\xaf",
        "\xed\xa0\x80", "\xe2\x82"};
    std::string s;
    // Draws 0 to 11 pieces, so empty texts occur too.
    const int n = static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) s += pieces[rng() % pieces.size()];
    return s;
}

Value random_value(std::mt19937& rng) {
    switch (rng() % 4) {
        case 0: return null;
        // The generator gives 0 to 4294967295; subtracting 2147483648 spreads the numbers over
        // both signs.
        case 1: return whole(static_cast<std::int64_t>(rng()) - (1LL << 31));
        case 2: {
            static const double reals[] = {0.0, -0.0, 0.5, 98.6, 1e-7, 123456789.125, 1.5e300, -42.0};
            // The 8 must stay equal to the length of the array above.
            return Value(reals[rng() % 8]);
        }
        default: return Value(random_text(rng));
    }
}

TEST(BedListJson, DrawnBedsReadAsTheTreeWroteThem) {
    // The fixed seed lets a failing round be repeated with the same build.
    std::mt19937 rng(20261218);
    for (int round = 0; round < 20; ++round) {
        Rows beds, scores;
        const int n = static_cast<int>(rng() % 60);
        for (int b = 0; b < n; ++b) {
            std::vector<Value> values;
            for (std::size_t c = 0; c < kBedColumns.size(); ++c) values.push_back(random_value(rng));
            // Seven in eight beds on average get a regular ID that a score can match; the rest get
            // whatever random_value draws, null and numbers included.
            values[0] = rng() % 8 ? text(("bed-" + std::to_string(b)).c_str()) : random_value(rng);
            // The random pieces cannot spell "Occupied", so without this step no drawn bed would
            // carry a score. A third of the beds on average keep their random status.
            if (rng() % 3) values[4] = text(rng() % 2 ? "Occupied" : "Available");
            beds.push_back(bed(std::move(values)));
            // About half the beds get a score row, and one in eight of those names a random ID
            // instead of its bed.
            if (rng() % 2)
                scores.push_back(score(rng() % 8 ? text(("bed-" + std::to_string(b)).c_str()) : random_value(rng),
                                       random_value(rng), random_value(rng), random_value(rng)));
        }
        // Reaches values above 2147483647, which a 32-bit signed revision could not hold.
        const std::int64_t revision = static_cast<std::int64_t>(rng());
        ASSERT_EQ(bed_list_json(beds, scores, revision), tree_built(beds, scores, revision)) << "round " << round;
    }
}

}  // namespace
}  // namespace medivane
