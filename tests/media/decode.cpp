#include "media/decode.h"

#include <QFile>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

std::string averror(const char* what, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return std::string(what) + ": " + text;
}

/// Decodes the file's best stream of `type`: `opened` sees the file, the stream and its
/// decoder before the first packet, `take` every frame it gives, and says what is wrong with one. An empty
/// string, or what went wrong.
std::string decodeStream(const QString& path, AVMediaType type,
                         const std::function<void(const AVFormatContext&, const AVStream&, AVCodecContext&)>& opened,
                         const std::function<std::string(const AVStream&, const AVFrame&)>& take)
{
    std::string error;
    AVFormatContext* input = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const QByteArray name = QFile::encodeName(path);
    int r = avformat_open_input(&input, name.constData(), nullptr, nullptr);
    const AVCodec* codec = nullptr;
    int index = -1;
    if (r < 0)
        error = averror("open", r);
    else if ((r = avformat_find_stream_info(input, nullptr)) < 0)
        error = averror("stream info", r);
    else if ((index = av_find_best_stream(input, type, -1, -1, &codec, 0)) < 0)
        error = type == AVMEDIA_TYPE_VIDEO ? averror("video stream", index) : "no sound stream";
    if (error.empty()) {
        const AVStream& stream = *input->streams[index];
        decoder = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoder, stream.codecpar);
        opened(*input, stream, *decoder);
        if ((r = avcodec_open2(decoder, codec, nullptr)) < 0)
            error = averror("decoder", r);
        bool draining = false;
        while (error.empty()) {
            if (!draining) {
                r = av_read_frame(input, packet);
                if (r == AVERROR_EOF) {
                    draining = true;
                    if ((r = avcodec_send_packet(decoder, nullptr)) < 0)
                        error = averror("send", r);
                } else if (r < 0) {
                    error = averror("read", r);
                } else {
                    if (packet->stream_index == index)
                        r = avcodec_send_packet(decoder, packet);
                    av_packet_unref(packet);
                    if (r < 0)
                        error = averror("send", r);
                }
                if (!error.empty())
                    break;
            }
            while (error.empty() && (r = avcodec_receive_frame(decoder, frame)) >= 0) {
                error = take(stream, *frame);
                av_frame_unref(frame);
            }
            if (!error.empty() || r == AVERROR_EOF)
                break;
            if (r != AVERROR(EAGAIN))
                error = averror("decode", r);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&input);
    return error;
}

} // namespace

Decoded decode(const QString& path)
{
    Decoded out;
    const auto opened = [&](const AVFormatContext& input, const AVStream& stream, AVCodecContext& decoder) {
        // A damaged frame or a slice whose CRC fails is an error, not a concealed picture.
        decoder.err_recognition = AV_EF_EXPLODE | AV_EF_CRCCHECK;
        out.width = decoder.width;
        out.height = decoder.height;
        out.framesPerSecond = av_q2d(stream.avg_frame_rate);
        out.durationSeconds = double(input.duration) / AV_TIME_BASE;
    };
    const auto take = [&](const AVStream& stream, const AVFrame& frame) -> std::string {
        if (frame.decode_error_flags || (frame.flags & AV_FRAME_FLAG_CORRUPT))
            return "damaged frame";
        out.seconds.push_back(double(frame.best_effort_timestamp) * av_q2d(stream.time_base));
        if (frame.format == AV_PIX_FMT_BGR0) {
            QImage picture(frame.width, frame.height, QImage::Format_RGB32);
            for (int y = 0; y < frame.height; ++y) {
                auto* row = reinterpret_cast<quint32*>(picture.scanLine(y));
                std::memcpy(row, frame.data[0] + y * frame.linesize[0], std::size_t(frame.width) * 4);
                for (int x = 0; x < frame.width; ++x)
                    row[x] |= 0xff000000u;
            }
            out.pictures.push_back(picture);
        }
        return {};
    };
    out.error = decodeStream(path, AVMEDIA_TYPE_VIDEO, opened, take);
    return out;
}

