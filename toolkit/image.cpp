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

#include <algorithm>
#include <cstdint>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using toolkit::ControlState;
using toolkit::ImageWidget;
using toolkit::LayoutProperty;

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

}  // namespace

QRect ImageWidget::target(QSize area) const
{
    QSize size = picture.size();
    if (stretch) {
        size = proportional ? size.scaled(area, Qt::KeepAspectRatio) : area;
    } else if (proportional && (size.width() > area.width() || size.height() > area.height())) {
        size = size.scaled(area, Qt::KeepAspectRatio);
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
    // Scaled or not, the pixel whose share of the rectangle holds the point.
    const auto along = [](int offset, int drawn_length, int length) {
        return static_cast<int>(static_cast<std::int64_t>(offset) * length / drawn_length);
    };
    return QPoint(along(point.x() - rect.left(), rect.width(), picture.width()),
                  along(point.y() - rect.top(), rect.height(), picture.height()));
}

void ImageWidget::update_scroll_bars()
{
    // Only a picture at its natural size scrolls; the others fit as they are.
    const QSize size = target(viewport()->size()).size();
    const bool natural = !stretch && !proportional && !center;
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
    picture = std::move(shown);
    scaled_ = QImage();
    if (auto_size)
        resize(picture.size());
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    update_scroll_bars();
    // What was pointed at is gone; the cursor stays, within the new picture.
    point_at(std::nullopt);
    if (hasFocus())
        move_cursor(cursor);
    viewport()->update();
}

void ImageWidget::paintEvent(QPaintEvent* /*event*/)
{
    if (picture.isNull())
        return;
    QPainter painter(viewport());
    const QRect rect = drawn();
    if (rect.size() == picture.size() || picture.format() != QImage::Format_Grayscale8) {
        painter.drawImage(rect, picture);
    } else {
        if (scaled_.size() != rect.size())
            scaled_ = scaled_grey(picture, rect.size());
        painter.drawImage(rect.topLeft(), scaled_);
    }
    if (!hasFocus())
        return;
    // The cursor's pixel framed in black and white, seen on any grey.
    const QRect pixel(rect.left() + static_cast<int>(static_cast<std::int64_t>(cursor.x()) * rect.width() / picture.width()),
                      rect.top() + static_cast<int>(static_cast<std::int64_t>(cursor.y()) * rect.height() / picture.height()),
                      std::max(1, rect.width() / picture.width()), std::max(1, rect.height() / picture.height()));
    painter.setPen(Qt::black);
    painter.drawRect(pixel.adjusted(-1, -1, 0, 0));
    painter.setPen(Qt::white);
    painter.drawRect(pixel.adjusted(-2, -2, 1, 1));
}

void ImageWidget::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    update_scroll_bars();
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
    const QRect rect = target(viewport()->size());
    if (rect.size() == picture.size()) {
        const QPoint at = rect.topLeft() + cursor;
        const int margin = 3;
        QScrollBar* across = horizontalScrollBar();
        QScrollBar* down = verticalScrollBar();
        // The left or top edge first, should the view be narrower than the frame.
        across->setValue(std::min(std::max(across->value(), at.x() + margin + 1 - viewport()->width()), at.x() - margin));
        down->setValue(std::min(std::max(down->value(), at.y() + margin + 1 - viewport()->height()), at.y() - margin));
    }
    viewport()->update();
    if (owner_.OnCursorMove)
        toolkit::dispatch([this] { owner_.OnCursorMove(&owner_, cursor.x(), cursor.y()); });
}

void ImageWidget::mouseMoveEvent(QMouseEvent* event)
{
    point_at(pixel_at(event->position().toPoint()));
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
    move_cursor(cursor + by);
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
    if (event->type() == QEvent::Leave)
        point_at(std::nullopt);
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
        throw Exception("Bitmap image is not valid");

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
