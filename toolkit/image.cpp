// SPDX-License-Identifier: MIT
// The image control and its picture, drawn as the VCL's TImage draws it.

#include "vcl.h"

#include "layout.h"
#include "qt_state.h"

#include <QAccessibleWidget>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QtEndian>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using toolkit::ControlState;
using toolkit::ImageWidget;
using toolkit::LayoutProperty;
using toolkit::Scale;

ImageWidget::ImageWidget(TImage& owner) : owner_(owner)
{
    // Nothing of its own around or behind the picture: the form shows
    // through, as it does around a VCL TImage.
    setFrameStyle(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(true);
    // In the tab order only when the layout gives it a TabOrder.
    setFocusPolicy(Qt::NoFocus);
}

namespace {

// A grey picture at `size`, each pixel the one of `picture` that its place
// falls on, as pixel_at reads it back. Qt's own scaling of a grey picture
// (drawImage, or QImage::scaled) took longer than mapping its samples did.
QImage scaled_grey(const QImage& picture, QSize size)
{
    QImage scaled(size, QImage::Format_Grayscale8);
    const auto source = [](int at, int length, int source_length) {
        return static_cast<int>(static_cast<std::int64_t>(at) * source_length / length);
    };
    std::vector<int> columns(static_cast<std::size_t>(size.width()));
    for (int x = 0; x < size.width(); ++x)
        columns[static_cast<std::size_t>(x)] = source(x, size.width(), picture.width());
    for (int y = 0; y < size.height(); ++y) {
        const uchar* in = picture.constScanLine(source(y, size.height(), picture.height()));
        uchar* out = scaled.scanLine(y);
        for (std::size_t x = 0; x < columns.size(); ++x)
            out[x] = in[columns[x]];
    }
    return scaled;
}

// The part `part` of a grey picture as the 32-bit pixels that backing
// stores hold. Qt would convert a grey picture again at every paint, by its
// general path; this is done once for what is in view, by a loop that the
// compiler makes wide.
QImage for_screen(const QImage& grey, QRect part)
{
    QImage screen(part.size(), QImage::Format_RGB32);
    if (screen.isNull())
        return screen;  // no memory for it: nothing is drawn
    for (int y = 0; y < part.height(); ++y) {
        const uchar* in = grey.constScanLine(part.top() + y) + part.left();
        auto* out = reinterpret_cast<quint32*>(screen.scanLine(y));
        for (int x = 0; x < part.width(); ++x) {
            const quint32 level = in[x];
            out[x] = 0xff000000U | level << 16U | level << 8U | level;
        }
    }
    return screen;
}

constexpr int smallest_step = -4;  // 1/16
constexpr int largest_step = 5;    // 32
constexpr std::int64_t largest_enlargement = std::int64_t{1} << largest_step;

toolkit::Scale step_scale(int step)
{
    return step >= 0 ? toolkit::Scale{std::int64_t{1} << step, 1} : toolkit::Scale{1, std::int64_t{1} << -step};
}

// The part `part` (in screen pixels from the zoomed picture's corner) of
// the grey `picture` at `scale`. Enlarged, each pixel is a square of screen
// pixels; reduced, each screen pixel is the mean, rounded, of the box of
// pixels it covers, which the picture's edges may cut short.
QImage zoomed_grey(const QImage& picture, toolkit::Scale scale, QRect part)
{
    QImage zoomed(part.size(), QImage::Format_Grayscale8);
    const auto width = static_cast<std::size_t>(part.width());
    if (scale.enlarges()) {
        std::vector<int> columns(width);
        for (std::size_t x = 0; x < width; ++x)
            columns[x] = static_cast<int>(scale.pixel_of(part.left() + static_cast<std::int64_t>(x)));
        for (int y = 0; y < part.height(); ++y) {
            const uchar* in = picture.constScanLine(static_cast<int>(scale.pixel_of(part.top() + y)));
            uchar* out = zoomed.scanLine(y);
            for (std::size_t x = 0; x < width; ++x)
                out[x] = in[columns[x]];
        }
        return zoomed;
    }
    const auto first = [scale](std::int64_t at, int length) {
        return static_cast<int>(std::min<std::int64_t>(scale.pixel_of(at), length));
    };
    // Where each screen column's box starts, and where the last one ends.
    std::vector<int> columns(width + 1);
    for (std::size_t x = 0; x <= width; ++x)
        columns[x] = first(part.left() + static_cast<std::int64_t>(x), picture.width());
    const int from = columns.front();
    // The sums down each column of a row's boxes, added a whole line at a
    // time, so that the compiler can add many pixels at once.
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(columns.back() - from));
    for (int y = 0; y < part.height(); ++y) {
        const int top = first(part.top() + y, picture.height());
        const int bottom = first(part.top() + y + 1, picture.height());
        std::fill(sums.begin(), sums.end(), 0U);
        for (int row = top; row < bottom; ++row) {
            const uchar* in = picture.constScanLine(row) + from;
            for (std::size_t k = 0; k < sums.size(); ++k)
                sums[k] += in[k];
        }
        uchar* out = zoomed.scanLine(y);
        for (std::size_t x = 0; x < width; ++x) {
            const auto left = static_cast<std::size_t>(columns[x] - from);
            const auto right = static_cast<std::size_t>(columns[x + 1] - from);
            std::uint64_t sum = 0;
            for (std::size_t k = left; k < right; ++k)
                sum += sums[k];
            const std::uint64_t count = (right - left) * static_cast<std::uint64_t>(bottom - top);
            out[x] = static_cast<uchar>((sum + count / 2) / count);
        }
    }
    return zoomed;
}

}  // namespace