namespace {

std::uint64_t bigEndian(const QByteArray& b, qsizetype at, int bytes)
{
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | std::uint8_t(b[at + i]);
    return v;
}

/// Calls `each(type, begin, end)` for each box in [begin, end) of `b`, with its contents.
template <typename Each>
void forEachBox(const QByteArray& b, qsizetype begin, qsizetype end, Each each)
{
    for (qsizetype at = begin; at + 8 <= end;) {
        std::uint64_t size = bigEndian(b, at, 4);
        int header = 8;
        if (size == 1 && at + 16 <= end) {
            size = bigEndian(b, at + 8, 8);
            header = 16;
        }
        if (size < std::uint64_t(header) || std::uint64_t(end - at) < size)
            return;
        each(b.mid(at + 4, 4), at + header, at + qsizetype(size));
        at += qsizetype(size);
    }
}

/// The id of the movie's video track, from its header; 0 when there is none.
std::uint64_t mp4VideoTrack(const QByteArray& b, qsizetype begin, qsizetype end)
{
    std::uint64_t video = 0;
    forEachBox(b, begin, end, [&](const QByteArray& type, qsizetype from, qsizetype to) {
        if (type != "trak")
            return;
        std::uint64_t id = 0;
        bool isVideo = false;
        forEachBox(b, from, to, [&](const QByteArray& child, qsizetype in, qsizetype out) {
            // tkhd: version and flags, two times (4 bytes each, 8 in version 1), then the id.
            if (child == "tkhd" && out - in >= 24)
                id = bigEndian(b, in + (b[in] == 1 ? 20 : 12), 4);
            else if (child == "mdia")
                forEachBox(b, in, out, [&](const QByteArray& grandchild, qsizetype hin, qsizetype hout) {
                    // hdlr: version and flags, pre_defined, then the handler type.
                    if (grandchild == "hdlr" && hout - hin >= 12)
                        isVideo = b.mid(hin + 8, 4) == "vide";
                });
        });
        if (isVideo && !video)
            video = id;
    });
    return video;
}

/// The samples that the runs of `track` list inside the movie fragment [begin, end).
long long mp4Samples(const QByteArray& b, qsizetype begin, qsizetype end, std::uint64_t track)
{
    long long samples = 0;
    forEachBox(b, begin, end, [&](const QByteArray& type, qsizetype from, qsizetype to) {
        if (type != "traf")
            return;
        bool ours = false;
        forEachBox(b, from, to, [&](const QByteArray& child, qsizetype in, qsizetype out) {
            // tfhd comes first in its traf: version and flags, then the track id.
            if (child == "tfhd" && out - in >= 8)
                ours = bigEndian(b, in + 4, 4) == track;
            else if (child == "trun" && ours && out - in >= 8)
                samples += qsizetype(bigEndian(b, in + 4, 4));
        });
    });
    return samples;
}

std::vector<long long> mp4WholeFragments(const QByteArray& b)
{
    std::vector<long long> frames;
    std::uint64_t video = 0;
    long long pending = 0;
    forEachBox(b, 0, b.size(), [&](const QByteArray& type, qsizetype from, qsizetype to) {
        if (type == "moov")
            video = mp4VideoTrack(b, from, to);
        else if (type == "moof")
            pending = mp4Samples(b, from, to, video);
        else if (type == "mdat" && pending > 0) {
            frames.push_back(pending);
            pending = 0;
        }
    });
    return frames;
}

/// An EBML variable-length number at `at`: its length, and its value with (for an
/// element's id) or without (for a size) the length marker; unknown sizes are all ones.
struct Vint {
    int length = 0;
    std::uint64_t value = 0;
    bool unknown = false;
};

Vint readVint(const QByteArray& b, qsizetype at, bool keepMarker)
{
    Vint v;
    if (at >= b.size())
        return v;
    const auto first = std::uint8_t(b[at]);
    int length = 1;
    while (length <= 8 && !(first & (0x80 >> (length - 1))))
        ++length;
    if (length > 8 || at + length > b.size())
        return v;
    v.length = length;
    v.value = bigEndian(b, at, length);
    const std::uint64_t marker = std::uint64_t(1) << (7 * length);
    if (!keepMarker) {
        v.value &= marker - 1;
        v.unknown = v.value == marker - 1;
    }
    return v;
}

/// Calls `each(id, begin, end)` for each whole element of known size in [begin, end) of `b`,
/// with its contents; stops at the first that is not.
template <typename Each>
void forEachElement(const QByteArray& b, qsizetype begin, qsizetype end, Each each)
{
    for (qsizetype in = begin; in < end;) {
        const Vint id = readVint(b, in, true);
        const Vint size = readVint(b, in + id.length, false);
        if (!id.length || !size.length || size.unknown)
            return;
        const qsizetype body = in + id.length + size.length;
        if (body + qsizetype(size.value) > end)
            return;
        each(id.value, body, body + qsizetype(size.value));
        in = body + qsizetype(size.value);
    }
}

/// The number of the first video track that the Tracks element [begin, end) lists; 0 when none.
std::uint64_t matroskaVideoTrack(const QByteArray& b, qsizetype begin, qsizetype end)
{
    std::uint64_t video = 0;
    forEachElement(b, begin, end, [&](std::uint64_t id, qsizetype from, qsizetype to) {
        if (id != 0xAE) // TrackEntry
            return;
        std::uint64_t number = 0, type = 0;
        forEachElement(b, from, to, [&](std::uint64_t child, qsizetype in, qsizetype out) {
            const int bytes = int(std::min<qsizetype>(out - in, 8));
            if (child == 0xD7) // TrackNumber
                number = bigEndian(b, in, bytes);
            else if (child == 0x83) // TrackType
                type = bigEndian(b, in, bytes);
        });
        if (type == 1 && !video)
            video = number;
    });
    return video;
}

std::vector<long long> matroskaWholeFragments(const QByteArray& b)
{
    std::vector<long long> frames;
    // Without a Tracks element before the clusters, the video is the first track, as written here.
    std::uint64_t video = 1;
    const auto inVideo = [&](qsizetype block) { return readVint(b, block, false).value == video; };
    // The EBML header, then the segment, whose children are read one by one.
    for (qsizetype at = 0; at < b.size();) {
        const Vint id = readVint(b, at, true);
        const Vint size = readVint(b, at + id.length, false);
        if (!id.length || !size.length)
            break;
        const qsizetype body = at + id.length + size.length;
        if (id.value == 0x18538067) { // Segment: into it.
            at = body;
            continue;
        }
        if (size.unknown || body + qsizetype(size.value) > b.size())
            break;
        if (id.value == 0x1654AE6B) { // Tracks
            if (const std::uint64_t found = matroskaVideoTrack(b, body, body + qsizetype(size.value)))
                video = found;
        } else if (id.value == 0x1F43B675) { // Cluster
            frames.push_back(0);
            forEachElement(b, body, body + qsizetype(size.value), [&](std::uint64_t child, qsizetype in, qsizetype out) {
                // A block starts with its track's number.
                if (child == 0xA3) // SimpleBlock
                    frames.back() += inVideo(in);
                else if (child == 0xA0) // BlockGroup, whose Block is inside
                    forEachElement(b, in, out, [&](std::uint64_t grandchild, qsizetype block, qsizetype) {
                        frames.back() += grandchild == 0xA1 && inVideo(block);
                    });
            });
        }
        at = body + qsizetype(size.value);
    }
    return frames;
}

} // namespace

