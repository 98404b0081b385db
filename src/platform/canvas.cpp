#include "platform/canvas.h"

#include "platform/canvas_raster.h"
#include "platform/file_writing.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

#ifdef FLOCKWORK_TSAN
extern "C" void __tsan_read_range(void* addr, long size);
#endif

QColor toQColor(Colour c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

Colour fromQColor(QColor c)
{
    return Colour(c.red()) | (Colour(c.green()) << 8) | (Colour(c.blue()) << 16);
}

void ChangedTiles::resize(int width, int height)
{
    width_ = width;
    height_ = height;
    rows_ = (height + tileSize - 1) / tileSize;
    const int columns = (width + tileSize - 1) / tileSize;
    words_ = (columns + 63) / 64;
    bits_.assign(std::size_t(rows_) * words_, 0);
    mark(0, 0, width - 1, height - 1);
}

// Called for every glyph drawn or erased: a glyph spans a tile or two, so the
// usual case is one word per row.
void ChangedTiles::mark(long long left, long long top, long long right, long long bottom)
{
    if (right < 0 || bottom < 0 || left >= width_ || top >= height_ || left > right || top > bottom)
        return;
    const unsigned c0 = unsigned(std::max(left, 0LL)) / tileSize;
    const unsigned c1 = unsigned(std::min<long long>(right, width_ - 1)) / tileSize;
    const unsigned r0 = unsigned(std::max(top, 0LL)) / tileSize;
    const unsigned r1 = unsigned(std::min<long long>(bottom, height_ - 1)) / tileSize;
    for (unsigned w = c0 / 64; w <= c1 / 64; ++w) {
        const unsigned from = std::max(c0, w * 64) % 64, to = std::min(c1, w * 64 + 63) % 64;
        const std::uint64_t bits = ((std::uint64_t(2) << (to - from)) - 1) << from;
        std::uint64_t* word = &bits_[std::size_t(r0) * words_ + w];
        for (unsigned r = r0; r <= r1; ++r, word += words_)
            *word |= bits;
    }
}

std::vector<QRect> ChangedTiles::take()
{
    std::vector<QRect> rects;
    for (int r = 0; r < rows_; ++r) {
        const int top = r * tileSize, height = std::min(tileSize, height_ - top);
        std::uint64_t* row = &bits_[std::size_t(r) * words_];
        const auto addRun = [&](int from, int to) {
            const int left = from * tileSize;
            rects.emplace_back(left, top, std::min(to * tileSize, width_) - left, height);
        };
        int runStart = -1, runEnd = -1;
        for (int word = 0; word < words_; ++word) {
            for (std::uint64_t bits = row[word]; bits != 0; bits &= bits - 1) {
                const int c = word * 64 + std::countr_zero(bits);
                if (runStart >= 0 && c - runEnd > joinGap) {
                    addRun(runStart, runEnd);
                    runStart = -1;
                }
                if (runStart < 0)
                    runStart = c;
                runEnd = c + 1;
            }
            row[word] = 0;
        }
        if (runStart >= 0)
            addRun(runStart, runEnd);
    }
    return rects;
}

namespace {

inline void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

/// A counter that one thread moves on and another waits for. The other side
/// usually answers within microseconds, so a waiter spins a little before it
/// sleeps; the mover wakes sleepers only when there are any.
class Progress {
public:
    std::uint32_t load() const { return value_.load(std::memory_order_acquire); }

    /// Without waking anyone: for steps that a wake() soon follows.
    void quietlySet(std::uint32_t v) { value_.store(v, std::memory_order_release); }

    void wake()
    {
        // Pairs with the sleeper's count-then-check: either it sees the new value
        // or this sees it counted, and takes the lock it waits under.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (sleepers_.load(std::memory_order_seq_cst) > 0) {
            std::lock_guard lock(mutex_);
            moved_.notify_all();
        }
    }

    void set(std::uint32_t v)
    {
        quietlySet(v);
        wake();
    }

    /// Returns the counter once it differs from `seen`, spinning for up to `spin` first.
    std::uint32_t awaitChange(std::uint32_t seen, std::chrono::microseconds spin = std::chrono::microseconds(50))
    {
        const auto giveUp = std::chrono::steady_clock::now() + spin;
        for (int i = 1;; ++i) {
            const std::uint32_t now = load();
            if (now != seen)
                return now;
            if (i % 64 == 0 && std::chrono::steady_clock::now() > giveUp)
                break;
            relax();
        }
        std::unique_lock lock(mutex_);
        sleepers_.fetch_add(1, std::memory_order_seq_cst);
        std::uint32_t now;
        while ((now = value_.load(std::memory_order_seq_cst)) == seen)
            moved_.wait(lock);
        sleepers_.fetch_sub(1, std::memory_order_seq_cst);
        return now;
    }

private:
    alignas(64) std::atomic<std::uint32_t> value_{0};
    std::atomic<int> sleepers_{0};
    std::mutex mutex_;
    std::condition_variable moved_;
};

} // namespace

