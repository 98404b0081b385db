/*
 * Builds controls on Qt widgets and reports what happens to them through callback fields, which
 * may be left unset. TrackBar and RadioGroup keep their own copy of the value and compare new ones
 * against it, so that an unchanged value is not taken for a change. Timer runs on its own QTimer
 * until runOn() moves it to a RunClock, which then holds a pointer to it. PaintBox shows a Bitmap
 * in two steps: copyFrom() works out which area is stale, and paintEvent() later reads the pixels
 * for that area.
 */
#include "platform/controls.h"
#include "platform/run_clock.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>
#include <utility>

TrackBar::TrackBar(QWidget* parent, int min, int max, int position, int frequency)
    : QSlider(Qt::Horizontal, parent), position_(position)
{
    setRange(min, max);
    setTickInterval(frequency);
    setTickPosition(QSlider::TicksBelow);
    setValue(position);
    // The slider clamps to its range, so the value is read back: with a range of 1 to 10, a
    // position of 50 becomes 10. The signal is connected only after this, so setting up calls no
    // onChange.
    position_ = value();
    connect(this, &QSlider::valueChanged, this, [this](int v) { userValue(v); });
}

// Calls onChange even though the value may not have moved since the last call: a drag reports
// every new value through userValue() and then once more when it ends.
void TrackBar::closeGesture()
{
    if (onChange)
        onChange();
}

void TrackBar::mousePressEvent(QMouseEvent* event)
{
    QSlider::mousePressEvent(event);
    // The slider accepts the buttons it acts on; others are no gesture of its own.
    pressed_ = pressed_ || event->isAccepted();
}

void TrackBar::mouseReleaseEvent(QMouseEvent* event)
{
    QSlider::mouseReleaseEvent(event);
    // With several buttons down, the gesture lasts until the last one is up.
    if (pressed_ && event->buttons() == Qt::NoButton) {
        pressed_ = false;
        closeGesture();
    }
}

void TrackBar::keyPressEvent(QKeyEvent* event)
{
    QSlider::keyPressEvent(event);
    // A second accepted key pressed while the first is held takes its place, and then only letting
    // go of the second ends the gesture.
    if (event->isAccepted())
        gestureKey_ = event->key();
}

void TrackBar::keyReleaseEvent(QKeyEvent* event)
{
    QSlider::keyReleaseEvent(event);
    // A held key repeats its presses; the gesture ends when it is let go.
    if (!event->isAutoRepeat() && gestureKey_ != 0 && event->key() == gestureKey_) {
        gestureKey_ = 0;
        closeGesture();
    }
}

void TrackBar::userValue(int value)
{
    if (value == position_)
        return;
    position_ = value;
    if (onChange)
        onChange();
}

// Unlike setMax(), this reports the change. The slider's own signal is blocked, so onChange runs
// once, from here, with position_ and the slider already agreeing. A value that clamps to the
// present position, such as 15 at the top of a 0 to 10 range, calls nothing.
void TrackBar::setPosition(int value)
{
    value = std::clamp(value, minimum(), maximum());
    if (value == position_)
        return;
    position_ = value;
    {
        QSignalBlocker block(this);
        setValue(value);
    }
    if (onChange)
        onChange();
}

// Lowers the position along with the maximum but calls no onChange; a caller that depends on the
// position has to look at it afterwards.
void TrackBar::setMax(int value)
{
    QSignalBlocker block(this);
    setMaximum(value);
    if (position_ > maximum()) {
        setValue(maximum());
        position_ = maximum();
    }
}

RadioGroup::RadioGroup(QWidget* parent, const QString& caption, const QStringList& items,
                       int columns, int itemIndex)
    : QGroupBox(caption, parent), itemIndex_(-1)
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 2, 2, 2);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(0);
    if (columns < 1)
        columns = 1;
    // Rounded up, and the items then run down the columns: 5 items in 2 columns give 3 rows, with
    // items 0 to 2 in the first column and 3 and 4 in the second.
    const int rows = (int(items.size()) + columns - 1) / columns;
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        // Exclusivity is ours: a group may show no selection at all (item -1).
        b->setAutoExclusive(false);
        buttons_.push_back(b);
        grid->addWidget(b, rows ? i % rows : 0, rows ? i / rows : 0);
        b->installEventFilter(this);
        // Connected to clicked, which setChecked() does not emit, so showSelection() cannot lead
        // back into userSelect().
        connect(b, &QRadioButton::clicked, this, [this, i] { userSelect(i); });
    }
    itemIndex_ = std::clamp(itemIndex, -1, int(items.size()) - 1);
    showSelection();
}

