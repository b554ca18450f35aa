// torvik-desktop-pictures: draws the window's pictures ("<name>.png") into a folder. The build runs it
// so the pictures ship beside torvik-desktop in "image/".
// Usage: torvik-desktop-pictures FOLDER

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>

namespace {

const QColor kBlue(0x1d, 0x5f, 0xbf);
const QColor kDarkBlue(0x16, 0x47, 0x8f);
const QColor kPale(0xe3, 0xeb, 0xf7);
const QColor kGreen(0x2b, 0xa8, 0x4a);
const QColor kRed(0xd9, 0x53, 0x4f);
const QColor kGrey(0x8a, 0x94, 0xa6);
const QColor kOrange(0xf0, 0x8c, 0x1a);

using Draw = std::function<void(QPainter&, const QRectF&)>;

// Draws one picture on a canvas of the given size and writes it as "<name>.png". A failed write is
// reported on stderr and returned as false, so that main can go on with the other pictures.
bool Save(const QDir& dir, const char* name, QSize size, const Draw& draw) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels. Clearing them to transparent also lets the window show
  // through wherever draw paints nothing.
  image.fill(Qt::transparent);
  {
    // The painter lives in its own block so that it has finished with the image before the image
    // is saved.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p, QRectF(QPointF(0, 0), QSizeF(size)));
  }
  const QString file = dir.filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
  if (!image.save(file, "PNG")) {
    std::fprintf(stderr, "torvik-desktop-pictures: cannot write %s\n", qPrintable(file));
    return false;
  }
  return true;
}

// Leaves the painter without a pen and with the fill as its brush. A caller that draws lines
// afterwards must set its pen again.
void RoundRect(QPainter& p, const QRectF& r, const QColor& fill, qreal radius) {
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(r, radius, radius);
}

QPen Stroke(const QColor& c, qreal width) {
  return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Glyphs, drawn into a square `r` with colour `c`.
void ServerGlyph(QPainter& p, const QRectF& r, const QColor& c) {
  // Three units of height/3.6 and two gaps of 7% fill about 97% of the square: 3 × 0.278 + 2 ×
  // 0.07 = 0.973. Changing one of these factors means adjusting the other, or the last unit runs
  // out of the square.
  const qreal h = r.height() / 3.6;
  for (int i = 0; i < 3; ++i) {
    const QRectF unit(r.left(), r.top() + i * (h + r.height() * 0.07), r.width(), h);
    p.setPen(Stroke(c, r.width() * 0.07));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(unit, h * 0.25, h * 0.25);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(unit.right() - h * 0.55, unit.center().y()), h * 0.14, h * 0.14);
  }
}

void GearGlyph(QPainter& p, const QRectF& r, const QColor& c) {
  const QPointF centre = r.center();
  const qreal outer = r.width() / 2, inner = outer * 0.72;
  QPainterPath gear;
  constexpr int kTeeth = 8;
  // The circle is split into 16 sectors of 22.5 degrees. Even sectors lie on the outer radius and
  // form the teeth, odd ones on the inner radius. Sector 0 runs from -11.25 to 11.25 degrees and
  // sector 1 starts where it ends, so the line between them is the straight flank of a tooth.
  for (int i = 0; i < kTeeth * 2; ++i) {
    const qreal a0 = (i - 0.5) * std::numbers::pi / kTeeth, a1 = (i + 0.5) * std::numbers::pi / kTeeth;
    const qreal rad = i % 2 == 0 ? outer : inner;
    const QPointF p0 = centre + QPointF(std::cos(a0) * rad, std::sin(a0) * rad);
    const QPointF p1 = centre + QPointF(std::cos(a1) * rad, std::sin(a1) * rad);
    if (i == 0)
      gear.moveTo(p0);
    else
      gear.lineTo(p0);
    gear.lineTo(p1);
  }
  gear.closeSubpath();
  gear.addEllipse(centre, outer * 0.32, outer * 0.32);
  // With the odd-even rule the circle inside the outline counts as outside, which cuts the hole in
  // the middle of the gear.
  gear.setFillRule(Qt::OddEvenFill);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawPath(gear);
}

void TilesGlyph(QPainter& p, const QRectF& r, const QColor& c) {
  // Two tiles and one gap span the full width: 0.44 + 0.12 + 0.44 = 1. In the loop i % 2 is the
  // column and i / 2 the row.
  const qreal s = r.width() * 0.44, gap = r.width() * 0.12;
  for (int i = 0; i < 4; ++i) {
    const QRectF tile(r.left() + (i % 2) * (s + gap), r.top() + (i / 2) * (s + gap), s, s);
    RoundRect(p, tile, c, s * 0.2);
  }
}