/// Carries out a bitmap's drawing calls, in the order they were made, on a thread
/// of its own: a step goes on with its next agent while the last one's glyph is
/// being drawn. The bitmap's owner makes the calls; nothing else touches the
/// pixels or the changed tiles until finish() has returned.
class Bitmap::Drawer {
public:
    explicit Drawer(ChangedTiles& changes) : changes_(changes) { thread_ = std::thread([this] { run(); }); }

    ~Drawer()
    {
        DrawCall stop;
        stop.kind = DrawCall::Stop;
        push(stop);
        publish();
        thread_.join();
    }

    /// Only while nothing is queued.
    void setTarget(const RasterTarget& target) { target_ = target; }

    void push(const DrawCall& call)
    {
        if (next_ - knownDone_ >= ringSize) {
            knownDone_ = done_.load();
            if (next_ - knownDone_ >= ringSize) {
                publish();
                while (next_ - knownDone_ >= ringSize)
                    knownDone_ = done_.awaitChange(knownDone_);
            }
        }
        ring_[next_ % ringSize] = call;
        ++next_;
        // Handing calls over a few at a time keeps the two threads from passing
        // the counter's cache line back and forth on every glyph.
        if (next_ - published_ >= handOver)
            publish();
    }

    /// Returns when every call pushed so far has been carried out.
    void finish()
    {
        if (knownDone_ == next_)
            return;
        // Whoever waits for the pixels is about to show them: the window system
        // then wants the other core more than this thread's spinning does.
        finishing_.store(true, std::memory_order_relaxed);
        publish();
        while (knownDone_ != next_)
            knownDone_ = done_.awaitChange(knownDone_);
    }

private:
    static constexpr std::uint32_t ringSize = 1024, handOver = 16;

    void publish()
    {
        if (published_ != next_) {
            published_ = next_;
            queued_.set(next_);
        }
    }

    void run()
    {
        std::uint32_t done = 0;
        for (;;) {
            const bool finished = finishing_.exchange(false, std::memory_order_relaxed);
            const std::uint32_t queued =
                queued_.awaitChange(done, std::chrono::microseconds(finished ? 0 : 50));
            for (; done != queued; ++done) {
                const DrawCall& call = ring_[done % ringSize];
                if (call.kind == DrawCall::Stop)
                    return;
                carryOut(call, target_, changes_);
                done_.quietlySet(done + 1);
            }
            done_.wake();
        }
    }

    ChangedTiles& changes_;
    RasterTarget target_;
    DrawCall ring_[ringSize];
    // The caller's side.
    std::uint32_t next_ = 0, published_ = 0, knownDone_ = 0;
    Progress queued_, done_;
    std::atomic<bool> finishing_{false};
    std::thread thread_;
};

void Canvas::polygon(const Point* points, int count)
{
    constexpr int maxPoints = 64;
    if (count < 2 || owner_->empty())
        return;
    count = std::min(count, maxPoints);
    const bool fill = brushStyle == BrushStyle::Solid;
    if (count > DrawCall::maxCorners) {
        drawPolygon(owner_->readyTarget(), owner_->changes_, points, count, width(), fill, toArgb(brushColour),
                    toArgb(penColour));
        return;
    }
    DrawCall call;
    call.kind = DrawCall::Polygon;
    call.fill = fill;
    call.count = std::uint8_t(count);
    call.penWidth = width();
    call.pen = toArgb(penColour);
    call.brush = toArgb(brushColour);
    std::copy(points, points + count, call.points);
    owner_->submit(call);
}

void Canvas::moveTo(int x, int y) { penPos_ = {x, y}; }

void Canvas::lineTo(int x, int y)
{
    if (!owner_->empty()) {
        DrawCall call;
        call.kind = DrawCall::Line;
        call.penWidth = width();
        call.pen = toArgb(penColour);
        call.points[0] = penPos_;
        call.points[1] = {x, y};
        owner_->submit(call);
    }
    penPos_ = {x, y};
}

void Canvas::rectangle(int left, int top, int right, int bottom)
{
    if (owner_->empty() || right <= left || bottom <= top)
        return;
    DrawCall call;
    call.kind = DrawCall::Rectangle;
    call.fill = brushStyle == BrushStyle::Solid;
    call.penWidth = width();
    call.pen = toArgb(penColour);
    call.brush = toArgb(brushColour);
    call.points[0] = {left, top};
    call.points[1] = {right, bottom};
    owner_->submit(call);
}

