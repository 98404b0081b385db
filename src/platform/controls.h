#pragma once

// Controls that behave like the panel's original toolkit: a value set from code
// is clamped to the control's range, and the handler runs at once, before the
// setter returns, only when the clamped value differs from the current one.

#include "platform/canvas.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

class QRadioButton;
class RunClock;

using Handler = std::function<void()>;

class TrackBar : public QSlider {
public:
    TrackBar(QWidget* parent, int min, int max, int position, int frequency);
    int position() const { return position_; }
    int min() const { return minimum(); }
    int max() const { return maximum(); }
    void setPosition(int value);
    void setMax(int value);
    Handler onChange;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void userValue(int value);
    /// Every gesture (drag, click in the channel, key) ends with one more notification of the final value.
    void closeGesture();
    int position_;
    bool pressed_ = false;
    int gestureKey_ = 0;
};

class RadioGroup : public QGroupBox {
public:
    RadioGroup(QWidget* parent, const QString& caption, const QStringList& items, int columns,
               int itemIndex);
    int itemIndex() const { return itemIndex_; }
    int count() const { return int(buttons_.size()); }
    /// -1 clears the selection; a number beyond the last item selects the last.
    void setItemIndex(int index);
    QRadioButton* button(int index) const { return buttons_.at(index); }
    Handler onClick;

protected:
    /// Arrow keys on an item move the selection to the previous or next item, round the group.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showSelection();
    /// Selects an item as a user's click does: the handler runs only on a change.
    void userSelect(int index);
    std::vector<QRadioButton*> buttons_;
    int itemIndex_;
};

class Edit : public QLineEdit {
public:
    Edit(QWidget* parent, const QString& text, bool digitsOnly = false);
    /// Runs on every change of the text, also from code.
    Handler onChange;
    /// A left press and release on the edit; the second press of a double-click is no click.
    Handler onClick;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};

class Button : public QPushButton {
public:
    Button(QWidget* parent, const QString& caption);
    Handler onClick;
};

/// A panel used as a button: a click is a left press and release on it.
class Panel : public QLabel {
public:
    Panel(QWidget* parent, const QString& caption, QColor background, QColor text, bool bold);
    Handler onClick;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    /// The second press of a double-click: a click of its own.
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};

/// A filled rectangle with an outline.
class Shape : public QWidget {
public:
    Shape(QWidget* parent, QColor fill, QColor outline);
    void setFill(QColor fill);
    QColor fill() const { return fill_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_, outline_;
};

class Memo : public QPlainTextEdit {
public:
    Memo(QWidget* parent, const QStringList& lines);
    void addLine(const QString& line);
    int lineCount() const { return document()->blockCount(); }
    /// Past `limit` lines the oldest tenth but the first line goes, so a log kept for hours
    /// stays small and keeps its heading. Turns undo off: its history would grow without bound.
    void setLineLimit(int limit);

private:
    int lineLimit_ = 0;
};

class Label : public QLabel {
public:
    Label(QWidget* parent, const QString& caption);
};

class GroupBox : public QGroupBox {
public:
    GroupBox(QWidget* parent, const QString& caption);
};

/// A timer whose ticks that fall due while the thread is busy are not queued up.
/// It ticks on the wall clock until it is put on a run's own clock.
class Timer {
public:
    explicit Timer(int intervalMs);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    void setInterval(int ms);
    int interval() const { return interval_; }
    /// Enabling an enabled timer changes nothing; enabling a disabled one starts its interval afresh.
    void setEnabled(bool enabled);
    bool enabled() const;
    /// Time to the next tick; -1 while disabled.
    int remainingMs() const;
    /// From now on ticks only as `clock` moves on, which must outlive the timer's use;
    /// an enabled timer starts its interval afresh there.
    void runOn(RunClock& clock);
    Handler onTimer;

private:
    friend class RunClock;
    QTimer timer_;
    int interval_;
    RunClock* clock_ = nullptr;
    bool clockEnabled_ = false;
    /// When the next tick falls due, in the clock's units.
    long long due_ = 0;
    /// Which of the clock's timers was started last: ties tick in the order started.
    unsigned long long started_ = 0;
};

/// Lets the application handle every pending event.
void processMessages();
void sleepMs(int ms);

/// Colours the panel's widgets are drawn in.
namespace panelColours {
inline const QColor panel{75, 94, 101};
inline const QColor group{116, 141, 152};
inline const QColor subgroup{55, 69, 74};
inline const QColor echo{241, 235, 216};
}

/// The display: shows a bitmap from its last copy on, and reports presses and moves.
class PaintBox : public QWidget {
public:
    explicit PaintBox(QWidget* parent);
    /// Shows the bitmap; lines drawn since the previous copy go away. Repaints
    /// only what was drawn on since the previous copy. The display paints straight
    /// from the bitmap, which must outlive it: a repaint between two copies shows
    /// the bitmap as it is then.
    void copyFrom(Bitmap& bitmap);
    /// Shows the window's black background until the next copy.
    void blank();
    /// A full-width line over the shown picture, until the next copy.
    void drawRowLine(int row, QColor colour);
    bool isBlank() const { return blank_; }
    /// A red dot and `text` in the top right corner, over the picture and never in it;
    /// none while the text is empty.
    void setBadge(const QString& text);
    QRect badgeRect() const;
    /// Each copy shares the whole bitmap, so that the next drawing on it copies
    /// it, and repaints the whole display: the baseline the display benchmark
    /// holds the incremental copy against.
    bool fullRepaint = false;

    /// Shift 1, Alt 2, Ctrl 4, left 8, right 16, middle 32, double-click 64.
    std::function<void(int shift, int x, int y)> onMouseDown;
    std::function<void(int x, int y)> onMouseMove;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void press(QMouseEvent* event, int mark);
    /// The frame shown, or none while fullRepaint shows its copy.
    Bitmap* source_ = nullptr;
    /// The whole-frame copy of fullRepaint.
    QImage sharedCopy_;
    bool blank_ = true;
    std::vector<std::pair<int, QColor>> rowLines_;
    QString badge_;
};

/// The modifier and button set of a mouse event as one number, as the gestures read it.
int shiftCode(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);
