// Build-time tool: renders one of our SVG drawings into the PNG or animated
// GIF that the widgets load from the resource file.
//
//   orlane_svgrender <in.svg> <out.png> [slices slice-width]
//   orlane_svgrender <in.svg> <out.gif> <frames> <delay-ms>
//
// A state strip and an animation are drawn the same way: slices of equal
// width side by side. The tool refuses a drawing whose width is not exactly
// slices × slice width, so a strip can never be cut at the wrong place.
// An output named <name>@2x.png is drawn at twice the drawing's size (the
// check still counts the drawing's own width), for screens of device pixel
// ratio 2.
// GIF frames are written with 1-bit transparency (alpha below one half is
// clear), since the format has nothing finer.
#include <QColor>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

int fail(const char* what, const char* arg) {
    std::fprintf(stderr, "orlane_svgrender: %s: %s\n", what, arg);
    return 1;
}

QImage render(QSvgRenderer& svg, int scale) {
    QImage image(svg.defaultSize() * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    svg.render(&painter, QRectF(QPointF(0, 0), QSizeF(image.size())));
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// --- GIF writer (GIF89a, LZW, looping) -------------------------------------

class BitWriter {
public:
    explicit BitWriter(std::vector<unsigned char>& out) : out_(out) {}
    void put(int code, int bits) {
        acc_ |= static_cast<unsigned long>(code) << count_;
        count_ += bits;
        while (count_ >= 8) {
            block_.push_back(static_cast<unsigned char>(acc_ & 0xff));
            acc_ >>= 8;
            count_ -= 8;
            if (block_.size() == 255)
                flushBlock();
        }
    }
    void finish() {
        if (count_ > 0)
            block_.push_back(static_cast<unsigned char>(acc_ & 0xff));
        acc_ = 0;
        count_ = 0;
        flushBlock();
        out_.push_back(0);  // block terminator
    }

private:
    void flushBlock() {
        if (block_.empty())
            return;
        out_.push_back(static_cast<unsigned char>(block_.size()));
        out_.insert(out_.end(), block_.begin(), block_.end());
        block_.clear();
    }
    std::vector<unsigned char>& out_;
    std::vector<unsigned char> block_;
    unsigned long acc_ = 0;
    int count_ = 0;
};

void lzwEncode(const std::vector<unsigned char>& pixels, int minCodeSize, std::vector<unsigned char>& out) {
    out.push_back(static_cast<unsigned char>(minCodeSize));
    BitWriter bits(out);
    const int clear = 1 << minCodeSize;
    const int end = clear + 1;
    std::map<std::pair<int, int>, int> dict;
    int next = end + 1;
    int codeSize = minCodeSize + 1;
    bits.put(clear, codeSize);
    int prefix = -1;
    for (unsigned char p : pixels) {
        if (prefix < 0) {
            prefix = p;
            continue;
        }
        auto it = dict.find({prefix, p});
        if (it != dict.end()) {
            prefix = it->second;
            continue;
        }
        bits.put(prefix, codeSize);
        if (next < 4096) {
            dict[{prefix, p}] = next++;
            if (next > (1 << codeSize) && codeSize < 12)
                ++codeSize;
        } else {
            bits.put(clear, codeSize);
            dict.clear();
            next = end + 1;
            codeSize = minCodeSize + 1;
        }
        prefix = p;
    }
    if (prefix >= 0)
        bits.put(prefix, codeSize);
    bits.put(end, codeSize);
    bits.finish();
}

void put16(std::vector<unsigned char>& out, int v) {
    out.push_back(static_cast<unsigned char>(v & 0xff));
    out.push_back(static_cast<unsigned char>((v >> 8) & 0xff));
}

// Index 0 is the transparent colour; the drawing's opaque colours follow,
// the most frequent first. Our drawings use a handful of flat colours, so the
// table is exact; a drawing with more than 255 colours maps the rest to the
// nearest kept one.
bool writeGif(const QImage& strip, int frames, int delayMs, const char* path) {
    const int w = strip.width() / frames;
    const int h = strip.height();
    std::map<QRgb, int> counts;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < strip.width(); ++x) {
            const QRgb c = strip.pixel(x, y);
            if (qAlpha(c) >= 128)
                ++counts[qRgb(qRed(c), qGreen(c), qBlue(c))];
        }
    std::vector<std::pair<int, QRgb>> byCount;
    for (const auto& kv : counts)
        byCount.push_back({-kv.second, kv.first});
    std::sort(byCount.begin(), byCount.end());
    if (byCount.size() > 255)
        byCount.resize(255);
    std::vector<QRgb> table(1, qRgb(0, 0, 0));
    for (const auto& e : byCount)
        table.push_back(e.second);
    while (table.size() < 256)
        table.push_back(qRgb(0, 0, 0));
    std::map<QRgb, int> indexOf;
    auto lookup = [&](QRgb c) {
        auto it = indexOf.find(c);
        if (it != indexOf.end())
            return it->second;
        int best = 1;
        long bestDist = -1;
        for (size_t i = 1; i <= byCount.size(); ++i) {
            const long dr = qRed(c) - qRed(table[i]), dg = qGreen(c) - qGreen(table[i]),
                       db = qBlue(c) - qBlue(table[i]);
            const long d = dr * dr + dg * dg + db * db;
            if (bestDist < 0 || d < bestDist) {
                bestDist = d;
                best = static_cast<int>(i);
            }
        }
        indexOf[c] = best;
        return best;
    };

    std::vector<unsigned char> out = {'G', 'I', 'F', '8', '9', 'a'};
    put16(out, w);
    put16(out, h);
    out.push_back(0xf7);  // global table of 256 colours
    out.push_back(0);
    out.push_back(0);
    for (QRgb c : table) {
        out.push_back(static_cast<unsigned char>(qRed(c)));
        out.push_back(static_cast<unsigned char>(qGreen(c)));
        out.push_back(static_cast<unsigned char>(qBlue(c)));
    }
    const unsigned char loop[] = {0x21, 0xff, 0x0b, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
    out.insert(out.end(), loop, loop + sizeof loop);
    for (int f = 0; f < frames; ++f) {
        // Graphic control: dispose to background so clear pixels stay clear.
        out.insert(out.end(), {0x21, 0xf9, 0x04, 0x09});
        put16(out, delayMs / 10);
        out.push_back(0);  // transparent index
        out.push_back(0);
        out.push_back(0x2c);
        put16(out, 0);
        put16(out, 0);
        put16(out, w);
        put16(out, h);
        out.push_back(0);
        std::vector<unsigned char> pixels;
        pixels.reserve(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QRgb c = strip.pixel(f * w + x, y);
                pixels.push_back(qAlpha(c) >= 128
                                     ? static_cast<unsigned char>(lookup(qRgb(qRed(c), qGreen(c), qBlue(c))))
                                     : 0);
            }
        lzwEncode(pixels, 8, out);
    }
    out.push_back(0x3b);
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(reinterpret_cast<const char*>(out.data()), static_cast<qint64>(out.size())) ==
           static_cast<qint64>(out.size());
}

}  // namespace

int main(int argc, char** argv) {
    // Offscreen: the tool runs inside the build, where there is no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    if (argc != 3 && argc != 4 && argc != 5)
        return fail("usage", "in.svg out.png [slices slice-width] | in.svg out.gif frames delay-ms");
    QSvgRenderer svg;
    if (!svg.load(QString::fromLocal8Bit(argv[1])) || !svg.isValid())
        return fail("cannot read", argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    const int scale = out.endsWith(QLatin1String("@2x.png")) ? 2 : 1;
    const QImage image = render(svg, scale);
    if (out.endsWith(QLatin1String(".gif"))) {
        if (argc != 5)
            return fail("a GIF needs frames and delay", argv[2]);
        const int frames = std::atoi(argv[3]);
        if (frames < 1 || image.width() % frames != 0)
            return fail("width is not a whole number of frames", argv[1]);
        return writeGif(image, frames, std::atoi(argv[4]), argv[2]) ? 0 : fail("cannot write", argv[2]);
    }
    if (argc == 5) {
        const int slices = std::atoi(argv[3]);
        const int sliceWidth = std::atoi(argv[4]);
        if (slices < 1 || image.width() != slices * sliceWidth * scale)
            return fail("strip width is not slices x slice width", argv[1]);
    }
    return image.save(out, "PNG") ? 0 : fail("cannot write", argv[2]);
}

// The tool is built with the rest of the tree, sanitizers included; Qt's
// process-lifetime allocations must not fail the build at exit.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
