/*
 * Finds the texts that contain every given word through a trigram index built once in the
 * constructor, where each three-byte window of a text maps to the ascending row numbers holding
 * it. forEachHolding narrows the search to the shortest such list among the words' trigrams, then
 * confirms each candidate by plain substring search, so the index only filters and never decides
 * alone.
 */
#include "textindex.h"

#include <algorithm>
#include <string_view>

namespace backend {

namespace {

quint32 trigramAt(const char *p)
{
  // Packs three bytes big-endian into 24 bits, so "abc" gives 0x616263; the uchar cast keeps bytes
  // above 127 from sign-extending into the higher bits.
  return quint32(uchar(p[0])) << 16 | quint32(uchar(p[1])) << 8 | quint32(uchar(p[2]));
}

bool holds(const QByteArray &text, const QByteArray &word)
{
  return std::string_view(text.constData(), size_t(text.size()))
             .find(std::string_view(word.constData(), size_t(word.size()))) != std::string_view::npos;
}

} // namespace

TextIndex::TextIndex(std::vector<QByteArray> texts) : texts_(std::move(texts))
{
  for (size_t row = 0; row < texts_.size(); ++row) {
    const QByteArray &text = texts_[row];
    for (qsizetype i = 0; i + 3 <= text.size(); ++i) {
      std::vector<quint32> &rows = rows_[trigramAt(text.constData() + i)];
      // Rows arrive in increasing order, so comparing with the last entry keeps each list
      // ascending and free of duplicates.
      if (rows.empty() || rows.back() != quint32(row))
        rows.push_back(quint32(row));
    }
  }
}

void TextIndex::forEachHolding(const std::vector<QByteArray> &words,
                               const std::function<bool(size_t)> &visit) const
{
  // The candidates are the rows of the rarest trigram of the words; each is
  // then checked for every word.
  const std::vector<quint32> *candidates = nullptr;
  for (const QByteArray &word : words)
    for (qsizetype i = 0; i + 3 <= word.size(); ++i) {
      const auto it = rows_.find(trigramAt(word.constData() + i));
      if (it == rows_.end())
        return; // no text holds this word
      if (!candidates || it->second.size() < candidates->size())
        candidates = &it->second;
    }
  const auto check = [&](size_t row) {
    return std::all_of(words.begin(), words.end(),
                       [&](const QByteArray &word) { return holds(texts_[row], word); });
  };
  // Without candidates no word had three bytes, so every row is checked; with no words at all,
  // all_of is true and every row is visited.
  if (candidates) {
    // visit returning false stops the walk at once.
    for (const quint32 row : *candidates)
      if (check(row) && !visit(row))
        return;
  } else {
    for (size_t row = 0; row < texts_.size(); ++row)
      if (check(row) && !visit(row))
        return;
  }
}

} // namespace backend