toolkit::Scale ImageWidget::scale() const
{
    if (!fitted || picture.isNull())
        return step_scale(zoom_step);
    const QSize area = maximumViewportSize();
    const std::int64_t width = picture.width();
    const std::int64_t height = picture.height();
    const std::int64_t across = std::max(1, area.width());
    const std::int64_t down = std::max(1, area.height());
    // The side that fills the control first sets the scale.
    const toolkit::Scale fit = across * height <= down * width ? toolkit::Scale{across, width} : toolkit::Scale{down, height};
    if (fit.enlarges())
        return {std::min(largest_enlargement, fit.screen / fit.pixels), 1};
    return fit;
}

QPoint ImageWidget::middle() const
{
    const QRect seen = drawn().intersected(viewport()->rect());
    return seen.isEmpty() ? viewport()->rect().center() : seen.center();
}

void ImageWidget::zoom_to(int step, bool fit, QPoint anchor)
{
    step = std::clamp(step, smallest_step, largest_step);
    const Scale before = scale();
    const QRect rect = drawn();
    // The point of the picture at the anchor, in picture pixels.
    const double x = static_cast<double>(anchor.x() - rect.left()) * static_cast<double>(before.pixels) /
                     static_cast<double>(before.screen);
    const double y = static_cast<double>(anchor.y() - rect.top()) * static_cast<double>(before.pixels) /
                     static_cast<double>(before.screen);
    const bool changed = step != zoom_step || fit != fitted;
    zoom_step = step;
    fitted = fit;
    if (!changed)
        return;
    const Scale after = scale();
    update_scroll_bars();
    const QPoint origin = target(viewport()->size()).topLeft();
    const auto at = [&after](double pixels, int from) {
        return static_cast<int>(std::lround(pixels * static_cast<double>(after.screen) / static_cast<double>(after.pixels))) - from;
    };
    horizontalScrollBar()->setValue(at(x, anchor.x() - origin.x()));
    verticalScrollBar()->setValue(at(y, anchor.y() - origin.y()));
    zoom_changed();
}

void ImageWidget::zoom_by(int direction, QPoint anchor)
{
    const Scale now = scale();
    const double zoom = static_cast<double>(now.screen) / static_cast<double>(now.pixels);
    // The next power of two beyond the zoom now, which a fit may fall between.
    const double power = std::log2(zoom);
    const int step = std::clamp(direction > 0 ? static_cast<int>(std::floor(power)) + 1 : static_cast<int>(std::ceil(power)) - 1,
                                smallest_step, largest_step);
    const Scale next = step_scale(step);
    const bool beyond = direction > 0 ? next.screen * now.pixels > now.screen * next.pixels
                                      : next.screen * now.pixels < now.screen * next.pixels;
    if (beyond)
        zoom_to(step, false, anchor);
}

void ImageWidget::zoom_changed()
{
    viewport()->update();
    // What the pointer is over may be another pixel now.
    if (pointer_)
        point_at(pixel_at(*pointer_));
    if (owner_.OnZoom)
        toolkit::dispatch([this] { owner_.OnZoom(&owner_); });
}

