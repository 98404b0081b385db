#include "media/video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cmath>
#include <condition_variable>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#ifdef FLOCKWORK_TSAN
extern "C" void __tsan_read_range(void* addr, long size);
#endif

namespace {

// QImage::Format_RGB32 is the word 0xffRRGGBB, so its bytes in memory are B, G, R, X here.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "RGB32 frames are handed to FFmpeg as bgr0");

/// Frames waiting for the encoding thread. Two or three keep both threads busy; more
/// would only let the recording lag further behind the display, 8 MB a full-HD frame.
constexpr std::size_t queueCapacity = 3;

QString ffmpegError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

bool codecThreads = true;

/// How each format is written.
struct Recipe {
    const char* muxer;
    const char* encoder;
    AVPixelFormat pixels;
    /// yuv420p keeps one colour sample for each 2 x 2 pixels, so the picture must be of even size.
    bool evenSize;
};

Recipe recipeFor(VideoFormat format)
{
    switch (format) {
    case VideoFormat::Mp4:
        return {"mp4", "libx264", AV_PIX_FMT_YUV420P, true};
    case VideoFormat::WebM:
        return {"webm", "libvpx-vp9", AV_PIX_FMT_YUV420P, true};
    case VideoFormat::Mkv:
        break;
    }
    // FFV1 stores the frame's own bytes, so every decoded pixel is the one given.
    return {"matroska", "ffv1", AV_PIX_FMT_BGR0, false};
}

/// What each encoder is told. The simulation waits for the encoder, so the encoder
/// must leave it room on two cores: for a full-HD flock at 60 frames a second x264's
/// "ultrafast" takes about 14 ms of processor time a frame (swscale's conversion
/// included), "superfast" about 23 ms, 1.4 of the two cores, and "veryfast" 33 ms.
/// The price is the file: about 60 kB a frame at crf 23 against 32 kB.
void chooseSettings(VideoFormat format, AVCodecContext* codec, AVDictionary** options, int framesPerSecond)
{
    switch (format) {
    case VideoFormat::Mp4:
        av_dict_set(options, "preset", "ultrafast", 0);
        av_dict_set(options, "crf", "23", 0);
        // A key frame every second and nowhere else, each starting a fragment of the
        // file: a file cut off loses at most the last second.
        codec->gop_size = framesPerSecond;
        av_dict_set(options, "sc_threshold", "0", 0);
        break;
    case VideoFormat::WebM:
        av_dict_set(options, "deadline", "realtime", 0);
        av_dict_set(options, "cpu-used", "8", 0);
        av_dict_set(options, "row-mt", "1", 0);
        av_dict_set(options, "lag-in-frames", "0", 0);
        av_dict_set(options, "crf", "32", 0);
        codec->bit_rate = 0;
        codec->gop_size = 2 * framesPerSecond;
        break;
    case VideoFormat::Mkv:
        // Version 3 cuts each frame into slices that the encoder's threads share and
        // checks each slice with a CRC. Slices differ in cost (a flock is uneven), so
        // sixteen spread over the threads far better than four: half again as many
        // frames a second for the same processor time. A slice needs a few pixels
        // each way.
        av_dict_set(options, "level", "3", 0);
        codec->slices = codec->width >= 16 && codec->height >= 16 ? 16 : 1;
        break;
    }
    if (format != VideoFormat::Mkv) {
        // swscale below converts with these coefficients, limited range; the tags
        // tell players to convert back the same way.
        codec->colorspace = AVCOL_SPC_BT709;
        codec->color_primaries = AVCOL_PRI_BT709;
        codec->color_trc = AVCOL_TRC_BT709;
        codec->color_range = AVCOL_RANGE_MPEG;
    }
    codec->thread_count = codecThreads ? 0 : 1;
}

} // namespace

struct VideoEncoder::Impl {
    ~Impl() { release(); }

