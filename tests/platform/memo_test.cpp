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
    EXPECT_EQ(memo.lineCount(), 50);
    ASSERT_EQ(lines.size(), 50);
    EXPECT_EQ(lines.first(), "Tag Note Direction");
    EXPECT_EQ(lines[1], "2951");
    EXPECT_EQ(lines.last(), "2999");
    // An undo history would keep every dropped line alive.
    EXPECT_EQ(memo.document()->availableUndoSteps(), 0);
}