void BubbleGlyph(QPainter& p, const QRectF& r, const QColor& c) {
  QPainterPath bubble;
  // The body takes the upper 74% of the square and the tail reaches down through the rest.
  const QRectF body(r.left(), r.top(), r.width(), r.height() * 0.74);
  bubble.addRoundedRect(body, r.width() * 0.18, r.width() * 0.18);
  QPolygonF tail;
  tail << QPointF(r.left() + r.width() * 0.22, body.bottom() - 1)
       << QPointF(r.left() + r.width() * 0.18, r.bottom())
       << QPointF(r.left() + r.width() * 0.46, body.bottom() - 1);
  bubble.addPolygon(tail);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawPath(bubble.simplified());
  p.setBrush(Qt::white);
  // The dots sit at 0.28, 0.50 and 0.72 of the body's width, so they are centred around its
  // middle.
  for (int i = 0; i < 3; ++i)
    p.drawEllipse(QPointF(body.left() + body.width() * (0.28 + 0.22 * i), body.center().y()),
                  r.width() * 0.07, r.width() * 0.07);
}

void TextGlyph(QPainter& p, const QRectF& r, const QColor& c, const QString& text) {
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawEllipse(r);
  QFont f;
  f.setBold(true);
  // A size in pixels keeps the letter in proportion to the picture whatever the screen's
  // resolution: a picture 40 pixels high gets a 28 pixel letter.
  f.setPixelSize(static_cast<int>(r.height() * 0.7));
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(r, Qt::AlignCenter, text);
}

void DocumentGlyph(QPainter& p, const QRectF& r, const QColor& c) {
  const QRectF page = r.adjusted(r.width() * 0.15, 0, -r.width() * 0.15, 0);
  RoundRect(p, page, c, r.width() * 0.1);
  p.setPen(Stroke(Qt::white, r.width() * 0.08));
  // Three text lines at 30%, 50% and 70% of the page's height, each ending 22% short of both
  // edges.
  for (int i = 0; i < 3; ++i) {
    const qreal y = page.top() + page.height() * (0.3 + 0.2 * i);
    p.drawLine(QPointF(page.left() + page.width() * 0.22, y), QPointF(page.right() - page.width() * 0.22, y));
  }
}

void PageButton(QPainter& p, const QRectF& r, bool selected,
                const std::function<void(QPainter&, const QRectF&, const QColor&)>& glyph) {
  // The inset of one pixel keeps the smoothed edge inside the picture. The selected state swaps
  // the colours: a white glyph on blue instead of a blue one on pale.
  RoundRect(p, r.adjusted(1, 1, -1, -1), selected ? kBlue : kPale, 10);
  const qreal side = r.height() * 0.52;
  glyph(p, QRectF(r.center() - QPointF(side / 2, side / 2), QSizeF(side, side)),
        selected ? Qt::white : kBlue);
}

void Pill(QPainter& p, const QRectF& r, const QColor& fill) {
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  g.setColorAt(0, fill.lighter(112));
  g.setColorAt(1, fill);
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  // The radius is half the height of the inset rectangle, which makes the ends full half circles.
  // For an 80 pixel picture the rectangle is 78 high and the radius 39.
  p.drawRoundedRect(r.adjusted(1, 1, -1, -1), r.height() / 2 - 1, r.height() / 2 - 1);
}

void PersonGlyph(QPainter& p, const QRectF& r, const QColor& c) {
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawEllipse(QPointF(r.center().x(), r.top() + r.height() * 0.3), r.width() * 0.22, r.width() * 0.22);
  QPainterPath body;
  body.moveTo(r.left() + r.width() * 0.1, r.bottom());
  // Both control points lie at half height, so the shoulders peak at 0.25 × 1 + 0.75 × 0.5 = 62.5%
  // of the way down. In a square the head ends at 30% + 22% = 52%, which leaves a gap between the
  // two.
  body.cubicTo(r.left() + r.width() * 0.1, r.top() + r.height() * 0.5, r.right() - r.width() * 0.1,
               r.top() + r.height() * 0.5, r.right() - r.width() * 0.1, r.bottom());
  body.closeSubpath();
  p.drawPath(body);
}

void LockGlyph(QPainter& p, const QRectF& r, const QColor& c) {
  p.setPen(Stroke(c, r.width() * 0.12));
  p.setBrush(Qt::NoBrush);
  // Qt measures arc angles in sixteenths of a degree, counterclockwise from three o'clock, so 0 to
  // 180 * 16 is the upper half. The arc's centre is at 35% of the height, where the two straight
  // legs below begin.
  p.drawArc(
      QRectF(r.left() + r.width() * 0.25, r.top() + r.height() * 0.05, r.width() * 0.5, r.height() * 0.6), 0,
      180 * 16);
  p.drawLine(QPointF(r.left() + r.width() * 0.25, r.top() + r.height() * 0.35),
             QPointF(r.left() + r.width() * 0.25, r.top() + r.height() * 0.45));
  p.drawLine(QPointF(r.right() - r.width() * 0.25, r.top() + r.height() * 0.35),
             QPointF(r.right() - r.width() * 0.25, r.top() + r.height() * 0.45));
  // Drawn last, because the body starts at 42% of the height and has to cover the ends of the legs
  // at 45%.
  RoundRect(
      p,
      QRectF(r.left() + r.width() * 0.12, r.top() + r.height() * 0.42, r.width() * 0.76, r.height() * 0.55),
      c, r.width() * 0.1);
}