    bool open(const QString& path, VideoFormat format, int width, int height, int framesPerSecond,
              QString& reason);
    void release();
    void run();
    bool encode(const QImage& frame, QString& error);
    bool writePackets(QString& error);
    /// Writes `p` to the file; notes how much of it is whole after the write.
    int write(AVPacket* p);
    void fail(const QString& error);
    /// Moves what the caller queued of the sound to the encoding thread's side; under the mutex.
    void takeSound()
    {
        pendingLeft.insert(pendingLeft.end(), soundLeft.begin(), soundLeft.end());
        pendingRight.insert(pendingRight.end(), soundRight.begin(), soundRight.end());
        soundLeft.clear();
        soundRight.clear();
    }
    /// Only a file of our own goes; a device or a file that was there before stays.
    void removeCreatedFile()
    {
        if (createdFile && QFileInfo(path).isFile())
            QFile::remove(path);
    }

    // The file and the encoder: the caller's thread sets them up in start, the
    // encoding thread alone uses them until finish has joined it.
    AVFormatContext* muxer = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* picture = nullptr;
    AVPacket* packet = nullptr;
    /// The frame on a black field of the even size, for yuv420p; null when the size is even.
    QImage padded;
    QString path;
    QString encoderName;
    int width = 0, height = 0;
    long long nextPts = 0;
    bool headerWritten = false;
    /// The file did not exist before start: a failed start may take it away again.
    bool createdFile = false;
    /// An MP4 is cut back to its last whole fragment when a write fails (see open).
    bool cutBackOnFailure = false;
    /// The bytes on disk after the last write that went through whole.
    long long wholeBytes = 0;
    bool writeFailed = false;
    std::thread worker;

    // Shared by both threads, under the mutex.
    std::mutex mutex;
    std::condition_variable wake;  ///< a frame was queued, or the recording is closing
    std::condition_variable room;  ///< the queue has room, or encoding failed
    std::deque<QImage> queue;
    /// Frames that the encoding thread is done with. The caller's thread drops them, so
    /// that a frame's pixels are only ever let go on the thread that shared them: the
    /// bitmap they came from then sees the last reference go before it draws again.
    std::vector<QImage> done;
    bool closing = false;
    bool failed = false;
    QString failure;

    // The caller's thread only.
    bool recording = false;
    long long accepted = 0;

    // The sound track, when there is one: set up in open, then the encoding thread's.
    bool openSound(VideoFormat format, QString& reason);
    /// Encodes whole codec frames of what is pending; with `flush`, the rest and the
    /// encoder's delay too.
    bool encodeSound(bool flush, QString& error);
    bool writeSoundPackets(QString& error);
    bool withSound = false;
    AVCodecContext* soundCodec = nullptr;
    AVStream* soundStream = nullptr;
    AVFrame* soundFrame = nullptr;
    AVPacket* soundPacket = nullptr;
    long long nextSoundPts = 0;
    /// Samples taken from the queue and not yet encoded, the encoding thread's.
    std::vector<float> pendingLeft, pendingRight;
    /// Samples queued by the caller, under the mutex.
    std::vector<float> soundLeft, soundRight;
};

void VideoEncoder::Impl::release()
{
    if (muxer) {
        if (muxer->pb)
            avio_closep(&muxer->pb);
        avformat_free_context(muxer);
        muxer = nullptr;
    }
    avcodec_free_context(&codec);
    sws_freeContext(scaler);
    scaler = nullptr;
    av_frame_free(&picture);
    av_packet_free(&packet);
    avcodec_free_context(&soundCodec);
    av_frame_free(&soundFrame);
    av_packet_free(&soundPacket);
}

