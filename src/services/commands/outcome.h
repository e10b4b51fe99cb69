#pragma once
// What a command answers: its typed result, or a typed refusal with the
// message both doors show (a critical box at the desk, a JSON failure with
// its HTTP status on the LAN).
#include <string>
#include <utility>
#include <variant>

#include "core/row.h"

namespace medivane {

struct Refused {
    Refusal kind = Refusal::Invalid;
    std::string message;
};

template <class T>
class Outcome {
public:
    Outcome(T value) : v_(std::move(value)) {}
    Outcome(Refused refused) : v_(std::move(refused)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<0>(v_); }
    T& value() { return std::get<0>(v_); }
    const Refused& refused() const { return std::get<1>(v_); }
    // The refusal's message, "" when it succeeded.
    const std::string& message() const {
        static const std::string none;
        return ok() ? none : refused().message;
    }

private:
    std::variant<T, Refused> v_;
};

// A command that answers nothing but success.
struct Done {};

inline Refused invalid(std::string message) { return {Refusal::Invalid, std::move(message)}; }
inline Refused not_found(std::string message) { return {Refusal::NotFound, std::move(message)}; }
inline Refused conflict(std::string message) { return {Refusal::Conflict, std::move(message)}; }

// A store OpResult's refusal as a command's.
inline Refused refused_by_store(const OpResult& r) { return {r.refusal, r.text}; }

// A store write's OpResult as a command's outcome: the new ID it gave, or nothing but success.
inline Outcome<std::string> id_or_refused(const OpResult& r) {
    if (!r.ok) return refused_by_store(r);
    return r.text;
}
inline Outcome<Done> done_or_refused(const OpResult& r) {
    if (!r.ok) return refused_by_store(r);
    return Done{};
}

}  // namespace medivane
