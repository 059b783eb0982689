/*
 * Matches header texts against a fixed list of columns by folded name. foldHeader makes names
 * comparable, the constructor indexes every column name and alias, and map() assigns header fields
 * to columns and reports problems. index(), present() and missing() answer from that assignment
 * until the next map().
 */
#include <sheets/header.h>

#include <algorithm>

namespace sheets {

QString foldHeader(QStringView name)
{
  QString out;
  out.reserve(name.size());
  const QString decomposed = name.toString().normalized(QString::NormalizationForm_D);
  for (QChar c : decomposed) {
    if (c.isMark() || c.isSpace() || c == u'_' || c == u'-' || c == u'.')
      continue;
    if (c == u'ı')
      c = u'I';
    out.append(c.toUpper());
  }
  return out;
}

HeaderMap::HeaderMap(QList<Column> columns) : columns_(std::move(columns))
{
  for (int i = 0; i < columns_.size(); ++i) {
    byName_.insert(foldHeader(columns_[i].name), i);
    for (const QString &alias : columns_[i].aliases)
      byName_.insert(foldHeader(alias), i);
  }
  // No column has a field until map() runs.
  fieldOf_.fill(-1, columns_.size());
}

int HeaderMap::columnNumber(QStringView name) const
{
  return byName_.value(foldHeader(name), -1);
}

QStringList HeaderMap::map(const QStringList &header)
{
  QStringList problems;
  // Resets all state, so map() can be called again for another header.
  fieldOf_.fill(-1, columns_.size());
  unknown_.clear();
  width_ = header.size();
  for (int field = 0; field < header.size(); ++field) {
    const QString text = header[field].trimmed();
    if (text.isEmpty())
      continue;
    const int column = columnNumber(text);
    if (column < 0) {
      unknown_.append(text);
      continue;
    }
    // When a column is named twice, the first field keeps it and the later one is only reported.
    if (fieldOf_[column] >= 0) {
      problems.append(QStringLiteral("column %1 is named twice (fields %2 and %3)")
                          .arg(columns_[column].name)
                          .arg(fieldOf_[column] + 1)
                          .arg(field + 1));
      continue;
    }
    fieldOf_[column] = field;
  }
  const QStringList lacking = missing();
  if (!lacking.isEmpty())
    problems.prepend(
        lacking.size() == 1
            ? QStringLiteral("the required column %1 is missing").arg(lacking.first())
            : QStringLiteral("the required columns %1 are missing").arg(lacking.join(QStringLiteral(", "))));
  return problems;
}

int HeaderMap::index(QStringView column) const
{
  const int c = columnNumber(column);
  // Gives -1 both for an unknown name and for a known column that is absent from the header.
  return c < 0 ? -1 : fieldOf_[c];
}

QStringList HeaderMap::present() const
{
  QList<std::pair<int, QString>> found;
  for (int c = 0; c < columns_.size(); ++c)
    if (fieldOf_[c] >= 0)
      found.append({fieldOf_[c], columns_[c].name});
  // Sorted by field position, so the names come out in header order.
  std::sort(found.begin(), found.end());
  QStringList out;
  for (const auto &f : found)
    out.append(f.second);
  return out;
}

QStringList HeaderMap::missing() const
{
  QStringList out;
  for (int c = 0; c < columns_.size(); ++c)
    if (columns_[c].required && fieldOf_[c] < 0)
      out.append(columns_[c].name);
  return out;
}

} // namespace sheets