QRect ImageWidget::target(QSize area) const
{
    QSize size = picture.size();
    if (stretch) {
        size = proportional ? size.scaled(area, Qt::KeepAspectRatio) : area;
    } else if (proportional && (size.width() > area.width() || size.height() > area.height())) {
        size = size.scaled(area, Qt::KeepAspectRatio);
    } else if (!picture.isNull()) {
        const Scale zoom = scale();
        size = QSize(static_cast<int>(zoom.screen_of(size.width())), static_cast<int>(zoom.screen_of(size.height())));
    }
    QPoint origin(0, 0);
    if (center)
        origin = QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2);
    return {origin, size};
}

QRect ImageWidget::drawn() const
{
    return target(viewport()->size()).translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
}

std::optional<QPoint> ImageWidget::pixel_at(QPoint point) const
{
    const QRect rect = drawn();
    if (picture.isNull() || !rect.contains(point))
        return std::nullopt;
    if (zoomable()) {
        const Scale zoom = scale();
        return QPoint(static_cast<int>(std::min<std::int64_t>(zoom.pixel_of(point.x() - rect.left()), picture.width() - 1)),
                      static_cast<int>(std::min<std::int64_t>(zoom.pixel_of(point.y() - rect.top()), picture.height() - 1)));
    }
    // Scaled or not, the pixel whose share of the rectangle holds the point.
    const auto along = [](int offset, int drawn_length, int length) {
        return static_cast<int>(static_cast<std::int64_t>(offset) * length / drawn_length);
    };
    return QPoint(along(point.x() - rect.left(), rect.width(), picture.width()),
                  along(point.y() - rect.top(), rect.height(), picture.height()));
}

void ImageWidget::update_scroll_bars()
{
    // Only a picture at its natural size, or zoomed, scrolls; the others fit
    // as they are.
    const QSize size = target(viewport()->size()).size();
    const bool natural = zoomable() && !center;
    const QSize area = maximumViewportSize();
    // Whether one bar is needed depends on the room the other one leaves.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    bool wide = natural && size.width() > area.width();
    bool tall = natural && size.height() > area.height();
    wide = wide || (natural && tall && size.width() > area.width() - bar);
    tall = tall || (natural && wide && size.height() > area.height() - bar);
    const QSize seen(area.width() - (tall ? bar : 0), area.height() - (wide ? bar : 0));
    horizontalScrollBar()->setRange(0, wide ? size.width() - seen.width() : 0);
    horizontalScrollBar()->setPageStep(seen.width());
    verticalScrollBar()->setRange(0, tall ? size.height() - seen.height() : 0);
    verticalScrollBar()->setPageStep(seen.height());
}

void ImageWidget::show_picture(QImage shown)
{
    // Another picture of the same size (the next frame of a capture, say)
    // keeps the view where it was; any other starts at the top-left corner.
    const bool same_size = shown.size() == picture.size();
    picture = std::move(shown);
    scaled_ = QImage();
    zoomed_ = QImage();
    natural_ = QImage();
    if (auto_size)
        resize(picture.size());
    if (!same_size) {
        horizontalScrollBar()->setValue(0);
        verticalScrollBar()->setValue(0);
    }
    update_scroll_bars();
    // What was pointed at is gone; the cursor stays, within the new picture.
    point_at(std::nullopt);
    if (hasFocus())
        move_cursor(cursor);
    viewport()->update();
    // A fit is the new picture's own.
    if (fitted)
        zoom_changed();
}

void ImageWidget::step_by_lines()
{
    // As a list or a text scrolls. Looked up once the window is drawn, not
    // as it starts: the font's metrics would load the font before it shows.
    horizontalScrollBar()->setSingleStep(fontMetrics().lineSpacing());
    verticalScrollBar()->setSingleStep(fontMetrics().lineSpacing());
}

