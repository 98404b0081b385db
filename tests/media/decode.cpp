#include "media/decode.h"

#include <QFile>

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

Decoded decode(const QString& path)
{
    Decoded out;
    AVFormatContext* input = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto fail = [&out](const char* what, int code) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(code, text, sizeof text);
        out.error = std::string(what) + ": " + text;
    };
    const QByteArray name = QFile::encodeName(path);
    int r = avformat_open_input(&input, name.constData(), nullptr, nullptr);
    if (r < 0) {
        fail("open", r);
    } else if ((r = avformat_find_stream_info(input, nullptr)) < 0) {
        fail("stream info", r);
    } else {
        const AVCodec* codec = nullptr;
        const int index = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (index < 0) {
            fail("video stream", index);
        } else {
            AVStream* stream = input->streams[index];
            decoder = avcodec_alloc_context3(codec);
            avcodec_parameters_to_context(decoder, stream->codecpar);
            // A damaged frame or a slice whose CRC fails is an error, not a concealed picture.
            decoder->err_recognition = AV_EF_EXPLODE | AV_EF_CRCCHECK;
            out.width = decoder->width;
            out.height = decoder->height;
            out.framesPerSecond = av_q2d(stream->avg_frame_rate);
            out.durationSeconds = double(input->duration) / AV_TIME_BASE;
            if ((r = avcodec_open2(decoder, codec, nullptr)) < 0)
                fail("decoder", r);
            bool draining = false;
            while (out.error.empty()) {
                if (!draining) {
                    r = av_read_frame(input, packet);
                    if (r == AVERROR_EOF) {
                        draining = true;
                        r = avcodec_send_packet(decoder, nullptr);
                    } else if (r < 0) {
                        fail("read", r);
                        break;
                    } else {
                        if (packet->stream_index == index)
                            r = avcodec_send_packet(decoder, packet);
                        av_packet_unref(packet);
                    }
                    if (r < 0) {
                        fail("send", r);
                        break;
                    }
                }
                while ((r = avcodec_receive_frame(decoder, frame)) >= 0) {
                    if (frame->decode_error_flags || (frame->flags & AV_FRAME_FLAG_CORRUPT))
                        out.error = "damaged frame";
                    out.seconds.push_back(double(frame->best_effort_timestamp) * av_q2d(stream->time_base));
                    if (frame->format == AV_PIX_FMT_BGR0) {
                        QImage picture(frame->width, frame->height, QImage::Format_RGB32);
                        for (int y = 0; y < frame->height; ++y) {
                            auto* row = reinterpret_cast<quint32*>(picture.scanLine(y));
                            std::memcpy(row, frame->data[0] + y * frame->linesize[0], std::size_t(frame->width) * 4);
                            for (int x = 0; x < frame->width; ++x)
                                row[x] |= 0xff000000u;
                        }
                        out.pictures.push_back(picture);
                    }
                    av_frame_unref(frame);
                }
                if (r == AVERROR_EOF)
                    break;
                if (r != AVERROR(EAGAIN))
                    fail("decode", r);
            }
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&input);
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

/// The samples that the track runs inside the boxes of [begin, end) list.
long long mp4Samples(const QByteArray& b, qsizetype begin, qsizetype end)
{
    long long samples = 0;
    for (qsizetype at = begin; at + 8 <= end;) {
        const auto size = qsizetype(bigEndian(b, at, 4));
        const QByteArray type = b.mid(at + 4, 4);
        if (size < 8 || at + size > end)
            break;
        if (type == "traf")
            samples += mp4Samples(b, at + 8, at + size);
        else if (type == "trun" && size >= 16)
            samples += qsizetype(bigEndian(b, at + 12, 4));
        at += size;
    }
    return samples;
}

std::vector<long long> mp4WholeFragments(const QByteArray& b)
{
    std::vector<long long> frames;
    long long pending = 0;
    for (qsizetype at = 0; at + 8 <= b.size();) {
        std::uint64_t size = bigEndian(b, at, 4);
        int header = 8;
        if (size == 1 && at + 16 <= b.size()) {
            size = bigEndian(b, at + 8, 8);
            header = 16;
        }
        const QByteArray type = b.mid(at + 4, 4);
        if (size < std::uint64_t(header) || at + qsizetype(size) > b.size())
            break;
        if (type == "moof")
            pending = mp4Samples(b, at + header, at + qsizetype(size));
        else if (type == "mdat" && pending > 0) {
            frames.push_back(pending);
            pending = 0;
        }
        at += qsizetype(size);
    }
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

std::vector<long long> matroskaWholeFragments(const QByteArray& b)
{
    std::vector<long long> frames;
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
        if (id.value == 0x1F43B675) { // Cluster
            frames.push_back(0);
            for (qsizetype in = body; in < body + qsizetype(size.value);) {
                const Vint childId = readVint(b, in, true);
                const Vint childSize = readVint(b, in + childId.length, false);
                if (!childId.length || !childSize.length)
                    break;
                frames.back() += childId.value == 0xA3 || childId.value == 0xA0; // SimpleBlock, BlockGroup
                in += childId.length + childSize.length + qsizetype(childSize.value);
            }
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
    AVFormatContext* input = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto fail = [&out](const char* what, int code) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(code, text, sizeof text);
        out.error = std::string(what) + ": " + text;
    };
    const auto take = [&out](const AVFrame* f) {
        for (int i = 0; i < f->nb_samples; ++i) {
            float v[2] = {};
            for (int c = 0; c < 2 && c < f->ch_layout.nb_channels; ++c) {
                switch (f->format) {
                case AV_SAMPLE_FMT_FLTP:
                    v[c] = reinterpret_cast<const float*>(f->data[c])[i];
                    break;
                case AV_SAMPLE_FMT_FLT:
                    v[c] = reinterpret_cast<const float*>(f->data[0])[2 * i + c];
                    break;
                case AV_SAMPLE_FMT_S16: {
                    const std::int16_t s = reinterpret_cast<const std::int16_t*>(f->data[0])[2 * i + c];
                    out.exact.push_back(s);
                    v[c] = s / 32768.0f;
                    break;
                }
                default:
                    out.error = "sample format " + std::to_string(f->format);
                    return;
                }
            }
            out.left.push_back(v[0]);
            out.right.push_back(v[1]);
        }
    };
    const QByteArray name = QFile::encodeName(path);
    int r = avformat_open_input(&input, name.constData(), nullptr, nullptr);
    if (r < 0) {
        fail("open", r);
    } else if ((r = avformat_find_stream_info(input, nullptr)) < 0) {
        fail("stream info", r);
    } else {
        const AVCodec* codec = nullptr;
        const int index = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (index < 0) {
            out.error = "no sound stream";
        } else {
            decoder = avcodec_alloc_context3(codec);
            avcodec_parameters_to_context(decoder, input->streams[index]->codecpar);
            out.codec = avcodec_get_name(decoder->codec_id);
            out.sampleRate = decoder->sample_rate;
            out.channels = decoder->ch_layout.nb_channels;
            if ((r = avcodec_open2(decoder, codec, nullptr)) < 0)
                fail("decoder", r);
            bool draining = false;
            while (out.error.empty()) {
                if (!draining) {
                    r = av_read_frame(input, packet);
                    if (r == AVERROR_EOF) {
                        draining = true;
                        r = avcodec_send_packet(decoder, nullptr);
                    } else if (r < 0) {
                        fail("read", r);
                        break;
                    } else {
                        if (packet->stream_index == index)
                            r = avcodec_send_packet(decoder, packet);
                        av_packet_unref(packet);
                    }
                    if (r < 0) {
                        fail("send", r);
                        break;
                    }
                }
                while ((r = avcodec_receive_frame(decoder, frame)) >= 0) {
                    take(frame);
                    av_frame_unref(frame);
                }
                if (r == AVERROR_EOF)
                    break;
                if (r != AVERROR(EAGAIN))
                    fail("decode", r);
            }
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&input);
    return out;
}
