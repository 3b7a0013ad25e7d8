/*
 * Draws the application's pictures with QPainter instead of loading them from image files. Each
 * picture starts as a transparent pixmap from Blank, which carries the pixel ratio, so the drawing
 * code works in logical pixels and stays sharp at higher ratios. DrawMark and FillGradient supply
 * the shared look, and WritePictures saves a set of the results as PNG files at single and double
 * resolution.
 */
#include "app/pictures.h"

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace hf::app {
namespace {

const QColor kDeepBlue(0x1b, 0x2a, 0x4a);
const QColor kSteel(0x3d, 0x5a, 0x80);
const QColor kAmber(0xf2, 0xa5, 0x41);

// A transparent picture of `width` x `height` logical pixels; painters on
// it draw in logical pixels.
QPixmap Blank(int width, int height, qreal ratio) {
  // A 240 by 60 picture at ratio 2 holds 480 by 120 device pixels. The ratio is set before
  // painting starts so that painters scale to it, and the fill is needed because a new pixmap's
  // content is undefined.
  QPixmap p(QSize(width, height) * ratio);
  p.setDevicePixelRatio(ratio);
  p.fill(Qt::transparent);
  return p;
}

// The mark of the issue: an anvil-like bar struck by a spark, in a circle.
void DrawMark(QPainter& g, const QRectF& r) {
  g.setRenderHint(QPainter::Antialiasing);
  // The pen stays off when this returns, so callers must set one before they draw text.
  g.setPen(Qt::NoPen);
  g.setBrush(kAmber);
  g.drawEllipse(r);
  g.setBrush(kDeepBlue);
  QRectF bar(r.left() + r.width() * 0.2, r.top() + r.height() * 0.55, r.width() * 0.6, r.height() * 0.15);
  g.drawRoundedRect(bar, 2, 2);
  QPainterPath spark;
  QPointF c(r.center().x(), r.top() + r.height() * 0.35);
  // The spark is a star of four points at distance s, with inner corners at 0.3 s. In a 48 pixel
  // circle its lower tip lies at 16.8 + 8.64 = 25.44, just above the bar, which begins at 26.4.
  double s = r.width() * 0.18;
  spark.moveTo(c.x(), c.y() - s);
  spark.lineTo(c.x() + s * 0.3, c.y() - s * 0.3);
  spark.lineTo(c.x() + s, c.y());
  spark.lineTo(c.x() + s * 0.3, c.y() + s * 0.3);
  spark.lineTo(c.x(), c.y() + s);
  spark.lineTo(c.x() - s * 0.3, c.y() + s * 0.3);
  spark.lineTo(c.x() - s, c.y());
  spark.lineTo(c.x() - s * 0.3, c.y() - s * 0.3);
  spark.closeSubpath();
  g.setBrush(Qt::white);
  g.drawPath(spark);
}

void FillGradient(QPainter& g, const QRect& r) {
  QLinearGradient grad(r.topLeft(), r.bottomRight());
  grad.setColorAt(0, kDeepBlue);
  grad.setColorAt(1, kSteel);
  g.fillRect(r, grad);
}

}  // namespace

// Never below 1, and 1 as long as no application object exists.
qreal ScreenPixelRatio() {
  return std::max<qreal>(1, qGuiApp ? qGuiApp->devicePixelRatio() : 1);
}

QPixmap LogoPicture(int width, int height, qreal ratio) {
  QPixmap p = Blank(width, height, ratio);
  QPainter g(&p);
  FillGradient(g, QRect(0, 0, width, height));
  // For 360 by 90 the mark is 78 wide and spans 8 to 86; the text starts at 96 and is 258 wide,
  // which leaves 6 pixels at the right.
  int mark = height - 12;
  DrawMark(g, QRectF(8, 6, mark, mark));
  g.setPen(Qt::white);
  QFont f("Sans", height / 4, QFont::Bold);
  g.setFont(f);
  g.drawText(QRect(mark + 18, 0, width - mark - 24, height * 2 / 3), Qt::AlignLeft | Qt::AlignBottom,
             "HintForge");
  g.setFont(QFont("Sans", height / 8));
  g.setPen(kAmber);
  g.drawText(QRect(mark + 18, height * 2 / 3, width - mark - 24, height / 3), Qt::AlignLeft | Qt::AlignTop,
             "monthly issue 02/2010");
  return p;
}

QPixmap BannerPicture(int width, int height, qreal ratio) {
  QPixmap p = Blank(width, height, ratio);
  QPainter g(&p);
  FillGradient(g, QRect(0, 0, width, height));
  DrawMark(g, QRectF(6, 6, height - 12, height - 12));
  g.setPen(Qt::white);
  g.setFont(QFont("Sans", height / 4, QFont::Bold));
  // At 240 by 60 the mark ends at 54 and the name has the span from 64 to 236.
  g.drawText(QRect(height + 4, 0, width - height - 8, height), Qt::AlignLeft | Qt::AlignVCenter, "HintForge");
  return p;
}

QPixmap CheckMarkPicture(int size, qreal ratio) {
  QPixmap p = Blank(size, size, ratio);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QPen(QColor(0x2e, 0x9e, 0x44), size / 6.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  g.drawPolyline(QPolygonF({QPointF(size * 0.15, size * 0.55), QPointF(size * 0.4, size * 0.8),
                            QPointF(size * 0.85, size * 0.2)}));
  return p;
}

QPixmap ResetPicture(int size, qreal ratio) {
  QPixmap p = Blank(size, size, ratio);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QPen(kSteel, size / 8.0, Qt::SolidLine, Qt::RoundCap));
  QRectF r(size * 0.2, size * 0.2, size * 0.6, size * 0.6);
  // Qt counts arcs in sixteenths of a degree, counterclockwise from three o'clock. This one starts
  // at the top and runs 270 degrees, leaving the upper right quarter open for the arrow head.
  g.drawArc(r, 90 * 16, 270 * 16);
  g.setBrush(kSteel);
  g.setPen(Qt::NoPen);
  g.drawPolygon(QPolygonF(
      {QPointF(size * 0.5, size * 0.05), QPointF(size * 0.7, size * 0.2), QPointF(size * 0.5, size * 0.35)}));
  return p;
}

QPixmap PagePicture(const QString& caption, int width, int height, qreal ratio) {
  QPixmap p = Blank(width, height, ratio);
  QPainter g(&p);
  FillGradient(g, QRect(0, 0, width, height));
  // The mark takes half the shorter side and the caption the space below it: at 100 by 80 the mark
  // is 40 and the caption runs from 48 to 78.
  int mark = std::min(width, height) / 2;
  DrawMark(g, QRectF((width - mark) / 2.0, 6, mark, mark));
  g.setPen(Qt::white);
  g.setFont(QFont("Sans", std::max(7, height / 10), QFont::Bold));
  g.drawText(QRect(2, mark + 8, width - 4, height - mark - 10), Qt::AlignCenter | Qt::TextWordWrap, caption);
  return p;
}

QPixmap ApplicationIcon(int size, qreal ratio) {
  QPixmap p = Blank(size, size, ratio);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(Qt::NoPen);
  g.setBrush(kDeepBlue);
  g.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
  // Margins of 0.12 on both sides and 0.76 for the mark add up to the full size.
  DrawMark(g, QRectF(size * 0.12, size * 0.12, size * 0.76, size * 0.76));
  return p;
}

bool WritePictures(const QString& dir) {
  QDir().mkpath(dir);
  bool ok = true;
  for (qreal ratio : {1.0, 2.0}) {
    QString suffix = ratio == 1 ? ".png" : "@2x.png";
    // The save stands before `&& ok`, so one failure does not skip the remaining files yet still
    // makes the result false. A folder that could not be created shows up here as failed saves.
    ok = ApplicationIcon(256, ratio).save(dir + "/hintforge" + suffix) && ok;
    ok = ApplicationIcon(48, ratio).save(dir + "/hintforge-48" + suffix) && ok;
    ok = LogoPicture(360, 90, ratio).save(dir + "/logo" + suffix) && ok;
    ok = BannerPicture(240, 60, ratio).save(dir + "/banner" + suffix) && ok;
    ok = CheckMarkPicture(16, ratio).save(dir + "/check" + suffix) && ok;
  }
  return ok;
}

}  // namespace hf::app