void RadioGroup::userSelect(int index)
{
    if (index == itemIndex_) {
        // Without auto-exclusivity, a click on the selected button unchecks it; this checks it
        // again, and as the selection is unchanged onClick is not called.
        showSelection();
        return;
    }
    itemIndex_ = index;
    showSelection();
    if (onClick)
        onClick();
}

// Sees the buttons' key presses before they do. Arrow keys move focus and selection together and
// stop here, so that Qt's own arrow handling does not act as well; other keys go on to the button.
bool RadioGroup::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QGroupBox::eventFilter(watched, event);
    const auto at = std::find(buttons_.begin(), buttons_.end(), watched);
    if (at == buttons_.end())
        return false;
    int step = 0;
    switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left: step = -1; break;
    case Qt::Key_Down:
    case Qt::Key_Right: step = 1; break;
    default: return false;
    }
    // From the item that has the focus, which with no selection need not be a selected one.
    const int count = int(buttons_.size());
    // Adding count keeps the sum from going negative, so both ends wrap: with 3 buttons, Up on the
    // first gives (0 - 1 + 3) % 3 = 2.
    const int next = (int(at - buttons_.begin()) + step + count) % count;
    buttons_[next]->setFocus(Qt::TabFocusReason);
    userSelect(next);
    return true;
}

// Makes the buttons follow itemIndex_, which is the authority on the selection; at -1 none is
// checked.
void RadioGroup::showSelection()
{
    for (int i = 0; i < int(buttons_.size()); ++i) {
        QSignalBlocker block(buttons_[i]);
        buttons_[i]->setChecked(i == itemIndex_);
    }
}

// A change made from code calls onClick just as a user's choice does; the constructor's initial
// index does not. Out-of-range values are clamped, so with 3 buttons 7 selects the last, and
// anything below 0 clears the selection.
void RadioGroup::setItemIndex(int index)
{
    index = std::clamp(index, -1, int(buttons_.size()) - 1);
    if (index == itemIndex_)
        return;
    itemIndex_ = index;
    showSelection();
    if (onClick)
        onClick();
}

Edit::Edit(QWidget* parent, const QString& text, bool digitsOnly) : QLineEdit(text, parent)
{
    // The pattern also matches an empty text, so whoever reads a digits-only edit has to cope with
    // one. The initial text was set before the validator and is not checked by it.
    if (digitsOnly)
        setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), this));
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (onChange)
            onChange();
    });
}

void Edit::mousePressEvent(QMouseEvent* event)
{
    QLineEdit::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        pressed_ = true;
}

void Edit::mouseReleaseEvent(QMouseEvent* event)
{
    QLineEdit::mouseReleaseEvent(event);
    // A left release clears pressed_ wherever it happens, while releases of other buttons leave it
    // alone.
    if (event->button() != Qt::LeftButton || !std::exchange(pressed_, false))
        return;
    // Letting go outside the edit takes the press back.
    if (rect().contains(event->position().toPoint()) && onClick)
        onClick();
}

Button::Button(QWidget* parent, const QString& caption) : QPushButton(caption, parent)
{
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QPushButton::clicked, this, [this] {
        if (onClick)
            onClick();
    });
}

Panel::Panel(QWidget* parent, const QString& caption, QColor background, QColor text, bool bold)
    : QLabel(caption, parent)
{
    setAlignment(Qt::AlignCenter);
    // Without this the label would not paint the Window colour set below.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, background);
    pal.setColor(QPalette::WindowText, text);
    setPalette(pal);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    if (bold) {
        QFont f = font();
        f.setBold(true);
        setFont(f);
    }
}

void Panel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        pressed_ = true;
    else
        QLabel::mousePressEvent(event);
}

// Qt sends a double click in place of the second press; treating it as a press lets two quick
// clicks call onClick twice.
void Panel::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void Panel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pressed_) {
        QLabel::mouseReleaseEvent(event);
        return;
    }
    pressed_ = false;
    // Letting go outside the panel takes the press back.
    if (rect().contains(event->position().toPoint()) && onClick)
        onClick();
}

Shape::Shape(QWidget* parent, QColor fill, QColor outline)
    : QWidget(parent), fill_(fill), outline_(outline)
{
}

