#pragma once

namespace medivane {

// A module view that reloads everything it shows from the store. The main
// window refreshes any view that offers this, without knowing its class.
class Refreshable {
public:
    virtual ~Refreshable() = default;
    virtual void refresh_data() = 0;
};

// A module view that holds a user's work in progress: a cart, a half-written
// form, a search, a chosen record, a page. Signing out returns it to the state
// a newly built view has, so the next user finds nothing of the last one's.
// A view the shell reloads need not read the store here: it is reloaded when
// it is next shown. One that reads throws a failed read, as refresh_data does,
// for the window to show in place.
class SessionView {
public:
    virtual ~SessionView() = default;
    virtual void reset_session() = 0;
};

}  // namespace medivane