void ImageWidget::paintEvent(QPaintEvent* /*event*/)
{
    step_by_lines();
    if (picture.isNull())
        return;
    QPainter painter(viewport());
    const QRect rect = drawn();
    // Only what is in view: zoomed in, the whole would not fit in memory.
    const QRect part = rect.intersected(viewport()->rect()).translated(-rect.topLeft());
    if (picture.format() != QImage::Format_Grayscale8) {
        painter.drawImage(rect, picture);
    } else if (rect.size() == picture.size()) {
        if (natural_.isNull() || natural_part_ != part) {
            natural_ = part.isEmpty() ? QImage() : for_screen(picture, part);
            natural_part_ = part;
        }
        painter.drawImage(rect.topLeft() + part.topLeft(), natural_);
    } else if (zoomable()) {
        if (zoomed_.isNull() || zoomed_part_ != part || !(zoomed_scale_ == scale())) {
            zoomed_ = part.isEmpty() ? QImage()
                                     : for_screen(zoomed_grey(picture, scale(), part), QRect(QPoint(), part.size()));
            zoomed_part_ = part;
            zoomed_scale_ = scale();
        }
        painter.drawImage(rect.topLeft() + part.topLeft(), zoomed_);
    } else {
        if (scaled_.size() != rect.size())
            scaled_ = for_screen(scaled_grey(picture, rect.size()), QRect(QPoint(), rect.size()));
        painter.drawImage(rect.topLeft(), scaled_);
    }
    if (!hasFocus())
        return;
    // The cursor's pixel framed in black and white, seen on any grey.
    const QRect pixel = screen_rect(cursor);
    painter.setPen(Qt::black);
    painter.drawRect(pixel.adjusted(-1, -1, 0, 0));
    painter.setPen(Qt::white);
    painter.drawRect(pixel.adjusted(-2, -2, 1, 1));
}

void ImageWidget::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    update_scroll_bars();
    if (fitted)
        zoom_changed();
}

void ImageWidget::wheelEvent(QWheelEvent* event)
{
    if (!event->modifiers().testFlag(Qt::ControlModifier) || !zoomable()) {
        step_by_lines();
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    event->accept();
    if (picture.isNull())
        return;
    // A step for each notch; a finer wheel's turns add up to one.
    constexpr int notch = 120;
    wheel_zoom_ += event->angleDelta().y();
    const QPoint at = event->position().toPoint();
    pointer_ = at;
    for (; wheel_zoom_ >= notch; wheel_zoom_ -= notch)
        zoom_by(1, at);
    for (; wheel_zoom_ <= -notch; wheel_zoom_ += notch)
        zoom_by(-1, at);
}

QRect ImageWidget::screen_rect(QPoint pixel) const
{
    const QRect rect = drawn();
    if (!zoomable())
        return {rect.left() + static_cast<int>(static_cast<std::int64_t>(pixel.x()) * rect.width() / picture.width()),
                rect.top() + static_cast<int>(static_cast<std::int64_t>(pixel.y()) * rect.height() / picture.height()),
                std::max(1, rect.width() / picture.width()), std::max(1, rect.height() / picture.height())};
    // The screen pixels whose first picture pixel it is; reduced, the one
    // whose box holds it, when it starts none.
    const Scale zoom = scale();
    const auto span = [&zoom](int at) -> std::pair<int, int> {
        const auto first = static_cast<int>(zoom.screen_of(at));
        const auto end = static_cast<int>(zoom.screen_of(std::int64_t{at} + 1));
        return first < end ? std::pair{first, end - first} : std::pair{end - 1, 1};
    };
    const auto [left, width] = span(pixel.x());
    const auto [top, height] = span(pixel.y());
    return {rect.left() + left, rect.top() + top, width, height};
}

QPoint ImageWidget::step_from(QPoint from, QPoint by) const
{
    const Scale zoom = scale();
    if (!zoomable() || zoom.enlarges() || zoom == Scale{})
        return from + by;
    // Reduced: to the next screen pixel's box.
    const QRect rect = drawn();
    const QPoint at = screen_rect(from).topLeft() - rect.topLeft() + by;
    return {static_cast<int>(zoom.pixel_of(std::max(0, at.x()))), static_cast<int>(zoom.pixel_of(std::max(0, at.y())))};
}

void ImageWidget::point_at(std::optional<QPoint> pixel)
{
    if (pixel == pointed_)
        return;
    pointed_ = pixel;
    if (pixel && owner_.OnPointerMove)
        toolkit::dispatch([this, pixel] { owner_.OnPointerMove(&owner_, pixel->x(), pixel->y()); });
    else if (!pixel && owner_.OnPointerLeave)
        toolkit::dispatch([this] { owner_.OnPointerLeave(&owner_); });
}

void ImageWidget::move_cursor(QPoint to)
{
    if (picture.isNull())
        return;
    cursor = QPoint(std::clamp(to.x(), 0, picture.width() - 1), std::clamp(to.y(), 0, picture.height() - 1));
    // Scrolled into view, with the frame drawn around it.
    if (zoomable() && !center) {
        QScrollBar* across = horizontalScrollBar();
        QScrollBar* down = verticalScrollBar();
        const QRect shown = screen_rect(cursor).translated(across->value(), down->value());
        const int margin = 3;
        // The left or top edge first, should the view be narrower than the frame.
        across->setValue(std::min(std::max(across->value(), shown.right() + margin + 1 - viewport()->width()),
                                  shown.left() - margin));
        down->setValue(std::min(std::max(down->value(), shown.bottom() + margin + 1 - viewport()->height()),
                                shown.top() - margin));
    }
    viewport()->update();
    if (owner_.OnCursorMove)
        toolkit::dispatch([this] { owner_.OnCursorMove(&owner_, cursor.x(), cursor.y()); });
}

void ImageWidget::mouseMoveEvent(QMouseEvent* event)
{
    pointer_ = event->position().toPoint();
    point_at(pixel_at(*pointer_));
}

void ImageWidget::mousePressEvent(QMouseEvent* event)
{
    QAbstractScrollArea::mousePressEvent(event);
    if (const std::optional<QPoint> pixel = pixel_at(event->position().toPoint()); pixel && hasFocus())
        move_cursor(*pixel);
}

void ImageWidget::keyPressEvent(QKeyEvent* event)
{
    const int step = event->modifiers().testFlag(Qt::ShiftModifier) ? 10 : 1;
    QPoint by;
    switch (event->key()) {
    case Qt::Key_Left: by = QPoint(-step, 0); break;
    case Qt::Key_Right: by = QPoint(step, 0); break;
    case Qt::Key_Up: by = QPoint(0, -step); break;
    case Qt::Key_Down: by = QPoint(0, step); break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    if (picture.isNull()) {
        event->ignore();
        return;
    }
    move_cursor(step_from(cursor, by));
}

void ImageWidget::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    move_cursor(cursor);
}

void ImageWidget::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
    if (!picture.isNull() && owner_.OnCursorLeave)
        toolkit::dispatch([this] { owner_.OnCursorLeave(&owner_); });
}

