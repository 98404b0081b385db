/*
 * Runs three window-building bodies through runShowingExceptions and checks for each that no
 * exception escapes and that the callback gets the expected message once, or is not called when
 * nothing was thrown.
 */
#include "platform/application.h"

#include <QWidget>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>

TEST(Application, AnExceptionWhileTheWindowIsBuiltIsShownAndTheRunEndsNormally)
{
    struct Case {
        const char* what;
        void (*body)();
        // An empty QString still means one report, as for the thrown 42; nullopt means the
        // callback must not run.
        std::optional<QString> shown;
    };
    const Case cases[] = {
        {"a standard exception shows its message",
         [] {
             QWidget window;
             throw std::runtime_error("no room for the frame");
         },
         QString("no room for the frame")},
        {"anything else shows an empty message", [] { throw 42; }, QString()},
        {"a run without trouble shows nothing", [] { QWidget window; }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<QString> shown;
        int shows = 0;
        EXPECT_NO_THROW(runShowingExceptions(c.body, [&](const QString& m) {
            shown = m;
            ++shows;
        }));
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(shows, c.shown ? 1 : 0);
    }
}
