#pragma once
// The store's texts are UTF-8; this is how the interface takes them.
#include <QString>
#include <string>

namespace medivane {

inline QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace medivane
