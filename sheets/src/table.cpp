/*
 * Opens a file as rows by looking at its first bytes (workbook, BMEcat XML or separated values)
 * and wraps the rows in Table. Table finds the header row, maps it to the expected columns, and
 * hands out the following data records after checking their field counts. Records whose fields are
 * all blank are skipped, both before the header and between records.
 */
#include <sheets/bmecat.h>
#include <sheets/csv.h>
#include <sheets/error.h>
#include <sheets/exceloku.h>
#include <sheets/table.h>

#include <QFile>
#include <QFileInfo>

namespace sheets {

namespace {

bool blankRecord(const RowSource &source)
{
  for (qsizetype i = 0; i < source.size(); ++i)
    if (!source.isBlank(i))
      return false;
  return true;
}

} // namespace

std::unique_ptr<RowSource> openRows(const QString &path, const OpenOptions &options)
{
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw ReadError(QFileInfo(path).fileName(), 0,
                    QStringLiteral("cannot be opened: %1").arg(file.errorString()));
  const QByteArray head = file.read(512);
  file.close();
  // Both workbook signatures go to openWorkbook, which sends zip content to the .xlsx reader and
  // everything else to the .xls reader.
  if (head.startsWith("PK\x03\x04"))
    return openWorkbook(path);
  if (head.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
    return openWorkbook(path);
  QByteArrayView start(head);
  // A UTF-8 byte order mark is skipped before looking for XML.
  if (start.startsWith("\xEF\xBB\xBF"))
    start = start.sliced(3);
  if (start.trimmed().startsWith("<?xml") || start.trimmed().startsWith("<BMECAT"))
    return BmecatReader::open(path);
  CsvReader::Options csv;
  csv.encoding = options.encoding;
  csv.separator = options.separator;
  return CsvReader::open(path, csv);
}

Table::Table(std::unique_ptr<RowSource> source, QList<Column> columns, DecimalMark mark)
    : source_(std::move(source)), header_(std::move(columns)), numbers_(mark)
{
  // Leading blank records are skipped; the first record that is not blank is the header.
  do {
    if (!source_->next())
      throw ReadError(source_->name(), 0, QStringLiteral("the file is empty: it has no header row"));
  } while (blankRecord(*source_));
  headerLine_ = source_->line();
  const QStringList names = source_->texts();
  // named_ counts header fields up to the last non-blank name, so "a;b;c;" has a width of 4 but
  // named_ of 3.
  for (named_ = names.size(); named_ > 0 && names[named_ - 1].trimmed().isEmpty();)
    --named_;
  const QStringList problems = header_.map(names);
  if (!problems.isEmpty())
    throw ReadError(source_->name(), headerLine_, problems.join(QStringLiteral("; ")));
}

bool Table::next()
{
  while (source_->next()) {
    if (blankRecord(*source_))
      continue;
    // Fields past the header's width may exist only if blank; the first non-blank one is reported
    // with its text.
    for (qsizetype i = header_.width(); i < source_->size(); ++i)
      if (!source_->isBlank(i))
        throw ReadError(source_->name(), source_->line(),
                        QStringLiteral("%1 fields, but the header has %2: field %3 holds \"%4\"")
                            .arg(source_->size())
                            .arg(header_.width())
                            .arg(i + 1)
                            .arg(source_->text(i).trimmed()));
    // With named_ 3, a two-field record fails unless the source allows short records; in that case
    // the missing fields read as empty through text().
    if (source_->size() < named_ && !source_->shortRecordsAllowed())
      throw ReadError(source_->name(), source_->line(),
                      QStringLiteral("only %1 fields, but the header has %2 (a line break outside quotes?)")
                          .arg(source_->size())
                          .arg(named_));
    return true;
  }
  return false;
}

QString Table::text(int field) const
{
  if (field < 0 || field >= source_->size())
    return {};
  return source_->text(field).trimmed();
}

} // namespace sheets