bool VideoEncoder::Impl::open(const QString& path_, VideoFormat format, int width_, int height_,
                              int framesPerSecond, QString& reason)
{
    path = path_;
    width = width_;
    height = height_;
    if (width <= 0 || height <= 0 || av_image_check_size(unsigned(width), unsigned(height), 0, nullptr) < 0) {
        reason = QStringLiteral("A video cannot be %1 x %2 pixels.").arg(width).arg(height);
        return false;
    }
    if (framesPerSecond <= 0) {
        reason = QStringLiteral("A video cannot have %1 frames per second.").arg(framesPerSecond);
        return false;
    }
    // The encoders' statistics and notes would fill the terminal of every recording;
    // errors still show, and a program that chose another level keeps it.
    if (av_log_get_level() == AV_LOG_INFO)
        av_log_set_level(AV_LOG_ERROR);
    const Recipe recipe = recipeFor(format);
    encoderName = QString::fromLatin1(recipe.encoder);
    const AVCodec* encoder = avcodec_find_encoder_by_name(recipe.encoder);
    if (!encoder) {
        reason = QStringLiteral("This FFmpeg has no %1 encoder, which a %2 video needs.")
                     .arg(encoderName, path.mid(path.lastIndexOf('.')));
        return false;
    }
    // "file:" keeps a colon in the name from being read as a protocol.
    const QByteArray url = "file:" + QFile::encodeName(path);
    int r = avformat_alloc_output_context2(&muxer, nullptr, recipe.muxer, url.constData());
    if (r < 0) {
        reason = QStringLiteral("Cannot write a %1 file: %2.").arg(recipe.muxer, ffmpegError(r));
        return false;
    }

    // Odd sizes are padded to even with black on the right and at the bottom.
    const int codedWidth = recipe.evenSize ? (width + 1) & ~1 : width;
    const int codedHeight = recipe.evenSize ? (height + 1) & ~1 : height;
    codec = avcodec_alloc_context3(encoder);
    packet = av_packet_alloc();
    picture = av_frame_alloc();
    if (!codec || !packet || !picture) {
        reason = QStringLiteral("Out of memory for the %1 encoder.").arg(encoderName);
        return false;
    }
    codec->width = codedWidth;
    codec->height = codedHeight;
    codec->pix_fmt = recipe.pixels;
    codec->time_base = AVRational{1, framesPerSecond};
    codec->framerate = AVRational{framesPerSecond, 1};
    if (muxer->oformat->flags & AVFMT_GLOBALHEADER)
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // No random file identifier, date or version stamp: the same frames make the same
    // file, so that two runs of one scene can be compared byte for byte.
    muxer->flags |= AVFMT_FLAG_BITEXACT;
    codec->flags |= AV_CODEC_FLAG_BITEXACT;
    AVDictionary* options = nullptr;
    chooseSettings(format, codec, &options, framesPerSecond);
    r = avcodec_open2(codec, encoder, &options);
    av_dict_free(&options);
    if (r < 0) {
        reason = QStringLiteral("Cannot start the %1 encoder for %2 x %3 pixels: %4.")
                     .arg(encoderName)
                     .arg(codedWidth)
                     .arg(codedHeight)
                     .arg(ffmpegError(r));
        return false;
    }

    picture->format = recipe.pixels;
    picture->width = codedWidth;
    picture->height = codedHeight;
    r = av_frame_get_buffer(picture, 0);
    if (r < 0) {
        reason = QStringLiteral("Out of memory for the video frames: %1.").arg(ffmpegError(r));
        return false;
    }
    if (recipe.pixels == AV_PIX_FMT_YUV420P) {
        if (codedWidth != width || codedHeight != height) {
            padded = QImage(codedWidth, codedHeight, QImage::Format_RGB32);
            padded.fill(Qt::black);
        }
        scaler = sws_getContext(codedWidth, codedHeight, AV_PIX_FMT_BGRA, codedWidth, codedHeight,
                                AV_PIX_FMT_YUV420P, SWS_AREA, nullptr, nullptr, nullptr);
        if (!scaler) {
            reason = QStringLiteral("Cannot convert %1 x %2 pixels to yuv420p.").arg(codedWidth).arg(codedHeight);
            return false;
        }
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(scaler, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }

    stream = avformat_new_stream(muxer, nullptr);
    if (!stream) {
        reason = QStringLiteral("Out of memory for the video stream.");
        return false;
    }
    stream->time_base = codec->time_base;
    stream->avg_frame_rate = codec->framerate;
    stream->r_frame_rate = codec->framerate;
    avcodec_parameters_from_context(stream->codecpar, codec);

    // Opening a pipe would wait for a reader, and a device is no video file.
    struct stat existing {};
    if (::stat(QFile::encodeName(path).constData(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        reason = QStringLiteral("Not a regular file.");
        return false;
    }
    if (withSound && !openSound(format, reason))
        return false;

    createdFile = !QFileInfo::exists(path);
    r = avio_open(&muxer->pb, url.constData(), AVIO_FLAG_WRITE);
    if (r < 0) {
        reason = QStringLiteral("Cannot create \"%1\": %2.").arg(path, ffmpegError(r));
        return false;
    }
    AVDictionary* muxerOptions = nullptr;
    if (format == VideoFormat::Mp4) {
        // An empty index at the front, then a fragment with its own index at each key
        // frame: a file cut off by a full disk or a kill plays up to its last whole
        // fragment (each fragment goes out in one write), and it plays while it loads.
        // The index waits for the first fragment, so that it can say where each track starts: the AAC encoder's first
        // 1024 samples are priming, which only an edit list cuts. Written at once, the
        // index has none, and the muxer shifts every track to make up for the sound's
        // early start instead: the sound is heard 1024 samples late and the first frame
        // shows that much longer.
        av_dict_set(&muxerOptions, "movflags", "+frag_keyframe+empty_moov+delay_moov+default_base_moof", 0);
        // FFmpeg's reader refuses the whole file when a fragment's index is cut off, and a
        // full disk or a size limit cuts anywhere. Each write of the muxer goes out at once,
        // so between writes the file ends after a whole fragment; when one fails, the file
        // is cut back to there.
        av_dict_set(&muxerOptions, "flush_packets", "1", 0);
        cutBackOnFailure = true;
    }
    r = avformat_write_header(muxer, &muxerOptions);
    av_dict_free(&muxerOptions);
    if (r < 0) {
        reason = QStringLiteral("Cannot write \"%1\": %2.").arg(path, ffmpegError(r));
        avio_closep(&muxer->pb);
        removeCreatedFile();
        return false;
    }
    headerWritten = true;
    wholeBytes = avio_tell(muxer->pb);
    return true;
}

int VideoEncoder::Impl::write(AVPacket* p)
{
    const int r = av_interleaved_write_frame(muxer, p);
    if (r < 0 || muxer->pb->error < 0)
        writeFailed = true;
    else
        wholeBytes = avio_tell(muxer->pb);
    return r;
}

bool VideoEncoder::Impl::writePackets(QString& error)
{
    for (;;) {
        int r = avcodec_receive_packet(codec, packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return true;
        if (r < 0) {
            error = QStringLiteral("The %1 encoder failed: %2.").arg(encoderName, ffmpegError(r));
            return false;
        }
        // Each frame shows for one tick of 1/fps, the last one too.
        if (packet->duration == 0)
            packet->duration = 1;
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        r = write(packet);
        if (r < 0) {
            error = QStringLiteral("Cannot write \"%1\": %2.").arg(path, ffmpegError(r));
            return false;
        }
    }
}

bool VideoEncoder::Impl::encode(const QImage& frame, QString& error)
{
#ifdef FLOCKWORK_TSAN
    // swscale and FFmpeg read the pixels out of the sanitizer's sight: reading them all
    // here checks them against the writes of the thread that drew them.
    __tsan_read_range(const_cast<uchar*>(frame.constBits()), long(frame.sizeInBytes()));
#endif
    int r = av_frame_make_writable(picture);
    if (r < 0) {
        error = QStringLiteral("Out of memory for the video frames: %1.").arg(ffmpegError(r));
        return false;
    }
    if (scaler) {
        const QImage* source = &frame;
        if (!padded.isNull()) {
            for (int y = 0; y < height; ++y)
                std::memcpy(padded.scanLine(y), frame.constScanLine(y), std::size_t(width) * 4);
            source = &padded;
        }
        const std::uint8_t* planes[1] = {source->constBits()};
        const int strides[1] = {int(source->bytesPerLine())};
        sws_scale(scaler, planes, strides, 0, source->height(), picture->data, picture->linesize);
    } else {
        for (int y = 0; y < height; ++y)
            std::memcpy(picture->data[0] + std::ptrdiff_t(y) * picture->linesize[0], frame.constScanLine(y),
                        std::size_t(width) * 4);
    }
    picture->pts = nextPts++;
    r = avcodec_send_frame(codec, picture);
    if (r < 0) {
        error = QStringLiteral("The %1 encoder failed: %2.").arg(encoderName, ffmpegError(r));
        return false;
    }
    return writePackets(error);
}

void VideoEncoder::Impl::fail(const QString& error)
{
    std::lock_guard lock(mutex);
    if (!failed) {
        failed = true;
        failure = error;
    }
    while (!queue.empty()) {
        done.push_back(std::move(queue.front()));
        queue.pop_front();
    }
}

void VideoEncoder::Impl::run()
{
    bool ok = true;
    for (;;) {
        QImage frame;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return !queue.empty() || closing || failed; });
            takeSound();
            if (queue.empty() || failed)
                break;
            frame = std::move(queue.front());
            queue.pop_front();
        }
        room.notify_one();
        QString error;
        ok = (!soundCodec || encodeSound(false, error)) && encode(frame, error);
        {
            std::lock_guard lock(mutex);
            done.push_back(std::move(frame));
        }
        if (!ok) {
            fail(error);
            room.notify_all();
            break;
        }
    }
    {
        std::lock_guard lock(mutex);
        ok = !failed;
    }

    // What the encoder still holds, then the trailer, also after a failure: the
    // frames written so far should still play.
    QString error;
    if (ok) {
        const int r = avcodec_send_frame(codec, nullptr);
        if (r < 0 && r != AVERROR_EOF)
            error = QStringLiteral("The %1 encoder failed: %2.").arg(encoderName, ffmpegError(r));
        else
            writePackets(error);
        if (error.isEmpty() && soundCodec)
            encodeSound(true, error);
    }
    if (headerWritten) {
        const int r = av_write_trailer(muxer);
        writeFailed = writeFailed || r < 0;
        if (r < 0 && error.isEmpty())
            error = QStringLiteral("Cannot finish \"%1\": %2.").arg(path, ffmpegError(r));
    }
    const int r = avio_closep(&muxer->pb);
    writeFailed = writeFailed || r < 0;
    if (r < 0 && error.isEmpty())
        error = QStringLiteral("Cannot close \"%1\": %2.").arg(path, ffmpegError(r));
    struct stat written {};
    const QByteArray name = QFile::encodeName(path);
    if (writeFailed && cutBackOnFailure && ::stat(name.constData(), &written) == 0 && written.st_size > wholeBytes)
        ::truncate(name.constData(), off_t(wholeBytes));
    if (!error.isEmpty())
        fail(error);
    room.notify_all();
}

VideoEncoder::VideoEncoder() : impl_(std::make_unique<Impl>()) {}

void VideoEncoder::encodeOnOneThread() { codecThreads = false; }

VideoEncoder::~VideoEncoder()
{
    QString ignored;
    finish(ignored);
}

bool VideoEncoder::start(const QString& path, VideoFormat format, int width, int height, int framesPerSecond,
                         QString& reason)
{
    if (impl_->recording) {
        reason = QStringLiteral("A video is being recorded already.");
        return false;
    }
    const bool withSound = impl_->withSound;
    impl_ = std::make_unique<Impl>();
    impl_->withSound = withSound;
    if (!impl_->open(path, format, width, height, framesPerSecond, reason)) {
        impl_ = std::make_unique<Impl>();
        impl_->withSound = withSound;
        return false;
    }
    try {
        impl_->worker = std::thread([impl = impl_.get()] { impl->run(); });
    } catch (const std::system_error& e) {
        reason = QStringLiteral("Cannot start the encoding thread: %1.").arg(QString::fromLocal8Bit(e.what()));
        impl_->release();
        impl_->removeCreatedFile();
        impl_ = std::make_unique<Impl>();
        impl_->withSound = withSound;
        return false;
    }
    impl_->recording = true;
    return true;
}

bool VideoEncoder::addFrame(const QImage& frame)
{
    Impl& d = *impl_;
    if (!d.recording)
        return false;
    QImage copy = frame.format() == QImage::Format_RGB32 ? frame : frame.convertToFormat(QImage::Format_RGB32);
    if (copy.width() != d.width || copy.height() != d.height) {
        d.fail(QStringLiteral("A frame of %1 x %2 pixels came for a video of %3 x %4.")
                   .arg(frame.width())
                   .arg(frame.height())
                   .arg(d.width)
                   .arg(d.height));
        d.wake.notify_one();
        return false;
    }
    std::vector<QImage> letGo;
    {
        std::unique_lock lock(d.mutex);
        d.room.wait(lock, [&d] { return d.failed || d.queue.size() < queueCapacity; });
        letGo.swap(d.done);
        if (d.failed)
            return false;
        d.queue.push_back(std::move(copy));
    }
    d.wake.notify_one();
    ++d.accepted;
    return true;
}

bool VideoEncoder::finish(QString& reason)
{
    Impl& d = *impl_;
    if (d.recording) {
        {
            std::lock_guard lock(d.mutex);
            d.closing = true;
        }
        d.wake.notify_one();
        d.worker.join();
        d.release();
        d.done.clear();
        d.recording = false;
        // A file of our own that not a byte reached never started to be a video.
        if (d.failed && QFileInfo(d.path).isFile() && QFileInfo(d.path).size() == 0)
            d.removeCreatedFile();
        // A file without a frame does not play: none is better.
        if (d.accepted == 0) {
            if (QFileInfo(d.path).isFile())
                QFile::remove(d.path);
            if (!d.failed) {
                d.failed = true;
                d.failure = QStringLiteral("Nothing was written: no frame was recorded.");
            }
        }
    }
    reason = d.failure;
    return !d.failed;
}

bool VideoEncoder::recording() const
{
    return impl_->recording;
}

long long VideoEncoder::frameCount() const
{
    return impl_->accepted;
}

// The sound track

namespace {

struct SoundRecipe {
    const char* encoder;
    AVSampleFormat samples;
};

SoundRecipe soundRecipeFor(VideoFormat format)
{
    switch (format) {
    case VideoFormat::Mp4:
        return {"aac", AV_SAMPLE_FMT_FLTP};
    case VideoFormat::WebM:
        return {"libopus", AV_SAMPLE_FMT_FLT};
    case VideoFormat::Mkv:
        break;
    }
    // 16 bits hold all the synthesizer gives, and keep it exactly.
    return {"flac", AV_SAMPLE_FMT_S16};
}

std::int16_t toInt16(float v)
{
    const float clipped = v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v;
    return std::int16_t(std::lrint(clipped * 32767.0f));
}

} // namespace

bool VideoEncoder::Impl::openSound(VideoFormat format, QString& reason)
{
    const SoundRecipe recipe = soundRecipeFor(format);
    const AVCodec* encoder = avcodec_find_encoder_by_name(recipe.encoder);
    if (!encoder) {
        reason = QStringLiteral("This FFmpeg has no %1 encoder, which the sound of a %2 video needs.")
                     .arg(QString::fromLatin1(recipe.encoder), path.mid(path.lastIndexOf('.')));
        return false;
    }
    soundCodec = avcodec_alloc_context3(encoder);
    soundFrame = av_frame_alloc();
    soundPacket = av_packet_alloc();
    if (!soundCodec || !soundFrame || !soundPacket) {
        reason = QStringLiteral("Out of memory for the sound encoder.");
        return false;
    }
    soundCodec->sample_fmt = recipe.samples;
    soundCodec->sample_rate = VideoEncoder::soundRate;
    av_channel_layout_default(&soundCodec->ch_layout, 2);
    soundCodec->time_base = AVRational{1, VideoEncoder::soundRate};
    if (format != VideoFormat::Mkv)
        soundCodec->bit_rate = 160000;
    if (muxer->oformat->flags & AVFMT_GLOBALHEADER)
        soundCodec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    soundCodec->flags |= AV_CODEC_FLAG_BITEXACT;
    int r = avcodec_open2(soundCodec, encoder, nullptr);
    if (r < 0) {
        reason = QStringLiteral("Cannot start the %1 encoder: %2.").arg(QString::fromLatin1(recipe.encoder), ffmpegError(r));
        return false;
    }
    soundStream = avformat_new_stream(muxer, nullptr);
    if (!soundStream) {
        reason = QStringLiteral("Out of memory for the sound stream.");
        return false;
    }
    soundStream->time_base = soundCodec->time_base;
    avcodec_parameters_from_context(soundStream->codecpar, soundCodec);
    return true;
}

bool VideoEncoder::Impl::writeSoundPackets(QString& error)
{
    for (;;) {
        int r = avcodec_receive_packet(soundCodec, soundPacket);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return true;
        if (r < 0) {
            error = QStringLiteral("The sound encoder failed: %1.").arg(ffmpegError(r));
            return false;
        }
        av_packet_rescale_ts(soundPacket, soundCodec->time_base, soundStream->time_base);
        soundPacket->stream_index = soundStream->index;
        r = write(soundPacket);
        if (r < 0) {
            error = QStringLiteral("Cannot write \"%1\": %2.").arg(path, ffmpegError(r));
            return false;
        }
    }
}

bool VideoEncoder::Impl::encodeSound(bool flush, QString& error)
{
    // Encoders that take any number of samples a frame get them in frames of 4096.
    const int frameSize = soundCodec->frame_size > 0 ? soundCodec->frame_size : 4096;
    const bool smallLast = soundCodec->codec->capabilities
                           & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    std::size_t at = 0;
    while (pendingLeft.size() - at >= std::size_t(frameSize) || (flush && at < pendingLeft.size())) {
        const int n = int(std::min(pendingLeft.size() - at, std::size_t(frameSize)));
        // A last frame that the encoder takes only whole is filled up with silence.
        const int coded = smallLast ? n : frameSize;
        soundFrame->nb_samples = coded;
        soundFrame->format = soundCodec->sample_fmt;
        soundFrame->sample_rate = soundCodec->sample_rate;
        av_channel_layout_copy(&soundFrame->ch_layout, &soundCodec->ch_layout);
        int r = av_frame_get_buffer(soundFrame, 0);
        if (r < 0) {
            error = QStringLiteral("Out of memory for the sound: %1.").arg(ffmpegError(r));
            return false;
        }
        const float* left = pendingLeft.data() + at;
        const float* right = pendingRight.data() + at;
        for (int i = 0; i < coded; ++i) {
            const float l = i < n ? left[i] : 0.0f, rr = i < n ? right[i] : 0.0f;
            switch (soundCodec->sample_fmt) {
            case AV_SAMPLE_FMT_FLTP:
                reinterpret_cast<float*>(soundFrame->data[0])[i] = l;
                reinterpret_cast<float*>(soundFrame->data[1])[i] = rr;
                break;
            case AV_SAMPLE_FMT_FLT:
                reinterpret_cast<float*>(soundFrame->data[0])[2 * i] = l;
                reinterpret_cast<float*>(soundFrame->data[0])[2 * i + 1] = rr;
                break;
            default:
                reinterpret_cast<std::int16_t*>(soundFrame->data[0])[2 * i] = toInt16(l);
                reinterpret_cast<std::int16_t*>(soundFrame->data[0])[2 * i + 1] = toInt16(rr);
                break;
            }
        }
        soundFrame->pts = nextSoundPts;
        nextSoundPts += n;
        at += std::size_t(n);
        r = avcodec_send_frame(soundCodec, soundFrame);
        av_frame_unref(soundFrame);
        if (r < 0) {
            error = QStringLiteral("The sound encoder failed: %1.").arg(ffmpegError(r));
            return false;
        }
        if (!writeSoundPackets(error))
            return false;
    }
    pendingLeft.erase(pendingLeft.begin(), pendingLeft.begin() + std::ptrdiff_t(at));
    pendingRight.erase(pendingRight.begin(), pendingRight.begin() + std::ptrdiff_t(at));
    if (!flush)
        return true;
    const int r = avcodec_send_frame(soundCodec, nullptr);
    if (r < 0 && r != AVERROR_EOF) {
        error = QStringLiteral("The sound encoder failed: %1.").arg(ffmpegError(r));
        return false;
    }
    return writeSoundPackets(error);
}

void VideoEncoder::setSoundTrack(bool withSound)
{
    if (!impl_->recording)
        impl_->withSound = withSound;
}

bool VideoEncoder::addSound(const float* left, const float* right, int frames)
{
    Impl& d = *impl_;
    if (!d.recording || !d.soundCodec || frames < 0)
        return false;
    std::lock_guard lock(d.mutex);
    if (d.failed)
        return false;
    d.soundLeft.insert(d.soundLeft.end(), left, left + frames);
    d.soundRight.insert(d.soundRight.end(), right, right + frames);
    return true;
}