std::vector<long long> wholeFragments(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    return path.endsWith(".mp4", Qt::CaseInsensitive) ? mp4WholeFragments(bytes) : matroskaWholeFragments(bytes);
}

long long wholeFragmentFrames(const QString& path)
{
    long long frames = 0;
    for (const long long f : wholeFragments(path))
        frames += f;
    return frames;
}

DecodedSound decodeSound(const QString& path)
{
    DecodedSound out;
    const auto opened = [&](const AVFormatContext&, const AVStream& stream, AVCodecContext& decoder) {
        // The decoder moves the timestamps past the samples it skips only when it knows their unit.
        decoder.pkt_timebase = stream.time_base;
        out.codec = avcodec_get_name(decoder.codec_id);
        out.sampleRate = decoder.sample_rate;
        out.channels = decoder.ch_layout.nb_channels;
    };
    const auto take = [&](const AVStream& stream, const AVFrame& f) -> std::string {
        // A player starts the sound at the time the film starts: what the container places
        // before it (the priming of an encoder that an MP4's edit list cuts) is not heard.
        const long long before = f.pts == AV_NOPTS_VALUE || !out.left.empty()
                                     ? 0
                                     : av_rescale_q(-f.pts, stream.time_base, AVRational{1, f.sample_rate});
        for (int i = int(std::clamp<long long>(before, 0, f.nb_samples)); i < f.nb_samples; ++i) {
            float v[2] = {};
            for (int c = 0; c < 2 && c < f.ch_layout.nb_channels; ++c) {
                switch (f.format) {
                case AV_SAMPLE_FMT_FLTP:
                    v[c] = reinterpret_cast<const float*>(f.data[c])[i];
                    break;
                case AV_SAMPLE_FMT_FLT:
                    v[c] = reinterpret_cast<const float*>(f.data[0])[2 * i + c];
                    break;
                case AV_SAMPLE_FMT_S16: {
                    const std::int16_t s = reinterpret_cast<const std::int16_t*>(f.data[0])[2 * i + c];
                    out.exact.push_back(s);
                    v[c] = s / 32768.0f;
                    break;
                }
                default:
                    return "sample format " + std::to_string(f.format);
                }
            }
            out.left.push_back(v[0]);
            out.right.push_back(v[1]);
        }
        return {};
    };
    out.error = decodeStream(path, AVMEDIA_TYPE_AUDIO, opened, take);
    return out;
}
