/*
 * Lays out a Chart as a Drawing of polylines and texts in the pixels of an 800 by 500 picture,
 * then renders that one drawing either as SVG text or, through a QPainter on a QImage, as PNG
 * bytes. layout fixes the axis ranges from the usable points and any fixed ends, turns them into
 * grid lines and tick labels, and breaks each series into polylines wherever a point cannot be
 * drawn. writeChart picks the renderer by the lower-cased extension and writes the bytes with
 * writeFileAtomically. The PNG path needs the QGuiApplication that main creates for --plot.
 */
#include "cli/plot.h"

#include "cli/args.h"
#include "util/error.h"
#include "util/file_io.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <span>

namespace kelo::cli {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

bool endsWith(const std::string& s, const std::string& e) {
    // The name must be strictly longer than the suffix, so a bare ".png" is not taken as a plot
    // name.
    return s.size() > e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
}

// The drawing as primitives in pixel coordinates, so PNG and SVG show the
// same picture.
struct Text {
    double x, y;
    std::string text;
    int anchor;  // -1 start, 0 middle, 1 end
    bool vertical = false;
    bool bold = false;
};
struct Polyline {
    std::vector<std::pair<double, double>> points;
    const char* colour;
    double width;
};
struct Drawing {
    int width = 800, height = 500;
    std::vector<Polyline> lines;
    std::vector<Text> texts;
};

// Series take these colours in turn, so a seventh series reuses the first.
constexpr const char* kColours[] = {"#1f5fbf", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#17becf"};

std::string tickText(double v) {
    char buf[32];
    // Values within 1e-12 of zero print as 0, so a tick of 1e-17 left behind by adding steps reads
    // "0"; "%.6g" keeps the labels short.
    std::snprintf(buf, sizeof buf, "%.6g", std::abs(v) < 1e-12 ? 0.0 : v);
    return buf;
}

// Ticks at 1, 2 or 5 times a power of ten, about six of them.
std::vector<double> niceTicks(double lo, double hi) {
    // Example: lo 0 and hi 1000 give raw 166.7 and mag 100; raw / mag is 1.67, under 3.5, so the
    // step is 200 and the ticks are 0, 200 .. 1000. Callers keep hi above lo, since a span of 0
    // would take log10 of 0.
    const double span = hi - lo;
    const double raw = span / 6;
    const double mag = std::pow(10, std::floor(std::log10(raw)));
    const double step = raw / mag < 1.5 ? mag : raw / mag < 3.5 ? 2 * mag : raw / mag < 7.5 ? 5 * mag : 10 * mag;
    std::vector<double> t;
    // The 1e-9 slack keeps a tick that falls exactly on either end despite rounding.
    for (double v = std::ceil(lo / step - 1e-9) * step; v <= hi + step * 1e-9; v += step) t.push_back(v);
    return t;
}

Drawing layout(const Chart& c) {
    Drawing d;
    // These margins leave a plotting area of 680 by 380 pixels.
    const double left = 90, right = 30, top = 50, bottom = 70;
    const double pw = d.width - left - right, ph = d.height - top - bottom;
    const auto yValue = [&c](double y) { return c.logY ? std::log10(y) : y; };
    const auto usable = [&c](double x, double y) { return std::isfinite(x) && std::isfinite(y) && (!c.logY || y > 0); };

    // The ranges start inverted at infinity, so with no usable point they stay non-finite and fall
    // back to 0..1 below; on a log axis the y range is in decades.
    double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    for (const Series& s : c.series)
        for (std::size_t i = 0; i < std::min(s.x.size(), s.y.size()); ++i)
            if (usable(s.x[i], s.y[i])) {
                x0 = std::min(x0, s.x[i]), x1 = std::max(x1, s.x[i]);
                y0 = std::min(y0, yValue(s.y[i])), y1 = std::max(y1, yValue(s.y[i]));
            }
    // Fixed ends override the data; yMin and yMax are given as values and are turned into decades
    // on a log axis.
    if (c.xMin) x0 = *c.xMin;
    if (c.xMax) x1 = *c.xMax;
    if (c.yMin) y0 = yValue(*c.yMin);
    if (c.yMax) y1 = yValue(*c.yMax);
    if (!std::isfinite(x0) || !std::isfinite(x1)) x0 = 0, x1 = 1;
    if (!std::isfinite(y0) || !std::isfinite(y1)) y0 = 0, y1 = 1;
    // An empty span is widened by one: a single point at x = 5 gives an axis from 5 to 6.
    if (x1 <= x0) x1 = x0 + 1;
    if (y1 <= y0) y1 = y0 + 1;
    // A log axis runs over whole decades: y values from 2 to 120 are 0.30..2.08 in log10, widened
    // to 0..3 and ticked at 1e0, 1e1, 1e2 and 1e3.
    if (c.logY) y0 = std::floor(y0), y1 = std::ceil(y1);
    if (y1 <= y0) y1 = y0 + 1;

    // py turns y upward, so y0 lies on the frame's bottom edge at top + ph.
    const auto px = [&](double x) { return left + (x - x0) / (x1 - x0) * pw; };
    const auto py = [&](double y) { return top + ph - (y - y0) / (y1 - y0) * ph; };

    // Frame, grid and ticks.
    d.lines.push_back({{{left, top}, {left + pw, top}, {left + pw, top + ph}, {left, top + ph}, {left, top}}, "#000000", 1});
    for (const double t : niceTicks(x0, x1)) {
        d.lines.push_back({{{px(t), top}, {px(t), top + ph}}, "#dddddd", 1});
        d.texts.push_back({px(t), top + ph + 18, tickText(t), 0});
    }
    const std::vector<double> yTicks = c.logY ? [&] {
        std::vector<double> t;
        for (double e = y0; e <= y1 + 1e-9; ++e) t.push_back(e);
        return t;
    }()
                                               : niceTicks(y0, y1);
    for (const double t : yTicks) {
        d.lines.push_back({{{left, py(t)}, {left + pw, py(t)}}, "#dddddd", 1});
        d.texts.push_back({left - 6, py(t) + 4, c.logY ? "1e" + tickText(t) : tickText(t), 1});
    }
    d.texts.push_back({left + pw / 2, 30, c.title, 0, false, true});
    d.texts.push_back({left + pw / 2, double(d.height) - 20, c.xLabel, 0});
    d.texts.push_back({22, top + ph / 2, c.yLabel, 0, true});

    for (std::size_t k = 0; k < c.series.size(); ++k) {
        const Series& s = c.series[k];
        // flush keeps a run only when it has two points or more, so an isolated point between two
        // gaps draws nothing.
        Polyline line{{}, kColours[k % std::size(kColours)], 1.5};
        const auto flush = [&] {
            if (line.points.size() > 1) d.lines.push_back(line);
            line.points.clear();
        };
        for (std::size_t i = 0; i < std::min(s.x.size(), s.y.size()); ++i) {
            // Points beyond a fixed x axis are left out, not piled on its end.
            if (!usable(s.x[i], s.y[i]) || s.x[i] < x0 || s.x[i] > x1) {
                flush();
                continue;
            }
            // Only y is clamped: a point beyond a fixed y range is drawn on the frame's edge,
            // while x has already been checked to lie on the axis.
            const double X = std::clamp(px(s.x[i]), left, left + pw), Y = std::clamp(py(yValue(s.y[i])), top, top + ph);
            line.points.push_back({X, Y});
        }
        flush();
        // The legend appears only for two series or more: a 25-pixel stroke in the series colour
        // beside its name, one row of 16 pixels per series, down from the top right.
        if (c.series.size() > 1) {
            const double ly = top + 16 + 16 * double(k);
            d.lines.push_back({{{left + pw - 150, ly - 4}, {left + pw - 125, ly - 4}}, kColours[k % std::size(kColours)], 2});
            d.texts.push_back({left + pw - 120, ly, s.name, -1});
        }
    }
    return d;
}

// Escapes the characters that would break the SVG's markup when a title, label or series name
// holds them.
std::string escapeXml(const std::string& s) {
    std::string r;
    for (const char ch : s) {
        switch (ch) {
            case '<': r += "&lt;"; break;
            case '>': r += "&gt;"; break;
            case '&': r += "&amp;"; break;
            case '"': r += "&quot;"; break;
            default: r += ch;
        }
    }
    return r;
}

std::string svg(const Drawing& d) {
    char buf[128];
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    std::snprintf(buf, sizeof buf, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\">\n",
                  d.width, d.height, d.width, d.height);
    s += buf;
    s += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    for (const Polyline& l : d.lines) {
        s += "<polyline fill=\"none\" stroke=\"" + std::string(l.colour) + "\" stroke-width=\"" + tickText(l.width) + "\" points=\"";
        for (const auto& [x, y] : l.points) {
            std::snprintf(buf, sizeof buf, "%.2f,%.2f ", x, y);
            s += buf;
        }
        s += "\"/>\n";
    }
    for (const Text& t : d.texts) {
        std::snprintf(buf, sizeof buf, "<text x=\"%.2f\" y=\"%.2f\"", t.x, t.y);
        s += buf;
        s += t.anchor < 0 ? " text-anchor=\"start\"" : t.anchor == 0 ? " text-anchor=\"middle\"" : " text-anchor=\"end\"";
        s += " font-family=\"sans-serif\" font-size=\"" + std::string(t.bold ? "16" : "12") + "\"";
        if (t.bold) s += " font-weight=\"bold\"";
        if (t.vertical) {
            // Rotating about the text's own anchor point turns the y label in place, so it reads
            // upward.
            std::snprintf(buf, sizeof buf, " transform=\"rotate(-90 %.2f %.2f)\"", t.x, t.y);
            s += buf;
        }
        s += ">" + escapeXml(t.text) + "</text>\n";
    }
    s += "</svg>\n";
    return s;
}

std::vector<std::uint8_t> png(const Drawing& d) {
    // Text needs Qt's font database, which needs a QGuiApplication; main
    // makes one on the offscreen platform when --plot is given.
    if (!QGuiApplication::instance()) throw UserError("Cannot draw the plot: no Qt application");
    QImage image(d.width, d.height, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        for (const Polyline& l : d.lines) {
            p.setPen(QPen(QColor(l.colour), l.width));
            QPainterPath path;
            for (std::size_t i = 0; i < l.points.size(); ++i)
                i == 0 ? path.moveTo(l.points[i].first, l.points[i].second)
                       : path.lineTo(l.points[i].first, l.points[i].second);
            p.drawPath(path);
        }
        p.setPen(Qt::black);
        for (const Text& t : d.texts) {
            QFont f("sans-serif");
            f.setPixelSize(t.bold ? 16 : 12);
            f.setBold(t.bold);
            p.setFont(f);
            const QString text = QString::fromStdString(t.text);
            // QPainter has no text anchor, so the text is shifted by its measured advance: half of
            // it to centre on x, all of it to end at x.
            const double w = p.fontMetrics().horizontalAdvance(text);
            const double dx = t.anchor < 0 ? 0 : t.anchor == 0 ? -w / 2 : -w;
            // save and restore keep one text's translation and rotation from carrying over to the
            // next.
            p.save();
            p.translate(t.x, t.y);
            if (t.vertical) p.rotate(-90);
            p.drawText(QPointF(dx, 0), text);
            p.restore();
        }
    }
    // The PNG is encoded into memory and then copied into the byte vector that writeFileAtomically
    // takes.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) throw UserError("Cannot encode the plot as PNG");
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
            reinterpret_cast<const std::uint8_t*>(bytes.constData()) + bytes.size()};
}

}  // namespace

bool isPlotPath(const std::string& path) {
    const std::string l = lower(path);
    return endsWith(l, ".png") || endsWith(l, ".svg");
}

void writeChart(const Chart& chart, const std::string& path) {
    // The extension is matched lower-cased, so "plot.SVG" writes SVG.
    const std::string l = lower(path);
    const Drawing d = layout(chart);
    if (endsWith(l, ".svg")) {
        const std::string text = svg(d);
        writeFileAtomically(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    } else if (endsWith(l, ".png")) {
        writeFileAtomically(path, png(d));
    } else {
        throw UsageError{"--plot takes a name ending in .png or .svg, not '" + path + "'"};
    }
}

}  // namespace kelo::cli
