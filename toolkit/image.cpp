// SPDX-License-Identifier: MIT
// The image control and its picture, drawn as the VCL's TImage draws it.

#include "vcl.h"

#include "layout.h"
#include "qt_state.h"

#include <QAccessibleWidget>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <fcntl.h>
#include <unistd.h>

using toolkit::ControlState;
using toolkit::ImageWidget;
using toolkit::LayoutProperty;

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

void ImageWidget::paintEvent(QPaintEvent* /*event*/)
{
    if (picture.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(target(size()), picture);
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
    : TControl(Owner, std::make_unique<ControlState>(new ImageWidget)),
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
    else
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
    QImage picture = reader.read();
    if (picture.isNull())
        throw Exception("Bitmap image is not valid");

    auto& image = static_cast<ImageWidget&>(*image_.widget);
    image.picture = std::move(picture);
    if (image.auto_size)
        image.resize(image.picture.size());
    image.update();
}

// Not const, whatever the checker says: it changes the picture shown.
void TPicture::AssignGrey(int width, int height, const std::uint8_t* pixels)  // NOLINT(readability-make-member-function-const)
{
    auto& image = static_cast<ImageWidget&>(*image_.widget);
    if (width <= 0 || height <= 0)
        image.picture = QImage();
    else
        image.picture = QImage(pixels, width, height, width, QImage::Format_Grayscale8).copy();
    if (image.auto_size)
        image.resize(image.picture.size());
    image.update();
}
