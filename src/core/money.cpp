#include "core/money.h"

#include <cstdio>
#include <cstdlib>

namespace medivane {

namespace {
double round_via(const char* fmt, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return std::strtod(buf, nullptr);
}
}  // namespace

double round2(double v) { return round_via("%.2f", v); }
double round1(double v) { return round_via("%.1f", v); }

std::string fixed2(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

std::string format_money(const std::string& symbol, double amount) { return symbol + " " + fixed2(amount); }

}  // namespace medivane
