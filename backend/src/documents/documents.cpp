/*
 * Renders a single-table A4 PDF and provides Turkish number formatting, Turkish sort order and
 * cell wrapping. renderPdf draws a title block and header lines, then the table through one row
 * drawer that measures each row with wrapCell before placing it and starts a new page when the row
 * would overflow, then right-aligned footer lines.
 */
#include "documents/documents.h"

#include <QBuffer>
#include <QCollator>
#include <QFont>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <functional>

namespace backend {

QString turkishMoney(double value)
{
  static const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
  return turkish.toString(value, 'f', 2);
}

bool turkishLess(const QString &a, const QString &b)
{
  // A collator is not to be shared between threads; each worker keeps one.
  thread_local const QCollator collator = [] {
    QCollator c(QLocale(QLocale::Turkish, QLocale::Turkey));
    c.setCaseSensitivity(Qt::CaseInsensitive);
    c.setNumericMode(true);
    return c;
  }();
  const int order = collator.compare(a, b);
  // Numeric mode puts "A2" before "A10". When the collator ties, for example on texts differing
  // only in case, the UTF-16 comparison decides, so distinct strings never compare equal and
  // sorting gets a strict order.
  return order != 0 ? order < 0 : a < b;
}

QStringList wrapCell(const QString &text, const QFontMetrics &metrics, int width)
{
  QStringList lines;
  QString line;
  auto fits = [&](const QString &s) { return metrics.horizontalAdvance(s) <= width; };
  // Splitting at each single blank makes two blanks in a row yield an empty word, which is kept so
  // that the rejoined lines still give the text back.
  const QStringList words = text.split(QLatin1Char(' '));
  for (qsizetype w = 0; w < words.size(); ++w) {
    QString word = words.at(w);
    const QString joined = w == 0 ? word : line + QLatin1Char(' ') + word;
    if (fits(joined)) {
      line = joined;
      continue;
    }
    if (w > 0) {
      // The blank that breaks the line stays at the end of the line before.
      lines.append(line + QLatin1Char(' '));
      line.clear();
    }
    // A word wider than the column is broken where it has to be.
    while (!fits(word)) {
      qsizetype take = 1;
      // At least one character is taken even when it alone is too wide, so each pass shortens the
      // word and the loop ends.
      while (take < word.size() && fits(word.left(take + 1)))
        ++take;
      lines.append(word.left(take));
      word = word.mid(take);
    }
    line = word;
  }
  // Empty text gives one empty line.
  lines.append(line);
  return lines;
}

QByteArray renderPdf(const QString &title, const QStringList &headerLines, const PdfTable &table,
                     const QStringList &footerLines)
{
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  writer.setTitle(title);
  writer.setCreator(QStringLiteral("Tarvesa Otomotiv B2B"));
  // At 150 dpi the viewport is in device pixels, so every y offset and height below is in those
  // units.
  writer.setResolution(150);
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                                   QPageLayout::Millimeter));
  QPainter p(&writer);
  const QRect page = p.viewport();
  const int width = page.width();
  QFont titleFont(QStringLiteral("DejaVu Sans"), 16, QFont::Bold);
  QFont textFont(QStringLiteral("DejaVu Sans"), 8);
  QFont boldFont(QStringLiteral("DejaVu Sans"), 8, QFont::Bold);

  int y = 0;
  std::function<void()> drawHeader; // repeated at the top of every page of the table
  auto newPage = [&] {
    writer.newPage();
    y = 0;
  };
  p.setFont(titleFont);
  p.drawText(QRect(0, y, width, 60), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Tarvesa Otomotiv"));
  p.drawText(QRect(0, y, width, 60), Qt::AlignRight | Qt::AlignVCenter, title);
  y += 75;
  p.setFont(textFont);
  const int line = p.fontMetrics().height() + 6;
  for (const QString &text : headerLines) {
    p.drawText(QRect(0, y, width, line), Qt::AlignLeft | Qt::AlignVCenter, text);
    y += line;
  }
  y += line / 2;

  const int columns = int(table.headers.size());
  if (columns > 0) {
    // Column widths by weight; a cell's text wraps inside its column and the
    // row grows to the tallest cell, so no name or amount is ever cut.
    QList<int> lefts, widths;
    int weightSum = 0;
    for (int c = 0; c < columns; ++c)
      weightSum += qMax(1, table.weights.value(c, 1));
    int x = 0;
    for (int c = 0; c < columns; ++c) {
      // The last column takes what rounding leaves: width 1001 with weights {2,1,1} gives 500, 250
      // and 251. Missing weights or weights below 1 count as 1.
      const int w = c == columns - 1 ? width - x : width * qMax(1, table.weights.value(c, 1)) / weightSum;
      lefts.append(x);
      widths.append(w);
      x += w;
    }
    const int textLine = p.fontMetrics().height();
    auto drawRow = [&](const QStringList &cells, bool header) {
      p.setFont(header ? boldFont : textFont);
      QList<QStringList> wrapped;
      qsizetype lines = 1;
      for (int c = 0; c < columns; ++c) {
        // The 8 leaves four pixels of padding on each side, matching the +4 offset where the cell
        // is drawn.
        wrapped.append(wrapCell(cells.value(c), p.fontMetrics(), widths.at(c) - 8));
        lines = qMax(lines, wrapped.last().size());
      }
      const int height = int(lines) * textLine + 6;
      // A body row that does not fit starts a new page and repeats the header. The header row
      // never calls drawHeader itself, so this cannot recurse. The font is reset because drawing
      // the header left the bold one set.
      if (y + height > page.height()) {
        newPage();
        if (!header) {
          drawHeader();
          p.setFont(textFont);
        }
      }
      if (header)
        p.fillRect(QRect(0, y, width, height), QColor(246, 211, 56));
      for (int c = 0; c < columns; ++c) {
        const Qt::Alignment align = table.rightAligned.contains(c) ? Qt::AlignRight : Qt::AlignLeft;
        for (qsizetype l = 0; l < wrapped.at(c).size(); ++l)
          p.drawText(QRect(lefts.at(c) + 4, y + 3 + int(l) * textLine, widths.at(c) - 8, textLine),
                     align | Qt::AlignVCenter, wrapped.at(c).at(l).trimmed());
      }
      y += height;
    };
    // Assigned only after drawRow exists, because drawRow calls it through this std::function.
    drawHeader = [&] { drawRow(table.headers, true); };
    drawHeader();
    for (const QStringList &row : table.rows)
      drawRow(row, false);
  }
  y += line / 2;
  p.setFont(boldFont);
  for (const QString &text : footerLines) {
    if (y + line > page.height())
      newPage();
    p.drawText(QRect(0, y, width, line), Qt::AlignRight | Qt::AlignVCenter, text);
    y += line;
  }
  // The PDF is finished only when painting ends, so bytes is complete only after this call.
  p.end();
  return bytes;
}

} // namespace backend
