#pragma once
// A picture control: shows "image/<name>.png" of the data path when that file exists and nothing
// otherwise. It is clickable like a button and may carry a caption, drawn over the picture or beside
// it.

#include <QAbstractButton>
#include <QPixmap>
#include <QString>

namespace torvik::desktop {

// The file of picture `name` in `imageFolder` (which ends in a separator).
QString PictureFile(const QString& imageFolder, const QString& name);

class TPictureButton final : public QAbstractButton {
 public:
  enum class CaptionPlace { Over, Beside };

  // `imageFolder`: the data path's "image/" folder, ending in a separator.
  TPictureButton(QString imageFolder, const QString& pictureName, QWidget* parent = nullptr);

  // Changing the name reloads the picture.
  void SetPictureName(const QString& name);
  const QString& PictureName() const { return pictureName_; }
  // Reads the picture file again.
  void Reload();
  // True when the picture file was there at the last load.
  bool HasPicture() const { return !picture_.isNull(); }

  void SetCaptionPlace(CaptionPlace place);
  // The size the picture is drawn at (its file's own size by default).
  void SetPictureSize(QSize size);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QSize PictureSize() const;

  QString imageFolder_;
  QString pictureName_;
  QPixmap picture_;
  QSize pictureSize_;
  CaptionPlace captionPlace_ = CaptionPlace::Beside;
  bool hovered_ = false;
};

}  // namespace torvik::desktop
