#pragma once
// Answering the modal sign-in dialog that sign-out opens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "ui/dialogs/login_dialog.h"

namespace medivane::testing {

// Answers the next modal sign-in dialog as soon as its event loop runs.
inline void when_sign_in_shows(std::function<void(LoginDialog&)> answer) {
    QTimer::singleShot(0, [answer] {
        auto* dialog = qobject_cast<LoginDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        answer(*dialog);
    });
}

// Signs in with the user name and password at the next sign-in dialog.
inline void sign_in_next_as(const QString& username, const QString& password) {
    when_sign_in_shows([username, password](LoginDialog& d) {
        QTest::keyClicks(d.findChild<QLineEdit*>("username_input"), username);
        QTest::keyClicks(d.findChild<QLineEdit*>("password_input"), password);
        QTest::mouseClick(d.findChild<QPushButton*>("login_button"), Qt::LeftButton);
    });
}

}  // namespace medivane::testing