bool ImageWidget::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Leave) {
        pointer_.reset();
        point_at(std::nullopt);
    }
    return QAbstractScrollArea::viewportEvent(event);
}

namespace {

// Screen readers are told that the preview is an image, not an empty pane.
QAccessibleInterface* image_accessibility(const QString& /*class_name*/, QObject* object)
{
    if (auto* image = dynamic_cast<ImageWidget*>(object))
        return new QAccessibleWidget(image, QAccessible::Graphic);
    return nullptr;
}

// Qt's reader refuses a bitmap of more than 16384 x 16384 pixels; the
// programs write up to 32768 x 32768. This reads such a bitmap itself, when
// it is an uncompressed 8-bit one as they write; else a null picture.
QImage read_large_bitmap(QFile& file)
{
    constexpr int headers_size = 14 + 40;
    if (!file.seek(0))
        return {};
    const QByteArray headers = file.read(headers_size);
    if (headers.size() != headers_size || !headers.startsWith("BM"))
        return {};
    const auto word = [&headers](int at) { return qFromLittleEndian<quint16>(headers.constData() + at); };
    const auto dword = [&headers](int at) { return qFromLittleEndian<quint32>(headers.constData() + at); };
    const quint32 pixels_at = dword(10);
    const quint32 info_size = dword(14);
    const auto width = static_cast<qint32>(dword(18));
    const auto height = static_cast<qint32>(dword(22));
    const quint32 colours = dword(46) == 0 ? 256 : dword(46);
    if (info_size < 40 || width <= 0 || height == 0 || word(26) != 1 || word(28) != 8 || dword(30) != 0 ||
        colours > 256 || !file.seek(14 + static_cast<qint64>(info_size)))
        return {};
    const QByteArray palette = file.read(static_cast<qint64>(colours) * 4);
    if (palette.size() != static_cast<qsizetype>(colours) * 4)
        return {};
    QList<QRgb> table(256, qRgb(0, 0, 0));
    for (qsizetype k = 0; k < static_cast<qsizetype>(colours); ++k)
        table[k] = qRgb(static_cast<uchar>(palette[k * 4 + 2]), static_cast<uchar>(palette[k * 4 + 1]),
                        static_cast<uchar>(palette[k * 4]));
    const qint64 rows = std::abs(static_cast<qint64>(height));
    QImage picture(width, static_cast<int>(rows), QImage::Format_Indexed8);
    // A bitmap's rows are padded to four bytes, as a QImage's are: they are
    // read straight into it, and then turned upright.
    const qint64 bytes = picture.bytesPerLine() * rows;
    if (picture.isNull() || picture.bytesPerLine() != (static_cast<qsizetype>(width) + 3) / 4 * 4 || !file.seek(pixels_at) ||
        file.read(reinterpret_cast<char*>(picture.bits()), bytes) != bytes)
        return {};
    picture.setColorTable(table);
    if (height > 0)
        picture.mirror(false, true);
    return picture;
}

// A bitmap of grey levels, as the programs write, is shown as grey levels,
// which the zoom reduces by their mean.
void as_grey_levels(QImage& picture)
{
    if (picture.format() != QImage::Format_Indexed8 || picture.colorCount() != 256)
        return;
    for (int k = 0; k < 256; ++k)
        if (picture.color(k) != qRgb(k, k, k))
            return;
    picture.reinterpretAsFormat(QImage::Format_Grayscale8);
}

}  // namespace

