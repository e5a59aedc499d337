#pragma once
// Text, table rows and pictures laid out down the pages of a document before anything is
// drawn, so that every page can say how many pages there are. Lines are broken as QTextLayout
// breaks them for the device's fonts, at word boundaries or, for a path or a digest without
// one, anywhere. Every text is drawn as text, never read as markup.

#include <QFont>
#include <QImage>
#include <QLineF>
#include <QPaintDevice>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <vector>

namespace tools {

// One cell of a row: its text in `font`, wrapped within `width` from `left` of the body.
struct Cell {
  QString text;
  QFont font;
  double left = 0;
  double width = 0;
};

class ReportPages {
 public:
  // `device` measures the fonts; `body` is the part of every page the flow fills, in the
  // device's units.
  ReportPages(const QPaintDevice& device, QRectF body);

  // A heading kept on the page of what follows it: it begins a new page where less than
  // `keepWith` is left below it.
  void Heading(const QString& text, const QFont& font, double keepWith);
  // The label in the first `labelWidth` of the body and the value wrapped beside it: a row.
  void Field(const QString& label, const QFont& labelFont, const QString& value,
             const QFont& valueFont, double labelWidth);
  // Text wrapped to the body, `indent` in from its left; breaks across pages by line.
  void Paragraph(const QString& text, const QFont& font, double indent = 0);
  // The cells side by side, each wrapped in its column, their lines as far apart as the
  // tallest font's; the row stays on one page where one page can hold it.
  void Row(const std::vector<Cell>& cells);
  // A line across the body under what came before.
  void Rule(double thickness);
  // The picture across the body's width, its aspect kept, on the next page where this one has
  // not room enough.
  void Picture(const QImage& image);
  void Space(double height);

  double Width() const { return body_.width(); }
  int Pages() const { return static_cast<int>(pages_.size()); }
  // Draws page `index` (from 0) with `painter`, which is on a page of the device's size.
  void Draw(QPainter& painter, int index) const;

 private:
  struct Line {
    QPointF baseline;
    QString text;
    QFont font;
  };
  struct Placed {
    QRectF box;
    QImage image;
  };
  struct Page {
    std::vector<Line> lines;
    std::vector<QLineF> rules;
    std::vector<double> ruleWidths;
    std::vector<Placed> pictures;
  };

  std::vector<QString> Wrap(const QString& text, const QFont& font, double width) const;
  double LineHeight(const QFont& font) const;
  double Ascent(const QFont& font) const;
  // Starts a new page unless `height` fits below what is there (or the page is still empty).
  void Reserve(double height);
  void NewPage();

  const QPaintDevice& device_;
  QRectF body_;
  double y_ = 0;
  std::vector<Page> pages_;
};

}  // namespace tools
