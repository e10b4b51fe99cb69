// The FHIR search parser: any query string is read without fault, what it
// reads is within its limits, and the query a Bundle's links write for a
// search reads back as the same search.
#include <cstdlib>
#include <string>
#include <string_view>

#include "services/fhir/search.h"

namespace {

using medivane::fhir::Search;

constexpr std::string_view kNames[] = {"_id",     "identifier", "name", "family",
                                       "patient", "code",       "date", "_lastUpdated"};
constexpr std::string_view kSorts[] = {"-date"};

// The paging's place (_offset, _until) is the link's own, beside the query.
bool same(const Search& a, const Search& b) {
    if (a.count != b.count || a.sort != b.sort) return false;
    if (a.params.size() != b.params.size()) return false;
    for (std::size_t i = 0; i < a.params.size(); ++i)
        if (a.params[i].name != b.params[i].name || a.params[i].values != b.params[i].values) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string query(reinterpret_cast<const char*>(data), size);
    for (const bool strict : {false, true}) {
        auto parsed = medivane::fhir::parse_search(query, kNames, kSorts, strict);
        auto* search = std::get_if<Search>(&parsed);
        if (!search) continue;
        if (search->count < 0 || search->count > medivane::fhir::kLongestCount || search->offset < 0) std::abort();
        for (const auto& p : search->params)
            for (const std::string& v : p.values)
                if (p.name == "date" || p.name == "_lastUpdated")
                    if (const auto range = medivane::fhir::parse_date(v); range && range->first > range->last)
                        std::abort();
        const std::string again = medivane::fhir::canonical_query(*search);
        auto reparsed = medivane::fhir::parse_search(again, kNames, kSorts, true);
        auto* back = std::get_if<Search>(&reparsed);
        if (!back || !same(*search, *back)) std::abort();
    }
    return 0;
}