void Shape::setFill(QColor fill)
{
    fill_ = fill;
    update();
}

void Shape::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), fill_);
    p.setPen(outline_);
    // A one-pixel outline reaches one pixel beyond the rectangle's size, hence the -1: a widget 10
    // wide is outlined on columns 0 to 9.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

Memo::Memo(QWidget* parent, const QStringList& lines) : QPlainTextEdit(parent)
{
    setPlainText(lines.join('\n'));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

// Appends, then trims once over the limit; a limit below 2 means none. The first line is never
// trimmed, only those after it.
void Memo::addLine(const QString& line)
{
    appendPlainText(line);
    if (lineLimit_ < 2 || lineCount() <= lineLimit_)
        return;
    // A tenth at a time: one edit for many lines keeps the cost of a line low and flat.
    const int keep = std::max(2, lineLimit_ - lineLimit_ / 10);
    QTextCursor oldest(document()->findBlockByNumber(1));
    // With a limit of 100 and 101 lines, keep is 90, so the selection runs from the start of block
    // 1 to the start of block 12 and 11 lines go. As keep is at least 2, the block it ends at
    // exists.
    oldest.setPosition(document()->findBlockByNumber(lineCount() - keep + 1).position(),
                       QTextCursor::KeepAnchor);
    oldest.removeSelectedText();
}

void Memo::setLineLimit(int limit)
{
    lineLimit_ = limit;
    // The undo history would otherwise hold on to the trimmed lines. Lines already over the new
    // limit stay until the next addLine().
    setUndoRedoEnabled(false);
}

Label::Label(QWidget* parent, const QString& caption) : QLabel(caption, parent) {}

GroupBox::GroupBox(QWidget* parent, const QString& caption) : QGroupBox(caption, parent) {}

Timer::Timer(int intervalMs) : interval_(intervalMs)
{
    timer_.setInterval(intervalMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        if (onTimer)
            onTimer();
    });
}

Timer::~Timer()
{
    // The clock has held a plain pointer to this timer since runOn(), which must not outlive it.
    if (clock_)
        clock_->forget(*this);
}

void Timer::setInterval(int ms)
{
    interval_ = ms;
    // Kept on the wall clock's timer too, stopped while on a run's clock: a timer that
    // outlives its clock goes back to it at the interval last set.
    timer_.setInterval(ms);
    // As on the wall clock, a running timer starts its new interval now.
    if (clock_ && clockEnabled_)
        clock_->start(*this);
}

// Enabling a running timer does not restart its interval, on either clock. On a run's clock,
// stopping only drops the flag; the timer stays on the clock's list.
void Timer::setEnabled(bool enabled)
{
    if (clock_) {
        if (enabled == clockEnabled_)
            return;
        clockEnabled_ = enabled;
        if (enabled)
            clock_->start(*this);
        return;
    }
    if (enabled == timer_.isActive())
        return;
    if (enabled)
        timer_.start();
    else
        timer_.stop();
}

bool Timer::enabled() const { return clock_ ? clockEnabled_ : timer_.isActive(); }

int Timer::remainingMs() const
{
    // Gives -1 for a stopped timer, as QTimer::remainingTime() does.
    if (clock_)
        return clockEnabled_ ? clock_->msUntil(due_) : -1;
    return timer_.remainingTime();
}

void Timer::runOn(RunClock& clock)
{
    if (clock_ == &clock)
        return;
    // Read before the QTimer is stopped and clock_ changes, since enabled() depends on both. The
    // early return above keeps a timer from being listed twice on one clock.
    const bool wasEnabled = enabled();
    timer_.stop();
    if (clock_)
        clock_->forget(*this);
    clock_ = &clock;
    clock.timers_.push_back(this);
    clockEnabled_ = wasEnabled;
    if (wasEnabled)
        clock.start(*this);
}

// Event handlers run inside this call, the controls' callbacks among them, so the caller's state
// may have changed when it returns.
void processMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void sleepMs(int ms)
{
    // msleep() takes an unsigned count, so a negative one would turn into an enormous wait.
    if (ms > 0)
        QThread::msleep(ms);
}