TImage::TImage(TComponent* Owner)
    : TControl(Owner, std::make_unique<ControlState>(new ImageWidget(*this))),
      Picture(new TPicture(ControlState::of(*this)))
{
    static const bool installed = [] {
        QAccessible::installFactory(image_accessibility);
        return true;
    }();
    (void)installed;
}

TImage::~TImage()
{
    delete Picture;
}

void TImage::ReadProperty(const LayoutProperty& property)
{
    auto& image = static_cast<ImageWidget&>(*ControlState::of(*this).widget);
    if (property.name == "Stretch")
        image.stretch = property.as_bool();
    else if (property.name == "Center")
        image.center = property.as_bool();
    else if (property.name == "Proportional")
        image.proportional = property.as_bool();
    else if (property.name == "AutoSize")
        image.auto_size = property.as_bool();
    else if (property.name == "TabOrder") {
        ControlState::of(*this).tab_order = property.as_int();
        image.setFocusPolicy(Qt::StrongFocus);
    } else
        TControl::ReadProperty(property);
}

void TImage::ZoomIn()
{
    auto& image = static_cast<ImageWidget&>(*ControlState::of(*this).widget);
    image.zoom_by(1, image.middle());
}

void TImage::ZoomOut()
{
    auto& image = static_cast<ImageWidget&>(*ControlState::of(*this).widget);
    image.zoom_by(-1, image.middle());
}

void TImage::ZoomToNaturalSize()
{
    auto& image = static_cast<ImageWidget&>(*ControlState::of(*this).widget);
    image.zoom_to(0, false, image.middle());
}

void TImage::ZoomToFit()
{
    auto& image = static_cast<ImageWidget&>(*ControlState::of(*this).widget);
    image.zoom_to(image.zoom_step, true, image.middle());
}

double TImage::Zoom() const
{
    const toolkit::Scale scale = static_cast<const ImageWidget&>(*ControlState::of(*this).widget).scale();
    return static_cast<double>(scale.screen) / static_cast<double>(scale.pixels);
}

bool TImage::ZoomFits() const
{
    return static_cast<const ImageWidget&>(*ControlState::of(*this).widget).fitted;
}

// Not const, whatever the checker says: it changes the picture shown.
void TPicture::LoadFromFile(const std::string& path)  // NOLINT(readability-make-member-function-const)
{
    const QString extension = QFileInfo(QString::fromUtf8(path)).suffix().toLower();
    if (extension != "bmp")
        throw Exception("Unknown picture file extension (" + (extension.isEmpty() ? "" : "." + extension.toStdString()) + ")");

    // Opened by the file system's own bytes: Qt's names are Unicode, and a
    // name that is not in the locale's encoding would not come back from one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        throw Exception("Cannot open file " + Application->QuoteFileName(path));
    }
    QImageReader reader(&file, "bmp");
    // The largest bitmap the programs write, 32768 x 32768 grey levels, is a
    // gigabyte: more than Qt reads unless told.
    constexpr int largest_megabytes = 1025;
    QImageReader::setAllocationLimit(std::max(QImageReader::allocationLimit(), largest_megabytes));
    QImage picture = reader.read();
    if (picture.isNull())
        picture = read_large_bitmap(file);
    if (picture.isNull())
        throw Exception("Bitmap image is not valid");
    as_grey_levels(picture);

    static_cast<ImageWidget&>(*image_.widget).show_picture(std::move(picture));
}

// Not const, whatever the checker says: it changes the picture shown.
void TPicture::ShowGreyLevels(int width, int height, const std::uint8_t* pixels)  // NOLINT(readability-make-member-function-const)
{
    auto& image = static_cast<ImageWidget&>(*image_.widget);
    image.show_picture(width <= 0 || height <= 0
                           ? QImage()
                           : QImage(pixels, width, height, width, QImage::Format_Grayscale8));
}
