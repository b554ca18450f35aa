/*
 * Draws a clickable picture with an optional caption centred over it or placed beside it. The
 * setters store their value, then call updateGeometry so layouts ask for sizeHint again, and
 * update so paintEvent runs later. Painting uses the pixmap loaded by Reload and never touches the
 * disk.
 */
#include "app/desktop/picture_button.h"

#include <QFileInfo>
#include <QPainter>
#include <utility>

namespace torvik::desktop {

QString PictureFile(const QString& imageFolder, const QString& name) {
  // No separator is added, so the folder must end in one: "img/" and "ok" give "img/ok.png".
  return imageFolder + name + QStringLiteral(".png");
}

TPictureButton::TPictureButton(QString imageFolder, const QString& pictureName, QWidget* parent)
    : QAbstractButton(parent), imageFolder_(std::move(imageFolder)) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  SetPictureName(pictureName);
}

void TPictureButton::SetPictureName(const QString& name) {
  pictureName_ = name;
  Reload();
}

void TPictureButton::Reload() {
  const QString file = PictureFile(imageFolder_, pictureName_);
  // A missing or unreadable file leaves the control empty.
  picture_ = QFileInfo::exists(file) ? QPixmap(file) : QPixmap();
  updateGeometry();
  update();
}

void TPictureButton::SetCaptionPlace(CaptionPlace place) {
  captionPlace_ = place;
  updateGeometry();
  update();
}

void TPictureButton::SetPictureSize(QSize size) {
  pictureSize_ = size;
  updateGeometry();
  update();
}

QSize TPictureButton::PictureSize() const {
  // An explicit size wins over the file's own; setting an invalid QSize() restores the natural
  // size.
  if (pictureSize_.isValid()) return pictureSize_;
  if (!picture_.isNull()) return picture_.deviceIndependentSize().toSize();
  // Keeps some clickable area when no picture loaded.
  return {24, 24};
}

QSize TPictureButton::sizeHint() const {
  const QSize pic = PictureSize();
  if (text().isEmpty() || captionPlace_ == CaptionPlace::Over) return pic;
  const QFontMetrics fm(font());
  // The gap of 6 must match paintEvent; a 24 wide picture and 50 wide caption need 80.
  return {pic.width() + 6 + fm.horizontalAdvance(text()), std::max(pic.height(), fm.height())};
}

void TPictureButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setRenderHint(QPainter::Antialiasing);
  if (isDown()) p.setOpacity(0.75);
  QRect pictureRect = rect();
  QRect captionRect = rect();
  if (!text().isEmpty() && captionPlace_ == CaptionPlace::Beside) {
    // Scales up as well as down: 24x24 in a 100x48 widget becomes 48x48, and the caption starts at
    // 54.
    const QSize pic = PictureSize().scaled(rect().size(), Qt::KeepAspectRatio);
    pictureRect = QRect(QPoint(0, (height() - pic.height()) / 2), pic);
    captionRect = rect().adjusted(pic.width() + 6, 0, 0, 0);
  }
  if (!picture_.isNull()) {
    const QSize drawn =
        picture_.deviceIndependentSize().toSize().scaled(pictureRect.size(), Qt::KeepAspectRatio);
    const QRect target(pictureRect.center() - QPoint(drawn.width() / 2, drawn.height() / 2), drawn);
    p.drawPixmap(target, picture_);
  }
  if (!text().isEmpty()) {
    QFont f = font();
    if (captionPlace_ == CaptionPlace::Over) {
      f.setBold(true);
      // White is used only on top of a picture; without one the palette keeps the caption
      // readable.
      p.setPen(picture_.isNull() ? palette().color(QPalette::ButtonText) : QColor(Qt::white));
    } else {
      f.setUnderline(hovered_);
      p.setPen(palette().color(QPalette::WindowText));
    }
    p.setFont(f);
    const int align =
        captionPlace_ == CaptionPlace::Over ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter);
    p.drawText(captionRect, align, text());
  }
  if (hasFocus()) {
    // Replaces the pressed opacity rather than multiplying with it.
    p.setOpacity(0.5);
    p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    // An outline reaches one pixel past its rectangle, so shrinking keeps the right and bottom
    // edges visible.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

void TPictureButton::enterEvent(QEnterEvent* event) {
  // Affects only the underline of a caption beside the picture.
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void TPictureButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

}  // namespace torvik::desktop
