#pragma once

namespace medivane {

// A module view that reloads everything it shows from the store. The main
// window refreshes any view that offers this, without knowing its class.
class Refreshable {
public:
    virtual ~Refreshable() = default;
    virtual void refresh_data() = 0;
};

}  // namespace medivane