void PowerGlyph(QPainter& p, const QRectF& r, const QColor& c) {
  p.setPen(Stroke(c, r.width() * 0.13));
  p.setBrush(Qt::NoBrush);
  // Starts at 120 degrees and sweeps 300 counterclockwise, ending at 420, which is 60. The opening
  // from 60 to 120 degrees is centred on the top, where the vertical line passes through it.
  p.drawArc(r.adjusted(r.width() * 0.08, r.width() * 0.12, -r.width() * 0.08, -r.width() * 0.04), 120 * 16,
            300 * 16);
  p.drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.center().y()));
}

void LogoGlyph(QPainter& p, const QRectF& r) {
  QLinearGradient g(r.topLeft(), r.bottomRight());
  g.setColorAt(0, kBlue.lighter(125));
  g.setColorAt(1, kDarkBlue);
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawRoundedRect(r.adjusted(1, 1, -1, -1), r.width() * 0.22, r.width() * 0.22);
  // A cloud over a "T".
  const qreal w = r.width();
  // Every offset in the logo, vertical ones included, is a share of the width, so r has to be
  // square.
  QPainterPath cloud;
  cloud.addEllipse(QPointF(r.left() + w * 0.36, r.top() + w * 0.36), w * 0.14, w * 0.14);
  cloud.addEllipse(QPointF(r.left() + w * 0.55, r.top() + w * 0.30), w * 0.18, w * 0.18);
  cloud.addEllipse(QPointF(r.left() + w * 0.70, r.top() + w * 0.40), w * 0.11, w * 0.11);
  cloud.addRoundedRect(QRectF(r.left() + w * 0.22, r.top() + w * 0.36, w * 0.59, w * 0.15), w * 0.07,
                       w * 0.07);
  p.setBrush(QColor(255, 255, 255, 230));
  p.drawPath(cloud.simplified());
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(r.left() + w * 0.26, r.top() + w * 0.58, w * 0.48, w * 0.1), w * 0.03, w * 0.03);
  // The stem spans 0.45 to 0.55 of the width and the bar 0.26 to 0.74, both centred on 0.5. They
  // start at the same height and are solid white, so their overlap does not show.
  p.drawRoundedRect(QRectF(r.left() + w * 0.45, r.top() + w * 0.58, w * 0.1, w * 0.3), w * 0.03, w * 0.03);
}

}  // namespace

