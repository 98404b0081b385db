#include "platform/controls.h"

#include <QTextDocument>
#include <gtest/gtest.h>

TEST(Memo, ALongLogKeepsItsHeadingAndOnlyTheNewestLines)
{
    Memo memo(nullptr, {"Tag Note Direction"});
    memo.setLineLimit(50);
    for (int i = 0; i < 3000; ++i)
        memo.addLine(QString::number(i));
    const QStringList lines = memo.toPlainText().split('\n');
    ASSERT_EQ(lines.size(), memo.lineCount());
    EXPECT_LE(lines.size(), 50);
    EXPECT_GE(lines.size(), 45) << "at most the oldest tenth goes at once";
    EXPECT_EQ(lines.first(), "Tag Note Direction");
    // Below the heading, an unbroken run of the newest lines.
    for (int i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], QString::number(3000 - lines.size() + i)) << "line " << i;
    // An undo history would keep every dropped line alive.
    EXPECT_EQ(memo.document()->availableUndoSteps(), 0);
}