void Canvas::ellipse(int left, int top, int right, int bottom)
{
    if (owner_->empty() || right <= left || bottom <= top)
        return;
    if (right <= 0 || bottom <= 0 || left >= owner_->width() || top >= owner_->height())
        return;
    owner_->finishDrawing();
    // The painter's pen reaches half its width beyond the box.
    owner_->changes_.mark((long long)left - width(), (long long)top - width(), (long long)right + width(),
                   (long long)bottom + width());
    QPainter p(&owner_->image_);
    p.setRenderHint(QPainter::Antialiasing, false);
    QPen qpen(toQColor(penColour));
    qpen.setWidth(width());
    p.setPen(qpen);
    if (brushStyle == BrushStyle::Solid)
        p.setBrush(toQColor(brushColour));
    else
        p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRect(left, top, right - left - 1, bottom - top - 1));
    p.end();
    // The painter may have detached the pixels from a copy.
    owner_->targetReady_ = false;
}

namespace {
bool drawingThreads = true;
} // namespace

Bitmap::Bitmap() : canvas_(this) { drawerTried_ = !drawingThreads; }

void Bitmap::drawOnCallersThread() { drawingThreads = false; }

Bitmap::~Bitmap() = default;

void Bitmap::finishDrawing() const
{
    if (drawer_)
        drawer_->finish();
}

const RasterTarget& Bitmap::readyTarget()
{
    finishDrawing();
    if (!targetReady_) {
        // Fetching the pixels for writing detaches them from any copy made of image().
        target_ = RasterTarget{};
        if (!image_.isNull()) {
            target_.bits = reinterpret_cast<std::uint32_t*>(image_.bits());
            target_.stride = image_.bytesPerLine() / 4;
            target_.w = image_.width();
            target_.h = image_.height();
        }
        if (drawer_)
            drawer_->setTarget(target_);
        targetReady_ = true;
    }
    return target_;
}

void Bitmap::submit(const DrawCall& call)
{
#ifdef FLOCKWORK_TSAN
    drawnSinceHandOver_ = true;
#endif
    if (!drawerTried_) {
        drawerTried_ = true;
        try {
            drawer_ = std::make_unique<Drawer>(changes_);
        } catch (const std::system_error&) {
            // No thread to be had: the calls are carried out as they come.
        }
        targetReady_ = false;
    }
    if (!targetReady_)
        readyTarget();
    if (drawer_)
        drawer_->push(call);
    else
        carryOut(call, target_, changes_);
}

const QImage& Bitmap::image() const
{
    finishDrawing();
#ifdef FLOCKWORK_TSAN
    // Qt reads the pixels out of ThreadSanitizer's sight, in uninstrumented code and
    // at times on pooled threads that the caller waits for through futexes. Reading
    // them all here, where they are handed over, checks every pixel the caller may
    // read against the drawing thread's writes. Until the next call to draw the
    // drawing thread writes nothing, so one read per hand-off is enough.
    if (drawnSinceHandOver_ && !image_.isNull())
        __tsan_read_range(const_cast<uchar*>(image_.constBits()), long(image_.sizeInBytes()));
    drawnSinceHandOver_ = false;
#endif
    // The caller may keep a copy, which the next drawing must not write into.
    targetReady_ = false;
    return image_;
}

std::vector<QRect> Bitmap::takeChanges()
{
    finishDrawing();
    return changes_.take();
}

void Bitmap::setSize(int width, int height)
{
    finishDrawing();
    if (width < 0)
        width = 0;
    if (height < 0)
        height = 0;
    QImage next(width, height, QImage::Format_RGB32);
    next.fill(Qt::white);
    if (!image_.isNull()) {
        QPainter p(&next);
        p.drawImage(0, 0, image_);
    }
    image_ = std::move(next);
    width_ = image_.width();
    height_ = image_.height();
    targetReady_ = false;
    changes_.resize(width_, height_);
}

Colour Bitmap::pixel(int x, int y) const
{
    finishDrawing();
    if (x < 0 || y < 0 || x >= image_.width() || y >= image_.height())
        return 0;
    return fromQColor(QColor::fromRgb(image_.pixel(x, y)));
}

bool Bitmap::saveToFile(const QString& path, QString& reason) const
{
    finishDrawing();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, path.endsWith(".png", Qt::CaseInsensitive) ? "PNG" : "BMP");
    if (image_.isNull() || !writer.write(image_)) {
        reason = writer.errorString();
        return false;
    }
    return writeWholeFile(path, bytes, reason);
}

void Bitmap::release()
{
    finishDrawing();
    image_ = QImage();
    width_ = height_ = 0;
    targetReady_ = false;
    changes_.resize(0, 0);
}
