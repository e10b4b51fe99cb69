#pragma once
// Records every modal box instead of showing it, and answers in advance.
#include <QString>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "ui/components/prompts.h"

namespace medivane::testing {

class FakePrompts : public Prompts {
public:
    struct Shown {
        QString kind;  // "warning", "critical", "information", "question", "choice", "text", "password", "int", "open", "save", "folder"
        QString title;
        QString text;
    };

    std::vector<Shown> shown;
    std::deque<bool> questions;             // answers to question(); Yes when empty
    std::deque<std::optional<int>> choices;  // answers to choice(); the first choice when empty
    std::deque<std::optional<QString>> texts;  // answers to get_text(); cancel when empty
    std::deque<std::optional<int>> ints;    // answers to get_int(); cancel when empty
    std::deque<QString> files;              // answers to open_file()/save_file(); cancel when empty

    void warning(QWidget*, const QString& t, const QString& x) override { shown.push_back({"warning", t, x}); }
    void critical(QWidget*, const QString& t, const QString& x) override { shown.push_back({"critical", t, x}); }
    void information(QWidget*, const QString& t, const QString& x) override {
        shown.push_back({"information", t, x});
    }
    bool question(QWidget*, const QString& t, const QString& x) override {
        shown.push_back({"question", t, x});
        return pop(questions, true);
    }
    std::optional<int> choice(QWidget*, const QString& t, const QString& x, const QStringList&) override {
        shown.push_back({"choice", t, x});
        return pop(choices, std::optional<int>{0});
    }
    std::optional<QString> get_text(QWidget*, const QString& t, const QString& label, const QString&) override {
        shown.push_back({"text", t, label});
        return pop(texts, std::optional<QString>{});
    }
    // Answered from texts, like get_text.
    std::optional<QString> get_password(QWidget*, const QString& t, const QString& label) override {
        shown.push_back({"password", t, label});
        return pop(texts, std::optional<QString>{});
    }
    std::optional<int> get_int(QWidget*, const QString& t, const QString& label, int, int, int) override {
        shown.push_back({"int", t, label});
        return pop(ints, std::optional<int>{});
    }
    QString open_file(QWidget*, const QString& t, const QString&) override {
        shown.push_back({"open", t, {}});
        return pop(files, QString());
    }
    QString save_file(QWidget*, const QString& t, const QString&, const QString&) override {
        shown.push_back({"save", t, {}});
        return pop(files, QString());
    }

    QString choose_folder(QWidget*, const QString& t, const QString&) override {
        shown.push_back({"folder", t, {}});
        return pop(files, QString());
    }

    const Shown* last() const { return shown.empty() ? nullptr : &shown.back(); }

    // Installs a fresh fake for the lifetime of the returned guard.
    struct Guard {
        FakePrompts* fake;
        ~Guard() { Prompts::install(nullptr); }
    };
    static Guard install() {
        auto p = std::make_unique<FakePrompts>();
        FakePrompts* raw = p.get();
        Prompts::install(std::move(p));
        return Guard{raw};
    }

private:
    template <class Q, class T>
    static T pop(Q& q, T fallback) {
        if (q.empty()) return fallback;
        T v = q.front();
        q.pop_front();
        return v;
    }
};

}  // namespace medivane::testing
