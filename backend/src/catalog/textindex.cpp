/*
 * Maps each three-byte sequence to the ascending rows whose text contains it, with all row lists
 * packed into one flat array and a span per trigram. A query scans the shortest span among its
 * words' trigrams and confirms each candidate with a plain substring search, so the index only
 * narrows the rows and never decides alone.
 */
#include "catalog/textindex.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace backend {

namespace {

quint32 trigramAt(const char *p)
{
  // Packs the bytes big-endian into 24 bits: "abc" gives 0x616263.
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
  // Two passes: how many rows hold each trigram, then the rows themselves,
  // laid out one trigram after the other.
  struct Count {
    quint32 rows = 0;
    // The last row counted, so a trigram repeated within one text ("aaaa" holds "aaa" twice)
    // counts that row once; this works because rows are visited in ascending order.
    quint32 last = std::numeric_limits<quint32>::max();
  };
  std::unordered_map<quint32, Count> counts;
  const auto forEachTrigram = [&](auto &&take) {
    for (size_t row = 0; row < texts_.size(); ++row) {
      const QByteArray &text = texts_[row];
      for (qsizetype i = 0; i + 3 <= text.size(); ++i)
        take(trigramAt(text.constData() + i), quint32(row));
    }
  };
  forEachTrigram([&](quint32 trigram, quint32 row) {
    Count &c = counts[trigram];
    if (c.last != row) {
      c.last = row;
      ++c.rows;
    }
  });
  quint32 total = 0;
  spans_.reserve(counts.size());
  // Spans are laid out in the map's iteration order; only each span's own rows need to be
  // contiguous.
  for (auto &[trigram, c] : counts) {
    spans_.emplace(trigram, Span{total, total});
    total += c.rows;
  }
  rows_.resize(total);
  forEachTrigram([&](quint32 trigram, quint32 row) {
    Span &span = spans_.find(trigram)->second;
    // The same per-row dedupe as the first pass, checked against the span's last written row, so
    // end stops exactly at the next span's begin.
    if (span.end == span.begin || rows_[span.end - 1] != row)
      rows_[span.end++] = row;
  });
}

void TextIndex::forEachHolding(const std::vector<QByteArray> &words,
                               const std::function<bool(size_t)> &visit) const
{
  // The candidates are the rows of the rarest trigram of the words; each is
  // then checked for every word.
  const Span *candidates = nullptr;
  for (const QByteArray &word : words)
    for (qsizetype i = 0; i + 3 <= word.size(); ++i) {
      const auto it = spans_.find(trigramAt(word.constData() + i));
      if (it == spans_.end())
        return; // no text holds this word
      // Every true match lies in every span of its words, so the smallest span gives the fewest
      // rows to check.
      if (!candidates || it->second.size() < candidates->size())
        candidates = &it->second;
    }
  const auto check = [&](size_t row) {
    return std::all_of(words.begin(), words.end(),
                       [&](const QByteArray &word) { return holds(texts_[row], word); });
  };
  if (candidates) {
    for (quint32 i = candidates->begin; i < candidates->end; ++i)
      if (check(rows_[i]) && !visit(rows_[i]))
        return;
  } else {
    for (size_t row = 0; row < texts_.size(); ++row)
      if (check(row) && !visit(row))
        return;
  }
}

} // namespace backend
