/*
 * Converts text between Qt strings, standard strings and line-edit boxes, and between memo text
 * with LF line ends and CR LF lists. It also turns a grey byte buffer into an RGB32 picture and
 * holds the wait cursor for as long as a BusyCursor lives.
 */
#include "widgets/window_support.h"

#include "util/numbers.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <cassert>

namespace kelo::app {

QString qs(const std::string& s) { return QString::fromStdString(s); }

std::string ss(const QString& s) { return s.toStdString(); }

std::string str(const QLineEdit* e) { return e ? e->text().toStdString() : std::string(); }

QString num(long double v) { return qs(formatFloat(v)); }

QString lfText(const std::string& crlf) {
    return qs(crlf).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

std::string crlfText(const QString& lf) {
    const std::string in = ss(lf);
    std::string out;
    // Reserves one extra byte for every eight input bytes to make room for the CR put before each
    // LF. More line ends than that just grow the string. For example, "a\nb" becomes "a\r\nb".
    out.reserve(in.size() + in.size() / 8);
    for (char c : in) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

void setMemoText(QPlainTextEdit* memo, const std::string& crlf) { memo->setPlainText(lfText(crlf)); }

std::string memoText(const QPlainTextEdit* memo) { return crlfText(memo->toPlainText()); }

QImage greyImage(std::span<const std::uint8_t> grey, int width, int height) {
    QImage img(width, height, QImage::Format_RGB32);
    // A zero or negative size returns the unfilled image at once, so the size assertion never
    // multiplies a negative width or height.
    if (width <= 0 || height <= 0) return img;
    assert(grey.size() >= static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        const std::uint8_t* row = grey.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int x = 0; x < width; ++x) line[x] = qRgb(row[x], row[x], row[x]);
    }
    return img;
}

// The override lasts until the destructor restores it. Copying is deleted, so each constructed
// object restores the cursor exactly once.
BusyCursor::BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
BusyCursor::~BusyCursor() { QApplication::restoreOverrideCursor(); }

}  // namespace kelo::app