// One bit per key or button, added together: Shift with the left button gives 1 + 8 = 9. The
// largest result is 63, which leaves 64 free for PaintBox's double-click mark.
int shiftCode(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons)
{
    int code = 0;
    if (modifiers & Qt::ShiftModifier)
        code |= 1;
    if (modifiers & Qt::AltModifier)
        code |= 2;
    if (modifiers & Qt::ControlModifier)
        code |= 4;
    if (buttons & Qt::LeftButton)
        code |= 8;
    if (buttons & Qt::RightButton)
        code |= 16;
    if (buttons & Qt::MiddleButton)
        code |= 32;
    return code;
}

PaintBox::PaintBox(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Normally keeps only a pointer, so the bitmap must outlive its use here, and a later paint shows
// what has been drawn on it by then. With fullRepaint an image is held instead and the whole
// widget redrawn.
void PaintBox::copyFrom(Bitmap& bitmap)
{
    const std::vector<QRect> changed = bitmap.takeChanges();
    QRegion dirty;
    // Row lines lie over the picture and are not in the bitmap's changes, so their rows have to be
    // repainted to wipe them.
    for (const auto& line : rowLines_)
        dirty += QRect(0, line.first, width(), 1);
    rowLines_.clear();
    if (fullRepaint) {
        sharedCopy_ = bitmap.image();
        source_ = nullptr;
        blank_ = false;
        update();
        return;
    }
    if (blank_ || source_ != &bitmap) {
        // The changes are relative to this bitmap's last frame; after a blank or another source
        // the screen does not hold that frame, so everything is redrawn.
        dirty = rect();
    } else {
        QRegion region;
        region.setRects(changed.data(), int(changed.size()));
        dirty += region;
    }
    source_ = &bitmap;
    sharedCopy_ = QImage();
    blank_ = false;
    update(dirty);
}

// source_ stays set, and blank_ makes the next copyFrom() from the same bitmap repaint everything.
void PaintBox::blank()
{
    blank_ = true;
    rowLines_.clear();
    update();
}

// The line is kept and drawn by paintEvent(), so it survives repaints until the next copyFrom() or
// blank().
void PaintBox::drawRowLine(int row, QColor colour)
{
    rowLines_.emplace_back(row, colour);
    update(0, row, width(), 1);
}

void PaintBox::setBadge(const QString& text)
{
    if (text == badge_)
        return;
    badge_ = text;
    // The badge's box does not depend on its text, so this one area covers both the old badge and
    // the new, or its removal.
    update(badgeRect());
}

QRect PaintBox::badgeRect() const
{
    const int w = 120, h = 28, margin = 12;
    // Anchored to the top right: in a widget 400 wide it starts at column 400 - 120 - 12 = 268.
    return QRect(width() - w - margin, margin, w, h);
}

void PaintBox::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    // Reading the frame waits for the drawing still under way on it.
    const QImage& image = source_ ? source_->image() : sharedCopy_;
    if (blank_ || image.isNull()) {
        for (const QRect& r : event->region())
            p.fillRect(r, Qt::black);
    } else {
        // The same rectangle serves as source and target, so the picture is shown unscaled from
        // the top left corner.
        for (const QRect& r : event->region())
            p.drawImage(r.topLeft(), image, r);
        for (const auto& [row, colour] : rowLines_) {
            p.setPen(colour);
            p.drawLine(0, row, width(), row);
        }
    }
    // Comes last, and over a blank field too. The translucent backing blends with what was just
    // painted beneath it.
    if (!badge_.isEmpty()) {
        // Dark behind it, so that it reads over a white flock as well as over the black field.
        const QRect r = badgeRect();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 160));
        p.drawRoundedRect(r, 6, 6);
        p.setBrush(QColor(230, 30, 30));
        p.drawEllipse(QPoint(r.left() + 16, r.center().y() + 1), 7, 7);
        p.setPen(Qt::white);
        p.drawText(r.adjusted(30, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, badge_);
    }
}

// The buttons include the one just pressed, so a left double click without modifiers reports 8 +
// 64 = 72.
void PaintBox::press(QMouseEvent* event, int mark)
{
    if (onMouseDown)
        onMouseDown(shiftCode(event->modifiers(), event->buttons()) | mark,
                    int(event->position().x()), int(event->position().y()));
}

void PaintBox::mousePressEvent(QMouseEvent* event) { press(event, 0); }

void PaintBox::mouseDoubleClickEvent(QMouseEvent* event) { press(event, 64); }

void PaintBox::mouseMoveEvent(QMouseEvent* event)
{
    // Mouse tracking is on, so this also runs while no button is down.
    if (onMouseMove)
        onMouseMove(int(event->position().x()), int(event->position().y()));
}
