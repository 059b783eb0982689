#pragma once
// Texts held in memory in a fixed order, with the rows holding each trigram
// (three consecutive bytes), so that the rows holding some words are found
// without reading every text.

#include <QByteArray>

#include <functional>
#include <unordered_map>
#include <vector>

namespace backend {

class TextIndex {
public:
  // Takes the texts (UTF-8) in their order; a row is its place in it.
  explicit TextIndex(std::vector<QByteArray> texts);

  // Calls `visit` with each row whose text holds every one of `words` (as
  // bytes, anywhere), in row order, until it returns false. Words shorter
  // than three bytes are only checked; when every word is that short, every
  // row is read. No words: every row.
  void forEachHolding(const std::vector<QByteArray> &words,
                      const std::function<bool(size_t row)> &visit) const;

private:
  struct Span {
    quint32 begin, end; // in rows_
    quint32 size() const { return end - begin; }
  };
  std::vector<QByteArray> texts_;
  std::unordered_map<quint32, Span> spans_; // trigram -> its rows
  std::vector<quint32> rows_;               // the rows holding each trigram, ascending, trigram after trigram
};

} // namespace backend
