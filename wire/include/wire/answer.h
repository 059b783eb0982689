#pragma once
// A call's answer read from its frame with the tables among its outputs read
// straight into TableMaps: a large table's rows never become a CBOR tree
// first, which took most of the time of decoding a big search answer.

#include "wire/tablemap.h"

#include <QCborMap>

#include <functional>
#include <optional>
#include <vector>

class QByteArray;

namespace wire {

// One table read from the answer; empty once taken.
struct AnswerTable {
  std::optional<TableMap> table;
};

struct DecodedAnswer {
  // The answer as decodeMessage gives it, except that each output of "out"
  // (and of "first", a table's first rows sent ahead) that is a valid table map (in the usual shape:
  // "columns", then "rows", definite lengths, plain cells) holds a reference to its entry in `tables`.
  QCborMap message;
  std::vector<AnswerTable> tables;
};

// A first look at a long table while the rest of it is read: `show` gets
// the table's columns and its first `rows` rows, on the reading thread, as
// soon as they are read, for the first table of the answer that has more.
// What it gets is what the whole table will start with, unless the answer
// turns out unreadable; the caller then hears of the failure as usual.
struct FirstRows {
  qsizetype rows = 1000;
  std::function<void(TableMap &&)> show;
};

// Checks the frame as decodeMessage does (one CBOR map, text keys, nothing
// after it) and fails with the same errors: what is not in the usual shape
// is read by decodeMessage itself.
std::optional<DecodedAnswer> decodeAnswer(const QByteArray &payload, QString *error,
                                          const FirstRows *first = nullptr);

// The table an output holds: taken from `tables` when decodeAnswer read it
// aside (each only once), else read from the CBOR as TableMap::fromCbor does.
std::optional<TableMap> takeTable(const QCborValue &output, std::vector<AnswerTable> &tables, QString *error);

} // namespace wire