// Exit codes are 2 for wrong usage, 1 when the folder or a picture could not be written, and 0
// otherwise.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: torvik-desktop-pictures FOLDER\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");  // drawing needs fonts, not a display
  QGuiApplication app(argc, argv);
  const QDir dir(QString::fromLocal8Bit(argv[1]));
  // mkpath also succeeds when the folder already exists, so the program can be run again over its
  // earlier output.
  if (!QDir().mkpath(dir.path())) {
    std::fprintf(stderr, "torvik-desktop-pictures: cannot create %s\n", argv[1]);
    return 1;
  }
  using Glyph = std::function<void(QPainter&, const QRectF&, const QColor&)>;
  const Glyph pageGlyphs[4] = {ServerGlyph, GearGlyph, TilesGlyph, BubbleGlyph};
  // Collects the results with &=, which still evaluates the call on its right. One failed picture
  // therefore does not stop the rest, but it does make the exit code 1.
  bool ok = true;
  for (int i = 0; i < 4; ++i) {
    for (const bool selected : {false, true}) {
      // Gives "page0" to "page3" for the normal state and "page0a" to "page3a" for the selected
      // one. TfrmMain::SelectPage puts the same names together, so both places must change
      // together.
      const QByteArray name = QByteArray("page") + QByteArray::number(i) + (selected ? "a" : "");
      ok &= Save(dir, name.constData(), {92, 64},
                 [&](QPainter& p, const QRectF& r) { PageButton(p, r, selected, pageGlyphs[i]); });
    }
  }
  // Twice the 20 × 20 at which the sidebar shows these icons. Other pictures are drawn at double
  // size too, such as the 240 × 80 pills for buttons of 120 × 40.
  const QSize icon(40, 40);
  ok &= Save(dir, "page4", icon,
             [](QPainter& p, const QRectF& r) { TextGlyph(p, r, kBlue, QStringLiteral("?")); });
  ok &= Save(dir, "page5", icon, [](QPainter& p, const QRectF& r) { DocumentGlyph(p, r, kBlue); });
  ok &= Save(dir, "page6", icon,
             [](QPainter& p, const QRectF& r) { TextGlyph(p, r, kBlue, QStringLiteral("i")); });
  // The pills carry no text. The window sets the caption on the button, which lets one picture
  // serve any wording.
  ok &= Save(dir, "openservice", {240, 80}, [](QPainter& p, const QRectF& r) { Pill(p, r, kGreen); });
  ok &= Save(dir, "closeservice", {240, 80}, [](QPainter& p, const QRectF& r) { Pill(p, r, kRed); });
  ok &= Save(dir, "direct", {112, 112}, [](QPainter& p, const QRectF& r) {
    RoundRect(p, r.adjusted(2, 2, -2, -2), kPale, 24);
    PowerGlyph(p, r.adjusted(30, 30, -30, -30), kBlue);
  });
  ok &= Save(dir, "set", {44, 44},
             [](QPainter& p, const QRectF& r) { GearGlyph(p, r.adjusted(2, 2, -2, -2), kBlue); });
  ok &= Save(dir, "save", {192, 64}, [](QPainter& p, const QRectF& r) { Pill(p, r, kBlue); });
  ok &= Save(dir, "cancel", {192, 64}, [](QPainter& p, const QRectF& r) { Pill(p, r, kGrey); });
  ok &= Save(dir, "login", {220, 64}, [](QPainter& p, const QRectF& r) { Pill(p, r, kBlue); });
  ok &= Save(dir, "logout", {220, 64}, [](QPainter& p, const QRectF& r) { Pill(p, r, kOrange); });
  // White on transparent, because the window shows this picture and "close" on its blue title bar.
  ok &= Save(dir, "min", {56, 56}, [](QPainter& p, const QRectF& r) {
    p.setPen(Stroke(Qt::white, 4));
    p.drawLine(QPointF(r.left() + 16, r.center().y()), QPointF(r.right() - 16, r.center().y()));
  });
  ok &= Save(dir, "close", {56, 56}, [](QPainter& p, const QRectF& r) {
    p.setPen(Stroke(Qt::white, 4));
    const QRectF x = r.adjusted(18, 18, -18, -18);
    p.drawLine(x.topLeft(), x.bottomRight());
    p.drawLine(x.topRight(), x.bottomLeft());
  });
  ok &= Save(dir, "tenant", {80, 80}, [](QPainter& p, const QRectF& r) {
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawEllipse(r.adjusted(1, 1, -1, -1));
    PersonGlyph(p, r.adjusted(20, 16, -20, -20), Qt::white);
  });
  ok &= Save(dir, "user", {44, 44},
             [](QPainter& p, const QRectF& r) { PersonGlyph(p, r.adjusted(4, 2, -4, -4), kGrey); });
  ok &= Save(dir, "password", {44, 44},
             [](QPainter& p, const QRectF& r) { LockGlyph(p, r.adjusted(6, 3, -6, -3), kGrey); });
  ok &= Save(dir, "checkversion", {32, 32}, [](QPainter& p, const QRectF& r) {
    p.setPen(Stroke(kBlue, 3.5));
    const QRectF ring = r.adjusted(5, 5, -5, -5);
    // The ring starts at 30 degrees and sweeps 280, ending at 310. The opening of 80 degrees is on
    // the right, and the arrow head sits at its upper end.
    p.drawArc(ring, 30 * 16, 280 * 16);
    QPolygonF head;
    head << QPointF(ring.right() + 4, ring.top() + 2) << QPointF(ring.right() + 1, ring.center().y() - 1)
         << QPointF(ring.right() - 7, ring.top() + 6);
    p.setBrush(kBlue);
    p.setPen(Qt::NoPen);
    p.drawPolygon(head);
  });
  ok &= Save(dir, "newversion", {32, 32}, [](QPainter& p, const QRectF& r) {
    QPainterPath star;
    for (int i = 0; i < 10; ++i) {
      // Ten points 36 degrees apart. The first is at -90 degrees, which is straight up because y
      // grows downwards. Even points lie on the outer radius of 15 and odd ones on the inner one
      // of about 7.1.
      const qreal a = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
      const qreal rad = i % 2 == 0 ? r.width() / 2 - 1 : r.width() / 4.5;
      const QPointF pt = r.center() + QPointF(std::cos(a) * rad, std::sin(a) * rad);
      if (i == 0)
        star.moveTo(pt);
      else
        star.lineTo(pt);
    }
    star.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kOrange);
    p.drawPath(star);
  });
  ok &= Save(dir, "logo", {192, 192}, [](QPainter& p, const QRectF& r) { LogoGlyph(p, r); });
  return ok ? 0 : 1;
}
