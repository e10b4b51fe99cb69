#pragma once
// Drives a headless Chromium through its DevTools protocol over a pipe (file
// descriptors 3 and 4 of the child), so a test can open a page, read what it
// renders and watch it change. Every wait is bounded.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "core/json_text.h"

namespace medivane::testing {

class HeadlessBrowser {
public:
    // Starts Chromium with these switches besides its usual ones; ok() is
    // false when it is not installed or did not answer.
    explicit HeadlessBrowser(const std::vector<std::string>& switches = {});
    ~HeadlessBrowser();
    HeadlessBrowser(const HeadlessBrowser&) = delete;
    HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

    bool ok() const { return ready_; }

    // Opens url in a new tab whose every request carries this Authorization
    // header ("" for none); gives the tab's session.
    std::string open(const std::string& url, const std::string& authorization);
    // The value of a script expression in the tab.
    Json evaluate(const std::string& session, const std::string& expression);
    // Evaluates again every 100 ms until done(value) or about 15 s have passed;
    // gives the last value.
    Json wait_for(const std::string& session, const std::string& expression,
                  const std::function<bool(const Json&)>& done);

private:
    Json command(const std::string& method, const Json& params, const std::string& session = "");
    bool read_message(Json& out);
    void answer_event(const Json& event);

    QTemporaryDir profile_;
    pid_t pid_ = -1;
    int to_browser_ = -1;
    int from_browser_ = -1;
    std::string buffer_;
    int next_id_ = 1;
    bool ready_ = false;
};

}  // namespace medivane::testing
