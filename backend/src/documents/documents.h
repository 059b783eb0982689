#pragma once
// PDF documents the server renders: online payment receipts and reports.

#include <QByteArray>
#include <QString>
#include <QStringList>

class QFontMetrics;

namespace backend {

struct PdfTable {
  QStringList headers;
  QList<QStringList> rows;
  QList<int> rightAligned; // column indexes of amounts
  QList<int> weights;      // relative column widths; equal when empty
};

// The lines a cell's text takes in a column of the given width: broken at
// blanks, a word wider than the column broken inside. Nothing is cut: the
// lines joined again give the text back.
QStringList wrapCell(const QString &text, const QFontMetrics &metrics, int width);

// A one-table PDF with a title block; more pages as needed.
QByteArray renderPdf(const QString &title, const QStringList &headerLines, const PdfTable &table,
                     const QStringList &footerLines = {});

// Turkish alphabetical order (C < Ç < D, I < İ, O < Ö, S < Ş, U < Ü), case
// blind, then by the text's code points so that the order is total.
bool turkishLess(const QString &a, const QString &b);

// Amount in the Turkish form: 1.234,50
QString turkishMoney(double value);

} // namespace backend
