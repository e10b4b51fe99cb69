#pragma once
#include <cstdint>

namespace medivane {

// Something whose counter moves when the hospital's records change from
// outside the interface (the LAN server). The main window polls it.
class RevisionSource {
public:
    virtual ~RevisionSource() = default;
    virtual std::int64_t revision() const = 0;
};

}  // namespace medivane
